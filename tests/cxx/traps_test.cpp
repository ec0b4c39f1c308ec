// The traps of the plain calls, each written with them as a program would fall into it, and
// its twin on the C++ layer doing the right thing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cxx/layer_fixture.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;

class TrapTest : public LayerTest {
 protected:
  // A Fileblock PEOPLE with index 1 of 10-byte unique keys holding A..F.
  tc::Fileblock Letters(const std::string& name = "PEOPLE") {
    tc::Fileblock fb = Create(name, {{10, false}});
    for (const char* k : {"A", "B", "C", "D", "E", "F"}) AddPerson(fb, k);
    return fb;
  }
};

TEST_F(TrapTest, AFailureSurvivesTheNextCall) {
  tc::Fileblock fb = Letters();
  Fileblock raw = fb.Raw();
  // Plain: the duplicate's failure is gone as soon as anything else is called.
  AddKey(raw, 1, 7, KeyString("A"));
  EXPECT_EQ(EngineError, DuplicateKey);
  (void)UsedKeys(raw, 1);
  EXPECT_TRUE(EngineOk);
  // Layer: the failure is the call's own value; later calls do not touch it.
  tc::Status refused = fb.Index(1).Add("A", 7);
  ASSERT_TRUE(fb.Index(1).Count().Ok());
  EXPECT_EQ(refused.Code(), DuplicateKey);
  EXPECT_EQ(refused.Message(), "Cannot add duplicate key");
  EXPECT_EQ(refused.ToErrorCode(), std::error_code(DuplicateKey));
  EXPECT_EQ(refused.ToErrorCode(), tc::Condition::NotFound);  // class 1
  EXPECT_NE(refused.ToErrorCode(), tc::Condition::Retry);
}

TEST_F(TrapTest, TwoWalksOverOneIndexKeepTheirOwnPlaces) {
  tc::Fileblock fb = Letters();
  Fileblock raw = fb.Raw();
  // Plain: each walk keeps its own key and reference, but the index has one position.
  std::vector<std::string> first, second;
  RecordRef r1 = 0, r2 = 0;
  KeyString k1, k2;
  for (int i = 0; i < 3; ++i) {
    NextKey(raw, 1, r1, k1);
    if (EngineOk) first.push_back(k1.Str());
    NextKey(raw, 1, r2, k2);
    if (EngineOk) second.push_back(k2.Str());
  }
  EXPECT_EQ(Initials(first), "ACE");
  EXPECT_EQ(Initials(second), "BDF");
  // Layer: two cursors, interleaved, each sees every entry.
  tc::Cursor a = fb.Index(1).Cursor(), b = fb.Index(1).Cursor();
  first.clear();
  second.clear();
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(a.Next().Ok());
    first.push_back(a.Key().Str());
    ASSERT_TRUE(b.Next().Ok());
    second.push_back(b.Key().Str());
  }
  EXPECT_EQ(Initials(first), "ABCDEF");
  EXPECT_EQ(Initials(second), "ABCDEF");
}

TEST_F(TrapTest, ANextLoopEnds) {
  tc::Fileblock fb = Letters();
  Fileblock raw = fb.Raw();
  // Plain: "the next one after the key found", by FindKeyAndRef, is the key found again.
  KeyString key("B");
  RecordRef ref = 0;
  std::vector<std::string> seen;
  for (int i = 0; i < 4 && EngineOk; ++i) {
    FindKeyAndRef(raw, 1, ref, key, 1);
    seen.push_back(key.Str());
  }
  EXPECT_EQ(Initials(seen), "BBBB");
  // Layer: the range from B steps on and ends.
  seen.clear();
  for (auto [r, k] : fb.Index(1).From("B")) seen.push_back(k.Str());
  EXPECT_EQ(Initials(seen), "BCDEF");
}

TEST_F(TrapTest, TheEndIsAnEndNotTheStartAgain) {
  tc::Fileblock fb = Letters();
  Fileblock raw = fb.Raw();
  // Plain: after "No larger key found" the walk starts again at the first entry.
  RecordRef ref = 0;
  KeyString key("F");
  FindKeyAndRef(raw, 1, ref, key, 0);
  NextKey(raw, 1, ref, key);
  EXPECT_EQ(EngineError, NoLargerKey);
  NextKey(raw, 1, ref, key);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(key.Str(), "A");
  // Layer: past the last entry a cursor stays at the end, and comes back from there.
  tc::Cursor c = fb.Index(1).Cursor();
  ASSERT_TRUE(c.Seek("F").Ok());
  ASSERT_TRUE(c.Next().Ok());
  EXPECT_TRUE(c.AtEnd());
  ASSERT_TRUE(c.Next().Ok());
  EXPECT_EQ(c.Where(), tc::Cursor::Place::AfterLast);
  ASSERT_TRUE(c.Prev().Ok());
  EXPECT_EQ(c.Key().Str(), "F");
  ASSERT_TRUE(c.SeekFirst().Ok());
  ASSERT_TRUE(c.Prev().Ok());
  EXPECT_EQ(c.Where(), tc::Cursor::Place::BeforeFirst);
}

