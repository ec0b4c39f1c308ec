// The key range, stepping and searching to accepted entries, record reads, lock retries and
// start-key clamping.
#include <gtest/gtest.h>

#include "browser_fixture.h"
#include "fileblock/lifecycle.h"
#include "platform/clock.h"
#include "platform/fault_files.h"

namespace tamblin::test {
namespace {

using Navigation = BrowserTest;

// A key is compared with a limit over the limit's own length. With both limits "ABC", the key
// "ABCDE" is in range because its first three bytes match, while "AB" falls short and sorts below.
// An empty limit leaves its side open.
TEST_F(Navigation, KeyRangeComparesOverEachLimitsLength) {
  struct Case {
    const char* low;
    const char* high;
    const char* key;
    bool in;
  } cases[] = {
      {"ABC", "ABC", "ABC", true},  {"ABC", "ABC", "ABCDE", true}, {"ABC", "ABC", "ABB", false},
      {"ABC", "ABC", "ABD", false}, {"ABC", "ABC", "AB", false},   {"B", "", "B", true},
      {"B", "", "BZZ", true},       {"B", "", "A", false},         {"B", "", "\xFF", true},
      {"", "", "", true},           {"", "D", "D\xFF\xFF", true},  {"", "D", "E", false},
  };
  for (const Case& c : cases) {
    // Browse replaces the fixture's data object, so a reference from an earlier pass must not be
    // used after this call.
    BrowserData& data = Browse(3, c.low, c.high);
    EXPECT_EQ(data.KeyInRange(KeyString(c.key)), c.in) << c.low << ".." << c.high << " " << c.key;
  }
}

TEST_F(Navigation, StepsStopAtTheEndOfTheIndexAndOfTheRange) {
  Add("A");
  Add("B");
  Add("C");
  BrowserData& data = Browse(3, "", "B");
  WorkRow work;
  work->Key = "A";
  // Direction 0 accepts an exact entry only, so this relies on the first record added to the new
  // Fileblock having reference 1.
  work->Ref = 1;
  ASSERT_EQ(data.SearchAccepted(*work, 0), BrowseOk);
  EXPECT_EQ(data.NextAccepted(*work), BrowseOk);
  EXPECT_EQ(work->Key.Str(), "B");
  // The first key beyond the range ends the walk and stays in the work row.
  EXPECT_EQ(data.NextAccepted(*work), BrowseNothing);
  EXPECT_EQ(work->Key.Str(), "C");
  // The work row already stands on C. Without the upper limit, the next step can fail only because
  // the index has no more entries.
  data.HighKey = KeyString();
  EXPECT_EQ(data.NextAccepted(*work), BrowseNothing);  // end of the index
  // Stepping past the last entry leaves the position behind it, so one step back gives C again and
  // not B.
  EXPECT_EQ(data.PrevAccepted(*work), BrowseOk);
  EXPECT_EQ(work->Key.Str(), "C");
}

TEST_F(Navigation, SearchMovesToAnAcceptedEntryInItsDirection) {
  RecordRef a = Add("A");
  RecordRef b = Add("B");
  RecordRef c = Add("C");
  RecordRef d = Add("D");
  (void)a;
  (void)d;
  // The filter goes by reference, so C stays in the index and a search can find it but not accept
  // it.
  view_.reject = [c](const BrowserRow& row) { return row.Ref == c; };
  struct Case {
    const char* key;
    RecordRef ref;
    std::int16_t direction;
    BrowserStatus status;
    const char* found;  // key delivered on success
  } cases[] = {
      {"B", b, 0, BrowseOk, "B"},        // exact and accepted
      {"BB", 1, 0, BrowseNothing, ""},   // missing
      {"BB", 1, 1, BrowseOk, "D"},       // missing: the next accepted skips the rejected C
      {"BB", 1, -1, BrowseOk, "B"},      // missing: the previous one
      {"C", c, 0, BrowseNothing, ""},    // rejected
      {"C", c, 1, BrowseOk, "D"},        // rejected: on to the next accepted
      {"C", c, -1, BrowseOk, "B"},       // rejected: back to the previous accepted
      {"E", 1, 1, BrowseNothing, ""},    // nothing after the last
  };
  BrowserData& data = Browse(3);
  for (const Case& k : cases) {
    WorkRow work;
    work->Key = k.key;
    work->Ref = k.ref;
    EXPECT_EQ(data.SearchAccepted(*work, k.direction), k.status) << k.key << " " << k.direction;
    if (k.status == BrowseOk) {
      EXPECT_EQ(work->Key.Str(), k.found) << k.key << " " << k.direction;
    }
  }
}

TEST_F(Navigation, ADeletedRecordReadsAsNothingAndShowsAsUnreadable) {
  Add("A");
  RecordRef b = Add("B");
  // With its key left in place, B still takes a row on the page. FirstPage succeeds, and the
  // failed read shows in that row's ReadStatus, which makes PlainView build the "****" text.
  DeleteRecord(fb_, b);  // the key stays in the index
  ASSERT_TRUE(EngineOk);
  BrowserData& data = Browse(3);
  WorkRow row;
  row->Ref = b;
  EXPECT_EQ(data.ReadRecord(*row, false, false), BrowseNothing);
  bool changed = false;
  ASSERT_EQ(data.FirstPage(changed), BrowseOk);
  EXPECT_EQ(data.Row(2).Ref, b);
  EXPECT_EQ(data.Row(2).ReadStatus, -1);
  EXPECT_EQ(data.Row(2).Line(1).View(), "****  B");
  EXPECT_EQ(data.Row(1).Line(1).View(), "A|A");
}

TEST_F(Navigation, LockConflictsAreRetriedThirtyThreeTimesAndTheReadLockFive) {
  // The manual clock adds up the pauses, so they can be checked as a number.
  platform::ManualClock clock;
  platform::SetClock(&clock);
  struct Case {
    std::int16_t error;
    int attempts;
    int calls;
    BrowserStatus status;
  } cases[] = {
      {10332, EngineCallAttempts, 33, BrowseLocked},
      {10332, ReadLockAttempts, 5, BrowseLocked},
      {10332, 1, 1, BrowseLocked},
      {10203, EngineCallAttempts, 1, BrowseNothing},  // class 1: no retry, no pause
      {10100, EngineCallAttempts, 1, BrowseFailed},
  };
  for (const Case& c : cases) {
    int calls = 0;
    std::int64_t slept = clock.slept();
    BrowserStatus status = RetriedCall([&] { ++calls; SetError(c.error); }, c.attempts);
    EXPECT_EQ(status, c.status) << c.error;
    EXPECT_EQ(calls, c.calls) << c.error;
    // A pause of 30 follows each refused call, the last one included: 33 calls give 990, 5 give
    // 150 and a single call gives 30. Other errors end at once with no pause.
    EXPECT_EQ(clock.slept() - slept, c.status == BrowseLocked ? 30 * c.calls : 0) << c.error;
  }
  int calls = 0;
  // The first two calls leave the lock error set and the third leaves the status clear, so the
  // retries end at 3 of the 33 allowed.
  EXPECT_EQ(RetriedCall([&] { ClearStatus(); if (++calls < 3) SetError(10332); }, 33), BrowseOk);
  EXPECT_EQ(calls, 3);
}

TEST_F(Navigation, ARecordReadRefusedByALockIsRetriedOnlyWhenAsked) {
  RecordRef a = Add("A");
  CloseFileblock(fb_);
  OpenFileblock(fb_, "BROWSE", true, false, false, false);  // read-only: refusals are locks
  ASSERT_TRUE(EngineOk) << EngineError;
  platform::ManualClock clock;
  platform::SetClock(&clock);
  platform::FaultFiles faults;
  platform::SetFileServices(&faults);
  BrowserData& data = Browse(3);
  WorkRow row;
  row->Ref = a;
  for (bool retry : {true, false}) {
    // Sticky keeps the reads failing after the first, otherwise the second attempt would succeed
    // and the count would never reach 33.
    faults.Fail(platform::Only(platform::FileCall::Read), 1, platform::AccessDenied).Sticky();
    std::uint64_t before = faults.Calls(platform::Only(platform::FileCall::Read));
    EXPECT_EQ(data.ReadRecord(*row, retry, false), BrowseLocked);
    EXPECT_EQ(faults.Calls(platform::Only(platform::FileCall::Read)) - before, retry ? 33u : 1u);
    faults.Disarm();
  }
  EXPECT_EQ(data.ReadRecord(*row, false, false), BrowseOk);
  // The fault services are a local object, and TearDown still closes the Fileblock after this body
  // returns, so they must be detached here.
  platform::SetFileServices(nullptr);
}

TEST_F(Navigation, StartKeysAreClampedIntoTheRange) {
  BrowserData& data = Browse(3, "B", "D");
  // Padded with 0xFF to the full key length, this is the highest key that still matches the limit
  // "D". "E" is clamped to it with the largest reference, and "A" to the low limit with reference
  // 0, while "DZ" matches "D" over one byte and stays as it is.
  KeyString top("D");
  while (top.Length < MaxKeyLen) top.Text[top.Length++] = 0xFF;
  struct Case {
    const char* key;
    RecordRef ref;
    KeyString want;
    RecordRef wantRef;
  } cases[] = {
      {"A", 7, KeyString("B"), 0},
      {"C", 7, KeyString("C"), 7},
      {"DZ", 7, KeyString("DZ"), 7},
      {"E", 7, top, LargestRef},
  };
  for (const Case& c : cases) {
    KeyString key(c.key);
    RecordRef ref = c.ref;
    data.ClampStartKey(key, ref);
    EXPECT_EQ(key, c.want) << c.key;
    EXPECT_EQ(ref, c.wantRef) << c.key;
  }
}

// Counts the read-lock bracket the thumb operations open and close.
class CountingData : public BrowserData {
 public:
  // Both overrides count and then call the base, so the real locking and its nesting still take
  // place.
  BrowserStatus LockForBrowse() override {
    ++locks;
    return BrowserData::LockForBrowse();
  }
  BrowserStatus UnlockAfterBrowse() override {
    ++unlocks;
    return BrowserData::UnlockAfterBrowse();
  }
  int locks = 0, unlocks = 0;
};

TEST_F(Navigation, EveryAccessBracketIsClosed) {
  AddNumbered(40);
  // Built directly and set up with Init, because Create hands back a plain BrowserData without the
  // counting overrides.
  CountingData data;
  ASSERT_TRUE(data.Init(false, fb_, 1, 5, 1, KeyString(), KeyString(), record_, false));
  data.Window = &view_;
  std::uint16_t pos = 0;
  data.ThumbPosition(pos, 63, KeyString("K020"), 20);
  KeyString key;
  RecordRef ref = 0;
  data.KeyForThumb(31, 63, key, ref);
  // Without this lower bound, the equality below would also hold if no lock had been taken at all.
  EXPECT_GT(data.locks, 2);
  EXPECT_EQ(data.locks, data.unlocks);
  EXPECT_EQ(data.LockNesting, 0);
}

TEST_F(Navigation, FilterStepsAreReportedAndEndedAfterTheRefresh) {
  AddNumbered(5);
  view_.progress = true;
  // The records get references 1 to 5 in order of adding, so K002 and K004 are rejected.
  view_.reject = [](const BrowserRow& row) { return row.Ref % 2 == 0; };
  BrowserData& data = Browse(2);
  bool changed = false;
  ASSERT_EQ(data.FirstPage(changed), BrowseOk);
  EXPECT_EQ(Keys(), (std::vector<std::string>{"K001", "K003"}));
  // Two rows are filled by K001 accepted, K002 rejected and K003 accepted. The page is then full,
  // so K004 and K005 never reach the filter.
  EXPECT_EQ(view_.steps, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(view_.progressEnds, 1);
}

}  // namespace
}  // namespace tamblin::test
