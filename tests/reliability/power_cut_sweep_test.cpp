// Power-cut sweep of save mode: each kind of step of the workload runs, followed by the next
// step, in one save-mode open, and the power fails at every write and commit of the two in
// turn. Of the writes since each file's last commit the disk keeps what the persistence model
// leaves (all, none, all with the last torn at a sector end or at any byte, or a random subset
// with gaps read as zeros and the last kept one torn). The next open repairs from the journal;
// the Fileblock must then be sound and equal the state before or after the interrupted step,
// and a step that had answered success must be there.
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/fault_files.h"
#include "sweep_workload.h"

namespace tamblin::test {
namespace {

using namespace sweep;
using platform::FaultFiles;
using platform::PowerCutModel;

class PowerCutSweep : public EngineTest {
 protected:
  PowerCutSweep() : EngineTest(SweepPages) {}

  static const Workload& Work() {
    static const Workload w = BuildWorkload();
    return w;
  }

  Fileblock OpenSave() {
    Fileblock fb = nullptr;
    OpenFileblock(fb, Name, false, false, true, false);
    return fb;
  }

  void Restart() { RestartAfterCrash(); }

  void Wrong(const std::string& what) { tally_.Fail(what); }

  // Sweeps `first` and the step after it (if any) from the files `start` under one model.
  void SweepSteps(const std::string& feature, const Files& start, const Step& first,
                  const Step* next, std::uint32_t seedBase, PowerCutModel model) {
    const bool hasSecond = next != nullptr;
    const Step second = hasSecond ? *next : first;
    RestoreFiles(Name, start);
    Fileblock fb = OpenSave();
    ASSERT_TRUE(EngineOk) << feature;
    const State before = Capture(fb);
    RunStep(fb, first);
    ASSERT_TRUE(EngineOk) << feature << ": " << EngineError;
    const State afterFirst = Capture(fb);
    State afterSecond = afterFirst;
    if (hasSecond) {
      RunStep(fb, second);
      ASSERT_TRUE(EngineOk) << feature << ", then " << Describe(second) << ": " << EngineError;
      afterSecond = Capture(fb);
    }
    CloseFileblock(fb);

    for (std::uint64_t n = 1;; ++n) {
      bool reached = false;
      for (int draw = 0; draw < DrawsOf(model); ++draw) {
        std::string where = feature + (hasSecond ? ", then " + Describe(second) : "") + ": " +
                            platform::PowerCutModelName(model) + ", crash at call " +
                            std::to_string(n) + ", draw " + std::to_string(draw);
        RestoreFiles(Name, start);
        bool inFirst = false, crashed = false;
        {
          FaultFiles faults;
          platform::SetFileServices(&faults);
          faults.PowerCut(model, static_cast<std::uint32_t>(seedBase * 7919 + n * 131 + draw)).UnsyncedDirectories();
          fb = OpenSave();
          ASSERT_TRUE(EngineOk) << where;
          faults.CrashAt(n);
          RunStep(fb, first);
          inFirst = faults.Crashed();
          if (hasSecond) RunStep(fb, second);
          crashed = faults.Crashed();
          Restart();
        }
        if (!crashed) break;
        reached = true;
        ++tally_.Runs;
        fb = OpenSave();
        if (!EngineOk) {
          Wrong(where + ": the open after the power cut fails with " + std::to_string(EngineError));
          Restart();
          continue;
        }
        std::vector<std::string> problems = VerifyFileblock(fb);
        State now = Capture(fb);
        CloseFileblock(fb);
        if (!problems.empty()) {
          Wrong(where + ": unsound after the repair: " + problems.front());
        } else if (inFirst ? !(now == before || now == afterFirst)
                           : !(now == afterFirst || now == afterSecond)) {
          Wrong(where + (inFirst ? ": neither before nor after the interrupted step"
                                 : ": the step that had answered success is not there"));
        } else if (FileLength(std::string(Name) + ".DIA") != 1) {
          Wrong(where + ": the journal stays after the repair");
        }
        Restart();
        if (HasFatalFailure()) return;
      }
      if (!reached) break;
      ++tally_.Points;
    }
  }

  void SweepAll(PowerCutModel model) {
    const auto& script = Work().Script;
    for (std::size_t i = 0; i < Work().Points.size(); ++i) {
      const Workload::Point& p = Work().Points[i];
      const Step* next = p.StepIndex + 1 < script.size() ? &script[p.StepIndex + 1] : nullptr;
      SweepSteps(p.Feature, p.Before, script[p.StepIndex], next, static_cast<std::uint32_t>(i), model);
      if (HasFatalFailure()) return;
    }
    tally_.Report("power-cut crash points", model);
  }

  Tally tally_;
};

TEST_F(PowerCutSweep, AllWritesKept) { SweepAll(PowerCutModel::KeepAll); }
TEST_F(PowerCutSweep, NoWriteKept) { SweepAll(PowerCutModel::DropAll); }
TEST_F(PowerCutSweep, LastWriteTornAtASectorEnd) { SweepAll(PowerCutModel::TornSector); }
TEST_F(PowerCutSweep, LastWriteTornAtAnyByte) { SweepAll(PowerCutModel::TornByte); }
TEST_F(PowerCutSweep, RandomSubsetOfWritesKept) { SweepAll(PowerCutModel::RandomSubset); }

}  // namespace
}  // namespace tamblin::test
