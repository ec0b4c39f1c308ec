// Cursor: a place of its own in one index. Any number of cursors walk one index at once; each
// remembers its entry and, when another cursor, a look-up or a change has moved the engine's
// one position of that index, finds it again before its step: it then continues after (or
// before) its entry even if that entry has been deleted meanwhile.
//
// Places: on an entry, after the last, before the first, or nowhere yet (a new cursor). Next
// from nowhere goes to the first entry and Prev to the last; past either end a cursor stays
// at that end (no wrap-round) until it steps back or seeks. Running off an end is no failure:
// the step succeeds and AtEnd() says so.
#pragma once

#include <cstdint>
#include <memory>

#include <tamblin/cxx/key.hpp>

namespace tamblin::cxx {

namespace detail {
struct FileblockState;
}

struct Entry {
  RecordRef Ref = 0;
  cxx::Key Key;
  friend bool operator==(const Entry&, const Entry&) = default;
};

class Cursor {
 public:
  enum class Place : std::uint8_t { Nowhere, OnEntry, BeforeFirst, AfterLast };

  Cursor() = default;  // on no index: every step fails with 10445
  Cursor(std::shared_ptr<detail::FileblockState> state, KeyNumber k);
  Cursor(const Cursor& other);  // an independent cursor at the same place
  Cursor& operator=(const Cursor& other);
  Cursor(Cursor&&) noexcept = default;
  Cursor& operator=(Cursor&&) noexcept = default;
  ~Cursor() = default;

  Status SeekFirst();
  Status SeekLast();
  // The first entry whose key is not less than key (with duplicates, the one of the smallest
  // record reference); after the last when there is none.
  Status Seek(const cxx::Key& key);
  // The first entry not less than (key, ref) in index order: (key, ref) itself when present.
  Status Seek(const cxx::Key& key, RecordRef ref);
  Status Next();
  Status Prev();

  Place Where() const { return place_; }
  bool Valid() const { return place_ == Place::OnEntry; }
  bool AtEnd() const { return place_ == Place::AfterLast || place_ == Place::BeforeFirst; }
  // The entry the cursor is on (meaningful while Valid()).
  RecordRef Ref() const { return ref_; }
  cxx::Key Key() const { return cxx::Key(key_); }
  Entry Current() const { return {ref_, cxx::Key(key_)}; }

 private:
  friend class Range;
  Status Step(int direction);
  Status SeekEnd(int direction);
  Status Land(int direction);
  Status SeekBy(const KeyString& key, RecordRef ref, int direction, bool search);

  std::shared_ptr<detail::FileblockState> state_;
  KeyNumber k_ = 0;
  std::uint64_t id_ = 0;
  Place place_ = Place::Nowhere;
  RecordRef ref_ = 0;
  KeyString key_;
};

}  // namespace tamblin::cxx
