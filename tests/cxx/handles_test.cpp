// The engine object, the queries of a Fileblock's shape, batches that a failure undid, and
// the rebuild with callables.
#include <gtest/gtest.h>

#include <filesystem>
#include <ranges>
#include <stdexcept>
#include <string>

#include "cxx/layer_fixture.h"
#include "platform/fault_files.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;

// Written with plain TEST, so no fixture prepares or stops the engine. Engines here are started
// one after another, and each has to be stopped before the next Start can succeed.
TEST(CxxEngine, StartsWithABufferOfTheBytesAskedAndStopsOnce) {
  // An engine left running by an earlier test would make the first Start answer
  // AlreadyInitialised.
  if (Engine.EngineInitialised) ExitEngine();
  auto small = tc::Engine::Start({.PageBufferBytes = 64 * 1024});
  ASSERT_TRUE(small.Ok()) << small.Status().ToString();
  std::int32_t smallPages = small->PageCount();
  EXPECT_EQ(tc::Engine::Start().Status().Code(), AlreadyInitialised);
  ASSERT_TRUE(small->Stop().Ok());
  EXPECT_EQ(small->Stop().Code(), NotInitialised);
  auto large = tc::Engine::Start({.PageBufferBytes = 256 * 1024});
  ASSERT_TRUE(large.Ok());
  // Four times the bytes, four times the pages (give or take the rounding).
  EXPECT_NEAR(large->PageCount(), 4 * smallPages, 4);
  // Keeps the comparison above meaningful, since its tolerance is 4 pages. With 9 small pages a
  // buffer that ignored the bytes asked would miss the expected 36 by 27, whereas with 1 page it
  // would miss by only 3 and pass.
  EXPECT_GT(smallPages, 8);
  tc::Engine moved = std::move(*large);
  EXPECT_FALSE(large->Running());
  EXPECT_TRUE(moved.Running());
  // The running engine is reported first, whatever the size asked. The handle it was moved into
  // still counts as running.
  EXPECT_EQ(tc::Engine::Start({.PageBufferBytes = 100}).Status().Code(), AlreadyInitialised);
}

TEST(CxxEngine, AHandleOutlivingItsEngineIsClosedWithIt) {
  if (Engine.EngineInitialised) ExitEngine();
  // The process id keeps test processes that run at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("tamblin-cxx-engine-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // Declared outside the inner block so that both the handle and the cursor outlive the engine
    // they came from.
    std::optional<tc::Fileblock> kept;
    tc::Cursor cursor;
    {
      // Declared before fb, so it is destroyed after it. By then fb has been moved from, and the
      // engine stops while kept still holds the open Fileblock.
      auto engine = tc::Engine::Start().Value();
      auto fb = tc::Fileblock::Create(dir / "PEOPLE", {sizeof(Person), {{10, false}}});
      ASSERT_TRUE(fb.Ok()) << fb.Status().ToString();
      cursor = fb->Index(1).Cursor();
      kept.emplace(std::move(*fb));
    }  // the engine stops, closing the Fileblock
    EXPECT_FALSE(kept->IsOpen());
    EXPECT_EQ(kept->Add(tc::BytesOf(Person{})).Status().Code(), InvalidFileblock);
    EXPECT_EQ(cursor.Next().Code(), InvalidFileblock);
    auto again = tc::Engine::Start().Value();  // its handle names nothing of the new engine
    EXPECT_EQ(kept->Close().Code(), InvalidFileblock);
    auto reopened = tc::Fileblock::Open(dir / "PEOPLE");
    EXPECT_TRUE(reopened.Ok()) << reopened.Status().ToString();  // closed cleanly by the stop
  }
  fs::remove_all(dir);
}

class CxxLayerTest : public LayerTest {};

TEST_F(CxxLayerTest, TheShapeOfAFileblockIsPublic) {
  tc::Fileblock fb = Create("SHAPE", {{10, false}, {30, true}}, {.SaveMode = true});
  Fileblock raw = fb.Raw();
  // The raw length counts the four reserved bytes in front of the caller's struct: 16 bytes of
  // name and 4 of age make 20, stored as 24. RecordSize below gives the 20.
  EXPECT_EQ(FileblockRecordLength(raw), static_cast<std::int32_t>(sizeof(Person) + 4));
  EXPECT_EQ(FileblockIndexCount(raw), 2);
  EXPECT_EQ(IndexKeyLength(raw, 1), 10);
  EXPECT_EQ(IndexKeyLength(raw, 2), 30);
  EXPECT_FALSE(IndexAllowsDuplicates(raw, 1));
  EXPECT_TRUE(IndexAllowsDuplicates(raw, 2));
  EXPECT_TRUE(FileblockSaveMode(raw));
  EXPECT_FALSE(FileblockReadOnly(raw));
  EXPECT_FALSE(FileblockInBatch(raw));
  BeginBatch(raw);
  EXPECT_TRUE(FileblockInBatch(raw));
  AbortBatch(raw);
  // The guard refuses what names nothing, and the answer is then empty.
  EXPECT_EQ(IndexKeyLength(raw, 3), 0);
  // EngineError belongs to the latest plain call, so it is read before the next one replaces it.
  EXPECT_EQ(EngineError, InvalidKeyNumber);
  EXPECT_EQ(FileblockRecordLength(nullptr), 0);
  EXPECT_EQ(EngineError, InvalidFileblock);
  EXPECT_EQ(fb.RecordSize(), sizeof(Person));
  EXPECT_EQ(fb.Index(2).KeyLength(), 30);
  EXPECT_TRUE(fb.Index(2).AllowsDuplicates());
  // Asking for index 3 is not refused by itself; the error comes back from the first operation on
  // it.
  EXPECT_EQ(fb.Index(3).Add("x", 1).Code(), InvalidKeyNumber);
}

