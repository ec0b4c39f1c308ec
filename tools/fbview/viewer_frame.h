// fbview's main window: the list of one index, the detail pane with the whole current record
// below it, and the menus: File (Exit), Edit (Copy, Go to key), Index (one item for each of
// the Fileblock's indexes) and Window.
#pragma once

#include <memory>

#include "platform/gui/mdi_frame.h"
#include "platform/gui/text_pane.h"
#include "tamblin.h"

namespace tamblin::viewer {

class FileblockView;
class ViewedFileblock;

enum ViewerCommand : int {
  CmExit = 1,
  CmCopyRow = 2,
  CmGoToKey = 3,
  CmFirstIndex = 100,  // index k is CmFirstIndex + k
};

class ViewerFrame : public gui::MdiFrame {
 public:
  // The frame with its list over index k, showing the first entry. View() is null when
  // memory for the list ran out.
  ViewerFrame(ViewedFileblock& fileblock, KeyNumber k);
  ~ViewerFrame() override;

  FileblockView* View() const { return view_; }
  gui::TextPane& Detail() { return *detail_; }
  // Once the frame shows, the list has the keyboard.
  void SetupWindow() override;
  void OnCommand(int command) override;

 private:
  FileblockView* view_ = nullptr;  // owned by the frame's client area
  std::unique_ptr<gui::TextPane> detail_;
  int indexes_ = 0;
};

}  // namespace tamblin::viewer
