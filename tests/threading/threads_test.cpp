// Calls from several threads at once: threads on one Fileblock and on several, in plain and in
// save mode and in batches, each adding, finding and deleting its own records and keys. After
// they end, every Fileblock holds exactly the records and keys the threads kept, its trees and
// free chains are sound, and fbtool check finds nothing. A thread's failure stays its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/heap.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

constexpr std::int32_t Len = 40;

// The key of index 2: one of seven groups, duplicates allowed.
std::string Group(int n) { return "g" + std::to_string(n % 7); }

// One thread's share: `count` records with keys PREFIXnnnnn in index 1 and their group in
// index 2, each found again after it was added; then every fifth is deleted again.
struct Worker {
  Fileblock Fb = nullptr;
  std::string Prefix;
  int Count = 0;
  int BatchSize = 0;  // 0: one operation at a time
  std::map<std::string, std::string> Kept;  // key 1 -> key 2 of the records left in place
  std::vector<std::string> Failures;

  bool Check(const std::string& what) {
    if (EngineOk) return true;
    if (Failures.size() < 10) Failures.push_back(what + ": " + std::to_string(EngineError));
    return false;
  }
  void BatchStep(int n) {
    if (BatchSize == 0) return;
    if (n % BatchSize == 0) BeginBatch(Fb), Check("BeginBatch");
  }
  void BatchEnd(int n, int last) {
    if (BatchSize == 0) return;
    if (n % BatchSize == BatchSize - 1 || n == last) CommitBatch(Fb), Check("CommitBatch");
  }
  std::string Text(int n) const {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05d", n);
    return Prefix + digits;
  }

  void Run() {
    std::vector<RecordRef> refs(Count);
    for (int n = 0; n < Count; ++n) {
      BatchStep(n);
      std::string text = Text(n);
      auto record = Record(Len, text);
      AddRecord(Fb, refs[n], record.data());
      if (Check("AddRecord " + text)) {
        AddKey(Fb, 1, refs[n], KeyString(text));
        Check("AddKey 1 " + text);
        AddKey(Fb, 2, refs[n], KeyString(Group(n)));
        Check("AddKey 2 " + text);
      }
      BatchEnd(n, Count - 1);
      if (n % 4 == 0 && BatchSize == 0) Find(text, refs[n]);
      Kept[text] = Group(n);
    }
    for (int n = 0; n < Count; n += 5) {
      BatchStep(n / 5);
      std::string text = Text(n);
      DeleteKey(Fb, 1, refs[n], KeyString(text));
      Check("DeleteKey 1 " + text);
      DeleteKey(Fb, 2, refs[n], KeyString(Group(n)));
      Check("DeleteKey 2 " + text);
      DeleteRecord(Fb, refs[n]);
      Check("DeleteRecord " + text);
      BatchEnd(n / 5, (Count - 1) / 5);
      Kept.erase(text);
    }
    if (EngineLockDepth() != 0) Failures.push_back("the engine lock is still taken");
  }

  // The key leads to the record, and the record holds the key's text.
  void Find(const std::string& text, RecordRef expected) {
    RecordRef found = 0;
    KeyString key(text);
    SearchKey(Fb, 1, found, key);
    if (!Check("SearchKey " + text)) return;
    if (found != expected) Failures.push_back("SearchKey " + text + " found " + std::to_string(found));
    auto record = Record(Len, "");
    GetRecord(Fb, found, record.data());
    if (Check("GetRecord " + text) && std::string(record.begin() + 4, record.begin() + 4 + text.size()) != text)
      Failures.push_back("GetRecord " + text + ": another record");
    UsedKeys(Fb, 1);
    Check("UsedKeys");
  }
};

// What one Fileblock holds: its records as index 1 lists them (key -> group of the record's
// index 2 entry), after checking that each entry's record holds the key.
std::map<std::string, std::string> Contents(Fileblock fb) {
  std::map<std::string, std::string> found;
  std::map<RecordRef, std::string> byRef;
  RecordRef ref = 0;
  KeyString key;
  SearchKey(fb, 1, ref, key);
  while (EngineOk) {
    auto record = Record(Len, "");
    GetRecord(fb, ref, record.data());
    EXPECT_TRUE(EngineOk) << EngineError;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 4)), key.Str());
    byRef[ref] = key.Str();
    NextKey(fb, 1, ref, key);
  }
  EXPECT_EQ(EngineError, NoLargerKey);
  key = KeyString();
  SearchKey(fb, 2, ref, key);
  while (EngineOk) {
    EXPECT_TRUE(byRef.count(ref)) << "index 2 names record " << ref << ", which index 1 does not";
    if (byRef.count(ref)) found[byRef[ref]] = key.Str();
    NextKey(fb, 2, ref, key);
  }
  EXPECT_EQ(UsedRecords(fb), static_cast<std::int32_t>(byRef.size()));
  EXPECT_EQ(UsedKeys(fb, 1), static_cast<std::int32_t>(byRef.size()));
  EXPECT_EQ(UsedKeys(fb, 2), static_cast<std::int32_t>(found.size()));
  std::vector<std::string> violations = VerifyFileblock(fb, VerifyScope::Records);
  EXPECT_TRUE(violations.empty()) << violations.front();
  return found;
}

