// Range: the entries of an index from lo to hi in key order, for range-for and the standard
// range algorithms: `for (auto [ref, key] : fb.Index(1).Range("B", "D"))`. A key belongs to
// the range when it is not less than lo and its first hi.Size() bytes are not greater than hi
// (so Range("Smith", "Smith") is every key that starts with "Smith"), as the browser's key
// range reads. The walk uses a cursor of its own, so it sees the index as it is at each step.
// A failure other than the range's end throws Error from the step (as a directory iterator
// does); walk with a Cursor where every step's Status is wanted instead.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>

#include <tamblin/cxx/cursor.hpp>

namespace tamblin::cxx {

class Range {
 public:
  class Iterator {
   public:
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using iterator_concept = std::input_iterator_tag;

    Iterator() = default;
    Entry operator*() const { return range_->cursor_.Current(); }
    Iterator& operator++();
    void operator++(int) { ++*this; }
    friend bool operator==(const Iterator& it, std::default_sentinel_t) { return it.Done(); }

   private:
    bool Done() const { return range_ == nullptr || !range_->InRange(); }
    friend class Range;
    explicit Iterator(Range* range) : range_(range) {}
    Range* range_ = nullptr;
  };

  Range(Cursor cursor, std::optional<Key> lo, std::optional<Key> hi)
      : cursor_(std::move(cursor)), lo_(std::move(lo)), hi_(std::move(hi)) {}
  Range(Range&&) noexcept = default;
  Range& operator=(Range&&) noexcept = default;

  // Seeks to lo (throws Error on a failure). A range is walked once per begin().
  Iterator begin();
  std::default_sentinel_t end() const { return {}; }

 private:
  bool InRange() const;
  Cursor cursor_;
  std::optional<Key> lo_, hi_;
};

}  // namespace tamblin::cxx

template <>
inline constexpr bool std::ranges::enable_borrowed_range<tamblin::cxx::Range> = false;
