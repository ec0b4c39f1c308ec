// A plain-mode flush or close clears the modified mark. A power cut during it must never leave
// that clean mark on the disk beside index pages or records that did not get there: the next
// open would then answer ok over a Fileblock that lost keys. Either the mark is set (the open
// asks for a rebuild) or the Fileblock is whole: as before the change, or as after it.
#include <gtest/gtest.h>

#include <functional>

#include "platform/fault_files.h"
#include "sweep_workload.h"

namespace tamblin::test {
namespace {

using namespace sweep;
using platform::FaultFiles;
using platform::PowerCutModel;

class PlainFlushPowerCut : public EngineTest {
 protected:
  PlainFlushPowerCut() : EngineTest(SweepPages) {}

  void Restart() { RestartAfterCrash(); }

  // Items 20..27 added with both keys, then item 5 deleted: enough to change index pages.
  static void Change(Fileblock fb) {
    for (int i = 20; i < 28; ++i) {
      RecordRef ref = RunStep(fb, {Op::AddRecord, i, 0, 0});
      for (KeyNumber k : {1, 2}) RunStep(fb, {Op::AddKey, i, k, ref});
    }
    for (KeyNumber k : {1, 2}) RunStep(fb, {Op::DeleteKey, 5, k, 5});
    RunStep(fb, {Op::DeleteRecord, 5, 0, 5});
  }
};

TEST_F(PlainFlushPowerCut, TheCleanMarkNeverStandsOverWhatDidNotReachTheDisk) {
  const Files start = SmallFileblock();
  struct Ending {
    const char* name;
    std::function<void(Fileblock&)> run;
  } endings[] = {
      {"FlushFileblock", [](Fileblock& fb) { FlushFileblock(fb); }},
      {"CloseFileblock", [](Fileblock& fb) { CloseFileblock(fb); }},
  };
  // The states before and after the change, as the program saw them.
  RestoreFiles(Name, start);
  Fileblock fb = nullptr;
  OpenFileblock(fb, Name, false, false, false, false);
  const State before = Capture(fb);
  Change(fb);
  ASSERT_TRUE(EngineOk) << EngineError;
  const State after = Capture(fb);
  CloseFileblock(fb);

  int wrong = 0, cuts = 0;
  for (const Ending& ending : endings) {
    for (PowerCutModel model : {PowerCutModel::DropAll, PowerCutModel::RandomSubset}) {
      for (std::uint64_t n = 1;; ++n) {
        RestoreFiles(Name, start);
        bool crashed = false;
        {
          FaultFiles faults;
          platform::SetFileServices(&faults);
          faults.PowerCut(model, static_cast<std::uint32_t>(n));
          fb = nullptr;
          OpenFileblock(fb, Name, false, false, false, false);
          ASSERT_TRUE(EngineOk);
          Change(fb);
          ASSERT_TRUE(EngineOk);
          faults.CrashAt(n);
          ending.run(fb);
          crashed = faults.Crashed();
          Restart();
        }
        if (!crashed) break;
        ++cuts;
        fb = nullptr;
        OpenFileblock(fb, Name, false, false, false, false);
        if (!EngineOk) {
          EXPECT_EQ(EngineError, NeedsRebuild) << ending.name << " cut at call " << n;
          continue;
        }
        std::vector<std::string> problems = VerifyFileblock(fb, VerifyScope::Records);
        State now = Capture(fb);
        CloseFileblock(fb);
        if (!problems.empty() || !(now == before || now == after)) {
          ++wrong;
          ADD_FAILURE() << ending.name << " cut at call " << n << ": opened clean but "
                        << (problems.empty() ? "neither as before nor as after the change" : problems.front());
        }
      }
    }
  }
  std::printf("plain flush and close power cuts: %d cut points, %d wrong\n", cuts, wrong);
  EXPECT_GT(cuts, 0);
}

}  // namespace
}  // namespace tamblin::test