TEST_F(CxxLayerTest, ABatchUndoneByAFailureTakesNoMoreChanges) {
  tc::Fileblock fb = Create("PEOPLE", {{10, false}}, {.SaveMode = true});
  // Added before the batch begins, so this is the one record that must survive the undoing.
  AddPerson(fb, "A");
  auto batch = fb.BeginBatch();
  ASSERT_TRUE(batch.Ok());
  EXPECT_EQ(fb.BeginBatch().Status().Code(), BatchAlreadyOpen);
  AddPerson(fb, "B");
  // The next read fails (a batch writes nothing before its commit): the engine undoes the
  // whole batch.
  platform::FaultFiles faults;
  platform::SetFileServices(&faults);
  faults.Fail(platform::Only(platform::FileCall::Read), 1, platform::AccessDenied);
  const auto failed = fb.Delete(1);
  // The faults are disarmed and the file services put back before any ASSERT. A failed ASSERT
  // returns at once and would leave the engine pointing at a local object that is gone.
  faults.Disarm();
  platform::SetFileServices(nullptr);
  ASSERT_FALSE(failed.Ok());
  EXPECT_TRUE(failed.Restored()) << failed.ToString();
  EXPECT_TRUE(batch->Undone());
  // Without the layer the next change would go through on its own, outside any batch.
  EXPECT_EQ(fb.Add(tc::BytesOf(MakePerson("D", 4))).Status().Code(), BatchUndone);
  EXPECT_EQ(fb.Index(1).Add("D", 1).Code(), BatchUndone);
  auto committed = batch->Commit();
  // Commit hands back the failure that undid the batch, not BatchUndone, so a caller who checks
  // only the commit still learns the cause. It also ends the batch, which lets the Add below
  // succeed.
  EXPECT_EQ(committed.Status(), failed);
  EXPECT_EQ(*fb.RecordCount(), 1);  // as before the batch
  EXPECT_EQ(fb.Index(1).Find("B").Status().Code(), NoMatchingKey);
  auto ref = fb.Add(tc::BytesOf(MakePerson("E", 5)));  // the batch has ended
  EXPECT_TRUE(ref.Ok()) << ref.Status().ToString();
}

TEST_F(CxxLayerTest, ABatchLeftOpenIsRolledBack) {
  tc::Fileblock fb = Create("PEOPLE", {{10, false}}, {.SaveMode = true});
  {
    auto batch = fb.BeginBatch();
    ASSERT_TRUE(batch.Ok());
    AddPerson(fb, "A");
  }
  EXPECT_EQ(*fb.RecordCount(), 0);
  EXPECT_EQ(*fb.Index(1).Count(), 0);
  {
    auto batch = fb.BeginBatch();
    ASSERT_TRUE(batch.Ok());
    AddPerson(fb, "B");
    auto report = batch->Commit();
    ASSERT_TRUE(report.Ok()) << report.Status().ToString();
    EXPECT_EQ(report->Refused, 0u);
    EXPECT_EQ(batch->Commit().Status().Code(), NoBatchOpen);
  }
  // Reference 1 again: the record rolled back above did not use up its number.
  EXPECT_EQ(*fb.Index(1).Find("B"), 1);
  // Outside save mode there are no batches.
  tc::Fileblock plain = Create("PLAIN", {{10, false}});
  EXPECT_EQ(plain.BeginBatch().Status().Code(), BatchNeedsSaveMode);
}

class CxxRebuildTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    tc::Fileblock fb = Create("PEOPLE", {{10, false}, {4, true}});
    // Names run from P100 to P129 and ages cycle through 20, 21 and 22, ten records each.
    // AddPerson fills index 1 only, so entries in index 2 can come only from a rebuild.
    for (int i = 0; i < 30; ++i) AddPerson(fb, "P" + std::to_string(100 + i), 20 + i % 3);
    ASSERT_TRUE(fb.Close().Ok());
    std::filesystem::remove("PEOPLE.IX");
  }
  // Must describe the same record size and indexes as the Create call in SetUp.
  tc::Layout layout_{sizeof(Person), {{10, false}, {4, true}}};
};

