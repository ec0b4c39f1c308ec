/*
 * Builds the main window around a single list view and passes menu commands on to it. The
 * constructor creates the detail pane, connects the view to it and to the Index menu, and only
 * then starts the view. view_ is set only when that start succeeds, so the other methods test it
 * before they use the view.
 */
#include "tools/fbview/viewer_frame.h"

#include "engine/fileblock.h"
#include "platform/gui/application.h"
#include "platform/gui/input_codes.h"
#include "platform/gui/posted_call.h"
#include "tools/fbview/fileblock_view.h"
#include "tools/fbview/viewed_fileblock.h"

namespace tamblin::viewer {

namespace {

constexpr int DetailLines = 7;

gui::MenuDescription ViewerMenu(const ViewedFileblock& fileblock) {
  using gui::MenuCommand;
  using gui::MenuPopup;
  std::vector<gui::MenuEntry> indexes;
  for (const tool::IndexFacts& ix : fileblock.Facts().Indexes) {
    std::string number = std::to_string(ix.Number);
    // Only 1 to 9 get an access key: in "&10" the marked character would be the 1 that index 1
    // already uses.
    indexes.push_back(MenuCommand("Index " + (ix.Number <= 9 ? "&" + number : number) + ": key length " +
                                      std::to_string(ix.KeyLength) + ", " + std::to_string(ix.KeyCount) +
                                      (ix.KeyCount == 1 ? " key" : " keys"),
                                  CmFirstIndex + ix.Number));
  }
  return {
      MenuPopup("&File", {MenuCommand("E&xit", CmExit)}),
      MenuPopup("&Edit", {MenuCommand("&Copy row\tCtrl+C", CmCopyRow),
                          MenuCommand("&Go to key...\tCtrl+F", CmGoToKey)}),
      MenuPopup("&Index", indexes),
      MenuPopup("&Window", {MenuCommand("&Cascade", gui::CmCascadeChildren),
                            MenuCommand("&Tile", gui::CmTileChildren)}),
  };
}

}  // namespace

ViewerFrame::ViewerFrame(ViewedFileblock& fileblock, KeyNumber k)
    : gui::MdiFrame("fbview - " + fileblock.Name(), ViewerMenu(fileblock)),
      indexes_(fileblock.Handle()->IndexCount) {
  detail_ = std::make_unique<gui::TextPane>(*this, "Current record", DetailLines);
  auto* view = new FileblockView(fileblock);
  view->DetailPane = detail_.get();
  view->Closed = [] { gui::Application::Quit(0); };
  view->IndexShown = [this](KeyNumber shown) {
    // Visits each index item, so the mark of the index shown before is cleared as the new one is
    // set.
    for (int i = 1; i <= indexes_; ++i) CheckMenuItem(CmFirstIndex + i, i == shown);
  };
  CreateChild(view);
  Tile();  // one child: it fills the client area and keeps its caption
  if (view->Start(k)) {
    view_ = view;
  } else {
    // Cleared before the close, since the hook would otherwise quit the application when the start
    // fails.
    view->Closed = nullptr;
    view->DefaultSysCommand(gui::ScClose);  // the window closes and is deleted
  }
}

// detail_ is a member and is destroyed before the MdiFrame base, whose client area owns the view;
// the view must not keep a pointer to it.
ViewerFrame::~ViewerFrame() {
  if (view_ != nullptr) view_->DetailPane = nullptr;  // the pane goes first
}

void ViewerFrame::SetupWindow() {
  // Posted rather than done at once, so view_ is tested when the call runs.
  gui::PostCall(this, [this] {
    if (view_ != nullptr) Activate(view_);
  });
}

void ViewerFrame::OnCommand(int command) {
  if (command == CmExit) gui::Application::Quit(0);
  if (view_ != nullptr) {
    if (command == CmCopyRow) view_->CopyCurrentRow();
    if (command == CmGoToKey) view_->AskForKey();
    // Index numbers start at 1, so CmFirstIndex itself is no item; with three indexes 101 to 103
    // are accepted, and 102 switches to index 2.
    if (command > CmFirstIndex && command <= CmFirstIndex + indexes_)
      view_->SwitchIndex(static_cast<KeyNumber>(command - CmFirstIndex));
  }
  gui::MdiFrame::OnCommand(command);
}

}  // namespace tamblin::viewer
