// I/O-error sweep: every public operation that touches a file is run again and again from the
// same files, the n-th file call failing (n = 1, 2, ... until the operation no longer makes n
// calls), for every error kind the file layer maps. Each time the operation must report the
// failure with the kind's code, nothing may leak, the Fileblock must close and the engine
// stop; outside save mode the files must reopen sound (or ask for a rebuild, which then
// recovers every record added before the operation), in save mode they must be as before.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "engine/variable_records.h"
#include "platform/fault_files.h"
#include "platform/heap.h"
#include "sweep_workload.h"

namespace tamblin::test {
namespace {

using namespace sweep;
using platform::CallSet;
using platform::FaultFiles;
using platform::FileCall;

struct Kind {
  const char* Name;
  void (*Arm)(FaultFiles&, std::uint64_t n);
  CallSet Counted;          // the calls n counts
  std::set<std::int16_t> Codes;  // what the engine reports for it
};

const Kind Kinds[] = {
    {"unmapped error", [](FaultFiles& f, std::uint64_t n) { f.Fail(platform::AnyCall, n, platform::AccessDenied); },
     platform::AnyCall, {10140}},
    {"short read", [](FaultFiles& f, std::uint64_t n) { f.Shorten(FileCall::Read, n); },
     platform::Only(FileCall::Read), {10070}},
    {"short write", [](FaultFiles& f, std::uint64_t n) { f.Shorten(FileCall::Write, n); },
     platform::Only(FileCall::Write), {10075}},
    // A file that vanishes: 9903 where a name is looked up, an unmapped error on a handle.
    {"missing file", [](FaultFiles& f, std::uint64_t n) { f.Fail(platform::AnyCall, n, platform::FileNotFound); },
     platform::AnyCall, {9903, 10140}},
    {"drive not ready", [](FaultFiles& f, std::uint64_t n) { f.Fail(platform::AnyCall, n, platform::DriveNotReady); },
     platform::AnyCall, {10110}},
};

// One public operation to sweep.
struct Operation {
  std::string Name;
  const Files* Start = nullptr;  // the files it starts from
  bool SaveMode = false;
  bool ReadOnly = false;
  bool Opens = false;  // the operation makes or opens the Fileblock itself: it starts without one
  std::function<void(Fileblock)> Prepare;  // after the open, before the faults are armed
  std::function<void(Fileblock&)> Call;
  // Codes the operation reports instead of (CodesReplace) or besides the error kind's own. They
  // replace them where every failure ends the same way: undone in save mode, and on a
  // read-only Fileblock. The state in memory is then the one before the operation.
  std::set<std::int16_t> Codes;
  bool CodesReplace = false;
  std::set<std::int16_t> ReopenCodes = {10010};  // what a reopen may report instead of success
  std::set<Bytes> MayAppear, MayVanish;           // record contents the operation adds or removes
  // Replaces the reopen check (for operations on another Fileblock than the workload's).
  std::function<void(bool failed)> Afterwards;
  std::function<void(FaultFiles&)> Setup;  // faults that stay armed in every run, the first too
  // A fault whose outcome the design fixes otherwise (see its use); not judged afterwards.
  std::function<bool(const Kind&, std::uint64_t n)> Exempt;
};

class IoErrorSweep : public EngineTest {
 protected:
  IoErrorSweep() : EngineTest(SweepPages) {}

  void SetUp() override {
    EngineTest::SetUp();
    ExitEngine();
    base_ = platform::HeapInUse() - WorkBufferSize();
    InitEngine(0, KeepFreeForPages(SweepPages), 0);
  }

  static const Workload& Work() {
    static const Workload w = BuildWorkload();
    return w;
  }

  const Workload::Point& PointOf(const std::string& feature) {
    for (const auto& p : Work().Points)
      if (p.Feature == feature) return p;
    ADD_FAILURE() << "the script reaches no " << feature;
    return Work().Points.front();
  }

  Fileblock Open(bool saveMode, bool readOnly = false) {
    Fileblock fb = nullptr;
    OpenFileblock(fb, Name, readOnly, false, saveMode, false);
    return fb;
  }

