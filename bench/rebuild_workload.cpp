// The rebuild workload: every entry's key index built anew from the stored values, on the
// store fillrandom filled. The engine runs RebuildFileblock (save file, new Fileblock, records
// copied, index 1 built from keys derived from the values); SQLite builds an index over the
// key column with CREATE INDEX. Stores without such an operation do not run it.
#include <chrono>

#include "bench/workloads.h"

namespace tamblin::bench {

WorkloadResult WorkloadSuite::Rebuild(Store& store) {
  WorkloadResult r;
  r.Which = Workload::Rebuild;
  auto start = std::chrono::steady_clock::now();
  if (!store.Rebuild()) Note(r, store, "rebuild failed");
  else if (!store.Finish()) Note(r, store, "finish failed");
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  store.AfterRebuild();
  r.Ops = present_;
  return r;
}

}  // namespace tamblin::bench
