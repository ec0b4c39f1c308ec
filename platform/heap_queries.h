// How much of the heap model is free. The page buffer takes the free heap minus what the
// caller of InitEngine asks to keep free, so a program chooses its budget through these.
#pragma once

#include <cstddef>

namespace tamblin::platform {

std::size_t HeapFree();
std::size_t HeapLargestBlock();

}  // namespace tamblin::platform
