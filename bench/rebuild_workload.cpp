// The rebuild workload: every entry's key index built anew from the stored values, on the
// store fillrandom filled. The engine runs RebuildFileblock (save file, new Fileblock, records
// copied, index 1 built from keys derived from the values); SQLite builds an index over the
// key column with CREATE INDEX. rebuild-bulk is the engine's bulk build (keys sorted, each
// index built bottom-up); vacuum is SQLite's VACUUM. Stores without such an operation do not
// run it.
#include <chrono>

#include "bench/workloads.h"

namespace tamblin::bench {

WorkloadResult WorkloadSuite::Rebuild(Store& store, Workload w) {
  WorkloadResult r;
  r.Which = w;
  auto start = std::chrono::steady_clock::now();
  bool built = w == Workload::Vacuum        ? store.Vacuum()
               : w == Workload::RebuildBulk ? store.BulkRebuild()
                                            : store.Rebuild();
  if (!built) Note(r, store, "rebuild failed");
  else if (!store.Finish()) Note(r, store, "finish failed");
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (w != Workload::Vacuum) store.AfterRebuild();
  r.Ops = present_;
  return r;
}

}  // namespace tamblin::bench
