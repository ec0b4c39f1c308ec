// Several programs on one shared Fileblock at once: real processes (share_worker), each
// checking every result; afterwards the Fileblock is sound and holds exactly what their
// successful calls left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tamblin::test {
namespace {

constexpr std::int32_t Length = 40;

// One running share_worker, its standard output read through a pipe.
class Worker {
 public:
  explicit Worker(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv{const_cast<char*>(SHARE_WORKER_PATH)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(SHARE_WORKER_PATH, argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  // The next line the program prints ("" at its end).
  std::string Line() {
    char buffer[256];
    if (!out_ || !fgets(buffer, sizeof buffer, out_)) return "";
    std::string line(buffer);
    output_ += line;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
  }
  // Reads the rest of the output and waits for the end; the exit status (-signal if killed).
  int Finish() {
    while (!Line().empty()) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  void Kill() {
    kill(pid_, SIGKILL);
    Finish();
  }
  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  bool reaped_ = false;
  std::string output_;
};

class ProgramsTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Fileblock fb = MakeAndOpen("SHARED", Length, {12, 4}, {false, true});
    CloseFileblock(fb);
    ASSERT_TRUE(EngineOk);
  }
  static std::vector<std::string> Args(const char* mode, int id, const std::string& arg) {
    return {mode, "SHARED", std::to_string(id), arg};
  }
  // The "live REF KEY" lines of a mix program's output.
  static void CollectLive(const std::string& output, std::map<RecordRef, std::string>& live) {
    std::istringstream lines(output);
    std::string word, key;
    RecordRef ref = 0;
    while (lines >> word) {
      if (word != "live") continue;
      lines >> ref >> key;
      EXPECT_TRUE(live.emplace(ref, key).second) << "record " << ref << " reported twice";
    }
  }
  // The records in use, by the key their text gives ("ID:i" -> "ID-i").
  static std::map<RecordRef, std::string> RecordsInUse(Fileblock fb) {
    std::map<RecordRef, std::string> records;
    std::vector<std::uint8_t> r(Length);
    for (RecordRef ref = 1; ref <= fb->Section(0).SlotCount; ++ref) {
      GetRecord(fb, ref, r.data());
      EXPECT_TRUE(EngineOk) << EngineError;
      if (LE32(r, 0) != 0) continue;
      std::string text(reinterpret_cast<const char*>(r.data()) + 4);
      if (auto colon = text.find(':'); colon != std::string::npos) text[colon] = '-';
      records[ref] = text;
    }
    return records;
  }
};

class ConcurrentPrograms : public ProgramsTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConcurrentPrograms, LeaveExactlyTheUnionOfTheirChanges) {
  const int programs = GetParam();
  std::vector<std::unique_ptr<Worker>> workers;
  for (int id = 0; id < programs; ++id) workers.push_back(std::make_unique<Worker>(Args("mix", id, "60")));
  std::map<RecordRef, std::string> live;
  for (auto& w : workers) {
    EXPECT_EQ(w->Finish(), 0) << w->Output();
    CollectLive(w->Output(), live);
  }
  ASSERT_FALSE(live.empty());
  // Every task slot is free again: the dialog file has the one-task shape.
  EXPECT_EQ(FileLength("SHARED.DIA"), 4);

