/*
 * Tests App against a FakeHost that records shown menus and returns a fixed geometry, with a
 * configuration repository in a fresh folder and an exit hook that only counts calls. The groups
 * cover the rules for the saved window size, the geometry written at shutdown, window commands
 * sent as ShellMsg JSON, and the message and file-drop paths. Log checks take a mark before the
 * action, so only records written after it count.
 */
#include "shell/desktop/app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/json.hpp>

#include "c2s/message_broker.h"
#include "shell/desktop/desktop_test_support.h"

namespace talu::shell::desktop {
namespace {

using namespace testing;

// Records what the App asks of the window.
class FakeHost final : public WindowHost {
 public:
  void EmitMsgEvent(const std::string& text) override { events.push_back(text); }
  void SetApplicationMenu(const Menu& menu) override { shown.push_back(menu); }
  WindowGeometry Geometry() override { return geometry; }

  std::vector<std::string> events;
  std::vector<Menu> shown;
  // Width 1111, height 777, left 40, top 30: distinct values that are easy to spot in system.json
  // and in the log.
  WindowGeometry geometry{1111, 777, 40, 30};
};

class AppTest : public ::testing::Test {
 protected:
  // Startup runs once the workspace is wired, so RefreshMenu has a host to show menus on in every
  // test.
  void SetUp() override {
    LogFile();
    dir = FreshDir("app");
    UseRepo(std::make_shared<ConfigRepository>(dir));
    // Replacing exitProcess keeps "exit" from ending the test binary; exits counts its calls.
    app.exitProcess = [this] { ++exits; };
    app.Startup(&host);
  }
  // Lets a test swap in another repository, such as a failing one, rebinding app.workspace to the
  // new workspace.
  void UseRepo(std::shared_ptr<IConfigRepository> repo) {
    workspace = NewTestWorkspace(std::move(repo), dir);
    app.workspace = workspace.get();
  }
  std::string SystemJson() const { return ReadText(dir + "/system.json"); }

