// A fresh, private folder per test, removed afterwards; used by the store tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/files.h"

namespace talu::testing {

class TestDir {
 public:
  TestDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id, suite name and test name together keep parallel runs and tests apart; pid
    // 42, suite S, test T give talu-repos-42-S-T in the temp directory.
    path_ = (std::filesystem::temp_directory_path() /
             ("talu-repos-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
              info->name()))
                .string();
    // Clears leftovers from an earlier run with the same name before creating the folder fresh.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TestDir() {
    std::error_code ignored;
    // The error_code overload is used, so a failed cleanup never throws from the destructor.
    std::filesystem::remove_all(path_, ignored);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return files::Join(path_, name); }
  std::string Read(std::string_view name) const {
    auto r = files::ReadAll(File(name));
    // A missing or unreadable file reads as "", the same as an empty file.
    return r ? *r : std::string();
  }
  void Write(std::string_view name, std::string_view content) const {
    ASSERT_TRUE(files::WritePlain(File(name), content, 0644));
  }
  bool Has(std::string_view name) const { return files::Exists(File(name)); }
  mode_t Mode(std::string_view name) const {
    struct stat st {};
    // Masking with 07777 keeps permission and special bits and drops the file type. A failed stat
    // gives 0.
    return ::stat(File(name).c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

 private:
  std::string path_;
};

}  // namespace talu::testing
