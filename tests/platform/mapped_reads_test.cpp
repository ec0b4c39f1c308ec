// Reads through a file mapping: they see writes made with pwrite at once, and a page that can
// no longer be read (the file cut by someone else) gives an ordinary short read, not SIGBUS.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/file_services.h"
#include "support/test_support.h"

namespace tamblin::platform {
namespace {

namespace fs = std::filesystem;

class MappedReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tamblin-mapped-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "file").string();
    std::vector<std::uint8_t> bytes(3 * 4096);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    test::WriteBytes(path_, bytes);
    ASSERT_EQ(sys_.Open(path_.c_str(), false, h_), NoError);
  }
  void TearDown() override {
    sys_.Unmap(view_);
    sys_.Close(h_);
    fs::remove_all(dir_);
  }

  fs::path dir_;
  std::string path_;
  FileServices& sys_ = PosixFileServices();
  OsHandle h_ = -1;
  MappedView view_;
};

TEST_F(MappedReadsTest, ViewCoversTheFileAndSeesLaterWrites) {
  ASSERT_EQ(sys_.Map(h_, 100, view_), NoError);
  EXPECT_EQ(view_.Valid, 3 * 4096);
  EXPECT_GT(view_.Reserved, view_.Valid);  // room to grow without mapping again
  std::uint8_t got[8];
  std::uint32_t n = 0;
  ASSERT_EQ(sys_.ReadMapped(h_, view_, 5000, got, 8, n), NoError);
  EXPECT_EQ(n, 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], static_cast<std::uint8_t>((5000 + i) * 7));

  // A write through the handle shows in the view, also past the old end of the file.
  const std::uint8_t fresh[4] = {1, 2, 3, 4};
  ASSERT_EQ(sys_.WriteAt(h_, 5000, fresh, 4, n), NoError);
  ASSERT_EQ(sys_.WriteAt(h_, 3 * 4096 + 10, fresh, 4, n), NoError);
  view_.Valid = 3 * 4096 + 14;
  ASSERT_EQ(sys_.ReadMapped(h_, view_, 5000, got, 4, n), NoError);
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + 4), std::vector<std::uint8_t>(fresh, fresh + 4));
  ASSERT_EQ(sys_.ReadMapped(h_, view_, 3 * 4096 + 10, got, 4, n), NoError);
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + 4), std::vector<std::uint8_t>(fresh, fresh + 4));

  // Mapping again after the file grew past the reserve gives a view of the whole file.
  std::vector<std::uint8_t> big(static_cast<std::size_t>(view_.Reserved), 9);
  ASSERT_EQ(sys_.WriteAt(h_, 0, big.data(), static_cast<std::uint32_t>(big.size()), n), NoError);
  ASSERT_EQ(sys_.Map(h_, static_cast<std::int64_t>(big.size()), view_), NoError);
  EXPECT_EQ(view_.Valid, static_cast<std::int64_t>(big.size()));
  ASSERT_EQ(sys_.ReadMapped(h_, view_, view_.Valid - 4, got, 4, n), NoError);
  EXPECT_EQ(got[3], 9);
}

TEST_F(MappedReadsTest, AFileCutUnderTheViewReadsShortInsteadOfFaulting) {
  ASSERT_EQ(sys_.Map(h_, 3 * 4096, view_), NoError);
  fs::resize_file(path_, 100);  // another program cuts the file
  std::uint8_t got[8] = {};
  std::uint32_t n = 99;
  // The view still claims 3 pages; the page at 9000 no longer exists.
  EXPECT_EQ(sys_.ReadMapped(h_, view_, 9000, got, 8, n), NoError);
  EXPECT_EQ(n, 0u);
}

}  // namespace
}  // namespace tamblin::platform