  EXPECT_EQ(std::system(FBTOOL_PATH " check SHARED > /dev/null"), 0);
  Fileblock fb = nullptr;
  OpenFileblock(fb, "SHARED", true, false, false, false);
  ASSERT_TRUE(EngineOk) << EngineError;
  EXPECT_TRUE(VerifyFileblock(fb, VerifyScope::Records).empty());
  EXPECT_EQ(RecordsInUse(fb), live);
  std::vector<std::pair<std::string, RecordRef>> keys;
  for (const auto& [ref, key] : live) keys.emplace_back(key, ref);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(IndexEntries(fb, 1), keys);
  EXPECT_EQ(UsedKeys(fb, 2), static_cast<std::int32_t>(live.size()));
  CloseFileblock(fb);
}

INSTANTIATE_TEST_SUITE_P(Programs, ConcurrentPrograms, ::testing::Values(2, 4, 8));

TEST_F(ProgramsTest, ReadersWalkingAnIndexSeeItWhole) {
  Worker writer(Args("mix", 1, "400"));
  Worker reader1(Args("walk", 2, "40")), reader2(Args("walk", 3, "40"));
  EXPECT_EQ(reader1.Finish(), 0) << reader1.Output();
  EXPECT_EQ(reader2.Finish(), 0) << reader2.Output();
  EXPECT_EQ(writer.Finish(), 0) << writer.Output();
}

TEST_F(ProgramsTest, AProgramKilledHoldingTheLockFreesItsTask) {
  Worker keeper(Args("hold", 1, "open"));
  ASSERT_EQ(keeper.Line(), "task 0");
  ASSERT_EQ(keeper.Line(), "holding");
  Worker holder(Args("hold", 2, "idle"));
  ASSERT_EQ(holder.Line(), "task 1");
  ASSERT_EQ(holder.Line(), "holding");
  // Its open waits for the lock, then takes the task the killed program held.
  Worker other(Args("mix", 3, "30"));
  holder.Kill();
  EXPECT_EQ(other.Line(), "task 1");
  EXPECT_EQ(other.Finish(), 0) << other.Output();
  keeper.Kill();
  // What the killed programs left of their tasks is no journal: a single-user open takes it.
  EXPECT_EQ(std::system(FBTOOL_PATH " check SHARED > /dev/null"), 0);
}

TEST_F(ProgramsTest, AProgramKilledInTheMiddleOfAChangeLeavesARebuildToDo) {
  Worker survivor(Args("later", 1, "30"));
  ASSERT_EQ(survivor.Line(), "task 0");
  Worker holder(Args("hold", 2, "midway"));
  ASSERT_EQ(holder.Line(), "task 1");
  ASSERT_EQ(holder.Line(), "holding");
  holder.Kill();
  WriteBytes("GO", {});
  // The survivor hears of it at its next lock, as a later open does: 10010, a rebuild mends it.
  EXPECT_EQ(survivor.Finish(), 1);
  const std::string& said = survivor.Output();
  EXPECT_TRUE(said.find("fail lock 10010") != std::string::npos ||
              said.find("fail add record 10010") != std::string::npos)
      << said;
  Worker late(Args("task", 3, "0"));
  EXPECT_EQ(late.Finish(), 1);
  EXPECT_NE(late.Output().find("fail open 10010"), std::string::npos) << late.Output();
  Fileblock fb = nullptr;
  OpenFileblock(fb, "SHARED", false, false, false, false);
  EXPECT_EQ(EngineError, 10010);
}

// What a command prints on its standard output.
std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
    pclose(pipe);
  }
  return text;
}

TEST_F(ProgramsTest, ExecSharedJoinsTheProgramsSharingTheFileblock) {
  ExitEngine();
  InitEngine(MsNetShare, KeepFreeForPages(pages_), 0);
  Fileblock fb = nullptr;
  OpenFileblock(fb, "SHARED", false, false, false, true);
  ASSERT_TRUE(EngineOk) << EngineError;
  const std::string script = "printf 'OpenFileblock SHARED\\nTaskNumber\\nAddRecord \"x\"\\n' | ";
  EXPECT_EQ(Output(script + FBTOOL_PATH " exec --shared - 2>/dev/null"), "ok\nok 1\nok 1\n");
  EXPECT_EQ(UsedRecords(fb), 1);  // the script's record, seen here at once
  EXPECT_EQ(Output(script + FBTOOL_PATH " exec - 2>/dev/null").substr(0, 10), "error 1014");
  CloseFileblock(fb);
}

}  // namespace
}  // namespace tamblin::test
