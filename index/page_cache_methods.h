// The index's methods for the save-mode journal (engine/page_cache.h): its page buffer, and its
// pages and headers in the journal's form.
#pragma once

#include "engine/page_cache.h"

namespace tamblin {

const PageCacheMethods& IndexPageCache();

}  // namespace tamblin
