// The gathered write: several buffers written one after another at the current position in
// one call. Through the POSIX table it is one writev; through the fault table it is one write
// call that fails, is cut short and crashes as a write does, while a power cut treats it as
// the writes of its pieces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own, reached through P and checked through Disk. No
// file-services table is kept here: each test picks or builds its own, so no armed fault or call
// count carries over from one case to the next.
class GatheredWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tamblin-gathered-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left this directory behind. Removing a path that does not
    // exist is no error, so the first run passes here too.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  std::string Disk(const std::string& name) const {
    auto b = test::ReadBytes(P(name));
    return {b.begin(), b.end()};
  }
  // The pieces only point into the strings of `texts` and copy nothing, so the strings must stay
  // alive and unchanged for as long as the pieces are used.
  static std::vector<WritePiece> Pieces(const std::vector<std::string>& texts) {
    std::vector<WritePiece> pieces;
    for (const std::string& t : texts)
      pieces.push_back({t.data(), static_cast<std::uint32_t>(t.size())});
    return pieces;
  }

  fs::path dir_;
};

// Written at the current position, in order, as one buffer, leaving the position behind them
// (a plain write of "!" follows); pieces of nothing are skipped and never cut the file, even
// when all of them are empty.
TEST_F(GatheredWriteTest, PosixWritesThePiecesInOrderAtThePosition) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string expect;
  };
  // 170005 bytes in all, with a different letter for each piece, so a range lost, repeated or put
  // in the wrong place changes the comparison.
  const std::vector<std::string> big = {std::string(70000, 'a'), std::string(5, 'b'),
                                        std::string(100000, 'c')};
  // Each write starts at 4. "only" fills 4 to 7, the "!" then lands on 8 and the old 9 stays; with
  // nothing to write, the "!" lands on 4 itself.
  const Case cases[] = {
      {"two pieces", {"head", "tail"}, "0123headtail!"},
      {"one piece", {"only"}, "0123only!9"},
      {"an empty piece between", {"ab", "", "cd"}, "0123abcd!9"},
      {"nothing at all", {"", ""}, "0123!56789"},
      {"larger than one system transfer", big, "0123" + big[0] + big[1] + big[2] + "!"},
  };
  FileServices& files = PosixFileServices();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(P("f"), {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    OsHandle h = -1;
    ASSERT_EQ(files.Open(P("f").c_str(), false, h), NoError);
    std::int64_t at = 0;
    ASSERT_EQ(files.Seek(h, 4, SeekFrom::Begin, at), NoError);
    auto pieces = Pieces(c.pieces);
    std::uint32_t written = 0;
    EXPECT_EQ(files.WriteGathered(h, pieces, written), NoError);
    std::uint32_t total = 0;
    for (const auto& p : pieces) total += p.Length;
    EXPECT_EQ(written, total);
    // Shows where the gathered write left the position. It reuses `written`, so the total has to
    // be checked before it.
    EXPECT_EQ(files.Write(h, "!", 1, written), NoError);
    EXPECT_EQ(files.Close(h), NoError);
    EXPECT_EQ(Disk("f"), c.expect);
  }
}

TEST_F(GatheredWriteTest, PosixReportsTheSystemsErrorOnABadHandle) {
  auto pieces = Pieces({"a", "b"});
  // Starts at a value other than zero, so the zero below proves that the failing call sets the
  // count.
  std::uint32_t written = 7;
  EXPECT_EQ(PosixFileServices().WriteGathered(-1, pieces, written), InvalidHandle);
  EXPECT_EQ(written, 0u);
}

