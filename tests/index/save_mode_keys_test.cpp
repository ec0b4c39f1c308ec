// Save mode for key operations: a crash at every write and commit of an insertion or a
// deletion, and an I/O error at every file call, must leave the Fileblock exactly as it was
// before the operation or as it is after it, with a sound tree and free chain.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <set>

#include "engine/fileblock.h"
#include "index/page_buffer.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;
using platform::FaultFiles;

constexpr std::int32_t Len = 24;
const char* const Name = "KEYS";

// What a caller sees of an index: its entries in order, and the header counts.
struct IndexState {
  std::vector<std::pair<std::string, RecordRef>> entries;
  std::int32_t keyCount = 0, freeCount = 0, slotCount = 0;
  bool operator==(const IndexState&) const = default;
};

IndexState Capture(Fileblock fb) {
  IndexState s;
  const SectionDescriptor& d = fb->Section(1);
  s.keyCount = d.KeyCount;
  s.freeCount = d.FreeCount;
  s.slotCount = d.SlotCount;
  RecordRef ref = 0;
  KeyString key;
  fb->Section(1).PathDepth = 0;  // start from the position none
  for (std::int32_t i = 0; i <= d.KeyCount + 1; ++i) {
    NextKey(fb, 1, ref, key);
    if (!EngineOk) break;
    s.entries.push_back({key.Str(), ref});
  }
  EXPECT_EQ(EngineError, 10250);
  ClearStatus();
  return s;
}

std::string KeyOf(int i) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%05d", i);
  return buf;
}

int DirtyPages() {
  int n = 0;
  BufferSlot* s = PageBuffer.LruSlot;
  for (int i = 0; i < PageBuffer.BufferPages; ++i, s = s->Next) n += s->Dirty ? 1 : 0;
  return n;
}

class SaveModeKeysTest : public EngineTest {
 public:
  SaveModeKeysTest() : EngineTest(64) {}

  // Builds the base Fileblock outside save mode with the given keys added, and deleted.
  void Build(const std::vector<int>& add, const std::vector<int>& remove = {}) {
    Fileblock fb = MakeAndOpen(Name, Len, {5});
    AddBlankRecords(fb, 100000);  // the records its keys name
    for (int i : add) AddKey(fb, 1, i, KeyOf(i));
    for (int i : remove) DeleteKey(fb, 1, i, KeyOf(i));
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_TRUE(VerifyFileblock(fb).empty());
    CloseFileblock(fb);
    for (const char* ext : {".DAT", ".IX"})
      fs::copy_file(std::string(Name) + ext, std::string(Name) + ext + ".orig",
                    fs::copy_options::overwrite_existing);
  }
  void Restore() {
    for (const char* ext : {".DAT", ".IX"}) {
      fs::remove(std::string(Name) + ext);
      fs::copy_file(std::string(Name) + ext + ".orig", std::string(Name) + ext);
    }
    fs::remove(std::string(Name) + ".DIA");
  }
  Fileblock OpenSave() {
    Fileblock fb = nullptr;
    OpenFileblock(fb, Name, false, false, true, false);
    EXPECT_TRUE(EngineOk) << EngineError;
    return fb;
  }
  void Restart() {
    AbandonEngine();
    platform::SetFileServices(nullptr);
    InitEngine(0, KeepFreeForPages(pages_), 0);
    ASSERT_TRUE(EngineOk);
  }

  // Crash at the n-th write or commit for n = 1, 2, ... until the operation completes.
  int CrashSweep(const std::function<void(Fileblock)>& op) {
    Restore();
    Fileblock fb = OpenSave();
    IndexState before = Capture(fb);
    op(fb);
    EXPECT_TRUE(EngineOk) << "the operation itself fails: " << EngineError;
    IndexState after = Capture(fb);
    EXPECT_FALSE(before == after);
    CloseFileblock(fb);
    int points = 0;
    for (std::uint64_t n = 1; n < 500; ++n) {
      Restore();
      FaultFiles faults;
      platform::SetFileServices(&faults);
      fb = OpenSave();
      faults.CrashAt(n);
      op(fb);
      bool crashed = faults.Crashed();
      Restart();
      if (!crashed) break;
      ++points;
      fb = OpenSave();
      if (!fb) break;
      auto problems = VerifyFileblock(fb);
      EXPECT_TRUE(problems.empty()) << "crash point " << n << ": " << problems.front();
      IndexState now = Capture(fb);
      EXPECT_TRUE(now == before || now == after) << "crash point " << n;
      EXPECT_EQ(FileLength(std::string(Name) + ".DIA"), 1);
      CloseFileblock(fb);
    }
    return points;
  }