  // Stops the engine (which must work and leave nothing allocated) and starts it again.
  void Restart(const std::string& where) {
    ExitEngine();
    EXPECT_TRUE(EngineOk) << where << ": ExitEngine " << EngineError;
    if (EngineOk)
      EXPECT_EQ(platform::HeapInUse() - WorkBufferSize(), base_) << where << ": heap left allocated";
    else
      AbandonEngine();
    InitEngine(0, KeepFreeForPages(SweepPages), 0);
  }

  // The state a clean open of the current files shows.
  State Reopened(bool saveMode) {
    Fileblock fb = Open(saveMode);
    EXPECT_TRUE(EngineOk) << EngineError;
    State s;
    if (fb) s = Capture(fb);
    CloseFileblock(fb);
    return s;
  }

  void ExpectRecords(const State& now, const State& before, const Operation& op,
                     const std::string& where) {
    std::set<Bytes> have = Contents(now);
    for (const Bytes& r : Contents(before)) {
      if (!op.MayVanish.count(r)) {
        EXPECT_TRUE(have.count(r)) << where << ": lost the record " << std::string(r.begin() + 4, r.begin() + 13);
      }
    }
    std::set<Bytes> allowed = Contents(before);
    allowed.insert(op.MayAppear.begin(), op.MayAppear.end());
    for (const Bytes& r : have)
      EXPECT_TRUE(allowed.count(r)) << where << ": a record that was never added: "
                                    << std::string(r.begin() + 4, r.begin() + 13);
  }

  // Outside save mode: the files reopen sound, or ask for a rebuild that recovers the records.
  void ExpectRecoverable(const State& before, const Operation& op, const std::string& where) {
    Fileblock fb = Open(false);
    if (EngineOk) {
      std::vector<std::string> reports = VerifyFileblock(fb);
      EXPECT_TRUE(reports.empty()) << where << ": reopened unsound: " << reports.front();
      ExpectRecords(Capture(fb), before, op, where);
      CloseFileblock(fb);
      return;
    }
    EXPECT_TRUE(op.ReopenCodes.count(EngineError)) << where << ": reopen failed with " << EngineError;
    std::vector<KeyDescription> keys = Keys();
    RebuildFileblock(Name, Len, 2, keys.data(), BuildKey);
    if (EngineError == 10465) {
      // A rebuild stopped in its copy phase leaves the complete save file and a partial data
      // file; the remedy is to remove the data file.
      fs::remove(std::string(Name) + ".DAT");
      RebuildFileblock(Name, Len, 2, keys.data(), BuildKey);
    }
    ASSERT_TRUE(EngineOk) << where << ": rebuild " << EngineError;
    fb = Open(false);
    ASSERT_TRUE(EngineOk) << where << ": open after the rebuild " << EngineError;
    EXPECT_TRUE(VerifyFileblock(fb).empty()) << where;
    State now = Capture(fb);
    EXPECT_EQ(now.KeyCounts[0], static_cast<std::int32_t>(now.Records.size())) << where;
    ExpectRecords(now, before, op, where);
    CloseFileblock(fb);
  }

