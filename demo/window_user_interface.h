// The demo's messages as message boxes of the windowing layer, owned by the active window.
#pragma once

#include "demo/user_interface.h"

namespace tamblin::demo {

class WindowUserInterface final : public UserInterface {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
};

}  // namespace tamblin::demo
