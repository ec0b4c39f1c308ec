/*
 * Gives each test an engine started from scratch in an empty directory of its own, and helpers
 * that build Fileblocks and read, alter or restore their files as raw bytes. Results of engine
 * calls are read from the shared status, EngineOk and EngineError, right after the call. File
 * names are relative, so the helpers work on the test's directory only between SetUp and TearDown.
 */
#include "support/test_support.h"

#include <algorithm>
#include <fstream>
#include <unistd.h>

#include "engine/fileblock.h"
#include "index/page_buffer.h"
#include "platform/clock.h"
#include "platform/file_services.h"
#include "platform/heap_controls.h"

namespace tamblin::test {

namespace fs = std::filesystem;

void EngineTest::SetUp() {
  oldDir_ = fs::current_path();
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised tests have a slash in their names, which would otherwise split the directory
  // name into nested paths.
  for (char& c : name)
    if (c == '/') c = '_';
  dir_ = fs::temp_directory_path() / ("tamblin-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir_);
  fs::create_directories(dir_);
  fs::current_path(dir_);
  // The heap model is reset and a running engine stopped before KeepFreeForPages measures the free
  // heap; otherwise leftovers would change the number of pages.
  platform::ResetHeapModel();
  platform::SetFileServices(nullptr);
  if (Engine.EngineInitialised) ExitEngine();
  InitEngine(0, KeepFreeForPages(pages_), 0);
  ASSERT_TRUE(EngineOk) << EngineError;
}

void EngineTest::TearDown() {
  // Every call gives the engine lock back, on every path: one that kept it would stop every
  // other thread.
  EXPECT_EQ(EngineLockDepth(), 0) << "a call left the engine lock taken";
  platform::SetFileServices(nullptr);
  platform::SetClock(nullptr);
  platform::ResetHeapModel();
  if (Engine.EngineInitialised) ExitEngine();
  // Leave the directory before deleting it. The error_code overload keeps a failed removal from
  // throwing out of TearDown.
  fs::current_path(oldDir_);
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

Fileblock EngineTest::MakeAndOpen(const std::string& name, std::int32_t recordLength,
                                  std::vector<int> keyLengths, std::vector<bool> dups,
                                  bool saveMode) {
  // The array has at least MaxIndexes entries, however few keys are given. Entry i describes index
  // i + 1, and a missing `dups` entry means no duplicates: {10, 2} with {false, true} allows them
  // in index 2 only.
  std::vector<KeyDescription> keys(std::max<std::size_t>(keyLengths.size(), MaxIndexes));
  for (std::size_t i = 0; i < keyLengths.size(); ++i) {
    keys[i].KeyLength = static_cast<std::uint8_t>(keyLengths[i]);
    keys[i].AllowDuplicates = i < dups.size() && dups[i];
  }
  MakeFileblock(name, recordLength, static_cast<std::uint16_t>(keyLengths.size()), keys.data());
  EXPECT_TRUE(EngineOk) << "MakeFileblock: " << EngineError;
  Fileblock fb = nullptr;
  OpenFileblock(fb, name, false, false, saveMode, false);
  EXPECT_TRUE(EngineOk) << "OpenFileblock: " << EngineError;
  return fb;
}

void EngineTest::AddBlankRecords(Fileblock fb, int count) {
  std::vector<std::uint8_t> blank(static_cast<std::size_t>(fb->RecordLength()), 0);
  if (fb->SaveMode) BeginBatch(fb);
  for (int i = 0; i < count && EngineOk; ++i) {
    RecordRef ref = 0;
    AddRecord(fb, ref, blank.data());
  }
  // After a failure the commit is skipped, so EngineError still names the call that failed.
  if (fb->SaveMode && EngineOk) CommitBatch(fb);
  EXPECT_TRUE(EngineOk) << "AddBlankRecords: " << EngineError;
}

void EngineTest::Reopen(Fileblock& fb, const std::string& name, bool saveMode) {
  CloseFileblock(fb);
  ASSERT_TRUE(EngineOk) << "CloseFileblock: " << EngineError;
  OpenFileblock(fb, name, false, false, saveMode, false);
  ASSERT_TRUE(EngineOk) << "OpenFileblock: " << EngineError;
}

std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  // A file that can't be opened gives an empty vector, not an error.
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::int64_t FileLength(const std::string& path) {
  std::error_code ec;
  auto n = fs::file_size(path, ec);
  return ec ? -1 : static_cast<std::int64_t>(n);
}

// The caller must make sure that at + 3 lies inside the vector. Bytes E8 03 00 00 give 1000; the
// top byte is shifted unsigned, so FF FF FF FF gives -1.
std::int32_t LE32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
                                   (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

std::vector<std::uint8_t> Record(std::int32_t length, const std::string& text) {
  std::vector<std::uint8_t> r(static_cast<std::size_t>(length), 0);
  // Text that doesn't fit is cut: a record of 40 bytes takes 36 characters.
  for (std::size_t i = 0; i < text.size() && 4 + i < r.size(); ++i)
    r[4 + i] = static_cast<std::uint8_t>(text[i]);
  return r;
}

std::int32_t KeepFreeForPages(int pages) {
  // 2^30 asks for the minimum of 8 pages; otherwise leave room for exactly `pages` pages.
  std::size_t perPage = PageMemory + SlotMemory;
  std::size_t free = platform::HeapFree();
  std::size_t want = perPage * static_cast<std::size_t>(pages);
  // The sizes are unsigned, so without this test a heap smaller than `want` would wrap to a huge
  // value.
  return static_cast<std::int32_t>(free > want ? free - want : 0);
}

void SaveFileblockFiles(const std::string& name) {
  for (const char* ext : {".DAT", ".IX", ".DIA"}) {
    std::string f = name + ext;
    if (fs::exists(f)) fs::copy_file(f, f + ".orig", fs::copy_options::overwrite_existing);
  }
}

void RestoreFileblockFiles(const std::string& name) {
  for (const char* ext : {".DAT", ".IX", ".DIA", ".RDO"}) {
    std::string f = name + ext;
    // Removing first lets copy_file succeed, since it refuses an existing target, and drops files
    // that had no saved copy. The .orig files stay, so a restore can be repeated.
    fs::remove(f);
    if (fs::exists(f + ".orig")) fs::copy_file(f + ".orig", f);
  }
}

std::vector<std::pair<std::string, RecordRef>> IndexEntries(Fileblock fb, KeyNumber k) {
  std::vector<std::pair<std::string, RecordRef>> entries;
  KeyString key;
  RecordRef ref = 0;
  std::int32_t count = UsedKeys(fb, k);
  if (count > 0) SearchKey(fb, k, ref, key);
  for (std::int32_t i = 0; i < count && EngineOk; ++i) {
    entries.emplace_back(key.Str(), ref);
    // This also runs after the last entry, so a full walk ends with EngineError at NoLargerKey. An
    // earlier error cuts the list short.
    NextKey(fb, k, ref, key);
  }
  return entries;
}

}  // namespace tamblin::test