TEST_F(CxxRebuildTest, KeyBuildersAndHooksAreCallablesWithState) {
  const std::string prefix = "age";  // captured state, which a plain function could not have
  int progressCalls = 0;
  tc::Status s = tc::Rebuild(
      "PEOPLE", layout_,
      [&](std::span<const std::byte> record, KeyNumber k) -> tc::Key {
        Person p;
        std::memcpy(&p, record.data(), sizeof p);
        if (k == 1) return std::string(p.Name);
        // Only the first letter of the prefix is used, giving keys such as "a21". The whole word
        // would give "age21", five bytes in an index of 4-byte keys.
        return prefix.substr(0, 1) + std::to_string(p.Age);
      },
      [&](const tc::RebuildProgress& at) {
        ++progressCalls;
        // Returning true lets the rebuild go on; false aborts it.
        return at.Record.size() == sizeof(Person);
      });
  ASSERT_TRUE(s.Ok()) << s.ToString();
  EXPECT_EQ(progressCalls, 90);  // 30 records copied, then 30 for each index
  auto fb = tc::Fileblock::Open("PEOPLE");
  ASSERT_TRUE(fb.Ok()) << fb.Status().ToString();
  static_assert(std::ranges::input_range<tc::Range>);
  // Both ends belong to the range, so equal bounds select every duplicate of one key, here the ten
  // records of age 21.
  tc::Range aged21 = fb->Index(2).Range("a21", "a21");
  EXPECT_EQ(std::ranges::distance(aged21), 10);
  EXPECT_EQ(*fb->Index(1).Count(), 30);
}

TEST_F(CxxRebuildTest, AFailingCallableAbortsTheRebuild) {
  auto builder = [](std::span<const std::byte>, KeyNumber k) -> tc::Key {
    // 22 bytes are within the 30 a Key can hold but over the 10 of index 1, so it is the index's
    // own limit that refuses it.
    return k == 1 ? "a key of more than ten" : "x";
  };
  EXPECT_EQ(tc::Rebuild("PEOPLE", layout_, builder).Code(), KeyTooLong);
  EXPECT_FALSE(std::filesystem::exists("PEOPLE.IX"));  // no partial index
  auto throwing = [](std::span<const std::byte>, KeyNumber) -> tc::Key { throw std::runtime_error("no key"); };
  EXPECT_THROW((void)tc::Rebuild("PEOPLE", layout_, throwing), std::runtime_error);
  EXPECT_FALSE(std::filesystem::exists("PEOPLE.IX"));
  // Turns false at the first report of an index other than 0, which ends the rebuild.
  auto stop = [](const tc::RebuildProgress& at) { return at.Index == 0; };
  // The first four bytes, such as "P100", suit both indexes: they fit the 4-byte keys and differ
  // in every record, as the unique index 1 requires.
  auto plain = [](std::span<const std::byte> r, KeyNumber) { return tc::Key(std::string(reinterpret_cast<const char*>(r.data()), 4)); };
  EXPECT_EQ(tc::Rebuild("PEOPLE", layout_, plain, stop).Code(), ReorganizationAborted);
  EXPECT_EQ(RebuildProgressHook, nullptr);  // the engine-wide hook is given back
  // After all that the data are whole: a rebuild that works finds every record.
  ASSERT_TRUE(tc::Rebuild("PEOPLE", layout_, plain).Ok());
  auto fb = tc::Fileblock::Open("PEOPLE");
  ASSERT_TRUE(fb.Ok());
  EXPECT_EQ(*fb->RecordCount(), 30);
}

TEST_F(CxxRebuildTest, AReorganizationConvertsTheCallersRecords) {
  // Person comes first, so the name starts at byte 0 in the old and the new record, and the key
  // builder below can read either.
  struct Wider {
    Person P;
    std::int32_t Extra;
  };
  tc::Layout wider{sizeof(Wider), {{10, false}}};
  tc::Status s = tc::Reorganize(
      "PEOPLE", wider, sizeof(Person),
      [](std::span<const std::byte> r, KeyNumber) { return tc::Key(std::string(reinterpret_cast<const char*>(r.data()))); },
      [](std::span<const std::byte> old, std::span<std::byte> fresh) {
        Wider w{};
        std::memcpy(&w.P, old.data(), sizeof w.P);
        w.Extra = w.P.Age * 2;
        std::memcpy(fresh.data(), &w, sizeof w);
        // False drops the record. The ten of age 22 go, so 20 of the 30 remain.
        return w.P.Age != 22;  // leaves those out
      });
  ASSERT_TRUE(s.Ok()) << s.ToString();
  auto fb = tc::Fileblock::Open("PEOPLE");
  ASSERT_TRUE(fb.Ok());
  EXPECT_EQ(fb->RecordSize(), sizeof(Wider));
  EXPECT_EQ(*fb->RecordCount(), 20);
  Wider w{};
  ASSERT_TRUE(fb->Get(*fb->Index(1).Find("P100"), tc::WritableBytesOf(w)).Ok());
  // P100 is the first record made, with age 20, and the conversion doubled that.
  EXPECT_EQ(w.Extra, 40);
}

}  // namespace
}  // namespace tamblin::test
