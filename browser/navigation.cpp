// Moving through the index: retried engine calls, the access bracket, record reads, the key
// range and the acceptance test, stepping and searching to accepted entries, start-key
// clamping, and the row-buffer primitives the page operations fill and move rows with.
#include <algorithm>
#include <cstring>

#include "browser/browser_data.h"
#include "engine/locks.h"
#include "engine/records.h"
#include "engine/variable_records.h"
#include "index/keys.h"

namespace tamblin {

namespace {

// The first n characters of a key (all of it when shorter).
KeyString Prefix(const KeyString& key, int n) {
  KeyString p;
  p.Assign(key.Text, std::min<std::size_t>(key.Length, static_cast<std::size_t>(n)));
  return p;
}

int Compare(const KeyString& a, const KeyString& b) { return CompareKeys(a, b, 0, 0, false); }

// A key followed by characters 255 up to the longest key: beyond every key it begins.
KeyString ExtendedToTop(const KeyString& key) {
  KeyString k = key;
  while (k.Length < MaxKeyLen) k.Text[k.Length++] = 0xFF;
  return k;
}

bool LockHeld(Fileblock fb) { return FileblockIsLocked(fb) || FileblockIsReadLocked(fb); }

}  // namespace

// ---- Engine access ----

BrowserStatus BrowserData::LockForBrowse() {
  return RetriedCall([&] { ReadLockFileblock(Fileblock); }, ReadLockAttempts);
}

BrowserStatus BrowserData::UnlockAfterBrowse() {
  UnlockFileblock(Fileblock);
  return EngineOk ? BrowseOk : ErrorClass();
}

BrowserStatus BrowserData::BeginAccess() {
  ScanCount = 0;
  if (LockHeld(Fileblock)) {
    ++LockNesting;
    return BrowseOk;
  }
  BrowserStatus status = LockForBrowse();
  ownLock_ = status == BrowseOk;
  return status;
}

BrowserStatus BrowserData::EndAccess() {
  if (LockNesting == 0) {
    ownLock_ = false;
    return UnlockAfterBrowse();
  }
  --LockNesting;
  return BrowseOk;
}

void BrowserData::EndAccessAfterFailure() {
  SavedStatus failure;
  SaveStatus(failure);
  (void)EndAccess();
  RestoreStatus(failure);
}

BrowserStatus BrowserData::ReadRecord(BrowserRow& row, bool retry, bool fullLength) {
  int attempts = retry ? EngineCallAttempts : 1;
  BrowserStatus status;
  if (VariableLength) {
    std::uint16_t length = 0;
    status = RetriedCall(
        [&] {
          length = fullLength ? MaxVarRecordLength : MaxVarLength;
          GetVariableRecord(Fileblock, row.Ref, RecordBuffer, length);
        },
        attempts);
    if (status == BrowseOk) LastVarLength = length;
  } else {
    status = RetriedCall([&] { GetRecord(Fileblock, row.Ref, RecordBuffer, false); }, attempts);
  }
  // A record whose free link is set lies on the free chain: it was deleted.
  if (status == BrowseOk) {
    std::uint8_t link[4];
    std::memcpy(link, RecordBuffer, sizeof link);
    if (link[0] | link[1] | link[2] | link[3]) status = BrowseNothing;
  }
  return status;
}

// ---- Key range and acceptance ----

bool BrowserData::KeyInRange(const KeyString& key) {
  return Compare(Prefix(key, LowKey.Length), LowKey) >= 0 &&
         Compare(Prefix(key, HighKey.Length), HighKey) <= 0;
}

BrowserStatus BrowserData::CheckAccepted(BrowserRow& work, bool& accept) {
  accept = false;
  work.TextFresh = false;
  if (!KeyInRange(work.Key)) return BrowseNothing;
  BrowserStatus status = FilterRecord(work, accept);
  if (status != BrowseOk) return status;
  if (++ScanCount >= ScansBeforeLockPause) {
    ScanCount = 0;
    // Give other stations a chance at a lock held through a long scan, but only at a lock
    // this browser's outermost bracket took: the owner's lock stays held.
    if (SharedFileblock && ownLock_ && LockHeld(Fileblock)) {
      ownLock_ = false;
      status = UnlockAfterBrowse();
      if (status == BrowseOk) {
        BrowserDelay(LockPauseMs);
        status = LockForBrowse();
        ownLock_ = status == BrowseOk;
      }
    }
  }
  return status;
}

// Steps until an entry is accepted, the range ends (1) or a step fails.
BrowserStatus BrowserData::StepToAccepted(BrowserRow& row, bool forward) {
  for (;;) {
    BrowserStatus status = RetriedCall(
        [&] {
          if (forward)
            NextKey(Fileblock, KeyNumber, row.Ref, row.Key);
          else
            PrevKey(Fileblock, KeyNumber, row.Ref, row.Key);
        },
        EngineCallAttempts);
    if (status != BrowseOk) return status;
    bool accept = false;
    status = CheckAccepted(row, accept);
    if (status != BrowseOk || accept) return status;
  }
}

BrowserStatus BrowserData::NextAccepted(BrowserRow& row) { return StepToAccepted(row, true); }

BrowserStatus BrowserData::PrevAccepted(BrowserRow& row) { return StepToAccepted(row, false); }

BrowserStatus BrowserData::SearchPlain(BrowserRow& row, std::int16_t direction) {
  return RetriedCall(
      [&] { FindKeyAndRef(Fileblock, KeyNumber, row.Ref, row.Key, direction); },
      EngineCallAttempts);
}

BrowserStatus BrowserData::SearchAccepted(BrowserRow& row, std::int16_t direction) {
  BrowserStatus status = SearchPlain(row, direction);
  if (status != BrowseOk) return status;
  bool accept = false;
  status = CheckAccepted(row, accept);
  if (status != BrowseOk || accept) return status;
  if (direction > 0) return NextAccepted(row);
  if (direction < 0) return PrevAccepted(row);
  return BrowseNothing;
}

KeyString BrowserData::TopOfRange() { return ExtendedToTop(HighKey); }

void BrowserData::ClampStartKey(KeyString& key, RecordRef& ref) {
  if (KeyInRange(key)) return;
  if (Compare(Prefix(key, LowKey.Length), LowKey) < 0) {
    key = LowKey;
    ref = 0;
  } else {
    key = TopOfRange();
    ref = LargestRef;
  }
}

// ---- Row-buffer primitives ----

void BrowserData::ClearRows(int from, bool clearText) {
  for (int i = std::max(from, 1); i <= RowCapacity; ++i) {
    ClearRowEntry(Row(i));
    if (clearText) ClearRowText(Row(i), LinesPerRow);
  }
}

void BrowserData::StartWorkRow(BrowserRow& work, const KeyString& key, RecordRef ref) {
  ClearRowText(work, LinesPerRow);
  work.Key = key;
  work.Ref = ref;
  work.ReadStatus = 0;
}

void BrowserData::StoreRow(BrowserRow& to, BrowserRow& work) {
  if (work.TextFresh) {
    if (!LinesDiffer(work, to, LinesInUse)) work.Changed = false;
    CopyRow(to, work, LinesPerRow);
  } else {
    to.Key = work.Key;
    to.Ref = work.Ref;
    to.ReadStatus = work.ReadStatus;
  }
}

void BrowserData::AppendRow(BrowserRow& work) {
  int last = LastFilledRow();
  if (last < PageRows) {
    StoreRow(Row(last + 1), work);
    return;
  }
  for (int i = 1; i < PageRows; ++i) CopyRow(Row(i), Row(i + 1), LinesPerRow);
  CopyRow(Row(PageRows), work, LinesPerRow);
}

void BrowserData::PrependRow(BrowserRow& work) {
  int first = FirstFilledRow();
  if (first >= 2) {
    StoreRow(Row(first - 1), work);
    return;
  }
  for (int i = PageRows; i >= 2; --i) CopyRow(Row(i), Row(i - 1), LinesPerRow);
  CopyRow(Row(1), work, LinesPerRow);
}

void BrowserData::MoveFilledToTop() {
  int first = FirstFilledRow();
  int last = LastFilledRow();
  if (first > PageRows || first == 1) return;
  int to = 1;
  for (int i = first; i <= last; ++i) CopyRow(Row(to++), Row(i), LinesPerRow);
  ClearRows(to, false);
}

}  // namespace tamblin
