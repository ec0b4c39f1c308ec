// Index: one index of an open Fileblock, by its number. Cheap to copy; its calls check the key
// against the index's key length (10125 for a longer one, or a key that says TooLong()).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <tamblin/cxx/cursor.hpp>
#include <tamblin/cxx/key.hpp>
#include <tamblin/cxx/range.hpp>
#include <tamblin/cxx/result.hpp>

namespace tamblin::cxx {

namespace detail {
struct FileblockState;
}

class Index {
 public:
  Index(std::shared_ptr<detail::FileblockState> state, KeyNumber k) : state_(std::move(state)), k_(k) {}

  KeyNumber Number() const { return k_; }
  std::uint8_t KeyLength() const;  // 0 when k names no index
  bool AllowsDuplicates() const;

  Status Add(const Key& key, RecordRef ref);
  Status Delete(const Key& key, RecordRef ref);
  // The record of the first entry with exactly this key; 10200 ("No matching key found") when
  // there is none.
  [[nodiscard]] Result<RecordRef> Find(const Key& key) const;
  [[nodiscard]] Result<std::int32_t> Count() const;

  cxx::Cursor Cursor() const { return cxx::Cursor(state_, k_); }
  cxx::Range Range(const Key& lo, const Key& hi) const { return {Cursor(), lo, hi}; }
  cxx::Range From(const Key& lo) const { return {Cursor(), lo, std::nullopt}; }
  cxx::Range All() const { return {Cursor(), std::nullopt, std::nullopt}; }

 private:
  std::shared_ptr<detail::FileblockState> state_;
  KeyNumber k_;
};

}  // namespace tamblin::cxx
