// Power-cut sweep of the rebuild: RebuildFileblock of a small Fileblock (records deleted, two
// indexes), then an open and a close of the rebuilt Fileblock, with the power failing at every
// create, write, commit, rename, delete and directory sync of the two in turn. Names count as
// durable only once their directory is synced. After the cut a user recovers as the engine
// and fbtool tell them to: a save file left beside a partial data file means "resume" (the
// partial copy goes, the rebuild starts again from the save file), an open that reports 10010
// means "rebuild". The Fileblock must then be sound and hold every record of the start, each
// once, with every key; and if the rebuild had answered success, the Fileblock must open at
// once, as rebuilt. Each model sweeps the rebuild that renames the data file to the save file,
// the one that copies it (a save file on another drive), and one that removes a duplicate,
// whose only copy is then the message file's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "fileblock/startup_internal.h"
#include "maintenance/rebuild_resume.h"
#include "platform/fault_files.h"
#include "sweep_workload.h"

namespace tamblin::test {
namespace {

using namespace sweep;
using platform::FaultFiles;
using platform::FileCall;
using platform::Only;
using platform::PowerCutModel;

constexpr platform::CallSet CutCalls = Only(FileCall::Create) | Only(FileCall::Write) |
                                       Only(FileCall::Commit) | Only(FileCall::Rename) |
                                       Only(FileCall::Delete) | Only(FileCall::SyncDirectory);

void Rebuild(bool copying = false) {
  std::vector<KeyDescription> keys = Keys();
  std::string name = Name;
  if (copying) name += std::string(";") + Name + ";" + Name;  // a save name of its own
  RebuildFileblock(name, Len, 2, keys.data(), BuildKey);
}

class RebuildPowerCutSweep : public EngineTest {
 protected:
  RebuildPowerCutSweep() : EngineTest(SweepPages) {}

  void Restart() { RestartAfterCrash(); }

  Fileblock Open() {
    Fileblock fb = nullptr;
    OpenFileblock(fb, Name, false, false, false, false);
    return fb;
  }

  // Empty when the Fileblock is sound and holds the records `expected`, each once, and every
  // entry of every index names a record by the key the record gives.
  std::string Compare(Fileblock fb, const std::set<Bytes>& expected) {
    std::vector<std::string> problems = VerifyFileblock(fb, VerifyScope::Records);
    if (!problems.empty()) return "unsound: " + problems.front();
    State s = Capture(fb);
    if (s.Records.size() != expected.size() || Contents(s) != expected)
      return "holds " + std::to_string(s.Records.size()) + " records, not the " +
             std::to_string(expected.size()) + " of the start";
    for (KeyNumber k = 1; k <= 2; ++k) {
      const auto& entries = s.Indexes[static_cast<std::size_t>(k - 1)];
      if (entries.size() != expected.size())
        return "index " + std::to_string(k) + " holds " + std::to_string(entries.size()) + " keys";
      for (const auto& [key, ref] : entries) {
        Bytes record = s.Records.count(ref) ? s.Records[ref] : Bytes(Len, 0);
        if (BuildKey(record.data(), k).Str() != key)
          return "index " + std::to_string(k) + ": key \"" + key + "\" names record " +
                 std::to_string(ref) + " of another key";
      }
    }
    return {};
  }

  // What a user does after the cut; empty when the Fileblock ends as it should.
  std::string Recover(const Files& start, const std::set<Bytes>& expected, bool answeredOk) {
    bool saveLeft = fs::exists(std::string(Name) + ".SAV");
    // Cut before the rebuild had changed a file: the Fileblock is as it was.
    if (!answeredOk && !saveLeft && SaveFiles(Name).Contents == start.Contents) return {};
    if (answeredOk && saveLeft) return "the rebuild answered ok and left its save file";
    if (saveLeft) {
      DiscardPartialCopy(Name);
      if (!EngineOk) return "resume refused with " + std::to_string(EngineError);
      Rebuild();
      if (!EngineOk) return "the resumed rebuild fails with " + std::to_string(EngineError);
    }
    Fileblock fb = Open();
    if (!EngineOk && EngineError == NeedsRebuild && !answeredOk) {
      Rebuild();
      if (!EngineOk) return "the rebuild asked for fails with " + std::to_string(EngineError);
      fb = Open();
    }
    if (!EngineOk) return "the open fails with " + std::to_string(EngineError);
    std::string problem = Compare(fb, expected);
    CloseFileblock(fb);
    return problem;
  }

  enum class Way { Renaming, Copying, RemovingADuplicate };

