/*
 * Hands the call to Qt as a queued invocation, so PostCall returns before it runs.
 */
#include "platform/gui/posted_call.h"

#include <QMetaObject>
#include <QObject>

namespace tamblin::gui {

void PostCall(QObject* receiver, std::function<void()> call) {
  QMetaObject::invokeMethod(receiver, [call = std::move(call)] { call(); }, Qt::QueuedConnection);
}

}  // namespace tamblin::gui
