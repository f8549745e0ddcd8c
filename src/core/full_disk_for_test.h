// FullDisk: a folder whose file system can be made full, for the tests of what a failed write
// leaves behind. As root it is a small tmpfs mounted for the test and filled to the last byte;
// where mounting is not allowed, Fill lowers the file-size limit of the test process to zero
// instead, so that every later write of a byte fails as it would on a full disk.
//
// One per test, used from the test's thread.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/files.h"

namespace talu::testing {

class FullDisk {
 public:
  FullDisk() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "talu-full-disk-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=256k,mode=0755") == 0;
  }
  ~FullDisk() {
    if (limited_) {
      ::setrlimit(RLIMIT_FSIZE, &saved_);
      std::signal(SIGXFSZ, SIG_DFL);
    }
    std::error_code ignored;
    if (mounted_) {
      ::umount2(path_.c_str(), MNT_DETACH);
    } else {
      std::filesystem::remove_all(path_, ignored);
    }
    std::filesystem::remove(path_, ignored);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return files::Join(path_, name); }
  bool Mounted() const { return mounted_; }

  // From now on no byte more can be written below Path().
  void Fill() {
    if (mounted_) {
      std::string filler = File(".filler");
      FILE* f = std::fopen(filler.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::string block(4096, '\0');
      while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
      }
      std::fclose(f);
      // Smaller pieces fill what the blocks left.
      f = std::fopen(filler.c_str(), "ab");
      while (f && std::fwrite("x", 1, 1, f) == 1 && std::fflush(f) == 0) {
      }
      if (f) std::fclose(f);
      return;
    }
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = {0, saved_.rlim_max};
    limited_ = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
    ASSERT_TRUE(limited_);
  }

 private:
  std::string path_;
  bool mounted_ = false;
  bool limited_ = false;
  struct rlimit saved_ {};
};

}  // namespace talu::testing
