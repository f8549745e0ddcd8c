#include "core/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "core/full_disk_for_test.h"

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

size_t EntriesIn(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename() != ".filler") ++n;
  return n;
}

// A write that fails part way (here: on a full disk) leaves an existing file exactly as it
// was, creates no new file, and leaves no temporary file behind.
TEST(FilesTest, FailedReplacementLeavesTheTargetAsItWas) {
  testing::FullDisk disk;
  std::string existing = disk.File("doc.txt");
  ASSERT_TRUE(files::WritePlain(existing, "the user's text", 0640));
  disk.Fill();
  std::string big(1 << 20, 'x');
  auto failed = files::WriteAtomic(existing, big, 0666);
  ASSERT_FALSE(failed);
  EXPECT_EQ(files::ReadAll(existing).value(), "the user's text");

  auto stream = files::ReplacementFile::Create(disk.File("new.csv"), 0666);
  ASSERT_TRUE(stream);
  auto written = stream->Write(big);
  if (written) written = stream->Commit();
  EXPECT_FALSE(written);
  { auto gone = std::move(*stream); }
  EXPECT_FALSE(files::Exists(disk.File("new.csv")));
  EXPECT_EQ(EntriesIn(disk.Path()), 1u);
}

TEST(FilesTest, ReplacementKeepsModeAndFollowsLinks) {
  auto dir = std::filesystem::temp_directory_path() / ("talu-repl-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string real = (dir / "real.txt").string(), link = (dir / "link.txt").string();
  ASSERT_TRUE(files::WritePlain(real, "a", 0600));
  std::filesystem::create_symlink(real, link);
  ASSERT_TRUE(files::WriteAtomic(link, "b", 0666));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(files::ReadAll(real).value(), "b");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A new file gets the requested mode less the umask, never more.
  mode_t old = ::umask(022);
  ASSERT_TRUE(files::WriteAtomic((dir / "new.txt").string(), "c", 0666));
  ::umask(old);
  ASSERT_EQ(::stat((dir / "new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Something that is not a regular file is never replaced.
  auto fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto refused = files::WriteAtomic(fifo, "x", 0666);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().Message().find("is a fifo"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// Devices and pipes are refused by kind, without reading or blocking; regular files are read
// up to the limit.
TEST(FilesTest, ReadRegularFileRefusesOtherKindsAndLargeFiles) {
  auto dir = std::filesystem::temp_directory_path() / ("talu-read-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto small = (dir / "small.txt").string();
  ASSERT_TRUE(files::WritePlain(small, "12345", 0644));
  struct Case {
    std::string path;
    size_t limit;
    std::string error;  // empty: read succeeds
  };
  const Case cases[] = {
      {"/dev/zero", 1 << 20, "is a character device, not a regular file"},
      {"/dev/null", 1 << 20, "is a character device, not a regular file"},
      {fifo, 1 << 20, "is a fifo, not a regular file"},
      {dir.string(), 1 << 20, "is a directory, not a regular file"},
      {small, 5, ""},
      {small, 4, "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = files::ReadRegularFile(c.path, c.limit);
    if (c.error.empty()) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, "12345");
    } else {
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().Message().find(c.error), std::string::npos) << r.error().Message();
    }
  }
  std::filesystem::remove_all(dir);
}

// Files are read whole at every size, also those whose stated size is not their length.
TEST(FilesTest, ReadsWholeFilesOfAnySize) {
  auto dir = std::filesystem::temp_directory_path() / ("talu-sizes-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  for (size_t size :
       {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{65537}, size_t{300001}}) {
    SCOPED_TRACE(size);
    std::string text(size, 'x');
    for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
    auto path = (dir / ("f" + std::to_string(size))).string();
    ASSERT_TRUE(files::WritePlain(path, text, 0644));
    EXPECT_EQ(files::ReadAll(path).value(), text);
    EXPECT_EQ(files::ReadRegularFile(path, size).value(), text);
    if (size > 0) EXPECT_FALSE(files::ReadRegularFile(path, size - 1));
  }
  // A file the kernel makes as it is read states no size.
  auto status = files::ReadAll("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("Name:"), std::string::npos);
  EXPECT_NE(status->find("VmRSS:"), std::string::npos);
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
