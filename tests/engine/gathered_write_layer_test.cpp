// The file layer's gathered write reports exactly what WriteFile reports for the same bytes:
// every system error, a write cut short, and success, with the same codes, DosError,
// DosFunction and file contents.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/engine_file.h"
#include "engine/call_guard.h"
#include "platform/fault_files.h"
#include "support/test_support.h"

namespace tamblin::test {
namespace {

using platform::FaultFiles;
using platform::FileCall;
using platform::WritePiece;

struct Outcome {
  bool ok = false;
  std::int16_t error = 0;
  std::uint16_t dosError = 0, dosFunction = 0;
  std::vector<std::uint8_t> file;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << (o.ok ? "ok" : "failed") << " error " << o.error << " dos " << o.dosError << "/"
      << o.dosFunction << ", " << o.file.size() << " bytes";
}

class GatheredWriteLayerTest : public EngineTest {
 protected:
  // "0123456789" written over from position 3 with "abc" + "def", one way or the other, the
  // fault armed just before.
  Outcome Run(const std::function<void(FaultFiles&)>& arm, bool gathered) {
    WriteBytes("G.DAT", {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'});
    FaultFiles faults;
    platform::SetFileServices(&faults);
    ClearStatus();
    EngineFile f;
    EXPECT_TRUE(AssignName(f, "G.DAT"));
    OpenFile(f, false, false);
    SeekFile(f, 3);
    EXPECT_TRUE(EngineOk);
    ClearStatus();
    arm(faults);
    if (gathered) {
      const WritePiece pieces[] = {{"abc", 3}, {"def", 3}};
      WriteGathered(f, pieces);
    } else {
      WriteFile(f, "abcdef", 6);
    }
    Outcome o{EngineOk, EngineError, DosError, DosFunction, {}};
    faults.Disarm();
    ClearStatus();
    CloseFile(f);
    platform::SetFileServices(nullptr);
    o.file = ReadBytes("G.DAT");
    return o;
  }
};

TEST_F(GatheredWriteLayerTest, FailuresMapAsAPlainWritesDo) {
  struct Case {
    const char* name;
    std::function<void(FaultFiles&)> arm;
  };
  std::vector<Case> cases = {
      {"no fault", [](FaultFiles&) {}},
      {"cut short by one byte", [](FaultFiles& f) { f.Shorten(FileCall::Write, 1); }},
      {"cut short to nothing", [](FaultFiles& f) { f.Shorten(FileCall::Write, 1, 6); }},
  };
  for (int error :
       std::vector<int>{platform::AccessDenied, platform::InvalidHandle, platform::DriveNotReady,
                        platform::FileNotFound, platform::ErrnoBase + 28}) {
    cases.push_back(
        {"system error", [error](FaultFiles& f) { f.Fail(FileCall::Write, 1, error); }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome plain = Run(c.arm, false);
    EXPECT_EQ(Run(c.arm, true), plain);
  }
  // The no-fault case wrote, the others did not succeed.
  EXPECT_TRUE(Run(cases[0].arm, true).ok);
  EXPECT_EQ(Run(cases[1].arm, true).error, FileWriteError);
}

TEST_F(GatheredWriteLayerTest, NothingToWriteMakesNoCallAndCutsNothing) {
  WriteBytes("G.DAT", {'x', 'y', 'z'});
  FaultFiles faults;
  platform::SetFileServices(&faults);
  ClearStatus();
  EngineFile f;
  ASSERT_TRUE(AssignName(f, "G.DAT"));
  OpenFile(f, false, false);
  SeekFile(f, 1);
  std::uint64_t calls = faults.Calls();
  const WritePiece none[] = {{"", 0}};
  WriteGathered(f, none);
  EXPECT_TRUE(EngineOk);
  EXPECT_EQ(faults.Calls(), calls);
  CloseFile(f);
  platform::SetFileServices(nullptr);
  EXPECT_EQ(ReadBytes("G.DAT"), (std::vector<std::uint8_t>{'x', 'y', 'z'}));
}

}  // namespace
}  // namespace tamblin::test
