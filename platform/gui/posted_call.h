// Posting: a call that runs after the current message has been handled, in the order posted,
// and not at all once the receiver is gone.
#pragma once

#include <functional>

class QObject;

namespace tamblin::gui {

void PostCall(QObject* receiver, std::function<void()> call);

}  // namespace tamblin::gui