  // The n-th file call fails for n = 1, 2, ... : the operation reports `restored` and the
  // Fileblock is as before, in memory and on disk.
  int FaultSweep(const std::function<void(Fileblock)>& op, std::int16_t restored) {
    int points = 0;
    for (std::uint64_t n = 1; n < 2000; ++n) {
      Restore();
      Fileblock fb = OpenSave();
      IndexState before = Capture(fb);
      FaultFiles faults;
      platform::SetFileServices(&faults);
      faults.Fail(platform::AnyCall, n, platform::AccessDenied);
      op(fb);
      bool failed = !EngineOk;
      std::int16_t code = EngineError;
      bool reached = faults.Calls() >= n;
      platform::SetFileServices(nullptr);
      if (!reached) {
        CloseFileblock(fb);
        break;
      }
      if (!failed) {  // a failure the engine works around (a commit falls back to another way)
        CloseFileblock(fb);
        continue;
      }
      ++points;
      EXPECT_EQ(code, restored) << "call " << n;
      EXPECT_TRUE(Capture(fb) == before) << "call " << n;
      auto problems = VerifyFileblock(fb);
      EXPECT_TRUE(problems.empty()) << "call " << n << ": " << problems.front();
      CloseFileblock(fb);
      fb = OpenSave();
      EXPECT_TRUE(Capture(fb) == before) << "call " << n << " from the files";
      CloseFileblock(fb);
    }
    return points;
  }
};

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

TEST_F(SaveModeKeysTest, AddAndDeleteCommitBeforeReturning) {
  Build(Range(1, 10));
  Fileblock fb = OpenSave();
  AddKey(fb, 1, 11, KeyOf(11));
  ASSERT_TRUE(EngineOk);
  EXPECT_EQ(FileLength("KEYS.DIA"), 1);
  // Everything is on disk already: the files alone show the new key.
  AbandonEngine();
  InitEngine(0, KeepFreeForPages(pages_), 0);
  fb = OpenSave();
  EXPECT_EQ(Capture(fb).keyCount, 11);
  DeleteKey(fb, 1, 3, KeyOf(3));
  ASSERT_TRUE(EngineOk);
  AbandonEngine();
  InitEngine(0, KeepFreeForPages(pages_), 0);
  fb = OpenSave();
  EXPECT_EQ(Capture(fb).keyCount, 10);
  // A duplicate changes nothing and still leaves the journal empty.
  AddKey(fb, 1, 99, KeyOf(5));
  EXPECT_EQ(EngineError, 10230);
  EXPECT_EQ(FileLength("KEYS.DIA"), 1);
}

TEST_F(SaveModeKeysTest, CrashesAndFaultsDuringAnInsertion) {
  struct Shape {
    const char* name;
    std::vector<int> base;
    int key;
  };
  // A split of the root: 62 keys in one page and the 63rd.
  std::vector<Shape> shapes = {{"root split", Range(1, 62), 63}};
  // A split on two levels and a redistribution, found by watching insertions.
  {
    Fileblock fb = MakeAndOpen("SCAN", Len, {5});
    AddBlankRecords(fb, 100000);  // the records its keys name
    std::mt19937 rng(11);
    std::vector<int> added;
    bool twoLevels = false, redistributed = false;
    std::set<int> used;
    while (!(twoLevels && redistributed) && added.size() < 20000) {
      int key = static_cast<int>(rng() % 99999);
      if (!used.insert(key).second) continue;
      FlushPages(fb, false);
      std::int32_t pages = fb->Section(1).SlotCount;
      AddKey(fb, 1, key, KeyOf(key));
      ASSERT_TRUE(EngineOk);
      std::int32_t grown = fb->Section(1).SlotCount - pages;
      if (!twoLevels && grown == 2) {
        shapes.push_back({"two-level split", added, key});
        twoLevels = true;
      } else if (!redistributed && grown == 0 && DirtyPages() == 3 && added.size() > 200) {
        shapes.push_back({"redistribution", added, key});
        redistributed = true;
      }
      added.push_back(key);
    }
    ASSERT_TRUE(twoLevels && redistributed);
    CloseFileblock(fb);
  }
  int crashes = 0, faults = 0;
  for (const Shape& s : shapes) {
    SCOPED_TRACE(s.name);
    Build(s.base);
    int key = s.key;
    auto op = [&](Fileblock fb) { AddKey(fb, 1, key, KeyOf(key)); };
    crashes += CrashSweep(op);
    faults += FaultSweep(op, 10003);
  }
  std::printf("insertion: %d crash points, %d fault points\n", crashes, faults);
  EXPECT_GT(crashes, 0);
}