  std::string dir;
  std::unique_ptr<c2s::Workspace> workspace;
  FakeHost host;
  App app;
  int exits = 0;
};

// The items value is a string holding escaped JSON, because ShellMsg acts on setupMenu only when
// items is a string.
constexpr const char* kMenu =
    R"({"type":"setupMenu","data":{"items":"[{\"id\":1,\"caption\":\"File\",\"children\":[{\"id\":11,\"caption\":\"Open\"},{\"id\":0,\"caption\":\"-\"}]}]"}})";

// ---- saved window size ----

struct SizeCase {
  const char* name;
  const char* systemJson;  // nullptr: no file
  int width, height;
  bool logsInvalid;
};

class SavedSizeTest : public AppTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SavedSizeTest, Answers) {
  const auto& c = GetParam();
  if (c.systemJson) WriteText(dir + "/system.json", c.systemJson);
  size_t mark = LogMark();
  auto [w, h] = app.GetSavedWindowSize();
  EXPECT_EQ(w, c.width);
  EXPECT_EQ(h, c.height);
  // RaisedToMinimum traces as max(500,600)=600 and max(300,400)=400; Negative raises -5 the same
  // way. Only wrong counts and a missing size log the invalid-size text and answer 1200x700.
  // NotJson and NoFile answer 600x400 without that log, so there the read yields two numbers at or
  // below the minimum.
  EXPECT_EQ(LogSince(mark).find("Invalid window size in config") != std::string::npos,
            c.logsInvalid);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SavedSizeTest,
    ::testing::Values(
        SizeCase{"RaisedToMinimum", R"({"version":1,"windowWidthAndHeight":[500,300]})", 600, 400,
                 false},
        SizeCase{"KeptAsStored", R"({"version":1,"windowWidthAndHeight":[1600,900]})", 1600, 900,
                 false},
        SizeCase{"OneNumber", R"({"version":1,"windowWidthAndHeight":[800]})", 1200, 700, true},
        SizeCase{"ThreeNumbers", R"({"version":1,"windowWidthAndHeight":[800,600,1]})", 1200, 700,
                 true},
        SizeCase{"Missing", R"({"version":1})", 1200, 700, true},
        SizeCase{"NotJson", "{not json", 600, 400, false},
        SizeCase{"NoFile", nullptr, 600, 400, false},
        SizeCase{"Negative", R"({"version":1,"windowWidthAndHeight":[-5,-5]})", 600, 400, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A read error takes the first fallback branch, which logs the repository's own message rather
// than the invalid-size text.
TEST_F(AppTest, SavedSizeReadErrorAnswersFallbackAndLogs) {
  UseRepo(std::make_shared<FailingConfigRepo>());
  size_t mark = LogMark();
  EXPECT_EQ(app.GetSavedWindowSize(), std::make_pair(1200, 700));
  EXPECT_NE(LogSince(mark).find("disk on fire"), std::string::npos);
}

// ---- geometry at shutdown ----

TEST_F(AppTest, ShutdownWritesSizeAndPosition) {
  // disabledExtensions must survive, since the update changes only the two geometry fields of the
  // configuration it read.
  WriteText(dir + "/system.json", R"({"version":1,"disabledExtensions":["x"]})");
  size_t mark = LogMark();
  app.Shutdown();
  auto tree = boost::json::parse(SystemJson()).as_object();
  EXPECT_EQ(boost::json::serialize(tree["windowWidthAndHeight"]), "[1111,777]");
  EXPECT_EQ(boost::json::serialize(tree["leftAndTop"]), "[40,30]");
  EXPECT_EQ(boost::json::serialize(tree["disabledExtensions"]), R"(["x"])");
  EXPECT_NE(LogSince(mark).find("app shutdown:: window size: 1111, 777 pos: 40, 30"),
            std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/system.json").c_str(), &st), 0);
  // The test expects system.json to be written world-readable, unlike the owner-only snapshot
  // files.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Unreadable content still lets the update callback run, so the written file carries the geometry.
TEST_F(AppTest, ShutdownOverUnreadableFileWritesFallbackWithGeometry) {
  WriteText(dir + "/system.json", "garbage");
  app.Shutdown();
  auto tree = boost::json::parse(SystemJson()).as_object();
  EXPECT_EQ(boost::json::serialize(tree["windowWidthAndHeight"]), "[1111,777]");
  EXPECT_EQ(boost::json::serialize(tree["leftAndTop"]), "[40,30]");
}

TEST_F(AppTest, ShutdownReadErrorLogsAndWritesNothing) {
  UseRepo(std::make_shared<FailingConfigRepo>());
  size_t mark = LogMark();
  app.Shutdown();
  // read stays false because the callback never ran, so the log says "get" rather than "set".
  EXPECT_NE(LogSince(mark).find("cannot get system config: disk on fire"), std::string::npos);
}

TEST_F(AppTest, ExitEndsAtOnceAndWritesNothing) {
  // Exit calls the hook directly without saving; the absence of system.json shows no geometry was
  // written.
  app.ShellMsg(R"({"type":"exit","data":{}})");
  EXPECT_EQ(exits, 1);
  EXPECT_FALSE(std::filesystem::exists(dir + "/system.json"));
}

// ---- window commands ----

TEST_F(AppTest, SetupMenuShowsTheBuiltMenu) {
  EXPECT_EQ(app.ShellMsg(kMenu), "");
  // Each accepted setupMenu stores the built menu and shows it once.
  ASSERT_EQ(host.shown.size(), 1u);
  ASSERT_EQ(host.shown[0].Entries.size(), 1u);
  EXPECT_EQ(host.shown[0].Entries[0].Label, "File");
  EXPECT_EQ(host.shown[0].Entries[0].Submenu->size(), 2u);
  ASSERT_TRUE(app.AppMenu());
}

TEST_F(AppTest, EnableOrDisableBeforeAnyMenuLogsAndChangesNothing) {
  for (const char* cmd : {R"({"type":"enableMenu","data":{}})", R"({"type":"disableMenu"})"}) {
    size_t mark = LogMark();
    EXPECT_EQ(app.ShellMsg(cmd), "");
    // SetMenuDisabled returns before RefreshMenu when there is no menu, so the host shows nothing.
    EXPECT_NE(LogSince(mark).find("AppMenu is nil"), std::string::npos) << cmd;
  }
  EXPECT_TRUE(host.shown.empty());
  EXPECT_FALSE(app.AppMenu());
}

TEST_F(AppTest, DisableAfterHideChangesHiddenMenuAndShowsNone) {
  app.ShellMsg(kMenu);
  app.ShellMsg(R"({"type":"hideMenu","data":{}})");
  app.ShellMsg(R"({"type":"disableMenu","data":{}})");
  // setupMenu, hideMenu and disableMenu each refresh, giving three shown menus. The last two are
  // empty because menuHidden_ stays set while the stored menu is disabled.
  ASSERT_EQ(host.shown.size(), 3u);
  EXPECT_TRUE(host.shown[1].Entries.empty());
  EXPECT_TRUE(host.shown[2].Entries.empty());
  // Disabling changes the submenu entries but not the top entry itself.
  EXPECT_TRUE((*app.AppMenu()->Entries[0].Submenu)[0].Disabled);
  EXPECT_FALSE(app.AppMenu()->Entries[0].Disabled);
  // A new menu shows again.
  app.ShellMsg(kMenu);
  EXPECT_EQ(host.shown.back().Entries.size(), 1u);
}

TEST_F(AppTest, EnableClearsDisabledFlags) {
  app.ShellMsg(kMenu);
  app.ShellMsg(R"({"type":"disableMenu","data":{}})");
  EXPECT_TRUE((*host.shown.back().Entries[0].Submenu)[0].Disabled);
  app.ShellMsg(R"({"type":"enableMenu","data":{}})");
  EXPECT_FALSE((*host.shown.back().Entries[0].Submenu)[0].Disabled);
}

// Commands that must change nothing: unknown types, malformed text, setupMenu without a text.
TEST_F(AppTest, IgnoredCommands) {
  app.ShellMsg(kMenu);
  const size_t shown = host.shown.size();
  // Each text is dropped inside ShellMsg before any menu call: an unknown type, non-object or
  // unparsable JSON, a non-string type, or setupMenu without a string items.
  for (const char* cmd :
       {R"({"type":"maximize_window","data":{}})", R"({"type":"minimize_window"})", "not json", "",
        "[]", "null", R"({"type":5})", R"({"data":{}})",
        R"({"type":"setupMenu","data":{"items":[1,2]}})", R"({"type":"setupMenu","data":{}})",
        R"({"type":"setupMenu"})", R"({"type":"setupMenu","data":"x"})"}) {
    EXPECT_EQ(app.ShellMsg(cmd), "") << cmd;
  }
  EXPECT_EQ(host.shown.size(), shown);
  EXPECT_EQ(app.AppMenu()->Entries.size(), 1u);
  EXPECT_EQ(exits, 0);
}

// Unlike a missing items, a string items that fails to parse still replaces the stored menu, here
// with an empty one, and the earlier menu is lost.
TEST_F(AppTest, SetupMenuWithUnreadableItemsShowsAnEmptyMenu) {
  app.ShellMsg(kMenu);
  app.ShellMsg(R"({"type":"setupMenu","data":{"items":"[oops"}})");
  EXPECT_TRUE(host.shown.back().Entries.empty());
  EXPECT_TRUE(app.AppMenu()->Entries.empty());
}

// ---- messages and drops ----

TEST_F(AppTest, MsgHandsTheTextOnAndAnswersEmpty) {
  std::vector<std::string> got;
  app.cb = [&](const std::string& t) { got.push_back(t); };
  // cb runs synchronously inside Msg and gets the text unchanged; the answer is always "".
  EXPECT_EQ(app.Msg(R"({"type":"CSHandShakeMsg","messageId":"1"})"), "");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], R"({"type":"CSHandShakeMsg","messageId":"1"})");
}

TEST_F(AppTest, DroppedFilesReachThePageInOrder) {
  c2s::MessageBroker broker(NewInlineTaskRunner());
  std::vector<std::string> sent;
  broker.SetBroadcastCallback([&](const std::string& t) { sent.push_back(t); });
  app.broker = &broker;
  WriteText(dir + "/b.txt", "hello");
  std::filesystem::create_directories(dir + "/a folder");
  size_t mark = LogMark();
  // The drop point is ignored. The missing path is logged and left out, so two of the three paths
  // appear, in drop order.
  app.OnFileDrop(10, 20, {dir + "/b.txt", dir + "/missing", dir + "/a folder"});
  ASSERT_EQ(sent.size(), 1u);
  auto msg = boost::json::parse(sent[0]).as_object();
  EXPECT_EQ(msg["messageType"], "SCFileDropped");
  EXPECT_EQ(msg["sourceMessageId"], "");
  EXPECT_EQ(msg["success"], true);
  auto files = msg["files"].as_array();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].at("name"), "b.txt");
  EXPECT_EQ(files[0].at("fullPath").as_string(), dir + "/b.txt");
  EXPECT_EQ(files[0].at("type"), "file");
  // 5 is the byte length of "hello".
  EXPECT_EQ(files[0].at("size"), 5);
  EXPECT_EQ(files[0].at("isBinary"), false);
  EXPECT_EQ(files[1].at("name"), "a folder");
  EXPECT_EQ(files[1].at("type"), "directory");
  // A directory's permissions string is 10 characters, starting with 'd'.
  EXPECT_EQ(files[1].at("permissions").as_string()[0], 'd');
  EXPECT_EQ(files[1].at("permissions").as_string().size(), 10u);
  const std::string log = LogSince(mark);
  EXPECT_NE(log.find("File dropped: [" + dir + "/b.txt " + dir + "/missing"), std::string::npos);
  EXPECT_NE(log.find("Failed to get file info for path " + dir + "/missing: "), std::string::npos);
}

TEST_F(AppTest, DropOfUnreadablePathsStillAnswers) {
  c2s::MessageBroker broker(NewInlineTaskRunner());
  std::vector<std::string> sent;
  broker.SetBroadcastCallback([&](const std::string& t) { sent.push_back(t); });
  app.broker = &broker;
  app.OnFileDrop(0, 0, {dir + "/nope"});
  ASSERT_EQ(sent.size(), 1u);
  // Even when every path fails, one message with an empty files array is still sent.
  EXPECT_EQ(boost::json::serialize(boost::json::parse(sent[0]).at("files")), "[]");
}

}  // namespace
}  // namespace talu::shell::desktop
