#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace talu {
namespace {

TEST(FilesTest, AtomicWriteReplacesWholeAndKeepsMode) {
  auto dir = std::filesystem::temp_directory_path() / ("talu-files-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "f.json").string();
  ASSERT_TRUE(files::WriteAtomic(path, "first", 0600));
  ASSERT_TRUE(files::WriteAtomic(path, "second", 0644));
  EXPECT_EQ(files::ReadAll(path).value(), "second");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                          std::filesystem::directory_iterator()),
            1);
  auto failed = files::WriteAtomic((dir / "missing" / "x").string(), "x", 0644);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Message().find("no such file or directory"), std::string::npos);
  std::filesystem::remove_all(dir);
}

TEST(FilesTest, PathHelpers) {
  EXPECT_EQ(files::Join("", "a"), "a");
  EXPECT_EQ(files::Join("/d", "a"), "/d/a");
  EXPECT_EQ(files::Join("/d/", "a"), "/d/a");
  EXPECT_EQ(files::BaseName("data/x/sample.sqlite"), "sample.sqlite");
  EXPECT_FALSE(files::Exists("/definitely/not/here"));
}

}  // namespace
}  // namespace talu
