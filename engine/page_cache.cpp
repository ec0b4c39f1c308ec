/*
 * Keeps just the installed table's address: the table must outlive its use and precede
 * PageCache().
 */
#include "engine/page_cache.h"

namespace tamblin {

namespace {

constinit const PageCacheMethods* gPageCache = nullptr;

}  // namespace

void InstallPageCache(const PageCacheMethods& methods) { gPageCache = &methods; }

const PageCacheMethods& PageCache() { return *gPageCache; }

}  // namespace tamblin
