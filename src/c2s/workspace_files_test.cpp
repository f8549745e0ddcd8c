// Files dropped on the window, as the desktop shell reports them through the workspace.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "c2s/message_broker.h"
#include "c2s/workspace.h"
#include "config/config_repository.h"

namespace talu::c2s {
namespace {

namespace fs = std::filesystem;

TEST(WorkspaceFilesTest, DroppedFilesThatVanishedAreLeftOut) {
  auto dir = fs::temp_directory_path() / ("talu-drop-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  auto config = std::make_shared<ConfigManager>(std::make_shared<ConfigRepository>(dir.string()));
  auto repo = NewConnectionRepo(dir.string());
  ASSERT_TRUE(repo);
  auto runner = NewInlineTaskRunner();
  MessageBroker broker(runner);
  Workspace workspace(*repo, NewHistoryRepo(dir, 10000, 1000000, 512, 0), config, dir.string(),
                      runner, broker);
  broker.SetWorkspace(&workspace);
  std::mutex mu;
  std::vector<boost::json::object> sent;
  broker.SetBroadcastCallback([&](const std::string& text) {
    std::lock_guard lk(mu);
    sent.push_back(boost::json::parse(text).as_object());
  });

  std::ofstream(dir / "kept.txt") << "abc";
  workspace.OnFileDropped(10, 20, {(dir / "kept.txt").string(), (dir / "vanished.txt").string()});
  ASSERT_EQ(sent.size(), 1u);
  auto& msg = sent[0];
  EXPECT_EQ(msg["messageType"], "SCFileDropped");
  EXPECT_EQ(msg["sourceMessageId"], "");
  EXPECT_EQ(msg["success"], true);
  auto& files = msg["files"].as_array();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].at("name"), "kept.txt");
  EXPECT_EQ(boost::json::value_to<std::string>(files[0].at("fullPath")),
            (dir / "kept.txt").string());
  EXPECT_EQ(files[0].at("size"), 3);
  EXPECT_EQ(files[0].at("isBinary"), false);

  workspace.OnFileDropped(0, 0, {(dir / "vanished.txt").string()});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1]["files"], boost::json::array());
  broker.SetBroadcastCallback({});
  fs::remove_all(dir);
}

}  // namespace
}  // namespace talu::c2s
