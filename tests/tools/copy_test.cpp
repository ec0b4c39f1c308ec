// fbtool copy: a copy taken while another program writes the Fileblock in bursts passes check
// and holds whole bursts only; a Fileblock held by a writer is refused, or waited for.
#include <atomic>
#include <thread>

#include "tools/fbtool_runner.h"
#include "tools/tool_fixtures.h"

namespace tamblin::test {
namespace {

// The writer holds the Fileblock for a burst of ten records and keys, then lets go for a
// moment; a copy must come from between two bursts.
TEST_F(EngineTest, CopyWhileAWriterRunsIsWholeAndSound) {
  MakeKeyedFileblock("LIVE", 10);
  std::atomic<bool> stop{false};
  std::atomic<int> bursts{0};
  std::thread writer([&] {
    for (int burst = 1; !stop; ++burst) {
      Fileblock fb = nullptr;
      OpenFileblock(fb, "LIVE", false, false, false, false);
      if (!EngineOk) break;
      for (int i = 0; i < 10; ++i) {
        // Halfway the burst takes a while: a copy not kept out would land there.
        if (i == 5) std::this_thread::sleep_for(std::chrono::milliseconds(30));
        auto record = Record(FixtureRecordLength, FixtureKey(burst * 10 + i));
        RecordRef ref = 0;
        AddRecord(fb, ref, record.data());
        AddKey(fb, 1, ref, KeyString(FixtureKey(burst * 10 + i)));
      }
      CloseFileblock(fb);
      if (!EngineOk) break;
      ++bursts;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  for (int n = 0; n < 4; ++n) {
    std::string copy = "COPY" + std::to_string(n);
    ToolResult r = RunFbtool({"copy", "LIVE", copy, "--wait", "60"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "copied LIVE to " + copy + ".DAT and " + copy + ".IX\n");
    ToolResult check = RunFbtool({"check", copy});
    EXPECT_EQ(check.Out, "ok\n") << copy;
    EXPECT_EQ(StoredKeys(copy).size() % 10, 0u) << copy << ": part of a burst";
  }
  stop = true;
  writer.join();
  EXPECT_GT(bursts.load(), 0);
}

TEST_F(EngineTest, CopyRefusesAFileblockAWriterHolds) {
  MakeKeyedFileblock("HELD", 10);
  Fileblock fb = nullptr;
  OpenFileblock(fb, "HELD", false, false, false, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  ToolResult r = RunFbtool({"copy", "HELD", "BACKUP"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err,
            "fbtool: HELD: held by another program that writes it; copy takes no copy while it can change "
            "(--wait SECONDS waits for it)\n");
  EXPECT_FALSE(std::filesystem::exists("BACKUP.DAT"));
  ToolResult waited = RunFbtool({"copy", "HELD", "BACKUP", "--wait", "0"});
  EXPECT_EQ(waited.Status, 1);
  CloseFileblock(fb);
  ToolResult free = RunFbtool({"copy", "HELD", "BACKUP"});
  EXPECT_EQ(free.Status, 0) << free.Err;
  EXPECT_EQ(ReadBytes("BACKUP.DAT"), ReadBytes("HELD.DAT"));
  EXPECT_EQ(ReadBytes("BACKUP.IX"), ReadBytes("HELD.IX"));
  ToolResult again = RunFbtool({"copy", "HELD", "BACKUP"});
  EXPECT_EQ(again.Status, 1);
  EXPECT_EQ(again.Err, "fbtool: BACKUP.DAT: exists; copy refuses to replace it (--force replaces it)\n");
}

// One not closed cleanly would make a copy that fails check: refused, nothing written.
TEST_F(EngineTest, CopyRefusesAFileblockNotClosedCleanly) {
  MakeKeyedFileblock("MARKED", 10);
  auto dat = ReadBytes("MARKED.DAT");
  dat.at(20) = 1;
  WriteBytes("MARKED.DAT", dat);
  ToolResult r = RunFbtool({"copy", "MARKED", "BACKUP"});
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Err, "fbtool: MARKED: 10010 " + std::string(ErrorMessage(10010)) +
                       "; it was not closed cleanly, so a copy would not be sound: rebuild it first\n");
  EXPECT_FALSE(std::filesystem::exists("BACKUP.DAT"));
}

}  // namespace
}  // namespace tamblin::test