TEST_F(SaveModeKeysTest, CrashesAndFaultsDuringADeletion) {
  // 63 ascending keys: a root of one item over two leaves of 31; deleting from a leaf merges
  // the leaves and removes the root.
  Build(Range(1, 63));
  int crashes = 0, faults = 0;
  for (int key : {1, 32, 63}) {
    auto op = [&](Fileblock fb) { DeleteKey(fb, 1, key, KeyOf(key)); };
    crashes += CrashSweep(op);
    faults += FaultSweep(op, 10004);
  }
  std::printf("deletion: %d crash points, %d fault points\n", crashes, faults);
  EXPECT_GT(crashes, 0);
}

// One insertion that takes two pages from the free chain: whatever the crash point, every
// reused page goes back on the chain exactly once.
TEST_F(SaveModeKeysTest, InsertionReusingSeveralFreePages) {
  Fileblock fb = MakeAndOpen("SCAN", Len, {5});
  AddBlankRecords(fb, 100000);  // the records its keys name
  std::vector<int> keys = Range(1, 4000);
  std::mt19937 rng(5);
  std::shuffle(keys.begin(), keys.end(), rng);
  for (int k : keys) AddKey(fb, 1, k, KeyOf(k));
  std::vector<int> removed(keys.begin(), keys.begin() + 3000);
  for (int k : removed) DeleteKey(fb, 1, k, KeyOf(k));
  ASSERT_TRUE(EngineOk);
  ASSERT_GT(fb->Section(1).FreeCount, 2);
  std::vector<int> base(keys.begin() + 3000, keys.end());
  int found = -1;
  std::vector<int> added;
  for (int k : removed) {
    std::int32_t free = fb->Section(1).FreeCount;
    AddKey(fb, 1, k, KeyOf(k));
    if (free - fb->Section(1).FreeCount >= 2) {
      found = k;
      break;
    }
    added.push_back(k);
  }
  CloseFileblock(fb);
  ASSERT_GE(found, 0) << "no insertion took two free pages";
  std::vector<int> all = keys;
  Build(all, std::vector<int>(removed.begin(), removed.end()));
  // Re-add what the scan added before the one that matters.
  Fileblock again = MakeAndOpen("TMP", Len, {5});
  AddBlankRecords(again, 100000);  // the records its keys name
  CloseFileblock(again);
  {
    Fileblock b = nullptr;
    OpenFileblock(b, Name, false, false, false, false);
    for (int k : added) AddKey(b, 1, k, KeyOf(k));
    CloseFileblock(b);
    for (const char* ext : {".DAT", ".IX"})
      fs::copy_file(std::string(Name) + ext, std::string(Name) + ext + ".orig",
                    fs::copy_options::overwrite_existing);
  }
  int points = CrashSweep([&](Fileblock f) { AddKey(f, 1, found, KeyOf(found)); });
  int faults = FaultSweep([&](Fileblock f) { AddKey(f, 1, found, KeyOf(found)); }, 10003);
  std::printf("insertion reusing free pages: %d crash points, %d fault points\n", points, faults);
  EXPECT_GT(points, 0);
}

}  // namespace
}  // namespace tamblin::test
