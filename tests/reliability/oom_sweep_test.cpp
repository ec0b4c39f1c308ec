// Out-of-memory sweep: every allocation an operation makes from the heap model fails in turn
// (n = 1, 2, ... until the operation makes fewer than n). Each time the operation must report
// its memory code, leave nothing allocated, and leave the engine and the files usable. Where
// the engine asks for the free memory before allocating, a budget or a largest-block limit
// reaches the same codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "engine/variable_records.h"
#include "index/page_buffer.h"
#include "platform/fault_files.h"
#include "platform/heap.h"
#include "sweep_workload.h"

namespace tamblin::test {
namespace {

using namespace sweep;

struct AllocationOperation {
  std::string Name;
  std::function<void()> Prepare;  // without failures
  std::function<void()> Call;
  std::vector<std::int16_t> Codes;  // the code when allocation n fails, for n = 1, 2, ...
  std::function<void(bool failed)> Afterwards;  // closes what the call left open, checks files
};

class OomSweep : public EngineTest {
 protected:
  OomSweep() : EngineTest(SweepPages) {}

  void SetUp() override {
    EngineTest::SetUp();
    small_ = SmallFileblock();
    ExitEngine();
    stopped_ = platform::HeapInUse() - WorkBufferSize();
    Start();
    running_ = platform::HeapInUse() - WorkBufferSize();
  }
  void TearDown() override {
    platform::FailNthAllocation(0);
    EngineTest::TearDown();
  }

  static void Start() { InitEngine(0, KeepFreeForPages(SweepPages), 0); }

  std::size_t InUse() const { return platform::HeapInUse() - WorkBufferSize(); }

  void Sweep(const AllocationOperation& op) {
    for (std::uint64_t n = 1;; ++n) {
      std::string where = op.Name + ", allocation " + std::to_string(n);
      if (op.Prepare) op.Prepare();
      std::uint64_t calls = platform::HeapAllocateCalls();
      platform::FailNthAllocation(n);
      op.Call();
      bool failed = !EngineOk;
      std::int16_t code = EngineError;
      bool reached = platform::HeapAllocateCalls() - calls >= n;
      platform::FailNthAllocation(0);
      if (!reached) {
        EXPECT_FALSE(failed) << where << ": failed without a failing allocation: " << code;
        op.Afterwards(false);
        break;
      }
      ++points_;
      if (failed) {
        EXPECT_EQ(code, n <= op.Codes.size() ? op.Codes[n - 1] : 0) << where;
      } else {
        ++tolerated_;
      }
      op.Afterwards(failed);
      EXPECT_EQ(OpenList, nullptr) << where;
      EXPECT_EQ(InUse(), running_) << where << ": heap left allocated";
      if (HasFatalFailure()) return;
    }
  }

  Fileblock OpenSmall() {
    Fileblock fb = nullptr;
    OpenFileblock(fb, Name, false, false, false, false);
    return fb;
  }

  // After a failed rebuild the files still hold every record: a rebuild without failures
  // gives the Fileblock the first one would have made.
  void ExpectRebuildable(bool failed, const std::string& name) {
    std::vector<KeyDescription> keys = Keys();
    if (failed) {
      RebuildFileblock(name, Len, 2, keys.data(), BuildKey);
      if (EngineError == 10465) {
        // Stopped in its copy phase: the save file is complete, the data file is not.
        fs::remove(std::string(Name) + ".DAT");
        RebuildFileblock(name, Len, 2, keys.data(), BuildKey);
      }
      ASSERT_TRUE(EngineOk) << EngineError;
    }
    Fileblock fb = OpenSmall();
    ASSERT_TRUE(EngineOk) << EngineError;
    EXPECT_TRUE(VerifyFileblock(fb).empty());
    State now = Capture(fb);
    CloseFileblock(fb);
    if (!rebuilt_.Records.empty()) {
      EXPECT_TRUE(now == rebuilt_);
    }
    rebuilt_ = now;
    EXPECT_EQ(now.Records.size(), 10u);
  }