// fbtool check on a closed Fileblock, where the tool is built.
void ExpectToolFindsNothing(const std::string& name) {
#ifdef FBTOOL_PATH
  std::string command = std::string(FBTOOL_PATH) + " check " + name + " > check.out 2>&1";
  int status = std::system(command.c_str());
  std::vector<std::uint8_t> out = ReadBytes("check.out");
  EXPECT_EQ(status, 0) << name << ": " << std::string(out.begin(), out.end());
#else
  (void)name;
#endif
}

struct Case {
  const char* Name;
  int Fileblocks;
  int ThreadsEach;  // threads working on each Fileblock
  bool SaveMode;
  int BatchSize;
  int Count;  // records per thread
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.Name; }

class Threads : public EngineTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Threads, EveryRecordAndKeyOfEveryThreadIsThereAndTheFilesAreSound) {
  const Case& c = GetParam();
  std::vector<Fileblock> fbs;
  for (int f = 0; f < c.Fileblocks; ++f)
    fbs.push_back(MakeAndOpen("T" + std::to_string(f), Len, {10, 2}, {false, true}, c.SaveMode));
  std::vector<Worker> workers;
  for (int f = 0; f < c.Fileblocks; ++f)
    for (int t = 0; t < c.ThreadsEach; ++t)
      workers.push_back(Worker{fbs[f], std::string(1, static_cast<char>('A' + workers.size())), c.Count,
                               c.BatchSize, {}, {}});
  {
    std::latch start(static_cast<std::ptrdiff_t>(workers.size()));
    std::vector<std::thread> threads;
    for (Worker& w : workers)
      threads.emplace_back([&start, &w] {
        start.arrive_and_wait();
        w.Run();
      });
    for (std::thread& t : threads) t.join();
  }
  for (const Worker& w : workers)
    for (const std::string& failure : w.Failures) ADD_FAILURE() << "thread " << w.Prefix << ": " << failure;

  for (int f = 0; f < c.Fileblocks; ++f) {
    std::map<std::string, std::string> expected;
    for (const Worker& w : workers)
      if (w.Fb == fbs[f]) expected.insert(w.Kept.begin(), w.Kept.end());
    EXPECT_EQ(Contents(fbs[f]), expected) << "Fileblock T" << f;
    CloseFileblock(fbs[f]);
    EXPECT_TRUE(EngineOk) << EngineError;
    ExpectToolFindsNothing("T" + std::to_string(f));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Threads,
    ::testing::Values(Case{"OwnFileblocksPlain", 4, 1, false, 0, 1500},
                      Case{"OwnFileblocksSaveMode", 4, 1, true, 0, 100},
                      Case{"OwnFileblocksBatches", 4, 1, true, 25, 600},
                      Case{"OneFileblockPlain", 1, 4, false, 0, 1500},
                      Case{"OneFileblockSaveMode", 1, 4, true, 0, 100},
                      Case{"TwoFileblocksTwoThreadsEach", 2, 2, false, 0, 1000}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.Name); });

class ThreadStatus : public EngineTest {};

// Thread A fails (an open of a missing Fileblock: a code, the system's error number and the
// function that failed), thread B then succeeds, and A still reads its own failure, all four
// fields of it; the main thread's failure outlives both, and a new thread starts clear.
bool operator==(const SavedStatus& x, const SavedStatus& y) {
  return x.EngineOk == y.EngineOk && x.EngineError == y.EngineError && x.DosError == y.DosError &&
         x.DosFunction == y.DosFunction;
}

TEST_F(ThreadStatus, OneThreadsFailureIsNotSeenByAnother) {
  Fileblock fb = MakeAndOpen("ISO", Len, {10});
  auto record = Record(Len, "x");
  GetRecord(fb, 0, record.data());
  ASSERT_EQ(EngineError, RecordOutOfRange);

  std::latch failed(1), succeeded(1);
  SavedStatus aBefore{}, aAfter{}, bStart{}, bAfter{};
  std::thread a([&] {
    Fileblock missing = nullptr;
    OpenFileblock(missing, "MISSING", false, false, false, false);
    SaveStatus(aBefore);
    failed.count_down();
    succeeded.wait();
    SaveStatus(aAfter);
  });
  std::thread b([&] {
    SaveStatus(bStart);
    failed.wait();
    std::vector<std::uint8_t> buffer = Record(Len, "b");
    RecordRef ref = 0;
    AddRecord(fb, ref, buffer.data());
    SaveStatus(bAfter);
    succeeded.count_down();
  });
  a.join();
  b.join();

  EXPECT_FALSE(aBefore.EngineOk);
  EXPECT_EQ(aBefore.EngineError, FileNotFound);
  EXPECT_NE(aBefore.DosError, 0);
  EXPECT_NE(aBefore.DosFunction, 0);
  EXPECT_TRUE(aAfter == aBefore) << "thread A then read " << aAfter.EngineOk << " " << aAfter.EngineError << " "
                                 << aAfter.DosError << " " << aAfter.DosFunction;
  EXPECT_TRUE(bStart == (SavedStatus{true, 0, 0, 0})) << "a new thread starts with " << bStart.EngineError;
  EXPECT_TRUE(bAfter.EngineOk) << bAfter.EngineError;
  EXPECT_FALSE(EngineOk) << "the main thread read another thread's success";
  EXPECT_EQ(EngineError, RecordOutOfRange);
  EXPECT_EQ(ErrorClass(), ErrorClassOf(RecordOutOfRange));
  CloseFileblock(fb);
}

