// The workloads, their data and the timed loop that drives one store through them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/store.h"

namespace tamblin::bench {

enum class Workload {
  FillSeq, ReadSeqSeq, FillSeqB1, FillRandom, Overwrite, ReadRandom, ReadSeq, Rebuild,
  RebuildBulk, Vacuum, DeleteRandom, FillSync, FillSyncX, FillSyncB
};

constexpr Workload AllWorkloads[] = {
    Workload::FillSeq,      Workload::ReadSeqSeq, Workload::FillSeqB1, Workload::FillRandom,
    Workload::Overwrite,    Workload::ReadRandom, Workload::ReadSeq,   Workload::Rebuild,
    Workload::RebuildBulk,  Workload::Vacuum,     Workload::DeleteRandom, Workload::FillSync,
    Workload::FillSyncX,    Workload::FillSyncB};

// The durable workloads run in a child of their own, so that their figures do not depend on
// what ran before them.
inline bool IsDurable(Workload w) {
  return w == Workload::FillSync || w == Workload::FillSyncX || w == Workload::FillSyncB;
}

// The workload whose figure stands in a row for a store that does not run the row's own:
// the engine's rebuild beside VACUUM, SQLite's CREATE INDEX beside the engine's bulk rebuild,
// every other store's fillsync beside SQLite's at synchronous=EXTRA. Itself otherwise.
Workload StandIn(Workload w);

const char* WorkloadName(Workload w);
bool ParseWorkload(const std::string& name, Workload& w);
// What one operation of the workload does, in words shared by every store.
const char* WorkloadMeaning(Workload w);

struct RunConfig {
  std::int64_t N = 1000000;      // entries of the ordinary workloads
  std::int64_t SyncN = 10000;    // entries of fillsync
  std::int64_t Batch = 1000;     // peers: operations per transaction outside fillsync
  std::uint64_t Seed = 301;
  std::size_t CacheBytes = std::size_t{64} << 20;
  std::int32_t BufferPages = 0;  // engine: exact page count instead of CacheBytes
  std::string Dir;               // the store's own empty directory
};

struct WorkloadResult {
  Workload Which = Workload::FillSeq;
  std::int64_t Ops = 0;
  double Seconds = 0;
  std::int64_t Errors = 0;  // failed operations and wrong data read back
  std::string FirstError;
  double OpsPerSecond() const { return Seconds > 0 ? static_cast<double>(Ops) / Seconds : 0; }
  double MicrosPerOp() const { return Ops > 0 ? Seconds * 1e6 / static_cast<double>(Ops) : 0; }
};

// Entry i has the key "%016llu" of i (so key order is i order) and a value that starts with
// i and a generation number, followed by bytes derived from both.
void MakeKey(std::uint64_t i, std::uint8_t* key);
void MakeValue(std::uint64_t i, std::uint32_t generation, std::uint8_t* value);
std::uint64_t ValueIndex(const std::uint8_t* value);

// Runs the chosen workloads in the fixed order of AllWorkloads against one store. The
// workloads that need entries (overwrite, reads, delete) work on what fillrandom left; if
// fillrandom is not chosen, an untimed fill runs first. A null store only builds the data
// (for the harness's own memory figure).
class WorkloadSuite {
 public:
  explicit WorkloadSuite(const RunConfig& config);
  std::vector<WorkloadResult> Run(Store* store, const std::vector<Workload>& chosen,
                                  std::string& settings, std::string& durableSettings);

 private:
  StoreOptions Options(bool durable, const char* subdir) const;
  WorkloadResult Fill(Store& store, Workload w, const std::vector<std::uint32_t>& order);
  WorkloadResult Overwrite(Store& store);
  WorkloadResult ReadRandom(Store& store);
  WorkloadResult ReadSeq(Store& store, Workload w);
  WorkloadResult Rebuild(Store& store, Workload w);
  WorkloadResult DeleteRandom(Store& store);
  void Note(WorkloadResult& r, Store& store, const char* fallback);

  RunConfig config_;
  std::vector<std::uint32_t> sequential_, shuffled_, deletion_, syncOrder_;
  std::int64_t present_ = 0;  // entries in the store now
};

}  // namespace tamblin::bench