TEST_F(TrapTest, ARefusalInsideABatchIsReported) {
  {
    tc::Fileblock fb = Create("PEOPLE", {{10, false}}, {.SaveMode = true});
    AddPerson(fb, "A");
    Fileblock raw = fb.Raw();
    // Plain: the duplicate inside the batch is refused, the commit succeeds, and nothing
    // after the refusal says that the batch holds a record without its key.
    BeginBatch(raw);
    ASSERT_TRUE(EngineOk);
    std::vector<std::uint8_t> record(sizeof(Person) + 4, 0);
    RecordRef ref = 0;
    AddRecord(raw, ref, record.data());
    AddKey(raw, 1, ref, KeyString("A"));
    EXPECT_EQ(EngineError, DuplicateKey);
    CommitBatch(raw);
    EXPECT_TRUE(EngineOk);
    EXPECT_EQ(UsedRecords(raw), 2);
    EXPECT_EQ(UsedKeys(raw, 1), 1);
  }
  // Layer: the commit says so, and by default commits nothing.
  tc::Fileblock fb = Create("OTHERS", {{10, false}}, {.SaveMode = true});
  AddPerson(fb, "A");
  {
    auto batch = fb.BeginBatch();
    ASSERT_TRUE(batch.Ok()) << batch.Status().ToString();
    auto ref = fb.Add(tc::BytesOf(MakePerson("A", 1)));
    ASSERT_TRUE(ref.Ok());
    EXPECT_EQ(fb.Index(1).Add("A", *ref).Code(), DuplicateKey);
    EXPECT_EQ(batch->Refused(), 1u);
    auto committed = batch->Commit();
    ASSERT_FALSE(committed.Ok());
    EXPECT_EQ(committed.Status().Code(), BatchRolledBack);
    EXPECT_EQ(batch->FirstRefusal().Code(), DuplicateKey);
  }
  EXPECT_EQ(*fb.RecordCount(), 1);
  // Asked to commit the rest, it does, and counts what it left out.
  auto batch = fb.BeginBatch();
  ASSERT_TRUE(batch.Ok());
  auto ref = fb.Add(tc::BytesOf(MakePerson("B", 2)));
  ASSERT_TRUE(ref.Ok());
  EXPECT_FALSE(fb.Index(1).Add("A", *ref).Ok());
  EXPECT_TRUE(fb.Index(1).Add("B", *ref).Ok());
  auto committed = batch->Commit(tc::CommitPolicy::DespiteRefusals);
  ASSERT_TRUE(committed.Ok()) << committed.Status().ToString();
  EXPECT_EQ(committed->Refused, 1u);
  EXPECT_EQ(committed->FirstRefusal.Code(), DuplicateKey);
  EXPECT_EQ(*fb.RecordCount(), 2);
  EXPECT_EQ(*fb.Index(1).Find("B"), *ref);
}

