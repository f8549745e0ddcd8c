/*
 * Checks that the executable carries the default data files, that a sub-view reads relative paths,
 * and that a folder counts as a folder but not as a readable file.
 */
#include "core/embedded_fs.h"

#include <gtest/gtest.h>

namespace talu {
namespace {

TEST(EmbeddedFsTest, CarriesDefaultFiles) {
  const auto& fs = embedded::FS::Instance();
  auto config = fs.Read("data/config.json");
  ASSERT_TRUE(config);
  EXPECT_NE(config->find("\"theme\": \"light\""), std::string_view::npos);
  auto data = fs.Sub("data");
  EXPECT_TRUE(data.Read("sample.sqlite"));
  // The first 15 bytes are the SQLite file header.
  EXPECT_EQ(data.Read("sample.sqlite")->substr(0, 15), "SQLite format 3");
  auto names = data.Walk("");
  for (const char* want : {"config.json", "system.json", "workspace.json", "keymap.json5",
                           "mime.json5", "sample.sqlite"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  }
  EXPECT_TRUE(fs.IsDir("data"));
  EXPECT_FALSE(fs.Read("data"));
  EXPECT_FALSE(fs.Read("data/nope"));
}

}  // namespace
}  // namespace talu
