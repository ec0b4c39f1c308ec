// Shared test helpers: a fresh working directory per test, an initialised engine, and
// small file utilities.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/batch_state.h"
#include "engine/call_guard.h"
#include "engine/fileblock.h"
#include "fileblock/lifecycle_internal.h"
#include "engine/slots.h"
#include "fileblock/startup_internal.h"
#include "platform/fault_files.h"
#include "platform/heap_controls.h"
#include "tamblin.h"

namespace tamblin::test {

// Runs each test in a new empty directory with a freshly started engine (page buffer of
// `pages` pages), and stops the engine and restores the platform afterwards.
class EngineTest : public ::testing::Test {
 protected:
  explicit EngineTest(int pages = 64) : pages_(pages) {}
  void SetUp() override;
  void TearDown() override;

  // Makes a Fileblock with the given key lengths (a trailing 'd' in `dups` positions allows
  // duplicates) and opens it; fails the test on error.
  Fileblock MakeAndOpen(const std::string& name, std::int32_t recordLength,
                        std::vector<int> keyLengths = {}, std::vector<bool> dups = {},
                        bool saveMode = false);
  // Adds `count` records of zeros (in one batch in save mode), so that keys may name the
  // records 1..count: AddKey refuses a reference beyond the data file's slots.
  static void AddBlankRecords(Fileblock fb, int count);
  void Reopen(Fileblock& fb, const std::string& name, bool saveMode = false);

  std::filesystem::path dir_;
  int pages_;

 private:
  std::filesystem::path oldDir_;
};

std::vector<std::uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::int64_t FileLength(const std::string& path);
std::int32_t LE32(const std::vector<std::uint8_t>& bytes, std::size_t at);

// A record of `length` bytes: FreeLink 0 then `text`, zero padded.
std::vector<std::uint8_t> Record(std::int32_t length, const std::string& text);

// Copies NAME.DAT, NAME.IX and NAME.DIA aside (those that exist), and puts them back, so a
// test can run an operation again from the same files.
void SaveFileblockFiles(const std::string& name);
void RestoreFileblockFiles(const std::string& name);

// Index k's entries in key order, as NextKey hands them out from the first.
std::vector<std::pair<std::string, RecordRef>> IndexEntries(Fileblock fb, KeyNumber k);

// Memory to keep free so that InitEngine builds exactly `pages` pages.
std::int32_t KeepFreeForPages(int pages);

}  // namespace tamblin::test
