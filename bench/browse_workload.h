// The browser workload: how long a list of 30 rows takes to show its first page and to jump
// to the middle of its scroll bar, on the engine's browser data object and on SQLite paging
// the way list views commonly do (a count for the scroll bar, then LIMIT/OFFSET), and the way
// a tuned list does it (the count cached, keyset paging).
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tamblin::bench {

struct BrowseConfig {
  std::vector<std::int64_t> Sizes = {1000, 100000, 1000000};  // entries of each run
  std::size_t CacheBytes = std::size_t{64} << 20;
  std::string Dir;  // an empty directory for the stores' files
};

// Median microseconds of each step at one size, and what the middle jump landed on.
struct BrowseResult {
  std::int64_t N = 0;
  double EngineFirst = 0, SqliteFirst = 0, EngineMiddle = 0, SqliteMiddle = 0;
  // SQLite with the count kept from the start and keyset paging for the first page
  // (WHERE k >= ? ORDER BY k LIMIT 30); its middle jump still needs an OFFSET to find the key.
  double KeysetFirst = 0, KeysetMiddle = 0;
  // The engine on cold files: the Fileblock opened anew after its files were dropped from the
  // system's cache (POSIX_FADV_DONTNEED), its first page, then its first middle jump.
  double ColdFirst = 0, ColdMiddle = 0;
  // Then, evicted again, every entry walked in key order with its record read (the records
  // lie in key order): entries per second.
  double ColdScan = 0;
  int EngineReps = 0, SqliteReps = 0;  // repetitions of the middle jump
  std::int64_t EngineLanded = -1, SqliteLanded = -1;  // entry number in row 1 after the jump
  // The Qt table model over the same Fileblock (built with Qt only; Model false otherwise).
  bool Model = false;
  double ModelFirst = 0, ModelMiddle = 0;
  int ModelReps = 0;
  std::int64_t ModelLanded = -1;
  std::string Error;  // empty when every step succeeded and showed the expected rows
};

// Builds both stores at every size in turn and times them; runs in the calling process,
// which must not have started the engine.
std::vector<BrowseResult> RunBrowseWorkload(const BrowseConfig& config);

// Repeats `step` until enough samples are in (at least 11 and one second, or 1001), returning
// the median in microseconds. `prepare` runs untimed before each repetition.
template <typename Prepare, typename Step>
double Median(int& reps, Prepare&& prepare, Step&& step) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> samples;
  auto start = Clock::now();
  while (samples.size() < 1001 &&
         (samples.size() < 11 || Clock::now() - start < std::chrono::seconds(1))) {
    prepare();
    auto t0 = Clock::now();
    step();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  reps = static_cast<int>(samples.size());
  std::nth_element(samples.begin(), samples.begin() + reps / 2, samples.end());
  return samples[static_cast<std::size_t>(reps / 2)];
}

#ifdef TAMBLIN_BENCH_QT
// The model's first page and middle jump over the open engine's Fileblock `name` of n
// entries (bench/browse_model.cpp).
void RunModel(const std::string& name, std::int64_t n, BrowseResult& r);
#endif

// The table, the ratios and the two goals; true when any run failed.
bool PrintBrowseTable(std::FILE* out, const std::vector<BrowseResult>& results);

}  // namespace tamblin::bench