  void Sweep(const Operation& op) {
    // The run without faults gives the states before and after.
    RestoreFiles(Name, *op.Start);
    Fileblock fb = nullptr;
    State before, after;
    if (!op.Opens) {
      fb = Open(op.SaveMode, op.ReadOnly);
      ASSERT_TRUE(EngineOk) << op.Name;
      if (op.Prepare) op.Prepare(fb);
      ASSERT_TRUE(EngineOk) << op.Name;
      before = Capture(fb);
    }
    {
      FaultFiles faults;
      platform::SetFileServices(&faults);
      if (op.Setup) op.Setup(faults);
      op.Call(fb);
      platform::SetFileServices(nullptr);
    }
    ASSERT_TRUE(EngineOk) << op.Name << " without faults: " << EngineError;
    if (fb && IsOpenFileblock(fb)) CloseFileblock(fb);
    if (!op.Afterwards) after = Reopened(op.SaveMode);
    if (op.Opens) before = after;
    Restart(op.Name);
    Files start = op.Start ? *op.Start : Files{};

    for (const Kind& kind : Kinds) {
      for (std::uint64_t n = 1;; ++n) {
        std::string where = op.Name + ", " + kind.Name + " at call " + std::to_string(n);
        RestoreFiles(Name, start);
        fb = nullptr;
        if (!op.Opens) {
          fb = Open(op.SaveMode, op.ReadOnly);
          ASSERT_TRUE(EngineOk) << where;
          if (op.Prepare) op.Prepare(fb);
        }
        bool reached = false, failed = false;
        std::int16_t code = 0;
        {
          FaultFiles faults;
          platform::SetFileServices(&faults);
          if (op.Setup) op.Setup(faults);
          kind.Arm(faults, n);
          op.Call(fb);
          failed = !EngineOk;
          code = EngineError;
          reached = faults.Calls(kind.Counted) >= n;
          platform::SetFileServices(nullptr);
        }
        if (!reached) {
          EXPECT_FALSE(failed) << where << ": failed without a fault: " << code;
          if (fb && IsOpenFileblock(fb)) CloseFileblock(fb);
          Restart(where);
          break;
        }
        ++points_;
        if (failed && op.Opens) {
          EXPECT_EQ(fb, nullptr) << where << ": a failed open handed out a Fileblock";
          EXPECT_EQ(OpenList, nullptr) << where;
        }
        if (failed) {
          bool known = op.Codes.count(code) || (!op.CodesReplace && kind.Codes.count(code));
          EXPECT_TRUE(known) << where << ": reported " << code;
          EXPECT_EQ(ErrorClass(), ErrorClassOf(code));
        } else {
          // Some failures are passed over by design (a commit falls back to another way of
          // flushing, an attribute query only answers "absent", a dialog file the system calls
          // missing is made anew, a copy goes on after a short read): then the outcome must be
          // the one without faults, checked below.
          ++tolerated_;
        }
        if (op.CodesReplace && fb && IsOpenFileblock(fb)) {
          EXPECT_TRUE(Capture(fb) == (failed ? before : after)) << where << ": state in memory";
        }
        // The engine stays usable: the Fileblock closes, the engine stops and starts. A
        // Fileblock that a failure left to be rebuilt closes with 10160, its mark left set.
        if (fb && IsOpenFileblock(fb)) {
          bool marked = fb->RebuildNeeded && !fb->SaveMode && !fb->ReadOnly;
          CloseFileblock(fb);
          if (marked) EXPECT_EQ(EngineError, 10160) << where << ": close";
          else EXPECT_TRUE(EngineOk) << where << ": close " << EngineError;
        }
        Restart(where);
        if (op.Afterwards) {
          op.Afterwards(failed);
        } else if (op.Exempt && op.Exempt(kind, n)) {
          ++exempt_;
        } else if (!failed) {
          EXPECT_TRUE(Reopened(op.SaveMode) == after) << where << ": success, but not as without faults";
        } else if (op.SaveMode) {
          EXPECT_TRUE(Reopened(true) == before) << where << ": not restored";
        } else {
          ExpectRecoverable(before, op, where);
        }
        Restart(where);
        if (HasFatalFailure()) return;
      }
    }
  }

  void Report(const char* what) {
    std::printf("I/O fault points exercised (%s): %d, %d of them passed over\n", what, points_,
                tolerated_);
    if (exempt_) std::printf("  outcomes fixed by design, not judged: %d\n", exempt_);
    EXPECT_GT(points_, 0);
  }

