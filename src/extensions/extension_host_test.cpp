// The extension host with the real engine: loading of the folders, scripts on their workers,
// messages both ways, replacement on a second run, the toggle and "res://" confinement.
#include "extensions/extension_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "config/config_repository.h"
#include "core/recording_client_sink.h"
#include "core/uuid.h"

namespace talu::extensions {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Creates the parent folders first, so a test can write any file of a tree in one call.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A complete manifest for id, whose name is "N " followed by the id.
std::string Info(const std::string& id) {
  return R"({"id":")" + id + R"(","name":"N )" + id +
         R"(","description":"d","author":"a","version":"1","api_version":"1"})";
}

// Answers reads from the real file but refuses every write of the system configuration.
class FailingWrites final : public IConfigRepository {
 public:
  // Reads and user-config writes pass to a real repository in dir.
  explicit FailingWrites(const std::string& dir) : real_(dir) {}
  Result<UserConfig> GetConfig() override { return real_.GetConfig(); }
  Status WriteConfig(const UserConfig& c) override { return real_.WriteConfig(c); }
  Result<SystemConfig> GetSystemConfig() override { return real_.GetSystemConfig(); }
  Status WriteSystemConfig(const SystemConfig&) override { return Fail("disk full"); }

 private:
  ConfigRepository real_;
};

class ExtensionHostTest : public ::testing::Test {
 protected:
  // Each test gets a fresh folder named with a new UUID, removed in TearDown.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("talu-ext-" + NewUUID());
    dev_ = dir_ / "extensions" / "dev";
    fs::create_directories(dev_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Each call builds a new ConfigManager over repo (by default a real repository in dir_) and a
  // host that loads dir_/extensions/dev again. All hosts share sink_ and runner_.
  std::unique_ptr<ExtensionHost> Host(std::shared_ptr<IConfigRepository> repo = nullptr) {
    if (!repo) repo = std::make_shared<ConfigRepository>(dir_.string());
    config_ = std::make_unique<ConfigManager>(repo);
    return std::make_unique<ExtensionHost>((dir_ / "extensions").string(), *config_, sink_,
                                           runner_);
  }

  // Waits (bounded) until `n` messages were pushed; returns them.
  std::vector<std::string> Pushes(size_t n) {
    // Polls every 10 ms for at most 1000 rounds, about ten seconds, and returns what arrived even
    // if fewer than n.
    for (int i = 0; i < 1000 && sink_.Messages().size() < n; ++i) std::this_thread::sleep_for(10ms);
    return sink_.Messages();
  }

  fs::path dir_, dev_;
  RecordingClientSink sink_;
  std::shared_ptr<TaskRunner> runner_ = NewThreadTaskRunner();
  std::unique_ptr<ConfigManager> config_;
};

// Expected: a (one) and b (two) by folder name, then f (three) with an empty configuration. c has
// no manifest, d does not parse, e repeats one, and lib.js is a file.
TEST_F(ExtensionHostTest, LoadsFoldersInNameOrderAndSkipsBrokenAndDuplicateOnes) {
  Write(dev_ / "b" / "info.json", Info("two"));
  Write(dev_ / "a" / "info.json", Info("one"));
  Write(dev_ / "a" / "config.db", R"({"k":"v"})");
  Write(dev_ / "c" / "web.js", "");  // no manifest
  Write(dev_ / "d" / "info.json", "{broken");
  Write(dev_ / "e" / "info.json", Info("one"));  // the first folder with an id wins
  Write(dev_ / "f" / "info.json", Info("three"));
  Write(dev_ / "f" / "config.db", R"({"k":1})");  // not an object of strings
  Write(dev_ / "lib.js", "");
  auto host = Host();
  auto list = host->Extensions();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Id, "one");
  EXPECT_EQ(list[0].ExtensionPath, (dev_ / "a").string());
  EXPECT_EQ(list[0].Configuration->at("k"), "v");
  EXPECT_EQ(list[1].Id, "two");
  EXPECT_EQ(list[2].Id, "three");
  EXPECT_TRUE(list[2].Configuration->empty());
}

