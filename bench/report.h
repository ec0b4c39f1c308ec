// What a child sends back about one store, and the tables printed from it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bench/workloads.h"

namespace tamblin::bench {

struct StoreRun {
  std::string Name;
  std::string Settings;         // outside fillsync
  std::string DurableSettings;  // fillsync
  std::vector<WorkloadResult> Results;
  long MaxRssKiB = 0;
  std::string Failure;  // the child did not finish
  std::int32_t BufferPages = 0;  // scaling runs
  std::int64_t N = 0;            // entries of the run

  const WorkloadResult* Find(Workload w) const;
  std::int64_t Errors() const;
};

// The child's side: one line per item, tab-separated.
void WriteRun(std::FILE* out, const std::string& settings, const std::string& durableSettings,
              const std::vector<WorkloadResult>& results);
// The parent's side.
void ReadRun(const std::string& text, StoreRun& run);

void PrintHeader(std::FILE* out, const RunConfig& config, const std::vector<Workload>& chosen,
                 int repeat);
// One row per workload: ops/s of each store and the engine's ratio to each peer
// (engine ops/s divided by the peer's: above 1 the engine is faster); then peak memory.
void PrintMainTable(std::FILE* out, const std::vector<StoreRun>& runs, long harnessRssKiB);
// What memory each store works in: the engine's page buffer and its mapped data file.
void PrintBudget(std::FILE* out, const RunConfig& config);
// Per-operation cost of fillrandom, readrandom and readseq at each N, the stores side by side
// (the first is the engine) with each peer's time over the engine's.
void PrintSizeTable(std::FILE* out, const std::vector<StoreRun>& runs,
                    const std::vector<std::int64_t>& sizes);
void PrintLegend(std::FILE* out, const std::vector<StoreRun>& runs);
// Per-operation cost with each page-buffer size, and its ratio to the 200-page figure.
void PrintScalingTable(std::FILE* out, const std::vector<StoreRun>& runs, std::int64_t n);
// Lists every failed operation count; returns true when there was any.
bool PrintErrors(std::FILE* out, const std::vector<StoreRun>& runs);

}  // namespace tamblin::bench
