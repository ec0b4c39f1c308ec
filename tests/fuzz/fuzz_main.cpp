// libFuzzer entry: every input is one set of Fileblock files (see fileblock_input.h).
#include <cstddef>
#include <cstdint>

#include "fileblock_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tamblin::fuzz::PrepareScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tamblin::fuzz::RunInput(tamblin::fuzz::ParseInput(data, size));
  return 0;
}