TEST_F(ExtensionHostTest, AScriptWithoutLibPostsUnderItsOwnIdWhateverItWrites) {
  // An id with a quote cannot turn into script text.
  std::string id = R"(q"x'; postMessage({type:"evil"}); ")";
  // The manifest spells the same id with JSON escapes.
  Write(dev_ / "a" / "info.json", R"({"id":"q\"x'; postMessage({type:\"evil\"}); \"","name":"n"})");
  Write(dev_ / "a" / "web.js", R"(
    postMessage({extensionId: __extensionId, type: "hello", data: {n: 1, s: "é"}});
    postMessage({extensionId: "someone-else", type: "forged", data: {}});
    onmessage = function (e) {
      'use strict';
      postMessage({extensionId: __extensionId, type: typeof e.data + ":" + e.data +
                   ":" + (this === undefined), data: {}});
    };)");
  auto host = Host();
  // Expected order: the two top-level posts, then the onmessage reply to the queued {"a":1}.
  ASSERT_TRUE(host->RunScript(id));
  host->SendMessage(id, R"({"a":1})");
  auto got = Pushes(3);
  ASSERT_EQ(got.size(), 3u);
  auto encodedId = json::Encode(id);
  // The full envelope: the host's own id, JSON-encoded, and the data object with its non-ASCII
  // text kept.
  EXPECT_EQ(got[0], R"({"messageType":"SCExtensionMessage","sourceMessageId":"","success":true,)"
                    R"("extensionId":)" +
                        encodedId + R"(,"type":"hello","data":{"n":1,"s":"é"}})");
  // The forged extension id is replaced by the script's own.
  EXPECT_NE(got[1].find(R"("extensionId":)" + encodedId + R"(,"type":"forged")"), std::string::npos)
      << got[1];
  // onmessage gets the raw text as a string and, in strict mode, is called with this undefined.
  EXPECT_NE(got[2].find(R"("type":"string:{\"a\":1}:true")"), std::string::npos) << got[2];
  EXPECT_EQ(host->StopAll(5s), true);
}

TEST_F(ExtensionHostTest, ASecondRunReplacesTheFirstAndStopsItEvenInALoop) {
  Write(dev_ / "a" / "info.json", Info("x"));
  // The first run's script loops in onmessage; the file is changed before the second run.
  Write(dev_ / "a" / "web.js", R"(
    onmessage = function () { for (;;) {} };
    postMessage({type: "first"});)");
  auto host = Host();
  ASSERT_TRUE(host->RunScript("x"));
  // The first post shows the top level ran; the message then sends the worker into the endless
  // handler.
  ASSERT_EQ(Pushes(1).size(), 1u);
  host->SendMessage("x", "{}");  // now looping
  std::this_thread::sleep_for(50ms);
  // Rewritten before the second run, because the new worker reads web.js when it starts.
  Write(dev_ / "a" / "web.js", R"(
    onmessage = function (e) { postMessage({type: "second:" + e.data}); };)");
  ASSERT_TRUE(host->RunScript("x"));
  host->SendMessage("x", "ping");
  auto got = Pushes(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[1].find(R"("type":"second:ping")"), std::string::npos) << got[1];
  // The replaced record moved to stopped_, which RunningCount does not count.
  EXPECT_EQ(host->RunningCount(), 1u);
  // The looping interpreter is interrupted and its worker ends.
  EXPECT_TRUE(host->StopAll(5s));
}

TEST_F(ExtensionHostTest, AScriptLoopingAtItsTopLevelHoldsOnlyItselfAndIsStopped) {
  Write(dev_ / "a" / "info.json", Info("spin"));
  // This script never finishes its top level, so its queued message is never taken.
  Write(dev_ / "a" / "web.js", "for (;;) {}");
  Write(dev_ / "b" / "info.json", Info("ok"));
  Write(dev_ / "b" / "web.js", R"(postMessage({type: "ok"});)");
  auto host = Host();
  ASSERT_TRUE(host->RunScript("spin"));
  host->SendMessage("spin", "waits in the queue");
  // "ok" runs on a worker of its own and posts even though "spin" holds its worker.
  ASSERT_TRUE(host->RunScript("ok"));
  auto got = Pushes(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find(R"("extensionId":"ok","type":"ok")"), std::string::npos) << got[0];
  EXPECT_TRUE(host->StopAll(5s));
}

TEST_F(ExtensionHostTest, ToggleChangesTheStoredListAndAFailedWriteChangesNothing) {
  Write(dev_ / "a" / "info.json", Info("x"));
  auto host = Host();
  // The first toggle disables x and stores it; the second enables it and empties the list.
  ASSERT_TRUE(host->DisableExtension("x"));
  EXPECT_FALSE(host->Extensions()[0].Enabled);
  EXPECT_EQ(config_->TryGetSystemConfig().DisabledExtensions->size(), 1u);
  ASSERT_TRUE(host->DisableExtension("x"));
  EXPECT_TRUE(host->Extensions()[0].Enabled);
  EXPECT_TRUE(config_->TryGetSystemConfig().DisabledExtensions->empty());

  // A second host over a repository whose system writes fail: the error comes back unchanged and x
  // stays enabled.
  auto failing = Host(std::make_shared<FailingWrites>(dir_.string()));
  auto st = failing->DisableExtension("x");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Message(), "disk full");
  EXPECT_TRUE(failing->Extensions()[0].Enabled);
}

TEST_F(ExtensionHostTest, ResourcePathsStayInsideTheExtensionFolder) {
  Write(dev_ / "a" / "info.json", Info("x"));
  Write(dev_ / "a" / "sub" / "f.txt", "f");
  Write(dir_ / "secret.txt", "s");
  // "up" points out of the extension to dir_, and "dangling" points to a missing file there.
  fs::create_symlink(dir_, dev_ / "a" / "up");
  fs::create_symlink(dir_ / "nowhere.txt", dev_ / "a" / "dangling");
  auto host = Host();
  std::string folder = (dev_ / "a").string();
  struct Case {
    std::string path;
    std::string want;  // resolved path, or the start of the error
  };
  // Each want is either the full resolved path or the start of the expected error, so one
  // starts_with check covers both.
  const Case cases[] = {
      {"res://x/sub/f.txt", folder + "/sub/f.txt"},
      {"res://x/sub/../new.txt", folder + "/new.txt"},
      {"res://x/../../../connections.json", "The path leaves the extension's folder: "},
      {"res://x/sub/../../a2/f", "The path leaves the extension's folder: "},
      {"res://x/", "The path leaves the extension's folder: "},
      {"res://x/up/secret.txt", "The path leaves the extension's folder: "},
      {"res://x/dangling", "The path leaves the extension's folder: "},
      {"res://y/f", "Cannot find extension with the given unique id: y"},
      {"res:///f", "Invalid path for readStaticFile: res:///f"},
  };
  for (const auto& c : cases) {
    auto got = host->ResolveResourcePath(c.path);
    std::string text = got ? *got : got.error().Message();
    EXPECT_TRUE(text.starts_with(c.want)) << c.path << " -> " << text;
  }
}

}  // namespace
}  // namespace talu::extensions
