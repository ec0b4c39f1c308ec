// A cursor's step. The engine keeps one position per index and steps from it when it is
// valid, ignoring the entry the caller passes; it re-finds from that entry only after a change
// of the index. So a cursor steps by NextKey/PrevKey alone only while the position is still
// the one its own last step left (it "owns" it). Otherwise it finds its entry first:
// FindKeyAndRef towards the step returns the neighbouring entry at once when its entry has
// gone, or its entry itself, from which NextKey/PrevKey then step.
#include <tamblin/cxx/cursor.hpp>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include "fileblock_state.h"

namespace tamblin::cxx {

namespace {

std::uint64_t NewCursorId() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// An entry past every entry: the longest key of 0xFF bytes with the largest reference.
KeyString AfterEverything() {
  KeyString key;
  key.Length = MaxKeyLen;
  std::memset(key.Text, 0xFF, MaxKeyLen);
  return key;
}

bool SameEntry(const KeyString& a, RecordRef ra, const KeyString& b, RecordRef rb, bool duplicates) {
  return a == b && (!duplicates || ra == rb);
}

}  // namespace

Cursor::Cursor(std::shared_ptr<detail::FileblockState> state, KeyNumber k)
    : state_(std::move(state)), k_(k), id_(NewCursorId()) {}

Cursor::Cursor(const Cursor& other)
    : state_(other.state_), k_(other.k_), id_(NewCursorId()), place_(other.place_),
      ref_(other.ref_), key_(other.key_) {}

Cursor& Cursor::operator=(const Cursor& other) {
  if (this != &other) {
    state_ = other.state_;
    k_ = other.k_;
    id_ = NewCursorId();
    place_ = other.place_;
    ref_ = other.ref_;
    key_ = other.key_;
  }
  return *this;
}

// Takes the outcome of the engine call that moved the position for this cursor: the entry in
// ref/key, or the end in that direction, or a failure (the cursor stays where it was).
Status Cursor::Land(int direction) {
  detail::FileblockState& s = *state_;
  if (EngineOk) {
    place_ = Place::OnEntry;
    s.PositionOwner[k_] = id_;
    return Status();
  }
  Status status = Status::FromEngine();
  s.PositionOwner[k_] = 0;
  ErrorCode end = direction > 0 ? NoLargerKey : NoSmallerKey;
  if (status.Code() == end || (direction > 0 && status.Code() == NothingFromKey)) {
    place_ = direction > 0 ? Place::AfterLast : Place::BeforeFirst;
    return Status();
  }
  return status;
}

// direction > 0: the first entry not less than (key, ref), by SearchKey when `search` (the
// reference plays no part) or by FindKeyAndRef; direction < 0: the last entry not greater.
Status Cursor::SeekBy(const KeyString& key, RecordRef ref, int direction, bool search) {
  detail::FileblockState& s = *state_;
  KeyString k = key;
  RecordRef r = ref;
  if (search) SearchKey(s.Handle, k_, r, k);
  else FindKeyAndRef(s.Handle, k_, r, k, static_cast<std::int16_t>(direction));
  if (EngineOk) {
    key_ = k;
    ref_ = r;
  }
  return Land(direction);
}

Status Cursor::Step(int direction) {
  if (!state_) return detail::Closed();
  detail::FileblockState& s = *state_;
  std::lock_guard lock(s.Lock);
  if (!s.Live()) return detail::Closed();
  if (!s.NamesIndex(k_)) return Status(InvalidKeyNumber);
  switch (place_) {
    case Place::AfterLast:
      if (direction > 0) return Status();
      return SeekBy(AfterEverything(), INT32_MAX, -1, false);
    case Place::BeforeFirst:
      if (direction < 0) return Status();
      return SeekBy(KeyString(), 0, +1, true);
    case Place::Nowhere:
      return direction > 0 ? SeekBy(KeyString(), 0, +1, true) : SeekBy(AfterEverything(), INT32_MAX, -1, false);
    case Place::OnEntry:
      break;
  }
  if (s.PositionOwner[k_] != id_) {
    KeyString key = key_;
    RecordRef ref = ref_;
    FindKeyAndRef(s.Handle, k_, ref, key, static_cast<std::int16_t>(direction));
    if (!EngineOk) return Land(direction);
    if (!SameEntry(key, ref, key_, ref_, s.Duplicates[k_])) {
      key_ = key;  // the entry has gone: this is its neighbour
      ref_ = ref;
      return Land(direction);
    }
    ref_ = ref;  // the entry itself (without duplicates, its reference may be another now)
  }
  // A failed step leaves the entry it was given in key_ and ref_.
  if (direction > 0) NextKey(s.Handle, k_, ref_, key_);
  else PrevKey(s.Handle, k_, ref_, key_);
  return Land(direction);
}

Status Cursor::Next() { return Step(+1); }
Status Cursor::Prev() { return Step(-1); }

// From nowhere a step goes to the first or the last entry; a failure leaves the place it had.
Status Cursor::SeekEnd(int direction) {
  Place was = place_;
  place_ = Place::Nowhere;
  Status status = Step(direction);
  if (!status && place_ == Place::Nowhere) place_ = was;
  return status;
}

Status Cursor::SeekFirst() { return SeekEnd(+1); }
Status Cursor::SeekLast() { return SeekEnd(-1); }

Status Cursor::Seek(const cxx::Key& key) {
  if (!state_) return detail::Closed();
  detail::FileblockState& s = *state_;
  if (Status refused = s.CheckKey(k_, key); !refused) return refused;
  std::lock_guard lock(s.Lock);
  return SeekBy(key.Engine(), 0, +1, true);
}

Status Cursor::Seek(const cxx::Key& key, RecordRef ref) {
  if (!state_) return detail::Closed();
  detail::FileblockState& s = *state_;
  if (Status refused = s.CheckKey(k_, key); !refused) return refused;
  std::lock_guard lock(s.Lock);
  return SeekBy(key.Engine(), ref, +1, false);
}


}  // namespace tamblin::cxx
