/*
 * Checks the settings repository against real files in a per-test temporary folder: the system
 * file's version upgrade and fallback, the user file's defaults, decode error and extra settings,
 * and the workspace file's defaults and compact output. Files are written with files::WritePlain,
 * so each test controls the exact bytes the repository reads.
 */
#include "config/config_repository.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_manager.h"
#include "core/files.h"
#include "core/version.h"

namespace talu {
namespace {

class ConfigRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep concurrent runs and separate tests apart. Leftovers of
    // an earlier run are removed before the folder is created.
    dir_ = std::filesystem::temp_directory_path() /
           ("talu-config-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) { return (dir_ / name).string(); }
  std::filesystem::path dir_;
};

TEST_F(ConfigRepositoryTest, SystemConfigUpgradeOnlyBelowVersionOne) {
  ConfigRepository repo(dir_.string());
  ASSERT_TRUE(files::WritePlain(Path("system.json"),
                                R"({"version": 0, "update_url": "https://custom"})", 0644));
  // Version 0 triggers the upgrade, which replaces the custom URL with the default and rewrites
  // the file with version 1.
  auto c = repo.GetSystemConfig();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Version, 1);
  EXPECT_EQ(c->UpdateURL, version::DefaultUpdateURL());
  EXPECT_NE(files::ReadAll(Path("system.json"))->find("\"version\": 1"), std::string::npos);

  const std::string v2 = R"({"version": 2, "update_url": "https://custom"})";
  ASSERT_TRUE(files::WritePlain(Path("system.json"), v2, 0644));
  c = repo.GetSystemConfig();
  EXPECT_EQ(c->Version, 2);
  EXPECT_EQ(c->UpdateURL, "https://custom");
  // Version 2 is not below 1, so the file keeps its exact bytes, custom URL included.
  EXPECT_EQ(*files::ReadAll(Path("system.json")), v2);  // not rewritten
}

TEST_F(ConfigRepositoryTest, DefaultSystemFileBecomesVersionOne) {
  ConfigRepository repo(dir_.string());
  ASSERT_TRUE(files::WritePlain(Path("system.json"), R"({"disabledExtensions": []})", 0644));
  ASSERT_TRUE(repo.GetSystemConfig());
  // The missing members decode to their defaults, version 0 among them. So the file is rewritten
  // in the indented one-space form, with every member present and the absent ones written as null.
  EXPECT_EQ(*files::ReadAll(Path("system.json")),
            "{\n \"disabledExtensions\": [],\n \"windowWidthAndHeight\": null,\n \"leftAndTop\": "
            "null,\n \"version\": 1,\n \"update_url\": \"" +
                std::string(version::DefaultUpdateURL()) + "\"\n}");
}

TEST_F(ConfigRepositoryTest, BrokenSystemFileGivesFallback) {
  ConfigRepository repo(dir_.string());
  ASSERT_TRUE(files::WritePlain(Path("system.json"), "{broken", 0644));
  auto c = repo.GetSystemConfig();
  ASSERT_TRUE(c);
  // The fallback is returned before the version check, so a broken file keeps version 0 and gets
  // no URL.
  EXPECT_EQ(c->Version, 0);
  EXPECT_EQ(c->UpdateURL, "");
  EXPECT_EQ(c->WindowWidthAndHeight, (std::vector<int64_t>{0, 0}));
}

TEST_F(ConfigRepositoryTest, UserConfigMissingInvalidAndExtraKept) {
  ConfigRepository repo(dir_.string());
  auto missing = repo.GetConfig();
  ASSERT_TRUE(missing);
  // A missing file is logged and replaced by a fallback whose theme is light.
  EXPECT_EQ(missing->Theme, "light");
  EXPECT_FALSE(missing->ShowLineNumbers);
  EXPECT_FALSE(missing->Extra);

  ASSERT_TRUE(files::WritePlain(Path("config.json"), "not json", 0644));
  // Text that does not decode is an error, not the fallback.
  EXPECT_FALSE(repo.GetConfig());

  UserConfig c;
  c.Theme = "dark";
  c.Extra.emplace();
  (*c.Extra)["zz"] = 1;
  (*c.Extra)["aa"] = "x";
  ASSERT_TRUE(repo.WriteConfig(c));
  std::string text = *files::ReadAll(Path("config.json"));
  // The keys come out sorted, although zz was inserted first.
  EXPECT_LT(text.find("\"aa\""), text.find("\"zz\""));
  EXPECT_EQ((*repo.GetConfig()->Extra).size(), 2u);

  UserConfig noExtra;  // a save without `extra` drops the stored extra settings
  ASSERT_TRUE(repo.WriteConfig(noExtra));
  // The whole file is replaced, so the unset optional is written as null.
  EXPECT_NE(files::ReadAll(Path("config.json"))->find("\"extra\": null"), std::string::npos);
}

TEST_F(ConfigRepositoryTest, WorkspaceSettings) {
  ASSERT_TRUE(files::WritePlain(Path("workspace.json"), "{}", 0644));
  auto ws = ReadWorkspaceConfig(dir_.string());
  ASSERT_TRUE(ws.FavoriteFolders);
  EXPECT_TRUE(ws.FavoriteFolders->empty());
  ASSERT_TRUE(
      WriteWorkspaceConfig(dir_.string(), WorkspaceConfig{std::vector<std::string>{"/a", "/b"}}));
  // The workspace file is written compactly, without spaces or newlines.
  EXPECT_EQ(*files::ReadAll(Path("workspace.json")), R"({"favoriteFolders":["/a","/b"]})");
}

}  // namespace
}  // namespace talu
