// Local files of the workspace: modes, devices and pipes, the sample connection, a full disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "c2s/message_broker.h"
#include "c2s/workspace.h"
#include "config/config_repository.h"
#include "core/files.h"
#include "core/full_disk_for_test.h"

namespace talu::c2s {
namespace {

namespace fs = std::filesystem;

// A workspace over real stores in `dir`, whose data directory is `dataDirectory`.
struct Fixture {
  explicit Fixture(const std::string& dir, std::optional<std::string> dataDirectory = {})
      : config(std::make_shared<ConfigManager>(std::make_shared<ConfigRepository>(dir))),
        repo(NewConnectionRepo(dir).value()),
        runner(NewInlineTaskRunner()),
        broker(runner),
        workspace(repo, NewHistoryRepo(dir, 10000, 1000000, 512, 0), config,
                  dataDirectory.value_or(dir), runner, broker) {
    broker.SetWorkspace(&workspace);
  }
  std::shared_ptr<ConfigManager> config;
  std::shared_ptr<IConnectionRepository> repo;
  std::shared_ptr<TaskRunner> runner;
  MessageBroker broker;
  Workspace workspace;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

fs::path FreshDir(const char* name) {
  auto dir = fs::temp_directory_path() / (name + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  return dir;
}

// With an empty data directory every data path is relative to the working directory, the
// sample database's too (never the root folder).
TEST(WorkspaceFilesTest, SampleConnectionFollowsTheDataDirectory) {
  auto dir = FreshDir("talu-sample-");
  for (const std::string& data : {std::string(), dir.string()}) {
    Fixture f(dir.string(), data);
    ASSERT_TRUE(f.workspace.SetupSampleDb());
    std::vector<std::string> paths;
    for (const auto& c : f.workspace.GetConnections()) paths.push_back(c.InitialDatabase);
    EXPECT_NE(std::find(paths.begin(), paths.end(), files::Join(data, "sample.sqlite")),
              paths.end())
        << data;
  }
  fs::remove_all(dir);
}

// Saved files are documents: a new one is not executable, an existing one keeps its mode.
TEST(WorkspaceFilesTest, SavedFilesKeepOrGetAPlainMode) {
  auto dir = FreshDir("talu-save-");
  Fixture f(dir.string());
  mode_t old = ::umask(022);
  std::string fresh = (dir / "new.sql").string(), script = (dir / "run.sh").string();
  ASSERT_TRUE(f.workspace.WriteStaticFile(fresh, "select 1"));
  EXPECT_EQ(ModeOf(fresh), 0644u);
  ASSERT_TRUE(files::WritePlain(script, "echo", 0700));
  ::chmod(script.c_str(), 0750);
  ASSERT_TRUE(f.workspace.WriteStaticFile(script, "echo hi"));
  EXPECT_EQ(ModeOf(script), 0750u);
  EXPECT_EQ(files::ReadAll(script).value(), "echo hi");
  ::umask(old);
  fs::remove_all(dir);
}

// Devices and pipes are reported by their kind and refused for reading, without blocking the
// dispatching thread or reading without end.
TEST(WorkspaceFilesTest, DevicesAndPipesAreNotRead) {
  auto dir = FreshDir("talu-special-");
  Fixture f(dir.string());
  std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"/dev/zero", "character device"}, {"/dev/urandom", "character device"}, {fifo, "fifo"}};
  for (const auto& [path, kind] : cases) {
    auto info = f.workspace.GetStaticFileInfo(path);
    ASSERT_TRUE(info) << path;
    EXPECT_EQ(info->Type, kind);
    auto read = f.workspace.ReadStaticFile(path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error().Message(), "read " + path + ": is a " + kind + ", not a regular file");
  }
  fs::remove_all(dir);
}

// A file's contents reach the transport whole and escaped, handed over to a transport that takes
// its texts and given to one that only reads them; other texts keep going to the plain delivery.
TEST(WorkspaceFilesTest, OpenedFileReachesEitherDelivery) {
  auto dir = FreshDir("talu-open-");
  std::string text;
  for (int i = 0; text.size() < 300000; ++i)
    text += "line " + std::to_string(i) + " \"quoted\" <tag> & \\ tab\t\n";
  std::string expected = text;
  text += "\xff";
  expected += "\xef\xbf\xbd";
  const std::string path = (dir / "big.txt").string();
  ASSERT_TRUE(files::WritePlain(path, text, 0644));
  const std::string request =
      boost::json::serialize(boost::json::object{{"type", "CSOpenStaticFileMsg"},
                                                 {"messageId", "m1"},
                                                 {"filePath", path},
                                                 {"readBase64", false}});
  for (bool owned : {true, false}) {
    SCOPED_TRACE(owned);
    Fixture f(dir.string());
    std::vector<std::string> plain, taken;
    f.broker.SetBroadcastCallback([&](const std::string& t) { plain.push_back(t); });
    if (owned)
      f.broker.SetBroadcastSharedCallback([&](const SharedText& t) { taken.emplace_back(t.text); });
    f.broker.DispatchMsg(request);
    f.broker.SendMessage("{}");
    ASSERT_EQ(taken.size(), owned ? 1u : 0u);
    ASSERT_EQ(plain.size(), owned ? 1u : 2u);
    EXPECT_EQ(plain.back(), "{}");
    auto reply = boost::json::parse(owned ? taken[0] : plain[0]).as_object();
    EXPECT_EQ(reply["sourceMessageId"], "m1");
    EXPECT_EQ(reply["fileContents"].as_string(), expected);
  }
  fs::remove_all(dir);
}

// Each kind of send reaches the delivery that suits it among those the transport installed:
// texts with an owner are kept by a shared delivery without a copy, views are written at once by
// a view delivery, and the plain delivery takes whatever is left.
TEST(WorkspaceFilesTest, SendsReachTheDeliveryThatSuitsThem) {
  enum Installed { kPlain = 0, kView = 1, kShared = 2 };
  struct Case {
    int installed;
    const char* byConstRef;
    const char* byMove;
    const char* byView;
    const char* byShared;
  };
  const Case cases[] = {
      {kPlain, "plain", "plain", "plain", "plain"},
      {kView, "plain", "plain", "view", "view"},
      {kShared, "plain", "shared", "shared", "shared"},
      {kView | kShared, "plain", "shared", "view", "shared"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed);
    MessageBroker broker(NewInlineTaskRunner());
    std::vector<std::pair<std::string, std::string>> got;  // delivery, text
    const char* sharedBytes = nullptr;
    broker.SetBroadcastCallback([&](const std::string& t) { got.emplace_back("plain", t); });
    if (c.installed & kView)
      broker.SetBroadcastViewCallback([&](std::string_view t) { got.emplace_back("view", t); });
    if (c.installed & kShared) {
      broker.SetBroadcastSharedCallback([&](const SharedText& t) {
        got.emplace_back("shared", t.text);
        sharedBytes = t.text.data();
      });
    }
    const std::string kept = "const";
    broker.Broadcast(kept);
    broker.Broadcast(std::string("moved"));
    broker.SendMessageView("view");
    const SharedText owned = SharedText::Take(std::string("owned"));
    broker.SendMessageShared(owned);
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(got, (std::vector<P>{{c.byConstRef, "const"},
                                   {c.byMove, "moved"},
                                   {c.byView, "view"},
                                   {c.byShared, "owned"}}));
    if (std::string(c.byShared) == "shared") {
      EXPECT_EQ(sharedBytes, owned.text.data());
    }
    broker.SetBroadcastCallback(nullptr);  // removes every delivery: later sends are dropped
    broker.SendMessageShared(owned);
    broker.Broadcast(std::string("dropped"));
    EXPECT_EQ(got.size(), 4u);
  }
}

// On a full disk nothing is destroyed and nothing is reported as saved: the user's file keeps
// its contents, and the favourite folders and saved connections in use are the ones on disk.
TEST(WorkspaceFilesTest, FullDiskFailsSavesAndKeepsStateEqualToDisk) {
  testing::FullDisk disk;
  std::string doc = disk.File("doc.sql");
  ASSERT_TRUE(files::WritePlain(doc, "the user's query", 0644));
  Fixture f(disk.Path());
  ASSERT_TRUE(f.workspace.ModifyWorkspaceConfig({"/a"}));
  Connection first;
  first.Name = "first";
  first.DatabaseType = "sqlite";
  ASSERT_TRUE(f.workspace.SaveConnection(first));
  disk.Fill();

  auto saved = f.workspace.WriteStaticFile(doc, std::string(1 << 20, 'x'));
  ASSERT_FALSE(saved);
  EXPECT_EQ(files::ReadAll(doc).value(), "the user's query");

  EXPECT_FALSE(f.workspace.ModifyWorkspaceConfig({"/a", "/b"}));
  EXPECT_EQ(f.workspace.FavoriteFolders(), std::vector<std::string>{"/a"});
  EXPECT_EQ(ReadWorkspaceConfig(disk.Path()).FavoriteFolders, std::vector<std::string>{"/a"});

  Connection second;
  second.Name = std::string(1 << 16, 'n');
  second.DatabaseType = "sqlite";
  EXPECT_FALSE(f.workspace.SaveConnection(second));
  EXPECT_FALSE(f.workspace.SetupSampleDb());
  ASSERT_EQ(f.workspace.GetConnections().size(), 1u);
  auto reopened = NewConnectionRepo(disk.Path());
  ASSERT_TRUE(reopened);
  ASSERT_EQ((*reopened)->GetConnections().size(), 1u);
  EXPECT_EQ((*reopened)->GetConnections()[0].Name, "first");
}

}  // namespace
}  // namespace talu::c2s
