// Runs the fuzz harness once over every file of the given files or directories, so that the
// committed corpus is a regression test in the ordinary (and the sanitizer) build.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fileblock_input.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    fs::path p = fs::absolute(argv[i]);
    if (fs::is_directory(p)) {
      for (const auto& entry : fs::directory_iterator(p))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    } else {
      inputs.push_back(p);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  tamblin::fuzz::PrepareScratchDirectory();
  for (const fs::path& p : inputs) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    tamblin::fuzz::RunInput(tamblin::fuzz::ParseInput(bytes.data(), bytes.size()));
  }
  std::printf("fuzz corpus inputs run: %zu\n", inputs.size());
  return inputs.empty() ? 1 : 0;
}
