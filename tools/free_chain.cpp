/*
 * Follows slot links through a caller's read function, remembering the slots visited so that a
 * damaged chain still ends.
 */
#include "tools/free_chain.h"

#include <unordered_set>

namespace tamblin::tool {

std::vector<std::int32_t> WalkFreeChain(std::int32_t head, std::int64_t last, const ReadLink& read, ChainEnd& end) {
  std::vector<std::int32_t> chain;
  std::unordered_set<std::int32_t> seen;
  for (std::int32_t p = head; p != -1;) {
    if (p < 1 || p > last) return end = ChainEnd::OutOfRange, chain;
    // If 4 links to 2 and 2 back to 4, the result is {4, 2} with Loop.
    if (!seen.insert(p).second) return end = ChainEnd::Loop, chain;
    std::int32_t link = 0;
    if (!read(p, link)) return end = ChainEnd::ReadFailed, chain;
    chain.push_back(p);
    p = link;
  }
  end = ChainEnd::Complete;
  return chain;
}

}  // namespace tamblin::tool