  // The small Fileblock, and for the duplicate a record added after it (no key) with the key
  // of item 3: the rebuild removes it into the message file.
  static const Files& Start(Way way) {
    static const Files plain = SmallFileblock();
    static const Files withDuplicate = [] {
      RestoreFiles(Name, plain);
      Fileblock fb = nullptr;
      OpenFileblock(fb, Name, false, false, false, false);
      RecordRef ref = 0;
      AddRecord(fb, ref, Duplicate().data());
      CloseFileblock(fb);
      EXPECT_TRUE(EngineOk);
      return SaveFiles(Name);
    }();
    return way == Way::RemovingADuplicate ? withDuplicate : plain;
  }
  static Bytes Duplicate() { return RecordOf(3, 'b'); }

  static bool FileHolds(const char* extension, const Bytes& record) {
    Bytes bytes = ReadBytes(std::string(Name) + extension);
    return std::search(bytes.begin(), bytes.end(), record.begin(), record.end()) != bytes.end();
  }

  void Sweep(PowerCutModel model) {
    int points = 0, runs = 0, wrong = 0;
    for (Way way : {Way::Renaming, Way::Copying, Way::RemovingADuplicate}) {
      const Files& start = Start(way);
      RestoreFiles(Name, start);
      Fileblock fb = Open();
      ASSERT_TRUE(EngineOk);
      std::set<Bytes> expected = Contents(Capture(fb));
      CloseFileblock(fb);
      if (way == Way::RemovingADuplicate) expected.erase(Duplicate());
      SweepWay(model, way, start, expected, points, runs, wrong);
    }
    std::printf("rebuild power cuts (%s): %d cut points, %d runs, %d wrong\n",
                platform::PowerCutModelName(model), points, runs, wrong);
    EXPECT_GT(points, 0);
    EXPECT_EQ(wrong, 0);
  }

  void SweepWay(PowerCutModel model, Way way, const Files& start, const std::set<Bytes>& expected,
                int& points, int& runs, int& wrong) {
    const bool copying = way == Way::Copying;
    Fileblock fb = nullptr;
    for (std::uint64_t n = 1;; ++n) {
      bool reached = false;
      for (int draw = 0; draw < DrawsOf(model); ++draw) {
        RestoreFiles(Name, start);
        bool crashed = false, answeredOk = false;
        {
          FaultFiles faults;
          platform::SetFileServices(&faults);
          faults.PowerCut(model, static_cast<std::uint32_t>(n * 131 + static_cast<std::uint64_t>(draw)))
              .UnsyncedDirectories();
          faults.CrashAt(n, CutCalls);
          // Copying: the data file's rename fails as across drives.
          if (copying) faults.Fail(FileCall::Rename, 1, platform::NotSameDevice);
          Rebuild(copying);
          answeredOk = EngineOk && !faults.Crashed();
          if (answeredOk) {
            fb = Open();
            if (EngineOk) CloseFileblock(fb);
          }
          crashed = faults.Crashed();
          Restart();
        }
        if (!crashed) break;
        reached = true;
        ++runs;
        std::string problem = Recover(start, expected, answeredOk);
        if (problem.empty() && way == Way::RemovingADuplicate && !FileHolds(".DAT", Duplicate()) &&
            !FileHolds(".MSG", Duplicate()))
          problem = "the duplicate removed is not in the message file";
        static const char* const ways[] = {"renaming", "copying", "removing a duplicate"};
        if (!problem.empty() && ++wrong <= 5)
          ADD_FAILURE() << ways[static_cast<int>(way)] << ", " << platform::PowerCutModelName(model)
                        << ", cut at call " << n << ", draw " << draw
                        << (answeredOk ? " (after the rebuild answered ok)" : "") << ": " << problem;
        Restart();
      }
      if (!reached) break;
      ++points;
    }
  }
};

TEST_F(RebuildPowerCutSweep, AllWritesKept) { Sweep(PowerCutModel::KeepAll); }
TEST_F(RebuildPowerCutSweep, NoWriteKept) { Sweep(PowerCutModel::DropAll); }
TEST_F(RebuildPowerCutSweep, LastWriteTornAtASectorEnd) { Sweep(PowerCutModel::TornSector); }
TEST_F(RebuildPowerCutSweep, LastWriteTornAtAnyByte) { Sweep(PowerCutModel::TornByte); }
TEST_F(RebuildPowerCutSweep, RandomSubsetOfWritesKept) { Sweep(PowerCutModel::RandomSubset); }

}  // namespace
}  // namespace tamblin::test
