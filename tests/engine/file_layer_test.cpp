// The file access layer: error mapping and status recording, transfer pieces, names,
// flushing, copying and the time services. The layer runs without the call guard, so each
// case starts from ClearStatus().
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_file.h"
#include "platform/clock.h"
#include "platform/fault_files.h"
#include "platform/heap.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

namespace fs = std::filesystem;
using platform::CallRecord;
using platform::FileCall;
using platform::Only;

// The first term alone would repeat every 256 bytes; i / 251 breaks that period, so data copied to
// or from a wrong offset differs. Byte 0 is 0, for example, while byte 256 is 1.
std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Puts faults_ between the layer and the system, so that a test can fail or shorten a chosen call
// and afterwards read which calls were made, with their lengths and positions.
class FileLayerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The flush tests change this engine-wide setting; TearDown puts the saved value back so that
    // it does not reach other tests.
    commit_ = Engine.CommitAvailable;
    // Installed after the base class has set up, so the log does not hold the calls of that setup.
    platform::SetFileServices(&faults_);
    ClearStatus();
  }
  void TearDown() override {
    Engine.CommitAvailable = commit_;
    EngineTest::TearDown();
  }

  // Writes `bytes` to `name` behind the layer's back and opens it read/write.
  EngineFile Seeded(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    WriteBytes(name, bytes);
    ClearStatus();
    EngineFile f;
    EXPECT_TRUE(AssignName(f, name));
    OpenFile(f, false, false);
    EXPECT_TRUE(EngineOk) << EngineError;
    // Counts and log start again here, so a test sees only what it does itself. The open above is
    // therefore not in the log, and HandlesLeft does not report this handle.
    faults_.Reset();
    return f;
  }
  // Handles opened through the services and not closed again.
  std::set<platform::OsHandle> HandlesLeft() const {
    std::set<platform::OsHandle> open;
    for (const CallRecord& r : faults_.Log()) {
      // Only calls that succeeded count: a failed open gave no handle, and a failed close leaves
      // its handle in the set.
      if (r.Result != platform::NoError) continue;
      if (r.Kind == FileCall::Create || r.Kind == FileCall::Open) open.insert(r.Handle);
      if (r.Kind == FileCall::Close) open.erase(r.Handle);
    }
    return open;
  }

  platform::FaultFiles faults_;
  bool commit_ = true;
};

// ---- error mapping ----

struct MappedOperation {
  const char* name;
  // The service call that is made to fail, and below it the value DosFunction must hold
  // afterwards. They are listed apart because one call can serve two functions: both seek and size
  // go through Seek, but size is recorded as FnSeekEnd.
  FileCall call;
  std::uint16_t function;
  // When false, the test closes the seeded file first, since the operation works on a name and not
  // on an open handle.
  bool needsOpenFile;
  std::map<int, std::int16_t> mapped;  // anything else: 10140
  std::function<void(EngineFile&)> run;
};

// One row for each operation of the layer. The same system error can map differently from row to
// row, so every row is run against the whole list of errors.
std::vector<MappedOperation> MappedOperations() {
  return {
      {"create", FileCall::Create, FnCreate, false, {{3, 9900}, {4, 9901}},
       [](EngineFile& f) { CreateFile(f); }},
      {"open", FileCall::Open, 0x3D82, false, {{2, 9903}, {3, 9900}, {4, 9901}, {12, 9908}},
       [](EngineFile& f) { OpenFile(f, false, false); }},
      {"close", FileCall::Close, FnClose, true, {{6, 9904}}, [](EngineFile& f) { CloseFile(f); }},
      {"seek", FileCall::Seek, FnSeek, true, {{6, 9904}}, [](EngineFile& f) { SeekFile(f, 3); }},
      {"size", FileCall::Seek, FnSeekEnd, true, {{6, 9904}},
       [](EngineFile& f) {
         std::int32_t size = 0;
         FileSize(f, size);
       }},
      {"read", FileCall::Read, FnRead, true, {{6, 9904}},
       [](EngineFile& f) {
         char buffer[4];
         std::uint16_t got = 0;
         ReadFile(f, buffer, 4, got);
       }},
      {"write", FileCall::Write, FnWrite, true, {{6, 9904}},
       [](EngineFile& f) { WriteFile(f, "abcd", 4); }},
      {"delete", FileCall::Delete, FnDelete, false, {{2, 9903}, {3, 9900}},
       [](EngineFile& f) { DeleteFile(f); }},
      {"rename", FileCall::Rename, FnRename, false, {{2, 9903}, {3, 9900}, {17, 9900}},
       [](EngineFile& f) { RenameFile(f, "OTHER.DAT"); }},
  };
}

