// Switches the whole process to a German locale, whose decimal point is a comma, for as long
// as the object lives, and back to "C" after. The locale is compiled once per test program
// with localedef into a folder of its own (LOCPATH), so that none need be installed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tamblin::test {

class GermanLocale {
 public:
  static constexpr const char* Name = "de_DE.UTF-8";

  GermanLocale() {
    static const Folder folder;
    if (!folder.made) {
      ADD_FAILURE() << "localedef could not make " << Name << " (Debian package locales)";
      return;
    }
    ::setenv("LOCPATH", folder.path.c_str(), 1);
    active_ = std::setlocale(LC_ALL, Name) != nullptr;
    EXPECT_TRUE(active_) << "setlocale " << Name;
    if (active_) {
      EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
    }
  }
  ~GermanLocale() {
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
  }
  GermanLocale(const GermanLocale&) = delete;
  GermanLocale& operator=(const GermanLocale&) = delete;

  bool Active() const { return active_; }

 private:
  struct Folder {
    std::filesystem::path path;
    bool made = false;
    Folder()
        : path(std::filesystem::temp_directory_path() /
               ("tamblin-locale-" + std::to_string(::getpid()))) {
      std::filesystem::create_directories(path);
      std::string command = "localedef -i de_DE -f UTF-8 '" + (path / Name).string() + "' >/dev/null 2>&1";
      made = std::system(command.c_str()) == 0;
    }
    ~Folder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  bool active_ = false;
};

}  // namespace tamblin::test
