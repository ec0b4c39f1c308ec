// Following a data file's free chain: from its head through the FreeLink of each slot on it,
// for the tools that read the chain themselves (from an open Fileblock, or straight from the
// file before a rebuild).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tamblin::tool {

enum class ChainEnd {
  Complete,    // the chain ended with -1
  OutOfRange,  // a link left 1..last
  Loop,        // a link came round to a slot of the chain again
  ReadFailed,  // the FreeLink of a slot on it could not be read
};

// Reads the FreeLink of a slot; false when it cannot.
using ReadLink = std::function<bool(std::int32_t slot, std::int32_t& link)>;

// The slots on the chain that starts at `head`, each at most once and only within 1..last,
// in chain order; `end` says how the walk ended.
std::vector<std::int32_t> WalkFreeChain(std::int32_t head, std::int64_t last, const ReadLink& read, ChainEnd& end);

}  // namespace tamblin::tool