TEST_F(FileLayerTest, EverySystemErrorOfEveryOperationMapsAndIsRecorded) {
  // Each row of the table maps only some of these, so the list also exercises the general code
  // 10140.
  const int errors[] = {platform::FileNotFound,     platform::PathNotFound,
                        platform::TooManyOpenFiles, platform::AccessDenied,
                        platform::InvalidHandle,    platform::InvalidAccessCode,
                        platform::NotSameDevice,    platform::ErrnoBase + 28,
                        platform::DriveNotReady};
  for (const MappedOperation& op : MappedOperations()) {
    for (int error : errors) {
      SCOPED_TRACE(std::string(op.name) + " error " + std::to_string(error));
      // A new file for each pair of operation and error, so that nothing an earlier operation did
      // to it carries over.
      EngineFile f = Seeded("F.DAT", Pattern(16));
      if (!op.needsOpenFile) CloseFile(f);
      // Noted after the close above, so for operations on a name this is the value of a closed
      // file.
      platform::OsHandle before = f.Handle;
      ClearStatus();
      faults_.Fail(op.call, 1, error);
      op.run(f);
      // The general code, unless one of two things applies. Drive not ready gives 10110 for every
      // operation and is looked at before the operation's own map; otherwise the map decides, so
      // InvalidHandle on a close gives 9904.
      std::int16_t expected = 10140;
      if (error == platform::DriveNotReady) expected = 10110;
      else if (op.mapped.count(error)) expected = op.mapped.at(error);
      EXPECT_FALSE(EngineOk);
      EXPECT_EQ(EngineError, expected);
      // Drive not ready is decided before the result is looked at: no system error kept.
      EXPECT_EQ(DosError, error == platform::DriveNotReady ? 0 : error);
      EXPECT_EQ(DosFunction, op.function);
      EXPECT_EQ(f.Handle, before);  // a failed call leaves the handle as it was
      // The fault must be gone before the clean-up. After a failed close the file still counts as
      // open and has to be closed for real.
      faults_.Disarm();
      if (f.IsOpen()) CloseFile(f);
    }
  }
}

TEST_F(FileLayerTest, TheFirstSystemErrorAndItsFunctionAreKept) {
  EngineFile f = Seeded("F.DAT", Pattern(16));
  // Two different errors on two different calls, so that the checks below can tell which of them
  // each status variable kept.
  faults_.Fail(FileCall::Read, 1, platform::AccessDenied)
      .Fail(FileCall::Write, 1, platform::InvalidHandle);
  std::uint16_t got = 0;
  char buffer[4];
  // There is no ClearStatus between the two calls: the second failure meets a status that already
  // holds the first.
  ReadFile(f, buffer, 4, got);
  WriteFile(f, "ab", 2);
  EXPECT_EQ(EngineError, 9904);  // the code is the latest failure's
  EXPECT_EQ(DosError, platform::AccessDenied);
  EXPECT_EQ(DosFunction, FnRead);
  // Successful calls after a failure do not move DosFunction either.
  SeekFile(f, 0);
  EXPECT_EQ(DosFunction, FnRead);
  CloseFile(f);
}

TEST_F(FileLayerTest, FileExistsOnlyRecordsTheSystemError) {
  WriteBytes("HERE.DAT", {1});
  EXPECT_TRUE(FileExists("HERE.DAT"));
  EXPECT_TRUE(EngineOk);
  EXPECT_FALSE(FileExists("GONE.DAT"));
  // A missing file is an answer and not a failure, so EngineOk stays true; only the system error
  // and its function are left behind.
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(DosError, platform::FileNotFound);
  EXPECT_EQ(DosFunction, FnAttributes);
  ClearStatus();
  // Here the layer cannot tell whether the file exists. It still returns false, but this time with
  // an engine error, so a caller must look at the status before taking false for "missing".
  faults_.Fail(FileCall::Attributes, 1, platform::DriveNotReady);
  EXPECT_FALSE(FileExists("HERE.DAT"));
  EXPECT_EQ(EngineError, 10110);
}

