// Sizes of the window decorations, in pixels.
#pragma once

namespace tamblin::gui {

enum SystemMetric : int {
  SmCxVScroll = 2,   // width of a vertical scroll bar
  SmCyHScroll = 3,   // height of a horizontal scroll bar
  SmCyCaption = 4,   // height of a caption
  SmCxDlgFrame = 7,  // width of a dialog frame
  SmCyDlgFrame = 8,  // height of a dialog frame
};

int GetSystemMetric(SystemMetric which);

}  // namespace tamblin::gui
