// Keys: up to 30 bytes of any value, compared byte by byte as unsigned values.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/types.h"

namespace tamblin {

constexpr int MaxKeyLen = 30;

// A length byte and up to 30 bytes of key text.
struct KeyString {
  std::uint8_t Length = 0;
  std::uint8_t Text[MaxKeyLen] = {};

  KeyString() = default;
  // Takes at most the first 30 bytes.
  KeyString(std::string_view s) { Assign(s); }  // NOLINT: keys convert from text freely
  KeyString(const char* s) : KeyString(std::string_view(s)) {}
  KeyString(const std::string& s) : KeyString(std::string_view(s)) {}

  void Assign(std::string_view s) {
    Length = static_cast<std::uint8_t>(s.size() < MaxKeyLen ? s.size() : MaxKeyLen);
    std::memcpy(Text, s.data(), Length);
  }
  void Assign(const std::uint8_t* bytes, std::size_t n) {
    Assign(std::string_view(reinterpret_cast<const char*>(bytes), n));
  }
  std::string_view View() const {
    return std::string_view(reinterpret_cast<const char*>(Text), Length);
  }
  std::string Str() const { return std::string(View()); }
  bool Empty() const { return Length == 0; }
  friend bool operator==(const KeyString& a, const KeyString& b) { return a.View() == b.View(); }
};

// CompareKeys with the second key given by its text and length (a key where it lies in a
// page's disk form).
// The texts are compared eight bytes at a time, as big-endian numbers, which orders them as
// their bytes do; a search makes a few such comparisons in every page it passes.
inline int CompareKeyText(const KeyString& k1, const std::uint8_t* text2, int length2,
                          RecordRef r1, RecordRef r2, bool useRef) {
  const int n = k1.Length < length2 ? k1.Length : length2;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, k1.Text + i, 8);
    std::memcpy(&b, text2 + i, 8);
    if (a != b) return __builtin_bswap64(a) < __builtin_bswap64(b) ? -1 : 1;
  }
  for (; i < n; ++i)
    if (k1.Text[i] != text2[i]) return k1.Text[i] < text2[i] ? -1 : 1;
  if (k1.Length != length2) return k1.Length < length2 ? -1 : 1;
  if (!useRef) return 0;
  // References order by their difference taken as a signed 32-bit value, which wraps for
  // references far apart (one negative): stored trees are ordered that way, so this is not
  // r1 <=> r2.
  auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(r1) - static_cast<std::uint32_t>(r2));
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// -1, 0 or +1. With useRef (the index allows duplicates) equal keys are ordered by reference.
inline int CompareKeys(const KeyString& k1, const KeyString& k2, RecordRef r1, RecordRef r2,
                       bool useRef) {
  return CompareKeyText(k1, k2.Text, k2.Length, r1, r2, useRef);
}

}  // namespace tamblin
