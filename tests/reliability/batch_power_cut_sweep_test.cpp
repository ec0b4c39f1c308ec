// Power-cut sweep of batches under the redo log: from the files before each kind of step of
// the workload, two batches of three steps each are committed, then the step after them runs
// on its own (so the checkpoint that applies both batches runs first), and the power fails at
// every write and commit of all that in turn, under each persistence model. The next open
// replays what the log holds; the Fileblock must then be sound, equal to one of the states
// between the calls (before, after the first batch, after the second, after the single step),
// and hold at least what had answered success. A second sweep cuts the power during that
// replay: the open after it must still reach the state the log commits.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "fileblock/batch.h"
#include "platform/fault_files.h"
#include "sweep_workload.h"

namespace tamblin::test {
namespace {

using namespace sweep;
using platform::FaultFiles;
using platform::PowerCutModel;

constexpr std::size_t StepsPerBatch = 3;

class BatchPowerCutSweep : public EngineTest {
 protected:
  BatchPowerCutSweep() : EngineTest(SweepPages) {}

  static const Workload& Work() {
    static const Workload w = BuildWorkload();
    return w;
  }

  static Fileblock OpenSave() {
    Fileblock fb = nullptr;
    OpenFileblock(fb, Name, false, false, true, false);
    return fb;
  }

  void Wrong(const std::string& what) { tally_.Fail(what); }

  // The stages of one run: 0 nothing yet, 1 and 2 the batches committed, 3 the single step
  // done. Runs them and answers how many answered success before the power failed (what
  // answers after it answers from memory alone).
  static int RunStages(Fileblock fb, const std::vector<Step>& steps, const FaultFiles* faults = nullptr) {
    int answered = 0;
    auto done = [&] { return EngineOk && !(faults && faults->Crashed()); };
    for (int batch = 0; batch < 2; ++batch) {
      BeginBatch(fb);
      for (std::size_t i = 0; i < StepsPerBatch && EngineOk; ++i)
        RunStep(fb, steps[batch * StepsPerBatch + i]);
      if (EngineOk) CommitBatch(fb);
      if (!done()) return answered;
      ++answered;
    }
    if (steps.size() <= 2 * StepsPerBatch) return answered;
    RunStep(fb, steps[2 * StepsPerBatch]);
    return done() ? answered + 1 : answered;
  }

  // The states after each stage without faults; false when the steps do not run (the script's
  // end).
  static bool Expected(const Files& start, const std::vector<Step>& steps, std::vector<State>& states) {
    RestoreFiles(Name, start);
    Fileblock fb = OpenSave();
    if (!EngineOk) return false;
    states = {Capture(fb)};
    for (int batch = 0; batch < 2; ++batch) {
      BeginBatch(fb);
      for (std::size_t i = 0; i < StepsPerBatch; ++i) RunStep(fb, steps[batch * StepsPerBatch + i]);
      CommitBatch(fb);
      if (!EngineOk) return false;
      states.push_back(Capture(fb));
    }
    RunStep(fb, steps[2 * StepsPerBatch]);
    if (!EngineOk) return false;
    states.push_back(Capture(fb));
    CloseFileblock(fb);
    return EngineOk;
  }

  // Judges the files a crash left: opened, sound, one of the states, and at least stage `least`.
  void Judge(const std::string& where, const std::vector<State>& states, int least) {
    Fileblock fb = OpenSave();
    if (!EngineOk) {
      Wrong(where + ": the open after the power cut fails with " + std::to_string(EngineError));
      return;
    }
    std::vector<std::string> problems = VerifyFileblock(fb);
    State now = Capture(fb);
    CloseFileblock(fb);
    int stage = -1;
    for (int s = static_cast<int>(states.size()) - 1; s >= 0 && stage < 0; --s)
      if (now == states[static_cast<std::size_t>(s)]) stage = s;
    if (!problems.empty()) Wrong(where + ": unsound after the replay: " + problems.front());
    else if (stage < 0) Wrong(where + ": not one of the states between the calls");
    else if (stage < least) Wrong(where + ": a batch or step that had answered success is lost");
    else if (FileLength(std::string(Name) + ".DIA") != 1) Wrong(where + ": the journal stays");
    else if (std::filesystem::exists(std::string(Name) + ".RDO")) Wrong(where + ": the log stays");
  }

  std::vector<Step> StepsAt(std::size_t first) const {
    const auto& script = Work().Script;
    std::vector<Step> steps;
    for (std::size_t i = first; i < script.size() && steps.size() < 2 * StepsPerBatch + 1; ++i)
      steps.push_back(script[i]);
    return steps;
  }

