// Translation of Qt's key codes into the virtual-key codes of input_codes.h.
#pragma once

namespace tamblin::gui {

// The virtual key for a Qt::Key value, or 0 when the key has none.
int VirtualKeyFromQtKey(int qtKey);

}  // namespace tamblin::gui
