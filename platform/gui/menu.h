// A menu bar described as data: popups of items, items placed in the bar
// itself that run a command directly, and one item that may stand at the right end of the
// bar. Texts are Windows-1252 and carry '&' before the mnemonic letter.
#pragma once

#include <string>
#include <vector>

namespace tamblin::gui {

struct MenuEntry {
  std::string text;
  int command = 0;                // 0 for a popup or a separator
  std::vector<MenuEntry> items;   // the popup's items
  bool separator = false;
  bool rightEnd = false;          // an item of the bar placed at its right end
};

inline MenuEntry MenuCommand(std::string text, int command, bool rightEnd = false) {
  return MenuEntry{std::move(text), command, {}, false, rightEnd};
}
inline MenuEntry MenuPopup(std::string text, std::vector<MenuEntry> items) {
  return MenuEntry{std::move(text), 0, std::move(items), false, false};
}

using MenuDescription = std::vector<MenuEntry>;

// Menu item state flags.
enum MenuState : unsigned { MfUnchecked = 0x0000, MfGrayed = 0x0001, MfChecked = 0x0008 };
inline constexpr unsigned MenuItemMissing = 0xFFFFFFFFu;

}  // namespace tamblin::gui