  void SweepAll(PowerCutModel model) {
    for (std::size_t p = 0; p < Work().Points.size(); ++p) {
      const Workload::Point& point = Work().Points[p];
      const std::vector<Step> steps = StepsAt(point.StepIndex);
      std::vector<State> states;
      if (steps.size() < 2 * StepsPerBatch + 1 || !Expected(point.Before, steps, states)) continue;
      for (std::uint64_t n = 1;; ++n) {
        bool reached = false;
        for (int draw = 0; draw < DrawsOf(model); ++draw) {
          const std::string where = point.Feature + ": " + platform::PowerCutModelName(model) +
                                    ", crash at call " + std::to_string(n) + ", draw " + std::to_string(draw);
          RestoreFiles(Name, point.Before);
                int answered = 0;
          bool crashed = false;
          {
            FaultFiles faults;
            platform::SetFileServices(&faults);
            faults.SetMapsInPlace(true);  // searches read clean index pages in place, as on POSIX
            faults.PowerCut(model, static_cast<std::uint32_t>(p * 7919 + n * 131 + draw))
                .UnsyncedDirectories();
            Fileblock fb = OpenSave();
            ASSERT_TRUE(EngineOk) << where;
            faults.CrashAt(n);
            answered = RunStages(fb, steps, &faults);
            if (!faults.Crashed()) CloseFileblock(fb);  // the crash may also come in the close
            crashed = faults.Crashed();
            RestartAfterCrash();
          }
          if (!crashed) break;
          reached = true;
          ++tally_.Runs;
          Judge(where, states, answered);
          RestartAfterCrash();
          if (HasFatalFailure()) return;
        }
        if (!reached) break;
        ++tally_.Points;
      }
    }
    tally_.Report("batch power cuts", model);
  }

  Tally tally_;
};

TEST_F(BatchPowerCutSweep, AllWritesKept) { SweepAll(PowerCutModel::KeepAll); }
TEST_F(BatchPowerCutSweep, NoWriteKept) { SweepAll(PowerCutModel::DropAll); }
TEST_F(BatchPowerCutSweep, LastWriteTornAtASectorEnd) { SweepAll(PowerCutModel::TornSector); }
TEST_F(BatchPowerCutSweep, LastWriteTornAtAnyByte) { SweepAll(PowerCutModel::TornByte); }
TEST_F(BatchPowerCutSweep, RandomSubsetOfWritesKept) { SweepAll(PowerCutModel::RandomSubset); }

// Two committed batches wait in the log when the program stops; the open that replays them is
// cut short by a power failure at each of its writes and commits in turn. The open after that
// replays again and reaches the state the batches committed.
TEST_F(BatchPowerCutSweep, APowerCutInTheReplayIsReplayedAgain) {
  const Workload::Point& point = Work().Points[Work().Points.size() / 2];
  const std::vector<Step> steps = StepsAt(point.StepIndex);
  std::vector<State> states;
  ASSERT_TRUE(Expected(point.Before, steps, states));
  RestoreFiles(Name, point.Before);
  {
    Fileblock fb = OpenSave();
    ASSERT_EQ(RunStages(fb, std::vector<Step>(steps.begin(), steps.begin() + 2 * StepsPerBatch)), 2);
    RestartAfterCrash();  // the program stops with both batches in the log alone
  }
  const Files stopped = SaveFiles(Name);
  const sweep::Bytes log = ReadBytes(std::string(Name) + ".RDO");
  for (int m = 0; m < static_cast<int>(PowerCutModel::Count); ++m) {
    const auto model = static_cast<PowerCutModel>(m);
    for (std::uint64_t n = 1;; ++n) {
      const std::string where =
          std::string(platform::PowerCutModelName(model)) + ", crash at call " + std::to_string(n);
      RestoreFiles(Name, stopped);
      WriteBytes(std::string(Name) + ".RDO", log);
      bool crashed = false;
      {
        FaultFiles faults;
        platform::SetFileServices(&faults);
        faults.PowerCut(model, static_cast<std::uint32_t>(n * 31 + m)).UnsyncedDirectories();
        faults.CrashAt(n);
        Fileblock fb = OpenSave();
        if (!faults.Crashed() && EngineOk) CloseFileblock(fb);
        crashed = faults.Crashed();
        RestartAfterCrash();
      }
      if (!crashed) break;
      ++tally_.Points;
      Judge(where, {states[2]}, 0);
      RestartAfterCrash();
      if (HasFatalFailure()) return;
    }
  }
  std::printf("batch log replay power cuts: %d points, %d wrong\n", tally_.Points, tally_.Wrong);
  EXPECT_GT(tally_.Points, 5);
  EXPECT_EQ(tally_.Wrong, 0);
}

}  // namespace
}  // namespace tamblin::test
