/*
 * Builds keys from text or bytes, answering KeyTooLong for input over MaxLength instead of cutting
 * it short.
 */
#include <tamblin/cxx/key.hpp>

namespace tamblin::cxx {

Result<Key> Key::Make(std::string_view text) {
  if (text.size() > MaxLength) return Status(KeyTooLong);
  return Key(text);
}

Result<Key> Key::Make(std::span<const std::byte> bytes) {
  if (bytes.size() > MaxLength) return Status(KeyTooLong);
  return Key(bytes);
}

}  // namespace tamblin::cxx
