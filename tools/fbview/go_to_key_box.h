// The "Go to Key" box: one line for the key, taken as text or in hex.
#pragma once

#include <string>

#include "platform/gui/transfer_dialog.h"

class QWidget;

namespace tamblin::viewer {

// Control ids, for a script that plays the box.
enum GoToKeyControl : int { IdKeyText = 101, IdAsText = 102, IdAsHex = 103 };

struct KeyRequest {
  std::string Typed;  // Windows-1252
  bool Hex = false;
};

gui::DialogResource GoToKeyBox();

// Shows the box with the last request filled in; false when it was cancelled.
bool AskForKey(QWidget* parent, KeyRequest& request);

}  // namespace tamblin::viewer