TEST_F(TrapTest, ARecordBufferOfAnotherLengthIsRefused) {
  tc::Fileblock fb = Create("PEOPLE", {{10, false}});
  Fileblock raw = fb.Raw();
  const std::int32_t length = FileblockRecordLength(raw);
  ASSERT_EQ(length, static_cast<std::int32_t>(sizeof(Person) + 4));
  // Plain: a record shorter than the record length is stored with whatever lies after it.
  struct {
    std::uint8_t Record[8] = {0, 0, 0, 0, 'A', 'B', 'C', 'D'};
    char Neighbour[sizeof(Person) - 4] = "not yours";
  } memory;
  RecordRef ref = 0;
  AddRecord(raw, ref, memory.Record);
  ASSERT_TRUE(EngineOk);
  std::vector<std::uint8_t> stored(static_cast<std::size_t>(length));
  GetRecord(raw, ref, stored.data());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored.data()) + 8), "not yours");
  // The span forms of the engine's calls refuse it, before reading it.
  auto shortRecord = std::as_bytes(std::span(memory.Record));
  AddRecord(raw, ref, shortRecord);
  EXPECT_EQ(EngineError, RecordBufferLength);
  PutRecord(raw, ref, shortRecord);
  EXPECT_EQ(EngineError, RecordBufferLength);
  std::vector<std::byte> longer(static_cast<std::size_t>(length) + 1);
  GetRecord(raw, ref, std::span(longer));
  EXPECT_EQ(EngineError, RecordBufferLength);
  std::vector<std::byte> exact(static_cast<std::size_t>(length));
  GetRecord(raw, ref, std::span(exact));
  EXPECT_TRUE(EngineOk);
  // And so does the layer, whose records are the caller's part.
  std::uint8_t small[sizeof(Person) - 8] = {};  // a struct of another size
  EXPECT_EQ(fb.Add(std::as_bytes(std::span(small))).Status().Code(), RecordBufferLength);
  EXPECT_EQ(fb.Put(ref, std::as_bytes(std::span(small))).Code(), RecordBufferLength);
  EXPECT_EQ(fb.Get(ref, std::as_writable_bytes(std::span(small))).Code(), RecordBufferLength);
  EXPECT_EQ(*fb.RecordCount(), 1);
}

TEST_F(TrapTest, ARecordWithDataFromByteZeroStaysARecord) {
  tc::Fileblock fb = Create("PEOPLE", {{10, false}});
  Fileblock raw = fb.Raw();
  // Plain: a struct whose data starts at byte 0 has a FreeLink that is not 0: the engine
  // either refuses it or takes it for a free slot afterwards.
  std::vector<std::uint8_t> natural(sizeof(Person) + 4, 'x');
  RecordRef ref = 0;
  AddRecord(raw, ref, natural.data());
  bool added = EngineOk;
  if (added) {
    PutRecord(raw, ref, natural.data());
    EXPECT_EQ(EngineError, ConsistencyEndangered);
    DeleteRecord(raw, ref);
    EXPECT_EQ(EngineError, ConsistencyEndangered);
  }
  // Layer: the caller's struct from byte 0, the reserved bytes kept 0 by the layer.
  Person p = MakePerson("xxxxxxxxxxxxxxxx", 0x78787878);
  auto mine = fb.Add(tc::BytesOf(p));
  ASSERT_TRUE(mine.Ok()) << mine.Status().ToString();
  p.Age = 41;
  EXPECT_TRUE(fb.Put(*mine, tc::BytesOf(p)).Ok());
  Person back;
  ASSERT_TRUE(fb.Get(*mine, tc::WritableBytesOf(back)).Ok());
  EXPECT_EQ(back.Age, 41);
  EXPECT_EQ(std::string(back.Name, sizeof back.Name), std::string(16, 'x'));
  std::vector<std::byte> stored(static_cast<std::size_t>(FileblockRecordLength(raw)));
  GetRecord(raw, *mine, std::span(stored));
  EXPECT_EQ(std::to_integer<int>(stored[0]) | std::to_integer<int>(stored[3]), 0);
  EXPECT_TRUE(fb.Delete(*mine).Ok());
  EXPECT_EQ(*fb.RecordCount(), added ? 1 : 0);
}

TEST_F(TrapTest, AKeyIsRefusedNotCut) {
  tc::Fileblock fb = Create("PEOPLE", {{30, false}, {5, true}});
  Fileblock raw = fb.Raw();
  const std::string common(30, 'k');
  // Plain: keys that differ after byte 30 are cut to one key.
  AddKey(raw, 1, 1, KeyString(common + "-first"));
  ASSERT_TRUE(EngineOk);
  AddKey(raw, 1, 2, KeyString(common + "-second"));
  EXPECT_EQ(EngineError, DuplicateKey);
  // Layer: a key of more than 30 bytes is no key, and an index refuses one longer than its
  // keys; the index is as it was.
  auto made = tc::Key::Make(common + "-first");
  EXPECT_EQ(made.Status().Code(), KeyTooLong);
  tc::Key cut = common + "-second";
  EXPECT_TRUE(cut.TooLong());
  EXPECT_EQ(fb.Index(1).Add(cut, 3).Code(), KeyTooLong);
  EXPECT_EQ(fb.Index(2).Add("sixth", 3).Code(), NoError);
  EXPECT_EQ(fb.Index(2).Add("seven7", 3).Code(), KeyTooLong);
  EXPECT_EQ(fb.Index(2).Cursor().Seek("seven7").Code(), KeyTooLong);
  EXPECT_EQ(fb.Index(2).Find("seven7").Status().Code(), KeyTooLong);
  EXPECT_EQ(*fb.Index(1).Count(), 1);
  EXPECT_EQ(*fb.Index(2).Count(), 1);
}

