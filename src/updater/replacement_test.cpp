/*
 * Tests StagedFile on real temporary folders, alone and with a FaultyFileSystem whose failOn is
 * set to one step name. A clean run must leave only the target, with the new bytes and mode 0755.
 * A failure up to the rename must leave the old target and no extra file. A failure in a later
 * step must still report an installed update.
 */
#include "updater/replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "updater/fakes_test.h"
#include "updater/test_support.h"

namespace talu::updater {
namespace {

using namespace talu::updater::testing;

// directory_iterator lists hidden entries too, so a stray ".talu.new" or ".talu.old" would show up
// here.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    out.insert(e.path().filename().string());
  return out;
}

TEST(Replacement, TheNewFileReplacesTheTargetAndNothingIsLeftBeside) {
  TempDir dir;
  WriteFile(dir / "talu", "old bytes");
  WriteFile(dir / ".talu.old", "leftover of an earlier update");
  auto staged = StagedFile::Create(NewPosixFileSystem(), dir / "talu");
  ASSERT_TRUE(staged);
  ASSERT_TRUE((*staged)->Append("new "));
  ASSERT_TRUE((*staged)->Append("bytes"));
  ASSERT_TRUE((*staged)->Commit());
  EXPECT_EQ(ReadFile(dir / "talu"), "new bytes");
  // The earlier ".talu.old" must be gone as well, removed by Commit.
  EXPECT_EQ(Names(dir.path), std::set<std::string>{"talu"});
  struct stat st {};
  ASSERT_EQ(::stat((dir / "talu").c_str(), &st), 0);
  // Exactly 0755 whatever the umask, because Create applies the mode with fchmod.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(Replacement, AFailureBeforeTheRenameLeavesTheTargetAsItWas) {
  for (std::string step : {"create", "write", "sync", "close", "rename"}) {
    SCOPED_TRACE(step);
    TempDir dir;
    WriteFile(dir / "talu", "old bytes");
    auto fs = std::make_shared<FaultyFileSystem>();
    fs->failOn = step;
    // Inside the lambda the StagedFile is destroyed before the folder is listed, so its cleanup is
    // part of what is checked.
    Status outcome = [&]() -> Status {
      auto staged = StagedFile::Create(fs, dir / "talu");
      if (!staged) return std::unexpected(staged.error());
      if (auto ok = (*staged)->Append("new bytes"); !ok) return ok;
      return (*staged)->Commit();
    }();
    EXPECT_FALSE(outcome);
    EXPECT_EQ(ReadFile(dir / "talu"), "old bytes");
    EXPECT_EQ(Names(dir.path), std::set<std::string>{"talu"});
  }
}

TEST(Replacement, TidyingFailuresAfterTheRenameStillCountAsInstalled) {
  for (std::string step : {"syncfolder", "remove"}) {
    SCOPED_TRACE(step);
    TempDir dir;
    WriteFile(dir / "talu", "old bytes");
    auto fs = std::make_shared<FaultyFileSystem>();
    fs->failOn = step;
    auto staged = StagedFile::Create(fs, dir / "talu");
    ASSERT_TRUE(staged);
    ASSERT_TRUE((*staged)->Append("new bytes"));
    EXPECT_TRUE((*staged)->Commit());
    EXPECT_EQ(ReadFile(dir / "talu"), "new bytes");
  }
}

}  // namespace
}  // namespace talu::updater