// The fault table: a gathered write of "abc", "de", "fgh" at position 2 of "0123456789".
TEST_F(GatheredWriteTest, FaultsHitItAsOneWriteCall) {
  struct Case {
    const char* name;
    std::function<void(FaultFiles&)> arm;
    int result;
    std::uint32_t written;
    std::string disk;  // after the call
    std::string seen;  // what reads see afterwards
  };
  // The pieces hold 3 + 2 + 3 = 8 bytes, and Shorten's last argument is how many are taken away, 1
  // if not given. Taking 3 leaves 5, which is "abc" and "de"; taking 7 leaves only "a"; taking 20
  // leaves none rather than wrapping round. At the crash point the call still reports 8 bytes and
  // reads see them, while the disk keeps the old text.
  const Case cases[] = {
      {"no fault", [](FaultFiles&) {}, NoError, 8, "01abcdefgh", "01abcdefgh"},
      {"failing", [](FaultFiles& f) { f.Fail(FileCall::Write, 1, AccessDenied); }, AccessDenied, 0,
       "0123456789", "0123456789"},
      {"failing as any call", [](FaultFiles& f) { f.Fail(AnyCall, 1, DriveNotReady); },
       DriveNotReady, 0, "0123456789", "0123456789"},
      {"cut short inside the last piece", [](FaultFiles& f) { f.Shorten(FileCall::Write, 1); },
       NoError, 7, "01abcdefg9", "01abcdefg9"},
      {"cut short at a piece's end", [](FaultFiles& f) { f.Shorten(FileCall::Write, 1, 3); },
       NoError, 5, "01abcde789", "01abcde789"},
      {"cut short inside the first piece", [](FaultFiles& f) { f.Shorten(FileCall::Write, 1, 7); },
       NoError, 1, "01a3456789", "01a3456789"},
      {"cut to nothing", [](FaultFiles& f) { f.Shorten(FileCall::Write, 1, 20); }, NoError, 0,
       "0123456789", "0123456789"},
      {"the crash point", [](FaultFiles& f) { f.CrashAt(1); }, NoError, 8, "0123456789",
       "01abcdefgh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteBytes(P("f"), {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    FaultFiles faults;
    OsHandle h = -1;
    ASSERT_EQ(faults.Open(P("f").c_str(), false, h), NoError);
    std::int64_t at = 0;
    ASSERT_EQ(faults.Seek(h, 2, SeekFrom::Begin, at), NoError);
    std::uint64_t writes = faults.Calls(FileCall::Write);
    // Armed only after the open and the seek: a failure set for the first call of any kind would
    // otherwise hit the open and never reach the write.
    c.arm(faults);
    const std::vector<std::string> texts = {"abc", "de", "fgh"};
    auto pieces = Pieces(texts);
    std::uint32_t written = 99;
    EXPECT_EQ(faults.WriteGathered(h, pieces, written), c.result);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(faults.Calls(FileCall::Write) - writes, 1u);
    const CallRecord& r = faults.Log().back();
    EXPECT_EQ(r.Kind, FileCall::Write);
    // Length is what was asked for, the sum over the pieces, even when the transfer fails or is
    // cut; Transferred below tells what really moved. Position is where the write began, not where
    // it ended.
    EXPECT_EQ(r.Length, 8u);
    EXPECT_EQ(r.Pieces, 3u);
    EXPECT_EQ(r.Position, 2);
    EXPECT_EQ(r.Transferred, c.written);
    if (c.result == NoError) {
      EXPECT_EQ(faults.Position(h), 2 + c.written);
    }
    EXPECT_EQ(Disk("f"), c.disk);
    char buf[16] = {};
    std::uint32_t got = 0;
    // Reads through the table, where Disk goes round it; the two differ only after a crash. It
    // comes after the checks on the last record, which must still be the gathered write. The armed
    // failure is spent by now, so this read succeeds.
    ASSERT_EQ(faults.ReadAt(h, 0, buf, sizeof buf, got), NoError);
    EXPECT_EQ(std::string(buf, got), c.seen);
    faults.Close(h);
  }
}

TEST_F(GatheredWriteTest, PiecesOfNothingMakeNoCall) {
  test::WriteBytes(P("f"), {'x', 'y'});
  FaultFiles faults;
  OsHandle h = -1;
  ASSERT_EQ(faults.Open(P("f").c_str(), false, h), NoError);
  // Would fail the first write to reach the table, so the success below shows that none did.
  faults.Fail(FileCall::Write, 1, AccessDenied);
  const WritePiece none[] = {{"", 0}, {nullptr, 0}};
  std::uint32_t written = 5;
  EXPECT_EQ(faults.WriteGathered(h, none, written), NoError);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(faults.Calls(FileCall::Write), 0u);
  faults.Close(h);
  // A plain write of no bytes cuts the file at the position, here 0, and would have left it empty.
  EXPECT_EQ(Disk("f"), "xy");
}

// A power cut keeps of a gathered write exactly what it keeps of the separate writes of its
// pieces: for every model and seed the disk is the same either way.
TEST_F(GatheredWriteTest, APowerCutTreatsItAsTheWritesOfItsPieces) {
  // Written from 40, the pieces cover 40 to 339, 340 to 1039, 1040 to 1041 and 1042 to 1641. The
  // second crosses the sector ends at 512 and 1024 and the last the one at 1536, so a torn sector
  // can fall inside a piece.
  const std::vector<std::string> texts = {std::string(300, 'a'), std::string(700, 'b'), "cc",
                                          std::string(600, 'd')};
  auto run = [&](PowerCutModel model, std::uint32_t seed, bool gathered) {
    test::WriteBytes(P("f"), std::vector<std::uint8_t>(100, '.'));
    // A new table for each run, given the same seed, so both ways of writing start from the same
    // state.
    FaultFiles faults;
    faults.PowerCut(model, seed);
    OsHandle h = -1;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
    // string.
    EXPECT_EQ(faults.Open(P("f").c_str(), false, h), NoError);
    // Makes the 100 dots durable, so the model decides only about the writes that follow.
    EXPECT_EQ(faults.Commit(h), NoError);
    std::int64_t at = 0;
    faults.Seek(h, 40, SeekFrom::Begin, at);
    std::uint32_t written = 0;
    if (gathered) {
      auto pieces = Pieces(texts);
      EXPECT_EQ(faults.WriteGathered(h, pieces, written), NoError);
    } else {
      for (const std::string& t : texts)
        EXPECT_EQ(faults.Write(h, t.data(), static_cast<std::uint32_t>(t.size()), written),
                  NoError);
    }
    faults.CrashNow();
    faults.Close(h);
    return Disk("f");
  };
  for (int m = 0; m < static_cast<int>(PowerCutModel::Count); ++m) {
    auto model = static_cast<PowerCutModel>(m);
    for (std::uint32_t seed = 1; seed <= 24; ++seed) {
      SCOPED_TRACE(std::string(PowerCutModelName(model)) + ", seed " + std::to_string(seed));
      // The two runs share one file and may be evaluated in either order; each writes the file
      // afresh first, so neither sees what the other left.
      EXPECT_EQ(run(model, seed, true), run(model, seed, false));
    }
  }
}

// A table that only overrides the plain calls sees a gathered write as the writes of its
// pieces; a failing one stops there.
TEST_F(GatheredWriteTest, TheDefaultWritesPieceByPiece) {
  // Leaves WriteGathered alone, so the base class's own version runs and ends up in the Write
  // below, which collects the bytes.
  class Counting final : public FileServices {
   public:
    int Create(const char*, OsHandle&) override { return NoError; }
    int Open(const char*, bool, OsHandle&) override { return NoError; }
    int Close(OsHandle) override { return NoError; }
    int Read(OsHandle, void*, std::uint32_t, std::uint32_t&) override { return NoError; }
    int Write(OsHandle, const void* b, std::uint32_t n, std::uint32_t& w) override {
      // Calls are numbered from 1, so a failAt of 0 fails none. A failing call is counted but adds
      // no bytes and leaves `w` as it was.
      if (++calls == failAt) return AccessDenied;
      bytes.append(static_cast<const char*>(b), n);
      w = n;
      return NoError;
    }
    int Seek(OsHandle, std::int64_t, SeekFrom, std::int64_t&) override { return NoError; }
    int Delete(const char*) override { return NoError; }
    int Rename(const char*, const char*) override { return NoError; }
    int Attributes(const char*, std::uint16_t&) override { return NoError; }
    int Commit(OsHandle) override { return NoError; }
    int SyncDirectory(const char*) override { return NoError; }
    int Duplicate(OsHandle, OsHandle&) override { return NoError; }
    int Lock(OsHandle, bool) override { return NoError; }
    int CopyAccess(const char*, const char*) override { return NoError; }
    std::uint16_t Version() override { return 0x0616; }
    int calls = 0, failAt = 0;
    std::string bytes;
  };
  const std::vector<std::string> texts = {"ab", "", "cde", "f"};
  auto pieces = Pieces(texts);
  Counting all;
  std::uint32_t written = 0;
  EXPECT_EQ(all.WriteGathered(0, pieces, written), NoError);
  // Four pieces but three calls: the empty one is skipped.
  EXPECT_EQ(all.calls, 3);
  EXPECT_EQ(all.bytes, "abcdef");
  EXPECT_EQ(written, 6u);
  Counting failing;
  // The second call is the one for "cde", as the empty piece makes none. "f" is then never tried,
  // and `written`, still 6 from the run before, must come back as the 2 bytes of "ab".
  failing.failAt = 2;
  EXPECT_EQ(failing.WriteGathered(0, pieces, written), AccessDenied);
  EXPECT_EQ(failing.calls, 2);
  EXPECT_EQ(written, 2u);
}

}  // namespace
}  // namespace tamblin::platform
