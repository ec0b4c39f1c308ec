// Journals that do not belong to the files beside them: the dialog file of another Fileblock of
// the same shape, an old journal put back beside files restored from a copy, and a genuine
// journal with one bit flipped. The open must refuse what it cannot prove to belong (10180)
// before it writes a byte, and whatever it replays must leave the Fileblock sound and as it was
// before the interrupted operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/fileblock.h"
#include "index/verify.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;
using platform::FaultFiles;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t Len = 30;
constexpr int Pages = 16;

std::string KeyOf(const std::string& prefix, int i) {
  std::string digits = std::to_string(100000 + i * 7919 % 100000);
  return prefix + digits.substr(1);
}

// What a caller sees: the entries of the index in order, the records in use, the data header.
struct State {
  std::vector<std::pair<std::string, RecordRef>> Entries;
  std::vector<Bytes> Records;
  std::int32_t Slots = 0, Free = 0;
  bool operator==(const State&) const = default;
};

State Capture(Fileblock fb) {
  State s;
  KeyString key;
  RecordRef ref = 0;
  for (SearchKey(fb, 1, ref, key); EngineOk; NextKey(fb, 1, ref, key)) s.Entries.push_back({key.Str(), ref});
  s.Slots = fb->Section(0).SlotCount;
  s.Free = fb->Section(0).FreeCount;
  for (RecordRef r = 1; r <= s.Slots; ++r) {
    Bytes bytes(Len);
    GetRecord(fb, r, bytes.data());
    if (EngineOk && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0) s.Records.push_back(bytes);
  }
  ClearStatus();
  return s;
}

struct Files {
  Bytes Data, Index, Dialog;
};

Files Take(const std::string& name) {
  return {ReadBytes(name + ".DAT"), ReadBytes(name + ".IX"), ReadBytes(name + ".DIA")};
}

void Put(const std::string& name, const Files& f) {
  WriteBytes(name + ".DAT", f.Data);
  WriteBytes(name + ".IX", f.Index);
  WriteBytes(name + ".DIA", f.Dialog);
}

class ForeignJournalSweep : public EngineTest {
 protected:
  ForeignJournalSweep() : EngineTest(Pages) {}

  void Restart() {
    AbandonEngine();
    platform::SetFileServices(nullptr);
    InitEngine(0, KeepFreeForPages(Pages), 0);
  }

  // A Fileblock of `count` records with their keys, used in save mode once (so stamped) or
  // never, closed.
  void Make(const std::string& name, const std::string& prefix, int count, bool saveMode,
            bool duplicates = false) {
    Fileblock fb = MakeAndOpen(name, Len, {8}, {duplicates}, saveMode);
    if (saveMode) BeginBatch(fb);
    for (int i = 1; i <= count; ++i) Add(fb, prefix, i);
    if (saveMode) CommitBatch(fb);
    CloseFileblock(fb);
    ASSERT_TRUE(EngineOk) << EngineError;
  }

  static void Add(Fileblock fb, const std::string& prefix, int i) {
    Bytes r(Len, 0);
    std::string text = KeyOf(prefix, i);
    std::copy(text.begin(), text.end(), r.begin() + 4);
    RecordRef ref = 0;
    AddRecord(fb, ref, r.data());
    if (EngineOk) AddKey(fb, 1, ref, KeyString(text));
  }

