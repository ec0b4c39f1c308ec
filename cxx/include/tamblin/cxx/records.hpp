// Records as bytes. The caller's record is the Fileblock's record without its 4 leading
// reserved bytes (the FreeLink, which the layer keeps 0): RecordSize() bytes, checked on every
// call. BytesOf and WritableBytesOf view a plain struct as such a record.
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>

namespace tamblin::cxx {

template <typename T>
  requires std::is_trivially_copyable_v<T>
std::span<const std::byte> BytesOf(const T& record) {
  return std::as_bytes(std::span<const T, 1>(&record, 1));
}

template <typename T>
  requires(std::is_trivially_copyable_v<T> && !std::is_const_v<T>)
std::span<std::byte> WritableBytesOf(T& record) {
  return std::as_writable_bytes(std::span<T, 1>(&record, 1));
}

}  // namespace tamblin::cxx
