/*
 * Tests the file-information functions in a fresh temporary folder per test. SetUp creates the
 * folder, Write puts the given bytes into a file there and returns its path, and TearDown removes
 * the folder with everything in it. The cases cover binary sniffing, the fields reported for a
 * file, a folder and a missing path, folder listings under both filters, and the kind reported for
 * a device and a pipe.
 */
#include "core/file_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace talu::files {
namespace {

namespace fs = std::filesystem;

class FileInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number in the name keeps this test's folder apart from others in the shared
    // temporary folder.
    dir_ = fs::temp_directory_path() / ("talu-fi-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Write(const std::string& name, const std::string& bytes) {
    auto p = (dir_ / name).string();
    // The unnamed stream is flushed and closed at the end of this statement, so the file is
    // complete before the function under test opens it.
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  fs::path dir_;
};

TEST_F(FileInfoTest, BinaryDetection) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    bool binary;
  };
  // Only the first 512 bytes are sniffed: a NUL at offset 200 falls inside that window and makes
  // the file binary, while one at offset 550 lies past it and leaves the file as text.
  std::string nulInLetters(300, 'x');
  nulInLetters[200] = '\0';
  std::string nulLate(600, 'x');
  nulLate[550] = '\0';
  const Case cases[] = {
      {std::string(100, 'a'), false},
      {"", false},
      {nulInLetters, true},
      {nulLate, false},                   // beyond the first 512 bytes
      {"\x89PNG\r\n\x1A\n\0\0"s, false},  // a known signature is not "binary"
      {"\x7F"
       "ELF\x02\x01\x01\0"s,
       true},
  };
  int i = 0;
  for (const auto& c : cases) {
    auto path = Write("f" + std::to_string(i++), c.bytes);
    // The size is printed on failure because the bytes themselves may not be printable.
    EXPECT_EQ(IsBinaryFile(path), c.binary) << c.bytes.size();
    auto info = GetFileInfoForPathEx(path);
    ASSERT_TRUE(info);
    // GetFileInfoForPathEx must agree with IsBinaryFile for every case.
    EXPECT_EQ(info->IsBinary, c.binary);
  }
  EXPECT_FALSE(IsBinaryFile((dir_ / "missing").string()));
  // A folder, like a missing file, is never binary.
  EXPECT_FALSE(IsBinaryFile(dir_.string()));
}

TEST_F(FileInfoTest, DescribesAFileAndAFolder) {
  auto path = Write("notes.txt", "hello");
  ::chmod(path.c_str(), 0640);
  auto info = GetFileInfoForPath(path);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->Name, "notes.txt");
  EXPECT_EQ(info->FullPath, path);
  EXPECT_EQ(info->Type, "file");
  EXPECT_EQ(info->Size, 5);
  EXPECT_EQ(info->Permissions, "-rw-r-----");
  EXPECT_GT(info->ModificationTime, 1600000000);
  EXPECT_FALSE(info->IsBinary);

  fs::create_directory(dir_ / "sub");
  ::chmod((dir_ / "sub").c_str(), 0755);
  auto folder = GetFileInfoForPathEx((dir_ / "sub").string());
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->Type, "directory");
  EXPECT_EQ(folder->Permissions, "drwxr-xr-x");
  EXPECT_FALSE(folder->IsBinary);

  auto missing = GetFileInfoForPath((dir_ / "gone").string());
  ASSERT_FALSE(missing);
  // The message is "stat", the path and the errno text, which ErrnoText starts in lower case.
  EXPECT_EQ(missing.error().Message(),
            "stat " + (dir_ / "gone").string() + ": no such file or directory");
}

TEST_F(FileInfoTest, ListsFoldersSortedWithHiddenAndFolderFilters) {
  fs::create_directory(dir_ / ".git");
  fs::create_directory(dir_ / "src");
  Write("b.txt", "b");
  Write("a.txt", "\0");
  Write(".env", "x");
  auto names = [](const std::vector<FileInfo>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) {
      // Listing entries carry no full path and no binary flag.
      EXPECT_EQ(f.FullPath, "");
      EXPECT_FALSE(f.IsBinary);
      out.push_back(f.Name);
    }
    return out;
  };
  using V = std::vector<std::string>;
  using enum HiddenEntries;
  using enum EntryKinds;
  // Files and folders come out in one order sorted by name; with kSkip, .git and .env drop out.
  EXPECT_EQ(names(GetFilesInDirectory(dir_.string(), kSkip, kAll)), (V{"a.txt", "b.txt", "src"}));
  EXPECT_EQ(names(GetFilesInDirectory(dir_.string(), kInclude, kAll)),
            (V{".env", ".git", "a.txt", "b.txt", "src"}));
  EXPECT_EQ(names(GetFilesInDirectory(dir_.string(), kSkip, kFoldersOnly)), (V{"src"}));
  EXPECT_EQ(names(GetFilesInDirectory(dir_.string(), kInclude, kFoldersOnly)), (V{".git", "src"}));
  // A folder that does not exist is not an error, only an empty list.
  EXPECT_TRUE(GetFilesInDirectory((dir_ / "nope").string(), kInclude, kAll).empty());
}

// Devices and pipes are reported as what they are, with their size as it is, and are never
// read for content detection (a pipe without a writer would block, a device never end).
TEST_F(FileInfoTest, SpecialFilesReportTheirKind) {
  std::string fifo = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, const char*> cases[] = {
      {"/dev/zero", "character device"},
      {fifo, "fifo"},
  };
  for (const auto& [path, kind] : cases) {
    auto info = GetFileInfoForPathEx(path);
    ASSERT_TRUE(info) << path;
    EXPECT_EQ(info->Type, kind);
    EXPECT_FALSE(info->IsBinary);
    EXPECT_FALSE(IsBinaryFile(path));
  }
}

}  // namespace
}  // namespace talu::files