  std::size_t base_ = 0;
  int points_ = 0;
  int tolerated_ = 0;
  int exempt_ = 0;
};

// The record and key operations at each kind of step the script reaches.
Operation StepOperation(const Workload& w, const Workload::Point& p, bool saveMode) {
  const Step& s = w.Script[p.StepIndex];
  Operation op;
  op.Name = p.Feature + (saveMode ? " in save mode" : "");
  op.Start = &p.Before;
  op.SaveMode = saveMode;
  op.Call = [s](Fileblock& fb) { RunStep(fb, s); };
  if (s.Kind == Op::AddRecord) op.MayAppear = {RecordOf(s.Item)};
  if (s.Kind == Op::DeleteRecord) op.MayVanish = {RecordOf(s.Item)};
  if (saveMode) {
    static const std::int16_t restored[] = {10001, 10003, 10004, 10002};
    op.Codes = {restored[static_cast<int>(s.Kind)]};
    op.CodesReplace = true;
  }
  return op;
}

TEST_F(IoErrorSweep, RecordAndKeyOperations) {
  for (const auto& p : Work().Points) std::printf("step %zu: %s\n", p.StepIndex, p.Feature.c_str());
  for (const auto& p : Work().Points) Sweep(StepOperation(Work(), p, false));
  Report("record and key operations");
}

TEST_F(IoErrorSweep, RecordAndKeyOperationsInSaveMode) {
  for (const auto& p : Work().Points) Sweep(StepOperation(Work(), p, true));
  Report("record and key operations in save mode");
}

TEST_F(IoErrorSweep, Reads) {
  const Files* end = &Work().Final;
  auto read = [&](const std::string& name, std::function<void(Fileblock&)> call) {
    Operation op;
    op.Name = name;
    op.Start = end;
    op.Call = std::move(call);
    Sweep(op);
  };
  read("GetRecord", [](Fileblock& fb) {
    Bytes r(Len);
    GetRecord(fb, 100, r.data());
  });
  read("GetVariableRecord of two sections", [](Fileblock& fb) {
    std::uint8_t buffer[64];
    std::uint16_t length = sizeof buffer;
    GetVariableRecord(fb, 1, buffer, length);
  });
  read("NextKey from the start", [](Fileblock& fb) {
    KeyString key;
    RecordRef ref = 0;
    NextKey(fb, 1, ref, key);
  });
  read("PrevKey from the end", [](Fileblock& fb) {
    KeyString key;
    RecordRef ref = 0;
    PrevKey(fb, 1, ref, key);
  });
  read("SearchKey", [](Fileblock& fb) {
    KeyString key(Key1(100));
    RecordRef ref = 0;
    SearchKey(fb, 1, ref, key);
  });
  read("FindKeyAndRef to the smaller entry", [](Fileblock& fb) {
    KeyString key(Key1(47) + "x");
    RecordRef ref = 0;
    FindKeyAndRef(fb, 1, ref, key, -1);
  });
  read("ApproxRelativePosition", [](Fileblock& fb) {
    std::uint16_t pos = 0;
    ApproxRelativePosition(fb, 1, pos, 1000, KeyString(Key1(120)), 0);
  });
  read("ApproxKeyAndRef", [](Fileblock& fb) {
    KeyString key;
    RecordRef ref = 0;
    ApproxKeyAndRef(fb, 1, 700, 1000, key, ref);
  });
  {
    // On a read-only Fileblock an unexplained refusal is taken for another program's lock.
    Operation op;
    op.Name = "NextKey on a read-only Fileblock";
    op.Start = end;
    op.ReadOnly = true;
    op.Codes = {10397, 10070, 10110};
    op.CodesReplace = true;
    op.Call = [](Fileblock& fb) {
      KeyString key(Key1(100));
      RecordRef ref = 100;
      NextKey(fb, 1, ref, key);
    };
    Sweep(op);
  }
  {
    Operation op;
    op.Name = "PutRecord";
    op.Start = end;
    op.Call = [](Fileblock& fb) {
      Bytes r = RecordOf(100, 'b');
      PutRecord(fb, 100, r.data());  // items 61..130 kept the references they were added with
    };
    op.MayVanish = {RecordOf(100)};
    op.MayAppear = {RecordOf(100, 'b')};
    Sweep(op);
  }
  Report("reads and rewrites");
}

}  // namespace
}  // namespace tamblin::test