TEST_F(TrapTest, AHandleClosesItsFileblock) {
  auto modifiedMark = [] { return ReadBytes("PEOPLE.DAT").at(20); };
  // Plain: a Fileblock left open keeps its data file marked as modified; a program that
  // stops before the exit hook runs leaves it needing a rebuild.
  {
    tc::Fileblock made = Create("PEOPLE", {{10, false}});
  }
  Fileblock forgotten = nullptr;
  OpenFileblock(forgotten, "PEOPLE", false, false, false, false);
  ASSERT_TRUE(EngineOk);
  RecordRef ref = 0;
  std::vector<std::uint8_t> record(sizeof(Person) + 4, 0);
  AddRecord(forgotten, ref, record.data());
  EXPECT_EQ(modifiedMark(), 1);
  CloseFileblock(forgotten);
  // Layer: the handle's end closes it.
  {
    auto fb = tc::Fileblock::Open("PEOPLE");
    ASSERT_TRUE(fb.Ok());
    AddPerson(*fb, "B");
    EXPECT_EQ(modifiedMark(), 1);
    tc::Fileblock moved = std::move(*fb);  // the handle moves; the Fileblock stays open once
    EXPECT_FALSE(fb->IsOpen());
    EXPECT_TRUE(moved.IsOpen());
  }
  EXPECT_EQ(modifiedMark(), 0);
  auto again = tc::Fileblock::Open("PEOPLE");
  ASSERT_TRUE(again.Ok()) << again.Status().ToString();
  EXPECT_EQ(*again->RecordCount(), 2);
}

TEST_F(TrapTest, ALongPathOpensWithoutChangingTheWorkingDirectory) {
  fs::path deep = dir_;
  while (deep.string().size() < 120) deep /= "a-directory-of-some-length";
  fs::create_directories(deep);
  const fs::path here = fs::current_path();
  // Plain: the engine's names are 64 characters at most.
  KeyDescription keys[MaxIndexes] = {{10, false}};
  MakeFileblock((deep / "PEOPLE").string(), 40, 1, keys);
  EXPECT_EQ(EngineError, InvalidPathName);
  // Layer: any path, and the working directory stays where it was.
  {
    auto fb = tc::Fileblock::Create(deep / "PEOPLE", {sizeof(Person), {{10, false}}});
    ASSERT_TRUE(fb.Ok()) << fb.Status().ToString();
    AddPerson(*fb, "Smith");
    EXPECT_EQ(fs::current_path(), here);
  }
  EXPECT_TRUE(fs::exists(deep / "PEOPLE.DAT"));
  EXPECT_TRUE(fs::exists(deep / "PEOPLE.IX"));
  EXPECT_FALSE(fs::exists(here / "PEOPLE.DAT"));
  auto fb = tc::Fileblock::Open(deep / "PEOPLE", {.SaveMode = true});
  ASSERT_TRUE(fb.Ok()) << fb.Status().ToString();
  EXPECT_TRUE(fs::exists(deep / "PEOPLE.DIA"));
  EXPECT_EQ(*fb->Index(1).Find("Smith"), 1);
  EXPECT_EQ(fs::current_path(), here);
  // A rebuild there renames and makes its files through the same alias.
  ASSERT_TRUE(fb->Close().Ok());
  fs::remove(deep / "PEOPLE.IX");
  tc::Status rebuilt = tc::Rebuild(deep / "PEOPLE", {sizeof(Person), {{10, false}}},
                                   [](std::span<const std::byte> r, KeyNumber) {
                                     return tc::Key(std::string(reinterpret_cast<const char*>(r.data())));
                                   });
  ASSERT_TRUE(rebuilt.Ok()) << rebuilt.ToString();
  EXPECT_TRUE(fs::exists(deep / "PEOPLE.IX"));
  EXPECT_FALSE(fs::exists(deep / "PEOPLE.SAV"));
  EXPECT_EQ(*tc::Fileblock::Open(deep / "PEOPLE")->Index(1).Find("Smith"), 1);
  EXPECT_EQ(fs::current_path(), here);
  // A directory that is not there.
  EXPECT_EQ(tc::Fileblock::Open(deep / "missing" / "x" / "PEOPLE").Status().Code(), InvalidPathName);
}

}  // namespace
}  // namespace tamblin::test
