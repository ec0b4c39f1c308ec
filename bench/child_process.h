// Runs a piece of the benchmark in a forked child, so that each store's peak resident memory
// (ru_maxrss from wait4) is its own, and collects what the child printed.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace tamblin::bench {

struct ChildOutcome {
  bool Succeeded = false;  // exited with status 0
  std::string Why;         // how it ended otherwise
  long MaxRssKiB = 0;
  std::string Output;      // everything the body wrote to `out`
};

// The body writes its results to `out`; its return value becomes the exit status.
ChildOutcome RunInChild(const std::function<int(std::FILE* out)>& body);

}  // namespace tamblin::bench
