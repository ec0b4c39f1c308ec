// Key: up to 30 bytes of any value, ordered byte by byte as the index orders them. Unlike the
// engine's KeyString it never cuts: a longer text makes a key that says TooLong() and that every
// call refuses (10125), and Make() refuses it at once. Calls also refuse a key longer than
// their index's key length.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include <tamblin/cxx/result.hpp>

namespace tamblin::cxx {

class Key {
 public:
  static constexpr std::size_t MaxLength = MaxKeyLen;

  Key() = default;
  Key(std::string_view text) { Assign(text.data(), text.size()); }  // NOLINT: texts are keys
  Key(const char* text) : Key(std::string_view(text)) {}             // NOLINT
  Key(const std::string& text) : Key(std::string_view(text)) {}      // NOLINT
  explicit Key(std::span<const std::byte> bytes) { Assign(bytes.data(), bytes.size()); }
  explicit Key(const KeyString& key) { Assign(key.Text, key.Length); }

  // The key, or 10125 ("Key too long") for more than 30 bytes.
  static Result<Key> Make(std::string_view text);
  static Result<Key> Make(std::span<const std::byte> bytes);

  bool TooLong() const { return tooLong_; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return size_ == 0 && !tooLong_; }
  std::string_view View() const { return {reinterpret_cast<const char*>(bytes_.data()), size_}; }
  std::span<const std::byte> Bytes() const { return std::as_bytes(std::span(bytes_.data(), size_)); }
  std::string Str() const { return std::string(View()); }
  // The engine's form (valid when the key is not too long).
  KeyString Engine() const {
    KeyString k;
    k.Length = size_;
    std::memcpy(k.Text, bytes_.data(), size_);
    return k;
  }

  friend bool operator==(const Key& a, const Key& b) {
    return a.tooLong_ == b.tooLong_ && a.View() == b.View();
  }
  // Unsigned bytes, a shorter key before the longer one it starts.
  friend std::strong_ordering operator<=>(const Key& a, const Key& b) {
    std::size_t n = a.size_ < b.size_ ? a.size_ : b.size_;
    int c = std::memcmp(a.bytes_.data(), b.bytes_.data(), n);
    if (c != 0) return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.size_ <=> b.size_;
  }

 private:
  void Assign(const void* data, std::size_t n) {
    tooLong_ = n > MaxLength;
    size_ = static_cast<std::uint8_t>(tooLong_ ? MaxLength : n);
    std::memcpy(bytes_.data(), data, size_);
  }
  std::array<std::uint8_t, MaxLength> bytes_{};
  std::uint8_t size_ = 0;
  bool tooLong_ = false;
};

}  // namespace tamblin::cxx
