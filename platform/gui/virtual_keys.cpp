/*
 * Turns a Qt key code into a virtual-key code without keeping any state: ranges cover the letters,
 * digits and F1 to F12, a switch covers the rest, and the window code sends no key message when
 * the result is 0.
 */
#include "platform/gui/virtual_keys.h"

#include <Qt>

#include "platform/gui/input_codes.h"

namespace tamblin::gui {

int VirtualKeyFromQtKey(int qtKey) {
  // Letters and digits have the same codes in both tables.
  if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
    return qtKey;
  // Works by offset, since both tables number these keys consecutively: F3 is Key_F1 + 2 and gives
  // VkF1 + 2.
  if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) return VkF1 + (qtKey - Qt::Key_F1);
  switch (qtKey) {
    case Qt::Key_Backspace: return VkBack;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab, so both must give the same key.
    case Qt::Key_Backtab: return VkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VkReturn;
    case Qt::Key_Shift: return VkShift;
    case Qt::Key_Control: return VkControl;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return VkMenu;
    case Qt::Key_Pause: return VkPause;
    case Qt::Key_CapsLock: return VkCapital;
    case Qt::Key_Escape: return VkEscape;
    case Qt::Key_Space: return VkSpace;
    case Qt::Key_PageUp: return VkPrior;
    case Qt::Key_PageDown: return VkNext;
    case Qt::Key_End: return VkEnd;
    case Qt::Key_Home: return VkHome;
    case Qt::Key_Left: return VkLeft;
    case Qt::Key_Up: return VkUp;
    case Qt::Key_Right: return VkRight;
    case Qt::Key_Down: return VkDown;
    case Qt::Key_Insert: return VkInsert;
    case Qt::Key_Delete: return VkDelete;
    default: return 0;
  }
}

}  // namespace tamblin::gui
