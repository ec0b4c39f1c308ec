// The fault-injecting table's byte-range locks and identity check: passed to the inner table
// unless armed to fail, and granted without effect on a file that lives only in memory.
#include "platform/fault_files.h"

namespace tamblin::platform {

// Range locks and range tests share one call kind: a fault armed for the 2nd RangeLock call hits a
// test made after one lock. A handle that Find does not know is logged with an empty path and
// still goes to the inner table.
int FaultFiles::LockRange(OsHandle handle, std::int64_t start, std::int64_t length, RangeMode mode) {
  Entry* entry = Find(handle);
  auto [o, r] = StartCall(FileCall::RangeLock, handle, entry ? entry->File->Path : std::string());
  if (o.Fail) return Answer(r, o.Error);
  if (entry && !entry->Real) return Answer(r, NoError);
  return Answer(r, inner_.LockRange(handle, start, length, mode));
}

int FaultFiles::TestRange(OsHandle handle, std::int64_t start, std::int64_t length, bool exclusive,
                          bool& heldElsewhere) {
  // Set before any return, so that an injected failure and a memory-only file both leave the
  // answer at "not held".
  heldElsewhere = false;
  Entry* entry = Find(handle);
  auto [o, r] = StartCall(FileCall::RangeLock, handle, entry ? entry->File->Path : std::string());
  if (o.Fail) return Answer(r, o.Error);
  if (entry && !entry->Real) return Answer(r, NoError);
  return Answer(r, inner_.TestRange(handle, start, length, exclusive, heldElsewhere));
}

// Counted and logged as FileCall::Lock, so faults armed only for RangeLock pass it by.
int FaultFiles::ProbeLock(OsHandle handle) {
  Entry* entry = Find(handle);
  auto [o, r] = StartCall(FileCall::Lock, handle, entry ? entry->File->Path : std::string());
  if (o.Fail) return Answer(r, o.Error);
  if (entry && !entry->Real) return Answer(r, NoError);
  return Answer(r, inner_.ProbeLock(handle));
}

int FaultFiles::SameFile(OsHandle handle, const char* path, bool& same) {
  // A memory-only file keeps this answer without a look at the path; so does an injected failure,
  // so check the result code first.
  same = true;
  Entry* entry = Find(handle);
  auto [o, r] = StartCall(FileCall::Identity, handle, entry ? entry->File->Path : std::string());
  if (o.Fail) return Answer(r, o.Error);
  if (entry && !entry->Real) return Answer(r, NoError);
  return Answer(r, inner_.SameFile(handle, path, same));
}

}  // namespace tamblin::platform