// What runs outside engine calls beside them: the heap that browsers take their rows from (two
// browsers in two threads), the queries of the heap and the message lookup. The heap's count
// comes back to where it was.
TEST_F(ThreadStatus, TheHeapAndTheQueriesServeThreadsBesideEngineCalls) {
  const std::size_t inUse = platform::HeapInUse();
  Fileblock fb = MakeAndOpen("HEAP", Len, {10, 2}, {false, true});
  Worker worker{fb, "H", 1500, 0, {}, {}};
  std::atomic<bool> done = false;
  std::atomic<int> failures = 0;
  auto rows = [&] {
    while (!done) {
      std::vector<void*> blocks;
      for (std::size_t bytes : {24, 200, 48, 4000}) blocks.push_back(platform::HeapAllocate(bytes));
      if (platform::HeapFree() == 0 || platform::HeapLargestBlock() == 0) ++failures;
      if (ErrorMessage(DuplicateKey) != "Cannot add duplicate key") ++failures;
      std::size_t i = 0;
      for (std::size_t bytes : {24, 200, 48, 4000}) platform::HeapRelease(blocks[i++], bytes);
    }
  };
  std::thread browser1(rows), browser2(rows);
  std::thread work([&] { worker.Run(); });
  work.join();
  done = true;
  browser1.join();
  browser2.join();
  for (const std::string& failure : worker.Failures) ADD_FAILURE() << failure;
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(Contents(fb), worker.Kept);
  CloseFileblock(fb);
  EXPECT_EQ(platform::HeapInUse(), inUse) << "the heap's count lost or gained blocks";
}

// The rebuild's progress hook calls the engine from inside the rebuild, in the rebuild's
// thread, while another thread works on a Fileblock of its own: neither waits for ever, and
// both Fileblocks come out whole.
Fileblock gOther = nullptr;
int gHookCalls = 0;
int gHookFailures = 0;

void CountingHook(KeyNumber, RecordRef, std::int32_t, void*, std::uint16_t) {
  ++gHookCalls;
  UsedRecords(gOther);
  if (!EngineOk) ++gHookFailures;
  ClearStatus();
}

KeyString TextKey(void* record, KeyNumber) {
  return KeyString(reinterpret_cast<const char*>(static_cast<std::uint8_t*>(record) + 4));
}

TEST_F(ThreadStatus, ARebuildsHookCallsTheEngineWhileAnotherThreadWorks) {
  constexpr int Records = 400;
  Fileblock fb = MakeAndOpen("REB", Len, {10});
  std::map<std::string, std::string> expected;
  for (int n = 0; n < Records; ++n) {
    std::string text = "R" + std::to_string(10000 + n);
    auto record = Record(Len, text);
    RecordRef ref = 0;
    AddRecord(fb, ref, record.data());
    ASSERT_TRUE(EngineOk) << EngineError;
    expected[text] = "";
  }
  CloseFileblock(fb);
  gOther = MakeAndOpen("OTH", Len, {10, 2}, {false, true});
  gHookCalls = gHookFailures = 0;
  RebuildProgressHook = CountingHook;

  Worker other{gOther, "O", 800, 0, {}, {}};
  SavedStatus rebuilt{};
  std::thread rebuild([&] {
    KeyDescription keys[MaxIndexes] = {{10, false}};
    RebuildFileblock("REB", Len, 1, keys, TextKey);
    SaveStatus(rebuilt);
  });
  std::thread work([&] { other.Run(); });
  rebuild.join();
  work.join();
  RebuildProgressHook = nullptr;

  EXPECT_TRUE(rebuilt.EngineOk) << rebuilt.EngineError;
  EXPECT_GE(gHookCalls, Records);
  EXPECT_EQ(gHookFailures, 0);
  for (const std::string& failure : other.Failures) ADD_FAILURE() << failure;
  EXPECT_EQ(Contents(gOther), other.Kept);
  CloseFileblock(gOther);

  OpenFileblock(fb, "REB", false, false, false, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  RecordRef ref = 0;
  KeyString key;
  std::map<std::string, std::string> keys;
  SearchKey(fb, 1, ref, key);
  while (EngineOk) keys[key.Str()] = "", NextKey(fb, 1, ref, key);
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(VerifyFileblock(fb, VerifyScope::Records).empty());
  CloseFileblock(fb);
}

}  // namespace
}  // namespace tamblin::test
