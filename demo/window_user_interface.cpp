#include "demo/window_user_interface.h"

#include <QApplication>

#include "platform/gui/message_box.h"

namespace tamblin::demo {

int WindowUserInterface::MessageBox(const std::string& text, const std::string& caption,
                                    unsigned flags) {
  return gui::MessageBox(QApplication::activeWindow(), text, caption, flags);
}

}  // namespace tamblin::demo
