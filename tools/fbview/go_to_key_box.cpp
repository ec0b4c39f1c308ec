/*
 * Describes the box as a dialog resource and runs it through one byte buffer that carries the
 * values both ways. The buffer follows the order of the controls: 91 bytes of text, then a 16-bit
 * state for each radio button, so moving a control means changing the offsets in AskForKey.
 */
#include "tools/fbview/go_to_key_box.h"

#include <algorithm>
#include <vector>

namespace tamblin::viewer {

namespace {

// 60 hex digits make the longest key, 30 bytes; blanks between them may take some room too.
constexpr int KeyTextSize = 91;

}  // namespace

gui::DialogResource GoToKeyBox() {
  using gui::ControlKind;
  gui::DialogResource r;
  r.name = "GOTOKEY";
  r.caption = "Go to Key";
  r.width = 236;
  r.height = 62;
  r.controls = {
      {-1, ControlKind::Static, "&Key:", 6, 10, 24, 10, 0, 0},
      {IdKeyText, ControlKind::Edit, "", 32, 8, 198, 12, KeyTextSize, 0},
      {IdAsText, ControlKind::AutoRadio, "as &text", 32, 24, 60, 12, 0, gui::CtlGroupStart},
      {IdAsHex, ControlKind::AutoRadio, "in &hex", 96, 24, 60, 12, 0, 0},
      {1, ControlKind::PushButton, "OK", 132, 42, 46, 14, 0, gui::CtlDefault},
      {2, ControlKind::PushButton, "Cancel", 184, 42, 46, 14, 0, 0},
  };
  return r;
}

bool AskForKey(QWidget* parent, KeyRequest& request) {
  gui::TransferDialog box(GoToKeyBox());
  std::vector<std::uint8_t> transfer(box.TransferSize(), 0);
  // At most 90 characters are copied, which leaves a zero from the cleared buffer as terminator.
  std::size_t n = std::min<std::size_t>(request.Typed.size(), KeyTextSize - 1);
  std::copy_n(request.Typed.begin(), n, transfer.begin());
  transfer[KeyTextSize + (request.Hex ? 2 : 0)] = 1;  // the radio buttons' 16-bit states follow
  // Cancelling returns before the request is touched.
  if (box.Execute(parent, transfer) != gui::DialogOk) return false;
  auto end = std::find(transfer.begin(), transfer.begin() + KeyTextSize, 0);
  request.Typed.assign(transfer.begin(), end);
  // The text button's state is at offset 91, the hex button's at 93.
  request.Hex = transfer[KeyTextSize + 2] != 0;
  return true;
}

}  // namespace tamblin::viewer
