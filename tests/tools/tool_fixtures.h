// Fileblocks for the fbtool tests, made through the engine in the test's directory: one
// index of key length 5 over records of 40 bytes whose key ("K0000", "K0001", ...) lies at
// bytes 4..8, closed cleanly afterwards.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tamblin::test {

constexpr std::int32_t FixtureRecordLength = 40;
constexpr std::int32_t FixturePageLength = 874;  // key length 5

inline std::string FixtureKey(int i) {
  std::string digits = std::to_string(i % 10000);
  return "K" + std::string(4 - digits.size(), '0') + digits;
}

// Adds records 1..count with their keys, then deletes the first `deleted` of them again
// (key and record).
inline void MakeKeyedFileblock(const std::string& name, int count, int deleted = 0) {
  KeyDescription keys[MaxIndexes];
  keys[0].KeyLength = 5;
  MakeFileblock(name, FixtureRecordLength, 1, keys);
  ASSERT_TRUE(EngineOk) << EngineError;
  Fileblock fb = nullptr;
  OpenFileblock(fb, name, false, false, false, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  for (int i = 0; i < count; ++i) {
    auto record = Record(FixtureRecordLength, FixtureKey(i));
    RecordRef ref = 0;
    AddRecord(fb, ref, record.data());
    ASSERT_TRUE(EngineOk) << EngineError;
    AddKey(fb, 1, ref, KeyString(FixtureKey(i)));
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  for (int i = 0; i < deleted; ++i) {
    DeleteKey(fb, 1, i + 1, KeyString(FixtureKey(i)));
    ASSERT_TRUE(EngineOk) << EngineError;
    DeleteRecord(fb, i + 1);
    ASSERT_TRUE(EngineOk) << EngineError;
  }
  CloseFileblock(fb);
  ASSERT_TRUE(EngineOk) << EngineError;
}

// Every file under the test's directory with its bytes, to show that a refused command
// changed nothing on disk.
using DirectoryImage = std::map<std::string, std::vector<std::uint8_t>>;
inline DirectoryImage ImageOf(const std::filesystem::path& dir) {
  DirectoryImage image;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != "fbtool.stderr" && e.path().filename() != "fbtool.stdin")
      image[std::filesystem::relative(e.path(), dir).string()] = ReadBytes(e.path().string());
  return image;
}

// The records of a Fileblock made by MakeKeyedFileblock as the engine reads them back: each
// one's key, in record order.
inline std::vector<std::string> StoredKeys(const std::string& name, std::int32_t recordLength = FixtureRecordLength) {
  std::vector<std::string> keys;
  Fileblock fb = nullptr;
  OpenFileblock(fb, name, true, true, false, false);
  EXPECT_TRUE(EngineOk) << name << ": " << EngineError;
  if (!EngineOk) return keys;
  std::int32_t slots = fb->Sections[0]->SlotCount;
  std::vector<std::uint8_t> record(static_cast<std::size_t>(recordLength));
  for (RecordRef r = 1; r <= slots; ++r) {
    GetRecord(fb, r, record.data());
    EXPECT_TRUE(EngineOk) << r;
    if (LE32(record, 0) == 0) keys.emplace_back(reinterpret_cast<const char*>(record.data()) + 4, 5);
  }
  CloseFileblock(fb);
  return keys;
}

// Little-endian 32-bit store into a byte vector.
inline void PutLE32(std::vector<std::uint8_t>& b, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

}  // namespace tamblin::test