// The real system's answers for missing files and directories.
TEST_F(FileLayerTest, MissingFilesAndDirectoriesOnTheRealSystem) {
  // No fault is armed in this test, so the calls reach the system and its own error numbers go
  // through the mapping.
  WriteBytes("TAKEN.DAT", {1});
  struct Case {
    const char* what;
    std::function<void()> run;
    std::int16_t code;
  };
  const Case cases[] = {
      {"open missing file", [] { EngineFile f; AssignName(f, "NONE.DAT"); OpenFile(f, false, true); }, 9903},
      {"open in missing directory", [] { EngineFile f; AssignName(f, "NODIR\\NONE.DAT"); OpenFile(f, false, false); }, 9900},
      {"create in missing directory", [] { EngineFile f; AssignName(f, "NODIR/NEW.DAT"); CreateFile(f); }, 9900},
      {"delete missing file", [] { EngineFile f; AssignName(f, "NONE.DAT"); DeleteFile(f); }, 9903},
      {"rename missing file", [] { EngineFile f; AssignName(f, "NONE.DAT"); RenameFile(f, "X.DAT"); }, 9903},
      {"rename into missing directory", [] { EngineFile f; AssignName(f, "TAKEN.DAT"); RenameFile(f, "NODIR\\X.DAT"); }, 9900},
      {"rename onto an existing file", [] { EngineFile f; AssignName(f, "TAKEN.DAT"); RenameFile(f, "TAKEN.DAT"); }, 10140},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a clear status, because the first system error would otherwise be kept from
    // one case to the next.
    ClearStatus();
    c.run();
    EXPECT_FALSE(EngineOk);
    EXPECT_EQ(EngineError, c.code);
  }
  ClearStatus();
  EngineFile f;
  // The loop ended with another code, so the open of a missing file is repeated to have its class
  // in the status.
  AssignName(f, "NONE.DAT");
  OpenFile(f, false, true);
  EXPECT_EQ(ErrorClass(), 1);
}

TEST_F(FileLayerTest, RenameUnderstandsBackslashDirectories) {
  fs::create_directory("SUB");
  EngineFile f;
  AssignName(f, "A.DAT");
  CreateFile(f);
  CloseFile(f);
  RenameFile(f, "SUB\\B.DAT");
  EXPECT_TRUE(EngineOk) << EngineError;
  // Looked up with a forward slash: the backslash was taken as a directory separator and did not
  // become part of the file name.
  EXPECT_TRUE(fs::exists("SUB/B.DAT"));
}

// ---- transfers ----

TEST_F(FileLayerTest, PositionedTransfersGoInPiecesOf65520) {
  struct Case {
    // The length asked for, and below it the lengths of the calls it must be split into. 131041 is
    // twice 65520 and 1 more, so it takes three calls; length 0 takes none.
    std::int32_t length;
    std::vector<std::uint32_t> pieces;
  };
  const Case cases[] = {
      {0, {}}, {1, {1}}, {65520, {65520}}, {65521, {65520, 1}}, {131041, {65520, 65520, 1}}};
  // A start other than 0 shows that later pieces are placed relative to it: the third piece of the
  // longest case begins at 100 + 131040 = 131140.
  const std::int32_t at = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // The file is empty, so the write begins beyond its end. Only the range written is read back
    // and compared.
    EngineFile f = Seeded("T.DAT", {});
    auto data = Pattern(static_cast<std::size_t>(c.length));
    WriteAt(f, at, c.length, data.data());
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_EQ(faults_.Lengths(FileCall::Write), c.pieces);
    std::vector<std::uint8_t> back(data.size());
    ReadAt(f, at, c.length, back.data());
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_EQ(faults_.Lengths(FileCall::Read), c.pieces);
    EXPECT_EQ(back, data);
    // Every piece starts where the previous one ended.
    std::int64_t expect = at;
    for (const CallRecord& r : faults_.Log(Only(FileCall::Read))) {
      EXPECT_EQ(r.Position, expect);
      expect += r.Length;
    }
    CloseFile(f);
  }
}

