// The mouse cursor for the whole application: the wait cursor while a long operation runs.
#pragma once

namespace tamblin::gui {

void ShowWaitCursor();
// Back to the normal arrow, however many times the wait cursor was shown.
void ShowArrowCursor();

}  // namespace tamblin::gui