  // `count` more entries, the last one's AddKey stopped by a crash at the commit of the index
  // file: its journal is durable and its pages are in the index file. Returns the state before
  // that AddKey; the files are left as the crash left them.
  State InterruptedEntry(const std::string& name, const std::string& prefix, int from, int count) {
    Fileblock fb = nullptr;
    OpenFileblock(fb, name, false, false, true, false);
    EXPECT_TRUE(EngineOk) << EngineError;
    const int last = from + count - 1;
    for (int i = from; i < last; ++i) Add(fb, prefix, i);
    Bytes r(Len, 0);
    const std::string text = KeyOf(prefix, last);
    std::copy(text.begin(), text.end(), r.begin() + 4);
    RecordRef ref = 0;
    AddRecord(fb, ref, r.data());
    EXPECT_TRUE(EngineOk) << EngineError;
    State before = Capture(fb);
    Files start = Take(name);
    std::uint64_t commits = 0;
    for (int pass = 0; pass < 2; ++pass) {
      FaultFiles faults;
      platform::SetFileServices(&faults);
      if (pass == 1) faults.CrashAt(commits - 1, platform::Only(platform::FileCall::Commit));
      AddKey(fb, 1, ref, KeyString(text));
      commits = faults.Calls(platform::FileCall::Commit);
      EXPECT_TRUE(EngineOk) << EngineError;
      if (pass == 0) {
        // The dry run: put the files back and open again, for the run that crashes.
        CloseFileblock(fb);
        platform::SetFileServices(nullptr);
        Put(name, start);
        OpenFileblock(fb, name, false, false, true, false);
        EXPECT_TRUE(EngineOk) << EngineError;
      } else {
        EXPECT_TRUE(faults.Crashed());
        Restart();
      }
    }
    EXPECT_GT(FileLength(name + ".DIA"), 1) << "a journal is pending";
    return before;
  }

  // Opens in save mode: the result, and whether the files were left exactly as they were.
  struct Outcome {
    bool Opened = false, Untouched = false, Sound = false, AsBefore = false;
  };
  Outcome OpenAndJudge(const std::string& name, const State& before) {
    Files files = Take(name);
    Outcome o;
    Fileblock fb = nullptr;
    OpenFileblock(fb, name, false, false, true, false);
    o.Opened = EngineOk;
    if (!o.Opened) {
      EXPECT_EQ(EngineError, RepairFailed);
      Files now = Take(name);
      o.Untouched = now.Data == files.Data && now.Index == files.Index && now.Dialog == files.Dialog;
      return o;
    }
    o.Sound = VerifyFileblock(fb, VerifyScope::Records).empty();
    o.AsBefore = Capture(fb) == before;
    CloseFileblock(fb);
    return o;
  }
};

// The dialog file of another Fileblock of the same shape, with a journal of its own (the last
// of 80 entries, stopped by a crash), put beside a Fileblock that was used in save mode (another
// stamp) or never was (no stamp): refused whether the other Fileblock is larger or smaller. The
// same journal without its stamp, as an engine without stamps wrote it, is refused by what its
// records hold when they name slots this Fileblock does not have.
TEST_F(ForeignJournalSweep, TheDialogFileOfAnotherFileblockIsRefused) {
  for (bool usedInSaveMode : {true, false}) {
    for (int others : {400, 200}) {
      std::string what = std::string(usedInSaveMode ? "stamped" : "never in save mode") + ", " +
                         std::to_string(others) + " records beside 300";
      Make("MINE", "m", 300, usedInSaveMode);
      Make("OTHER", "o", others, true);
      // Two Fileblocks may draw the same first stamp; the journal's is two opens on, each
      // open's the one before plus 1.
      const std::uint8_t mine = ReadBytes("MINE.DAT")[17];
      auto next = [](int stamp) { return stamp % 255 + 1; };
      if (next(next(ReadBytes("OTHER.DAT")[17])) == mine) {
        Fileblock fb = nullptr;
        OpenFileblock(fb, "OTHER", false, false, true, false);
        CloseFileblock(fb);
      }
      InterruptedEntry("OTHER", "p", others + 1, 80);
      Files files = Take("MINE");
      Bytes journal = ReadBytes("OTHER.DIA");
      ASSERT_NE(journal[0], mine) << what;
      WriteBytes("MINE.DIA", journal);
      Outcome o = OpenAndJudge("MINE", {});
      EXPECT_FALSE(o.Opened) << what;
      EXPECT_TRUE(o.Untouched) << what;
      if (others > 300) {
        journal[0] = 0;
        WriteBytes("MINE.DIA", journal);
        o = OpenAndJudge("MINE", {});
        EXPECT_FALSE(o.Opened) << what << ", without a stamp";
        EXPECT_TRUE(o.Untouched) << what << ", without a stamp";
      }
      Put("MINE", files);
    }
  }
}