TEST_F(FileLayerTest, ATransferStopsAtTheFirstFailingPiece) {
  EngineFile f = Seeded("T.DAT", {});
  auto data = Pattern(131041);
  // Of the three pieces the second fails, so a count of two writes shows that the third was not
  // tried.
  faults_.Fail(FileCall::Write, 2, platform::AccessDenied);
  WriteAt(f, 0, 131041, data.data());
  EXPECT_EQ(EngineError, 10140);
  EXPECT_EQ(faults_.Calls(FileCall::Write), 2u);
  // Closed before the file is read back by name.
  CloseFile(f);
  // The first piece stays written.
  EXPECT_EQ(ReadBytes("T.DAT"), std::vector<std::uint8_t>(data.begin(), data.begin() + 65520));
}

TEST_F(FileLayerTest, ZeroFillWritesPiecesOf1536AndTouchesNothingElse) {
  struct Case {
    // The range to clear, and below it the writes expected: 1537 bytes, for example, go as 1536
    // and then 1.
    std::int32_t length;
    std::vector<std::uint32_t> pieces;
  };
  const Case cases[] = {{0, {}},           {1, {1}},
                        {1536, {1536}},    {1537, {1536, 1}},
                        {3072, {1536, 1536}}, {3073, {1536, 1536, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    // Longer than the furthest range, which ends at 10 + 3073 = 3083, so there are bytes on both
    // sides that must keep their 0xFF.
    std::vector<std::uint8_t> before(4000, 0xFF);
    EngineFile f = Seeded("Z.DAT", before);
    ZeroFill(f, 10, c.length);
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_EQ(faults_.Lengths(FileCall::Write), c.pieces);
    CloseFile(f);
    auto expect = before;
    std::fill_n(expect.begin() + 10, c.length, 0);
    EXPECT_EQ(ReadBytes("Z.DAT"), expect);
  }
}

TEST_F(FileLayerTest, ShortTransfersAreErrors) {
  EngineFile f = Seeded("S.DAT", Pattern(100));
  std::vector<std::uint8_t> buffer(10);
  ReadAt(f, 96, 10, buffer.data());  // only 4 bytes left
  EXPECT_EQ(EngineError, 10070);

  ClearStatus();
  // ReadFile and ReadAt differ here: the plain read reports the count through its last argument
  // and leaves it to the caller to judge, while ReadAt needs the full length or fails with 10070.
  std::uint16_t got = 0;
  SeekFile(f, 96);
  ReadFile(f, buffer.data(), 10, got);  // a plain read takes what there is
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(got, 4);

  ClearStatus();
  // The service transfers less than asked but reports success, so the layer can find the fault
  // only by comparing the counts.
  faults_.Shorten(FileCall::Write, 1);
  WriteAt(f, 0, 10, buffer.data());
  EXPECT_EQ(EngineError, 10075);
  EXPECT_EQ(DosError, 0);  // the system reported success

  ClearStatus();
  // All ten bytes are there in the file, so this short read comes from the service and not from
  // the end of the file; the code is the same.
  faults_.Shorten(FileCall::Read, 1);
  ReadAt(f, 0, 10, buffer.data());
  EXPECT_EQ(EngineError, 10070);
  CloseFile(f);
}

// ---- names ----

// Blanks at the ends of a part go; a blank inside a part refuses the name (9900), since
// dropping it would name another file.
TEST_F(FileLayerTest, SplitFileblockName) {
  struct Case {
    const char* name;
    // The part before the first semicolon, and below it all that follows, with its own semicolons
    // kept. Without a semicolon both are the whole name.
    const char* first;
    const char* rest;
    bool ok;
  };
  const Case cases[] = {{"AB", "AB", "AB", true},
                        {"D;I;S", "D", "I;S", true},
                        {" X ; Y ", "X", "Y", true},
                        {"  dir/CUST  ", "dir/CUST", "dir/CUST", true},
                        {"D ; I ; S ", "D", "I;S", true},
                        {";IX", "", "IX", true},
                        {"", "", "", true},
                        {"A B;C", "AB", "C", false},
                        {"my file", "myfile", "myfile", false},
                        {"D;my index", "D", "myindex", false},
                        {"D;I;S V", "D", "I;SV", false}};
  for (const Case& c : cases) {
    ClearStatus();
    std::string first, rest;
    EXPECT_EQ(SplitFileblockName(c.name, first, rest), c.ok) << c.name;
    EXPECT_EQ(EngineError, c.ok ? 0 : 9900) << c.name;
    // The parts of a refused name are not compared. What those rows list is the name that dropping
    // the blank would have given.
    if (!c.ok) continue;
    EXPECT_EQ(first, c.first) << c.name;
    EXPECT_EQ(rest, c.rest) << c.name;
  }
}

// One resolver for every user of names: the engine's open, make and rebuild and the tool.
TEST_F(FileLayerTest, ResolveFileblockNames) {
  FileblockFileNames n;
  // The first part names the data, dialog and message files, the second the index and the third
  // the save file. With a single name, as further down, all of them share it.
  ASSERT_TRUE(ResolveFileblockNames("A;B;C", n));
  EXPECT_EQ(n.Data, "A.DAT");
  EXPECT_EQ(n.Index, "B.IX");
  EXPECT_EQ(n.Dialog, "A.DIA");
  EXPECT_EQ(n.Save, "C.SAV");
  EXPECT_TRUE(n.SeparateSaveName);
  EXPECT_EQ(n.Message, "A.MSG");
  ASSERT_TRUE(ResolveFileblockNames(" KALDACUS ", n));
  EXPECT_EQ(n.Data, "KALDACUS.DAT");
  EXPECT_EQ(n.Index, "KALDACUS.IX");
  EXPECT_EQ(n.Save, "KALDACUS.SAV");
  EXPECT_FALSE(n.SeparateSaveName);
  ClearStatus();
  EXPECT_FALSE(ResolveFileblockNames("KALDA CUS", n));
  EXPECT_EQ(EngineError, 9900);
  ClearStatus();
  // 61 characters and the four of the extension are one more than the 64 that AssignName accepts,
  // so the length is checked with the extension added.
  EXPECT_FALSE(ResolveFileblockNames(std::string(61, 'n'), n));  // 65 with ".DAT"
  EXPECT_EQ(EngineError, 9900);
}

// Only a dot after the last separator begins an extension: the one in DATA.V1 stays and .DAT is
// added. Of several extensions only the last is replaced, so KALDACUS.DAT.OLD becomes
// KALDACUS.DAT.MSG. Both kinds of slash separate directories.
TEST_F(FileLayerTest, ForceExtension) {
  struct Case {
    const char* name;
    const char* extension;
    const char* result;
  };
  const Case cases[] = {{"C:\\DATA.V1\\CUST", "DAT", "C:\\DATA.V1\\CUST.DAT"},
                        {"CUST.OLD", "IX", "CUST.IX"},
                        {"CUST.", "DAT", "CUST.DAT"},
                        {"CUST", "DIA", "CUST.DIA"},
                        {"a.dir/with.dot/name", "DAT", "a.dir/with.dot/name.DAT"},
                        {"a.dir/with.dot/name.x", "IX", "a.dir/with.dot/name.IX"},
                        {"../CUST", "SAV", "../CUST.SAV"},
                        {"KALDACUS.DAT.OLD", "MSG", "KALDACUS.DAT.MSG"}};
  for (const Case& c : cases) EXPECT_EQ(ForceExtension(c.name, c.extension), c.result) << c.name;
}

TEST_F(FileLayerTest, OverlongNamesAreRefused) {
  struct Case {
    std::size_t length;
    bool fileOk;
    bool fileblockOk;
  };
  // Two limits, each tried at its last accepted length and one above: 64 for the name of a file
  // and 192 for the name of a Fileblock, which can hold several parts.
  const Case cases[] = {{64, true, true}, {65, false, true}, {192, false, true}, {193, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string name(c.length, 'N');
    ClearStatus();
    EngineFile f;
    // Any value that is not -1 will do: AssignName must mark the file as closed even when it
    // refuses the name.
    f.Handle = 7;
    EXPECT_EQ(AssignName(f, name), c.fileOk);
    EXPECT_EQ(f.Handle, -1);
    EXPECT_EQ(EngineError, c.fileOk ? 0 : 9900);
    if (c.fileOk) {
      EXPECT_EQ(std::string(f.Name), name);
    }
    ClearStatus();
    EXPECT_EQ(CheckFileblockName(name), c.fileblockOk);
    EXPECT_EQ(EngineError, c.fileblockOk ? 0 : 9900);
  }
  ClearStatus();
  EngineFile f;
  AssignName(f, "SHORT.DAT");
  // The new name is checked before the system is called, so it does not matter that SHORT.DAT was
  // never created.
  RenameFile(f, std::string(65, 'R'));
  EXPECT_EQ(EngineError, 9900);
  EXPECT_EQ(faults_.Calls(FileCall::Rename), 0u);
}

// ---- flushing ----

TEST_F(FileLayerTest, FlushKeepsThePositionUnlessItHadToReopen) {
  struct Case {
    const char* what;
    bool commitAvailable;
    // The errors to inject into the commit and into the duplication of the handle; 0 leaves the
    // call alone.
    int commitError, duplicateError;
    // Passed on to FlushFile: when neither commit nor duplicate works, it asks for error 10150
    // instead of a reopen.
    bool failHard;
    // What FlushFile must answer through its second argument: false when neither the commit nor
    // the duplicate did the flush.
    bool inPlace;
    std::int16_t code;
    std::int64_t nextWriteAt;  // where a following write lands
  };
  // The ways of flushing in the order they are tried: a commit, closing a duplicate of the handle,
  // and reopening the file itself. Only the last loses the position, so the next write lands at 0
  // instead of 10.
  const Case cases[] = {
      {"commit", true, 0, 0, false, true, 0, 10},
      {"commit fails, duplicate", true, platform::AccessDenied, 0, false, true, 0, 10},
      {"no commit, duplicate", false, 0, 0, false, true, 0, 10},
      {"no commit, no handles", false, 0, platform::TooManyOpenFiles, false, false, 0, 0},
      {"commit fails, no handles", true, platform::AccessDenied, platform::TooManyOpenFiles, false,
       false, 0, 0},
      {"no handles, fail hard", false, 0, platform::TooManyOpenFiles, true, false, 10150, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EngineFile f = Seeded("FL.DAT", {});
    WriteFile(f, "0123456789", 10);
    Engine.CommitAvailable = c.commitAvailable;
    if (c.commitError) faults_.Fail(FileCall::Commit, 1, c.commitError);
    if (c.duplicateError) faults_.Fail(FileCall::Duplicate, 1, c.duplicateError);
    // Starts as the opposite of what is expected, so the check fails unless FlushFile sets it.
    bool inPlace = !c.inPlace;
    FlushFile(f, inPlace, c.failHard);
    EXPECT_EQ(inPlace, c.inPlace);
    EXPECT_EQ(EngineError, c.code);
    // The hard failure keeps the system error of the failed duplication, which tells the caller
    // why there was no way left.
    if (c.failHard) {
      EXPECT_EQ(DosError, c.duplicateError);
    }
    // An available commit is tried once, even where it fails and another way has to follow; one
    // marked unavailable is not tried at all.
    EXPECT_EQ(faults_.Calls(FileCall::Commit), c.commitAvailable ? 1u : 0u);
    ASSERT_TRUE(f.IsOpen());
    ClearStatus();
    // The file must still be usable after each of these flushes, and the place where this byte
    // lands shows the position it was left at.
    WriteFile(f, "Z", 1);
    ASSERT_TRUE(EngineOk);
    CloseFile(f);
    auto bytes = ReadBytes("FL.DAT");
    ASSERT_GE(bytes.size(), 10u);
    EXPECT_EQ(bytes[static_cast<std::size_t>(c.nextWriteAt)], 'Z');
    EXPECT_TRUE(HandlesLeft().empty());
  }
}

TEST_F(FileLayerTest, FlushReportsAFailingCloseOfTheDuplicate) {
  const std::pair<int, std::int16_t> cases[] = {{platform::InvalidHandle, 9904},
                                                {platform::AccessDenied, 10140}};
  for (auto [error, code] : cases) {
    EngineFile f = Seeded("FL.DAT", {});
    Engine.CommitAvailable = false;
    // With no commit available, the first close after the seeding is that of the duplicate, so the
    // file's own handle is not touched.
    faults_.Fail(FileCall::Close, 1, error);
    bool inPlace = false;
    FlushFile(f, inPlace, false);
    // The error comes with inPlace still true: the file was not reopened and keeps its own handle,
    // which the close below then uses.
    EXPECT_TRUE(inPlace);
    EXPECT_EQ(EngineError, code);
    EXPECT_EQ(DosError, error);
    ClearStatus();
    CloseFile(f);
  }
}

// A commit that failed because written data was lost is reported: falling back to closing a
// duplicate, which succeeds, would call the data durable. A commit the system cannot do for the
// file still falls back.
TEST_F(FileLayerTest, FlushReportsACommitThatLostWrites) {
  // The error of the commit, and whether the flush must report it instead of falling back.
  const std::pair<int, bool> cases[] = {{platform::ErrnoBase + EIO, true},
                                        {platform::ErrnoBase + ENOSPC, true},
                                        {platform::ErrnoBase + EDQUOT, true},
                                        {platform::ErrnoBase + EINVAL, false},
                                        {platform::AccessDenied, false}};
  for (auto [error, reported] : cases) {
    SCOPED_TRACE(error);
    EngineFile f = Seeded("FL.DAT", {});
    WriteFile(f, "0123456789", 10);
    Engine.CommitAvailable = true;
    // Counted before the flush, so that the difference below shows whether the fallback was used.
    std::uint64_t duplicates = faults_.Calls(FileCall::Duplicate);
    faults_.Fail(FileCall::Commit, 1, error);
    bool inPlace = false;
    FlushFile(f, inPlace, false);
    EXPECT_TRUE(inPlace);
    EXPECT_EQ(EngineError, reported ? 10140 : 0);
    // A fallback that succeeds leaves no trace of the failed commit in the status; a reported
    // failure keeps its system error.
    EXPECT_EQ(DosError, reported ? error : 0);
    EXPECT_EQ(faults_.Calls(FileCall::Duplicate) - duplicates, reported ? 0u : 1u);
    ClearStatus();
    faults_.Disarm();
    CloseFile(f);
  }
}

// ---- copying ----

TEST_F(FileLayerTest, CopyFileCopiesInBufferFulls) {
  auto data = Pattern(200000);  // three full buffers of 63,488 and 9,536 bytes
  WriteBytes("SRC.DAT", data);
  // Compared again after the copy, to show that the buffer was given back.
  std::size_t inUse = platform::HeapInUse();
  CopyFile("SRC.DAT", "DST.DAT", false);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_EQ(ReadBytes("DST.DAT"), data);
  EXPECT_TRUE(fs::exists("SRC.DAT"));
  // Every read asks for a full buffer: three are filled, the fourth gets 9,536 bytes and the fifth
  // gets none, which ends the copy. Hence five reads but four writes.
  EXPECT_EQ(faults_.Lengths(FileCall::Read), std::vector<std::uint32_t>(5, 63488));
  EXPECT_EQ(faults_.Lengths(FileCall::Write),
            (std::vector<std::uint32_t>{63488, 63488, 63488, 9536}));
  EXPECT_TRUE(HandlesLeft().empty());
  EXPECT_EQ(platform::HeapInUse(), inUse);

  ClearStatus();
  // The last argument asks for the source to be deleted once the copy is complete, which makes
  // this a move.
  CopyFile("DST.DAT", "MOVED.DAT", true);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_FALSE(fs::exists("DST.DAT"));
  EXPECT_EQ(ReadBytes("MOVED.DAT"), data);
}

TEST_F(FileLayerTest, CopyFileBufferFollowsTheLargestFreeBlock) {
  struct Case {
    std::size_t largest;
    std::uint32_t buffer;  // 0: no copy, 10420
  };
  // The buffer is the largest multiple of 2048 that fits the free block, up to 63488, which is 31
  // times 2048. One byte less gives 30 times 2048 = 61440, and below 2048 there is no copy.
  const Case cases[] = {{1 << 20, 63488}, {63488, 63488}, {63487, 61440}, {4095, 2048},
                        {2048, 2048},     {2047, 0}};
  WriteBytes("SRC.DAT", Pattern(5000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.largest);
    ClearStatus();
    faults_.Reset();
    platform::SetLargestBlockLimit(c.largest);
    CopyFile("SRC.DAT", "DST.DAT", true);
    // Lifted straight after the copy, so the limit does not reach the allocations of the checks.
    platform::SetLargestBlockLimit(0);
    EXPECT_TRUE(HandlesLeft().empty());
    if (c.buffer == 0) {
      EXPECT_EQ(EngineError, 10420);
      // The buffer is obtained before anything is read, and the source stays although its deletion
      // was asked for.
      EXPECT_EQ(faults_.Calls(FileCall::Read), 0u);
      EXPECT_TRUE(fs::exists("SRC.DAT"));
      continue;
    }
    ASSERT_TRUE(EngineOk) << EngineError;
    auto reads = faults_.Lengths(FileCall::Read);
    ASSERT_FALSE(reads.empty());
    for (auto n : reads) EXPECT_EQ(n, c.buffer);
    // The copy deleted its source, so the result takes its place for the next case. The comparison
    // after the loop therefore covers all five copies, one made from the other.
    fs::rename("DST.DAT", "SRC.DAT");
  }
  EXPECT_EQ(ReadBytes("SRC.DAT"), Pattern(5000));
}

TEST_F(FileLayerTest, CopyFileFailuresCloseEverythingAndReportTheFirstError) {
  // More than one full buffer, so that there is a second read with data in it to fail.
  WriteBytes("SRC.DAT", Pattern(100000));
  struct Case {
    const char* what;
    // Sets up the failure just before the copy; the rows with an empty function fail through their
    // file names alone.
    std::function<void(platform::FaultFiles&)> arm;
    const char* destination;
    std::int16_t code;
  };
  const Case cases[] = {
      {"missing source", [](auto&) {}, "DST.DAT", 9903},
      {"destination directory missing", [](auto&) {}, "NODIR/DST.DAT", 9900},
      {"second read fails", [](auto& f) { f.Fail(FileCall::Read, 2, platform::AccessDenied); },
       "DST.DAT", 10140},
      {"first write short", [](auto& f) { f.Shorten(FileCall::Write, 1); }, "DST.DAT", 10075},
      {"closing the source fails", [](auto& f) { f.Fail(FileCall::Close, 1, platform::InvalidHandle); },
       "DST.DAT", 9904},
      {"no buffer", [](auto&) { platform::FailNthAllocation(1); }, "DST.DAT", 10420},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearStatus();
    faults_.Reset();
    // Removed each time, so that a destination found afterwards can only come from this case.
    fs::remove("DST.DAT");
    // Done after the Reset, so that the call numbers are counted from the start of this copy.
    c.arm(faults_);
    std::size_t inUse = platform::HeapInUse();
    // The expected code picks the source: only the row for 9903 uses a name that does not exist.
    // Deletion is asked for in every row, so the check below means something.
    CopyFile(std::string(c.code == 9903 ? "NONE.DAT" : "SRC.DAT"), c.destination, true);
    // Put back before the checks, which may allocate themselves.
    platform::FailNthAllocation(0);
    EXPECT_EQ(EngineError, c.code);
    EXPECT_TRUE(fs::exists("SRC.DAT"));  // a failed copy never deletes its source
    EXPECT_EQ(platform::HeapInUse(), inUse);
    if (c.code == 9903) {
      // The source is opened first, so a missing one must not leave an empty destination behind.
      EXPECT_FALSE(fs::exists("DST.DAT"));
    }
    // A refused close leaves that handle open; everything else is closed.
    faults_.Disarm();
    auto left = HandlesLeft();
    // Only the row whose close was refused may leave a handle, and no more than that one.
    EXPECT_LE(left.size(), std::strcmp(c.what, "closing the source fails") == 0 ? 1u : 0u);
    // No EngineFile is left to close these through the layer, so they are closed through the
    // services, now that the fault is disarmed.
    for (auto h : left) platform::Files().Close(h);
  }
}

// ---- time ----

TEST_F(FileLayerTest, DelayClampsToOneHourAndUsesTheClock) {
  // The delay asked for and the time that must pass: anything above 3,600,000 ms is cut to that,
  // and a negative delay becomes 0.
  const std::pair<std::int32_t, std::int64_t> cases[] = {
      {5'000'000, 3'600'000}, {3'600'001, 3'600'000}, {3'600'000, 3'600'000},
      {30, 30},               {1, 1},                 {0, 0},
      {-5, 0}};
  for (auto [ms, slept] : cases) {
    // A new clock for each case, so slept() counts this one delay alone and no real time passes.
    platform::ManualClock clock;
    platform::SetClock(&clock);
    clock.set(1000);
    Delay(ms);
    EXPECT_EQ(clock.slept(), slept) << ms;
    // TimeOfDayMs reads the same clock, so it has moved on from 1000 by just the time slept.
    EXPECT_EQ(TimeOfDayMs(), 1000 + slept) << ms;
  }
  // The clocks were local to the loop, so the pointer to the last one must be taken back before
  // anything else asks for the time.
  platform::SetClock(nullptr);
}

}  // namespace
}  // namespace tamblin::test
