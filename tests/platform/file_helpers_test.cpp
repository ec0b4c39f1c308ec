// The helpers through which the programs read and change files themselves: every one of their
// calls goes through the installed file-services table, so a fault it injects reaches them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/fault_files.h"
#include "platform/file_input.h"
#include "platform/file_reader.h"
#include "platform/file_updates.h"
#include "support/test_support.h"

namespace tamblin::platform {
namespace {

namespace fs = std::filesystem;

// In the test's own directory, with the fault-injecting table installed.
class FileHelpersTest : public test::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetFileServices(&faults_);
  }
  void TearDown() override {
    SetFileServices(nullptr);
    EngineTest::TearDown();
  }
  static std::string P(const std::string& name) { return name; }
  void Seed(const std::string& name, const std::string& text) {
    test::WriteBytes(P(name), {text.begin(), text.end()});
  }
  std::string Disk(const std::string& name) const {
    auto b = test::ReadBytes(P(name));
    return {b.begin(), b.end()};
  }

  FaultFiles faults_;
};

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each helper on "0123456789": what it answers and leaves on disk as it is, and when the
// table fails the call it depends on.
TEST_F(FileHelpersTest, EachHelperWorksAndFailsWithTheTable) {
  struct Case {
    const char* name;
    FileCall failed;
    // Runs the helper on the file; answers what it found ("" for nothing) and its error.
    std::function<std::string(const std::string& path, int& error)> run;
    std::string found, disk;
  };
  const Case cases[] = {
      {"ReadExact", FileCall::Read,
       [](const std::string& path, int& error) {
         FileReader in(path);
         char b[4] = {};
         bool whole = in.ReadExact(3, b, sizeof b);
         error = in.Error();
         return whole ? std::string(b, sizeof b) : std::string();
       },
       "3456", "0123456789"},
      {"Length", FileCall::Seek,
       [](const std::string& path, int& error) {
         FileReader in(path);
         std::int64_t length = in.Length();
         error = in.Error();
         return length < 0 ? std::string() : std::to_string(length);
       },
       "10", "0123456789"},
      {"FileInput", FileCall::Read,
       [](const std::string& path, int& error) {
         FileInput in(path);
         std::string line;
         std::getline(in, line);
         error = in.bad() ? in.Error() : NoError;
         return line;
       },
       "0123456789", "0123456789"},
      {"AppendToFile", FileCall::Write,
       [](const std::string& path, int& error) { return error = AppendToFile(path, Bytes("ab")), std::string(); },
       "", "0123456789ab"},
      {"OverwriteInFile", FileCall::Write,
       [](const std::string& path, int& error) { return error = OverwriteInFile(path, 2, Bytes("xy")), std::string(); },
       "", "01xy456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed("f", "0123456789");
    int error = -1;
    EXPECT_EQ(c.run(P("f"), error), c.found);
    EXPECT_EQ(error, NoError);
    EXPECT_EQ(Disk("f"), c.disk);

    Seed("f", "0123456789");
    faults_.Reset();
    faults_.Fail(c.failed, 1, DriveNotReady);
    EXPECT_EQ(c.run(P("f"), error), "");
    EXPECT_EQ(error, DriveNotReady);
    EXPECT_EQ(Disk("f"), "0123456789");
    EXPECT_GE(faults_.Calls(FileCall::Open), 1u);
    EXPECT_EQ(faults_.Calls(FileCall::Close), faults_.Calls(FileCall::Open));  // nothing left open
    faults_.Reset();
  }
}

TEST_F(FileHelpersTest, AppendMakesAMissingFileAndAMissingOneIsNoInput) {
  EXPECT_EQ(AppendToFile(P("new"), Bytes("abc")), NoError);
  EXPECT_EQ(AppendToFile(P("new"), Bytes("def")), NoError);
  EXPECT_EQ(Disk("new"), "abcdef");
  FileInput missing(P("none"));
  EXPECT_TRUE(missing.fail());
  EXPECT_EQ(missing.Error(), FileNotFound);
  EXPECT_EQ(OverwriteInFile(P("none"), 0, Bytes("x")), FileNotFound);
  EXPECT_FALSE(fs::exists(P("none")));
}

// A script longer than one piece of the stream's buffer: every line arrives whole, and a read
// that fails half-way marks the stream bad rather than ending it as if the file ended there.
TEST_F(FileHelpersTest, FileInputReadsLinesAcrossPiecesAndAFailedReadIsBad) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\n";
  ASSERT_GT(text.size(), 2u << 16);
  Seed("script", text);
  auto lines = [&](bool& bad) {
    FileInput in(P("script"));
    int n = 0;
    for (std::string line; std::getline(in, line); ++n)
      if (line != "line " + std::to_string(n)) return -1;
    bad = in.bad();
    return n;
  };
  bool bad = true;
  EXPECT_EQ(lines(bad), 20000);
  EXPECT_FALSE(bad);
  faults_.Fail(FileCall::Read, 2, DriveNotReady);
  int read = lines(bad);
  EXPECT_TRUE(bad);
  EXPECT_GT(read, 0);
  EXPECT_LT(read, 20000);
}

}  // namespace
}  // namespace tamblin::platform