// Files put back from a copy beside the journal a later save-mode open left. A copy of the same
// counts but other contents (20 entries replaced since) is refused by its stamp; a copy of
// fewer slots, also without a stamp, by the journal's records.
TEST_F(ForeignJournalSweep, AnOldJournalBesideRestoredFilesIsRefused) {
  Make("BACK", "b", 250, true);
  Files older = Take("BACK");
  Fileblock fb = nullptr;
  OpenFileblock(fb, "BACK", false, false, true, false);
  for (int i = 251; i <= 300; ++i) Add(fb, "b", i);
  CloseFileblock(fb);
  Files copy = Take("BACK");
  OpenFileblock(fb, "BACK", false, false, true, false);
  for (int i = 1; i <= 20; ++i) {
    KeyString key(KeyOf("b", i));
    DeleteKey(fb, 1, i, key);
    DeleteRecord(fb, i);
    Add(fb, "r", i);
  }
  ASSERT_TRUE(EngineOk) << EngineError;
  CloseFileblock(fb);
  State before = InterruptedEntry("BACK", "c", 301, 80);
  Files crashed = Take("BACK");
  ASSERT_EQ(LE32(copy.Data, 8), LE32(crashed.Data, 8) - 80) << "the copy has the slots the journal knows of";

  Put("BACK", {copy.Data, copy.Index, crashed.Dialog});
  Outcome o = OpenAndJudge("BACK", before);
  EXPECT_FALSE(o.Opened) << "a copy of the same counts";
  EXPECT_TRUE(o.Untouched);
  Bytes unstamped = crashed.Dialog;
  unstamped[0] = 0;
  Put("BACK", {older.Data, older.Index, unstamped});
  o = OpenAndJudge("BACK", before);
  EXPECT_FALSE(o.Opened) << "a copy of fewer slots, no stamp";
  EXPECT_TRUE(o.Untouched);
  // With the files the journal was written for, it replays to the state before the operation.
  Put("BACK", crashed);
  o = OpenAndJudge("BACK", before);
  EXPECT_TRUE(o.Opened && o.Sound && o.AsBefore);
}

// Where a byte of a genuine journal lies: in a value no record can check (an entry's
// reference, its key's length and text, which any other of its place would fit, or an index
// header's key count or page count), or in the structure around them.
bool InFreeValue(const Bytes& journal, std::size_t at, int keyLength) {
  std::size_t pos = 1;
  while (pos + 2 <= journal.size()) {
    const int tag = journal[pos] | journal[pos + 1] << 8;
    const std::size_t length = tag == 1000 ? 34 : 14 + static_cast<std::size_t>(tag) * (keyLength + 9);
    if (at < pos + length) {
      // An index header's KeyCount, and its page count, which the records bound only from
      // below (the pages they name) and the index file's header from above.
      if (tag == 1000)
        return journal[pos + 2] != 0 &&
               ((at >= pos + 4 + 22 && at < pos + 4 + 26) || (at >= pos + 4 + 8 && at < pos + 4 + 12));
      if (at < pos + 6) return false;
      const std::size_t inItems = at - pos - 6;
      if (inItems >= static_cast<std::size_t>(tag) * (keyLength + 9)) return false;  // page number, child
      const std::size_t item = pos + 6 + inItems / (keyLength + 9) * (keyLength + 9), in = at - item;
      return in < 4 || (in >= 8 && in < 9u + journal[item + 8]);
    }
    pos += length;
  }
  return false;
}

