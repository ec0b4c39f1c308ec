#include "demo/window_user_interface.h"

#include "platform/gui/message_box.h"

namespace tamblin::demo {

int WindowUserInterface::MessageBox(const std::string& text, const std::string& caption,
                                    unsigned flags) {
  return gui::MessageBox(nullptr, text, caption, flags);  // owned by the active window
}

}  // namespace tamblin::demo