namespace tamblin::test {
namespace {

// An item added and keyed, not flushed: what flush, close and exit have to write.
void AddUnflushed(Fileblock fb) {
  RecordRef ref = 0;
  Bytes r = RecordOf(500);
  AddRecord(fb, ref, r.data());
  AddKey(fb, 1, ref, KeyString(Key1(500)));
  AddKey(fb, 2, ref, KeyString(Key2(500)));
}

TEST_F(IoErrorSweep, Lifecycle) {
  const Files* end = &Work().Final;
  {
    Operation op;
    op.Name = "MakeFileblock";
    op.Opens = true;
    static const Files none;
    op.Start = &none;
    op.Call = [](Fileblock&) {
      // From no files, as Start says: a make refused before it touches anything (a drive not
      // ready at its first call) leaves files of an earlier run as they are.
      for (const char* f : {"NEW.DAT", "NEW.IX", "NEW.DIA"}) fs::remove(f);
      std::vector<KeyDescription> keys = Keys();
      MakeFileblock("NEW", Len, 2, keys.data());
    };
    op.Afterwards = [](bool failed) {
      for (const char* f : {"NEW.DAT", "NEW.IX", "NEW.DIA"})
        EXPECT_EQ(fs::exists(f), !failed && std::string(f) != "NEW.DIA") << f;
      for (const char* f : {"NEW.DAT", "NEW.IX"}) fs::remove(f);
    };
    Sweep(op);
  }
  {
    Operation op;
    op.Name = "OpenFileblock";
    op.Opens = true;
    op.Start = end;
    op.Call = [](Fileblock& fb) { OpenFileblock(fb, Name, false, false, false, false); };
    op.Codes = {10010};  // the index file cannot be opened
    Sweep(op);
  }
  {
    // A save-mode AddKey that splits, stopped by a crash at its last write or commit before
    // the journal is cut: pages and header have changed on disk, the open's replay undoes them.
    const auto& point = PointOf("AddKey 1: split reusing a free page");
    const Step step = Work().Script[point.StepIndex];
    static Files journal;
    for (std::uint64_t n = 1;; ++n) {
      RestoreFiles(Name, point.Before);
      FaultFiles faults;
      platform::SetFileServices(&faults);
      Fileblock fb = Open(true);
      faults.CrashAt(n);
      RunStep(fb, step);
      bool crashed = faults.Crashed();
      AbandonEngine();
      platform::SetFileServices(nullptr);
      InitEngine(0, KeepFreeForPages(SweepPages), 0);
      if (!crashed) break;
      if (FileLength(std::string(Name) + ".DIA") > 500) journal = SaveFiles(Name);
    }
    ASSERT_FALSE(journal.Contents.empty());
    RestoreFiles(Name, point.Before);
    State untouched = Reopened(false);
    RestoreFiles(Name, journal);
    ASSERT_TRUE(Reopened(true) == untouched) << "the replay does not restore the Fileblock";
    Operation op;
    op.Name = "OpenFileblock replaying a journal";
    op.Opens = true;
    op.SaveMode = true;
    op.Start = &journal;
    op.Codes = {10010, 10180};
    op.Call = [](Fileblock& fb) { OpenFileblock(fb, Name, false, false, true, false); };
    // A dialog file that the system calls missing (at its open, call 3 after the queries for
    // a redo log and that the dialog file is a regular file) is created anew, as at the first
    // open in save mode, and the journal in it is lost.
    op.Exempt = [](const Kind& kind, std::uint64_t n) {
      return n == 3 && std::string(kind.Name) == "missing file";
    };
    Sweep(op);
  }
  for (const char* name : {"FlushFileblock", "CloseFileblock", "ExitEngine"}) {
    Operation op;
    op.Name = std::string(name) + " of unflushed changes";
    op.Start = end;
    op.Prepare = AddUnflushed;
    op.Codes = {10160};
    std::string which = name;
    op.Call = [which](Fileblock& fb) {
      if (which == "FlushFileblock") return FlushFileblock(fb);
      if (which == "CloseFileblock") return CloseFileblock(fb);
      ExitEngine();
      if (EngineOk) InitEngine(0, KeepFreeForPages(SweepPages), 0);
    };
    Sweep(op);
  }
  Report("make, open, flush, close and exit");
}

TEST_F(IoErrorSweep, Rebuild) {
  static const Files small = SmallFileblock();
  Operation op;
  op.Name = "RebuildFileblock";
  op.Opens = true;
  op.Start = &small;
  // 10399: the rename refused; 10410: the data file "missing"; 10010 and 10160: its open and
  // close of the new Fileblock.
  op.Codes = {10399, 10410, 10010, 10160};
  op.ReopenCodes = {10010, 9903};
  op.Call = [](Fileblock&) {
    std::vector<KeyDescription> keys = Keys();
    RebuildFileblock(Name, Len, 2, keys.data(), BuildKey);
  };
  Sweep(op);
  // With a save file on another drive the data file is copied instead of renamed: the rename
  // of the data file fails as across drives, the one of the copy beside the save file works.
  op.Name = "RebuildFileblock copying to another drive";
  op.Setup = [](FaultFiles& f) { f.Fail(FileCall::Rename, 1, platform::NotSameDevice); };
  op.Call = [](Fileblock&) {
    std::vector<KeyDescription> keys = Keys();
    RebuildFileblock(std::string(Name) + ";" + Name + ";" + Name, Len, 2, keys.data(), BuildKey);
  };
  Sweep(op);
  Report("rebuild");
}

}  // namespace
}  // namespace tamblin::test