// One bit flipped at a random place of a genuine journal (its reserved byte included): a flip
// in the structure is refused, without a byte written; what a flipped reference or key text
// does is counted (no record can prove those).
TEST_F(ForeignJournalSweep, FlippedBitsInAGenuineJournal) {
  Make("FLIP", "f", 300, true);
  State before = InterruptedEntry("FLIP", "g", 301, 80);
  Files crashed = Take("FLIP");
  std::mt19937 random(20261225);
  int refused = 0, restored = 0, damaged = 0, wrong = 0, inValues = 0;
  const int trials = 300;
  for (int t = 0; t < trials; ++t) {
    Files flipped = crashed;
    std::size_t at = random() % flipped.Dialog.size();
    flipped.Dialog[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    const bool value = InFreeValue(crashed.Dialog, at, 8);
    inValues += value;
    Put("FLIP", flipped);
    Outcome o = OpenAndJudge("FLIP", before);
    if (!o.Opened) {
      ++refused;
      EXPECT_TRUE(o.Untouched) << "byte " << at;
    } else if (!o.Sound) {
      ++damaged;
    } else if (!o.AsBefore) {
      ++wrong;
    } else {
      ++restored;
    }
    EXPECT_TRUE(value || !o.Opened || (o.Sound && o.AsBefore)) << "a flip of byte " << at << " was replayed";
  }
  std::printf("flipped journal bits: %d trials (%d in references, keys or key counts), %d refused, %d "
              "restored as before, %d opened with a damaged index, %d opened sound but not as "
              "before; journal of %zu bytes\n",
              trials, inValues, refused, restored, damaged, wrong, crashed.Dialog.size());
}

// A genuine journal with one field edited that no engine writes so, each refused before a byte
// is written: two entries of a page out of key order, a key's padding not zero, the two copies
// of a page's LeftmostChild that disagree, the header of an index with duplicates whose flag is
// 2 (which reads as allowing them). The journal as it was replays to the state before the
// interrupted entry.
TEST_F(ForeignJournalSweep, RecordsNoEngineWritesAreRefused) {
  Make("EDIT", "e", 300, true, true);
  State before = InterruptedEntry("EDIT", "h", 301, 80);
  Files crashed = Take("EDIT");
  constexpr int L = 8;
  constexpr std::size_t Item = 9 + L;
  // The first page record of two entries or more, and the first header record of index 1.
  std::size_t page = 0, header = 0;
  for (std::size_t pos = 1; pos + 2 <= crashed.Dialog.size();) {
    const int tag = crashed.Dialog[pos] | crashed.Dialog[pos + 1] << 8;
    if (tag == 1000 && !header && crashed.Dialog[pos + 2] == 1) header = pos;
    if (tag >= 2 && tag <= 62 && !page) page = pos;
    pos += tag == 1000 ? 34 : 14 + static_cast<std::size_t>(tag) * Item;
  }
  ASSERT_NE(page, 0u);
  ASSERT_NE(header, 0u);
  const std::size_t first = page + 6, second = first + Item;  // items 1 and 2
  ASSERT_LT(crashed.Dialog[first + 8], L) << "the keys are shorter than the index's";
  struct Case {
    const char* What;
    std::function<void(Bytes&)> Edit;
  } cases[] = {
      {"keys out of order",
       [&](Bytes& j) { std::swap_ranges(j.begin() + first + 8, j.begin() + first + Item, j.begin() + second + 8); }},
      {"padding not zero", [&](Bytes& j) { j[first + 9 + L - 1] = 'x'; }},
      {"LeftmostChild's copies disagree", [&](Bytes& j) { j[page + 4] ^= 1; }},
      {"duplicates flag 2", [&](Bytes& j) { j[header + 4 + 20] = 2; }},
  };
  for (const Case& c : cases) {
    Files edited = crashed;
    c.Edit(edited.Dialog);
    Put("EDIT", edited);
    Outcome o = OpenAndJudge("EDIT", before);
    EXPECT_FALSE(o.Opened) << c.What;
    EXPECT_TRUE(o.Untouched) << c.What;
  }
  Put("EDIT", crashed);
  Outcome o = OpenAndJudge("EDIT", before);
  EXPECT_TRUE(o.Opened && o.Sound && o.AsBefore);
}

}  // namespace
}  // namespace tamblin::test