  void Report(const char* what) {
    std::printf("allocation points exercised (%s): %d, %d of them passed over\n", what, points_,
                tolerated_);
    EXPECT_GT(points_, 0);
  }

  Files small_;
  State rebuilt_;
  std::size_t stopped_ = 0, running_ = 0;
  int points_ = 0, tolerated_ = 0;
};

// The allocations of making and opening a Fileblock of two indexes: the record, the section
// table and three descriptors, and for an open the OpenList node last.
const std::vector<std::int16_t> Make = {10090, 10030, 10030, 10030, 10030};
const std::vector<std::int16_t> Open = {10100, 10030, 10030, 10030, 10030, 10100};

TEST_F(OomSweep, EveryAllocationOfTheEngine) {
  {
    AllocationOperation op;
    op.Name = "InitEngine";
    op.Prepare = [] { ExitEngine(); };
    // The smallest page buffer: every one of its blocks (the slot records in one, a page each)
    // is needed.
    op.Call = [] { InitEngine(0, (1 << 30) + 1000, 0); };
    op.Codes = std::vector<std::int16_t>(16, 10000);  // room for every block's code
    op.Afterwards = [this](bool failed) {
      EXPECT_EQ(Engine.EngineInitialised, !failed);
      if (failed) {
        EXPECT_EQ(InUse(), stopped_);
      } else {
        ExitEngine();
      }
      Start();
    };
    Sweep(op);
  }
  {
    AllocationOperation op;
    op.Name = "MakeFileblock";
    op.Call = [] {
      std::vector<KeyDescription> keys = Keys();
      MakeFileblock("NEW", Len, 2, keys.data());
    };
    op.Codes = Make;
    op.Afterwards = [](bool failed) {
      for (const char* f : {"NEW.DAT", "NEW.IX"}) {
        EXPECT_EQ(fs::exists(f), !failed) << f;
        fs::remove(f);
      }
    };
    Sweep(op);
  }
  {
    AllocationOperation op;
    op.Name = "OpenFileblock";
    Fileblock fb = nullptr;
    op.Call = [&] { fb = nullptr, OpenFileblock(fb, Name, false, false, false, false); };
    op.Codes = Open;
    op.Afterwards = [&](bool failed) {
      EXPECT_EQ(fb == nullptr, failed);
      if (!failed) {
        CloseFileblock(fb);
        EXPECT_TRUE(EngineOk);
      }
    };
    Sweep(op);
  }
  {
    AllocationOperation op;
    op.Name = "GetVariableRecord";
    Fileblock fb = nullptr;
    std::uint16_t length = 0;
    op.Prepare = [&] {
      fb = OpenSmall();
      FreeWorkBuffer();
    };
    op.Call = [&] {
      std::uint8_t buffer[64];
      length = sizeof buffer;
      GetVariableRecord(fb, 1, buffer, length);
    };
    op.Codes = {10040};
    op.Afterwards = [&](bool failed) {
      EXPECT_EQ(length, failed ? 0 : 28);  // two sections of 14 bytes
      CloseFileblock(fb);
    };
    Sweep(op);
  }
  // Rebuild: its own buffers, and the make and open it runs; copied when the save file lies on
  // another drive (CopyFile's buffer).
  for (bool copy : {false, true}) {
    AllocationOperation op;
    op.Name = copy ? "RebuildFileblock copying to another drive" : "RebuildFileblock";
    std::string name = copy ? std::string(Name) + ";" + Name + ";" + Name : Name;
    auto faults = std::make_shared<platform::FaultFiles>();
    op.Prepare = [this, faults, copy] {
      RestoreFiles(Name, small_);
      if (copy) {
        faults->Reset();
        faults->Fail(platform::FileCall::Rename, 1, platform::NotSameDevice);
        platform::SetFileServices(faults.get());
      }
    };
    op.Call = [name] {
      std::vector<KeyDescription> keys = Keys();
      RebuildFileblock(name, Len, 2, keys.data(), BuildKey);
    };
    op.Codes = copy ? std::vector<std::int16_t>{10420} : std::vector<std::int16_t>{};
    op.Codes.insert(op.Codes.end(), Make.begin(), Make.end());
    op.Codes.insert(op.Codes.end(), Open.begin(), Open.end());
    op.Codes.insert(op.Codes.end(), {10411, 10411});  // the old and the new record buffer
    op.Afterwards = [this, name](bool failed) {
      platform::SetFileServices(nullptr);
      ExpectRebuildable(failed, name);
    };
    Sweep(op);
  }
  Report("init, make, open, work buffer, rebuild, copy");
}

// Where the engine looks at the free memory first, a limit gives the same codes without any
// allocation failing.
TEST_F(OomSweep, LimitsCheckedBeforeAllocating) {
  constexpr std::int32_t Wide = 1000;  // record buffers larger than the Fileblock record
  static_assert(Wide > static_cast<std::int32_t>(sizeof(FileblockRecord)));
  std::vector<KeyDescription> keys = Keys();
  struct Case {
    const char* what;
    std::size_t largest;  // 0: the budget instead
    std::function<void()> call;
    std::int16_t code;
  };
  Fileblock fb = nullptr;
  auto rebuild = [&](const std::string& name) {
    return [&keys, name] { RebuildFileblock(name, Wide, 2, keys.data(), BuildKey); };
  };
  const Case cases[] = {
      {"InitEngine below eight pages", 0,
       [] {
         ExitEngine();
         platform::SetHeapBudget(platform::HeapInUse() + 7 * (PageMemory + SlotMemory) + 100);
         EXPECT_EQ(InitEngine(0, 0, 0), 7);
       },
       10000},
      {"MakeFileblock", sizeof(FileblockRecord) - 1,
       [&] { MakeFileblock("WIDE", Wide, 2, keys.data()); }, 10090},
      {"OpenFileblock", sizeof(FileblockRecord) - 1,
       [&] { OpenFileblock(fb, "WIDE", false, false, false, false); }, 10100},
      {"GetVariableRecord", Wide - 1,
       [&] {
         OpenFileblock(fb, "WIDE", false, false, false, false);
         FreeWorkBuffer();
         std::uint8_t buffer[16];
         std::uint16_t length = sizeof buffer;
         GetVariableRecord(fb, 1, buffer, length);
       },
       10040},
      {"RebuildFileblock's record buffers", Wide - 1, rebuild("WIDE"), 10411},
      {"CopyFile's buffer", 2047, rebuild("WIDE;WIDE;WIDE"), 10420},
  };
  for (const Case& c : cases) {
    MakeFileblock("WIDE", Wide, 2, keys.data());
    fb = nullptr;
    OpenFileblock(fb, "WIDE", false, false, false, false);
    Bytes record = RecordOf(1);
    record.resize(Wide, 0);
    RecordRef ref = 0;
    AddRecord(fb, ref, record.data());
    CloseFileblock(fb);
    ASSERT_TRUE(EngineOk);
    fb = nullptr;
    platform::FaultFiles faults;  // the data file's rename fails as across drives
    faults.Fail(platform::FileCall::Rename, 1, platform::NotSameDevice);
    if (std::string(c.what) == "CopyFile's buffer") platform::SetFileServices(&faults);
    if (c.largest) platform::SetLargestBlockLimit(c.largest);
    c.call();
    EXPECT_EQ(EngineError, c.code) << c.what;
    platform::ResetHeapModel();
    platform::SetFileServices(nullptr);
    if (fb) CloseFileblock(fb);
    if (!Engine.EngineInitialised) Start();
    EXPECT_EQ(OpenList, nullptr) << c.what;
    EXPECT_EQ(InUse(), running_) << c.what;
    for (const char* ext : {".DAT", ".IX", ".SAV", ".MSG"}) fs::remove(std::string("WIDE") + ext);
  }
}

}  // namespace
}  // namespace tamblin::test
