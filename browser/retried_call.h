// The retry loop around engine calls that a lock may refuse.
#pragma once

#include "engine/status.h"

namespace tamblin {

template <typename Call>
BrowserStatus RetriedCall(Call&& call, int attempts) {
  int made = 0;
  for (;;) {
    call();
    if (EngineOk) return BrowseOk;
    bool locked = ErrorClass() == BrowseLocked;
    if (locked) BrowserDelay(RetryPauseMs);
    ++made;
    if (!locked || made >= attempts) break;
  }
  std::uint16_t cls = ErrorClass();
  return cls == 0 ? BrowseFailed : cls;
}

}  // namespace tamblin
