// The desktop window under a real X display (Xvfb in the test command) with the real web
// client, broker and workspace in this process. The page is driven from here by evaluating
// scripts in it. GTK starts once per process, so the tests share one window and run in the
// order written; the last one closes it.
#include "shell/desktop/desktop_window.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "c2s/message_broker.h"
#include "core/embedded_fs.h"
#include "repos/connection_repository.h"
#include "repos/history_repository.h"
#include "shell/desktop/desktop_adapter.h"
#include "shell/desktop/desktop_test_support.h"

namespace talu::shell::desktop {
namespace {

using namespace testing;

// Only the exact value "1" turns a missing display from a skip into a failure.
bool DisplayRequired() {
  const char* v = std::getenv("TALU_REQUIRE_SERVERS");
  return v && std::string(v) == "1";
}

// The back end and the open window, shared by every test of this file.
struct Desktop {
  // A thread runner, so the back end's tasks run off the main thread as they do in the app.
  std::shared_ptr<TaskRunner> runner = NewThreadTaskRunner();
  std::string dir;
  std::shared_ptr<IConnectionRepository> connections;
  std::shared_ptr<IHistoryRepo> history;
  std::unique_ptr<c2s::Workspace> workspace;
  std::unique_ptr<c2s::MessageBroker> broker;
  DesktopAdapter adapter;
  DesktopWindow* window = nullptr;
};

// Set once by the first SetUpTestSuite; later tests reuse it. g_skipReason records a missing
// display, so setup is not retried.
Desktop* g = nullptr;
std::string g_skipReason;

void CopyDefaultFiles(const std::string& dir) {
  auto data = embedded::FS::Instance().Sub("data");
  // Files absent from the embedded data are skipped rather than written empty.
  for (const char* name : {"config.json", "keymap.json5", "mime.json5", "workspace.json"}) {
    if (auto bytes = data.Read(name)) WriteText(dir + "/" + name, std::string(*bytes));
  }
}

class DesktopWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Returns at once after the first run, with either the window built or the reason to skip
    // recorded.
    if (g || !g_skipReason.empty()) return;
    // The log file is set up before anything in the back end can log.
    LogFile();
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset; InitToolkit is tried only with a non-empty one.
    if (!display || !*display || !InitToolkit()) {
      g_skipReason = "no X display (DISPLAY unset or not reachable)";
      return;
    }
    g = new Desktop;  // kept to the end of the process: background tasks may still send
    g->dir = FreshDir("window");
    CopyDefaultFiles(g->dir);
    auto connections = NewConnectionRepo(g->dir);
    ASSERT_TRUE(connections.has_value());
    g->connections = *connections;
    g->history = NewHistoryRepo(g->dir, 10000, 1000000, 512, 0);
    g->broker = std::make_unique<c2s::MessageBroker>(g->runner);
    g->workspace = std::make_unique<c2s::Workspace>(
        g->connections, g->history,
        std::make_shared<ConfigManager>(std::make_shared<ConfigRepository>(g->dir)), g->dir,
        g->runner, *g->broker);
    // The broker is built first because the workspace takes it as its push sink; the workspace is
    // then handed back to the broker.
    g->broker->SetWorkspace(g->workspace.get());
    // Here the broker is wired before the window opens, the reverse of the app's order; the
    // adapter accepts both.
    g->adapter.SetMessageBroker(g->broker.get());
    // Start is never called: the tests run the main loop themselves through EvaluateForTest.
    g->window = &g->adapter.OpenWindow();
  }

  void SetUp() override {
    if (!g_skipReason.empty()) {
      if (DisplayRequired()) FAIL() << "TALU_REQUIRE_SERVERS=1 but " << g_skipReason;
      GTEST_SKIP() << g_skipReason;
    }
    ASSERT_NE(g, nullptr);
    // The tests share one window in file order, so a closed window means an earlier test broke
    // that order.
    ASSERT_FALSE(g->window->IsClosed()) << "an earlier test closed the window";
  }

  static std::string Eval(const std::string& script) {
    // Returns "<no value>" when the evaluation fails or takes more than 10 s.
    return g->window->EvaluateForTest(script, 10000).value_or("<no value>");
  }

  // Runs the main loop until `condition` (a script expression) is true in the page.
  static bool WaitFor(const std::string& condition, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      // Wrapping the condition in !!() makes a true result exactly the JSON "true". Each check may
      // wait up to 2 s.
      if (g->window->EvaluateForTest("!!(" + condition + ")", 2000) == "true") return true;
      Pump(20);
    }
    return false;
  }

  static void Pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      // Evaluating "0" runs the main loop for up to 50 ms, so idle sources, replies and events
      // pending on it get handled.
      g->window->EvaluateForTest("0", 50);
    }
  }

  // Starts recording every "msg" event the page receives into window.__events.
  static void RecordEvents() {
    // The listener is added only once; later calls empty the same array with length = 0.
    ASSERT_EQ(Eval("if (!window.__events) { window.__events = []; "
                   "taluDesktop.EventsOn('msg', function (t) { window.__events.push(t); }); } "
                   "window.__events.length = 0; true"),
              "true");
  }

  // The bound call `name` with one text, made by the page; the call's result lands in
  // window.__results[key].
  static void PageCall(const std::string& key, const std::string& name, const std::string& arg) {
    // The argument is quoted as a JSON string literal, so text such as "}{" reaches the bound call
    // unchanged.
    std::string quoted;
    json::AppendEscaped(quoted, arg);
    // A resolved call stores JSON.stringify of its value; a rejected one stores "error: " followed
    // by the reason. A call resolving with "" is therefore read back as "\"\"".
    Eval("window.__results = window.__results || {}; taluDesktop." + name + "(" + quoted +
         ").then(function (v) { window.__results['" + key +
         "'] = JSON.stringify(v); }, function (e) { window.__results['" + key +
         "'] = 'error: ' + e; }); true");
  }

  static std::string Result(const std::string& key) {
    if (!WaitFor("window.__results && window.__results['" + key + "'] !== undefined", 10000))
      return "<none>";
    auto v = Eval("window.__results['" + key + "']");
    // Eval returns the stored string as JSON, so one parse recovers the stored text.
    return boost::json::parse(v).as_string().c_str();
  }
};

TEST_F(DesktopWindowTest, ClientRendersItsWelcomeView) {
  ASSERT_TRUE(WaitFor("document.querySelector('[data-welcome]')"))
      << Eval("document.documentElement.outerHTML.slice(0, 2000)");
  // Eval returns JSON, which is why string results carry their quotes.
  EXPECT_EQ(Eval("location.hostname"), "\"desktop\"");
  EXPECT_EQ(Eval("document.title"), "\"TALU\"");
  // Let it paint, then look at the screen: a rendered client has far more colours than the
  // background. A loaded machine may take a while to paint the first frame.
  const std::string png = g->dir + "/window.png";
  const std::string countFile = g->dir + "/colours.txt";
  int colours = 0;
  // Up to 30 rounds of 500 ms of pumping, about 15 s, stopping once more than 50 colours are seen.
  for (int attempt = 0; attempt < 30 && colours <= 50; ++attempt) {
    Pump(500);
    // The ImageMagick tools capture the whole screen; the %k format prints the number of distinct
    // colours.
    ASSERT_EQ(std::system(("import -window root " + png).c_str()), 0);
    ASSERT_EQ(std::system(("convert " + png + " -format %k info: > " + countFile).c_str()), 0);
    colours = std::atoi(ReadText(countFile).c_str());
  }
  EXPECT_GT(colours, 50) << "screenshot " << png;
  if (const char* keep = std::getenv("TALU_DESKTOP_SCREENSHOT")) {
    std::system(("cp " + png + " " + keep).c_str());
  }
}

// Before the page asks for a menu, enabling or disabling one only logs.
TEST_F(DesktopWindowTest, EnableMenuBeforeAnyMenuLogsAppMenuIsNil) {
  // Depends on the file order: no earlier test has sent a setupMenu.
  ASSERT_FALSE(g->adapter.app().AppMenu()) << "the page built a menu before the test";
  const size_t mark = LogMark();
  PageCall("enable", "ShellMsg", R"({"type":"enableMenu","data":{}})");
  // The command still resolves with "", and the bar stays empty.
  EXPECT_EQ(Result("enable"), "\"\"");
  EXPECT_NE(LogSince(mark).find("AppMenu is nil"), std::string::npos);
  EXPECT_EQ(g->window->MenuBarTextForTest(), "");
}

TEST_F(DesktopWindowTest, HandshakeRoundTrip) {
  RecordEvents();
  // The handshake's reply is found among the events by its sourceMessageId matching this
  // messageId.
  PageCall("hs", "Msg", R"({"type":"CSHandShakeMsg","messageId":"hs-1"})");
  ASSERT_TRUE(
      WaitFor("window.__events.some(function (t) { "
              "return JSON.parse(t).sourceMessageId === 'hs-1'; })"));
  EXPECT_EQ(Result("hs"), "\"\"");
  auto reply = Eval(
      "window.__events.find(function (t) { "
      "return JSON.parse(t).sourceMessageId === 'hs-1'; })");
  // Each recorded event is a string holding JSON, and Eval returns that string as JSON, so it is
  // parsed twice.
  auto msg = boost::json::parse(boost::json::parse(reply).as_string()).as_object();
  EXPECT_EQ(msg["messageType"], "SCHandShakeResponse");
  EXPECT_EQ(msg["success"], true);
  EXPECT_EQ(msg["workspaceInfo"].at("workspaceId").as_string(), g->workspace->Id());
  EXPECT_EQ(msg["workspaceInfo"].at("configDirectory").as_string(), g->dir);
}

// Messages sent from many threads at once reach the page whole, each thread's in its order.
TEST_F(DesktopWindowTest, ServerMessagesArriveInOrderAndWhole) {
  RecordEvents();
  // 4 threads × 300 messages gives 1200 events. The padding i % 50 × 40 ranges from 0 to 1960 x's,
  // so message sizes vary.
  constexpr int kThreads = 4, kEach = 300;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        // The text carries a non-ASCII letter, U+2028 and a closing script tag, which must reach
        // the page unchanged inside the event script.
        g->adapter.SendToClient(R"({"messageType":"test","t":)" + std::to_string(t) + R"(,"i":)" +
                                std::to_string(i) + R"(,"s":"é\u2028</script>)" +
                                std::string(static_cast<size_t>(i % 50) * 40, 'x') + "\"}");
      }
    });
  }
  for (auto& s : senders) s.join();
  ASSERT_TRUE(WaitFor("window.__events.length >= " + std::to_string(kThreads * kEach)));
  auto all = boost::json::parse(Eval("window.__events")).as_array();
  // next[t] is the index expected from thread t; threads may interleave freely, but each thread's
  // messages must keep their order.
  std::vector<int> next(kThreads, 0);
  for (const auto& text : all) {
    auto msg = boost::json::parse(text.as_string()).as_object();
    // Messages from the back end's own work are skipped.
    if (msg["messageType"] != "test") continue;
    const auto t = static_cast<size_t>(msg["t"].as_int64());
    EXPECT_EQ(msg["i"].as_int64(), next[t]++);
    EXPECT_EQ(msg["s"].as_string().size(), std::string("é\u2028</script>").size() +
                                               static_cast<size_t>(msg["i"].as_int64() % 50) * 40);
  }
  for (int n : next) EXPECT_EQ(n, kEach);
}

TEST_F(DesktopWindowTest, MenuFromThePageAndItsClickMessage) {
  // The "Left" entry under Panels is a third level, which the bar text below does not list.
  const std::string items =
      R"([{"id":1,"caption":"File","children":[{"id":11,"caption":"Open"},{"id":0,"caption":"-"},)"
      R"({"id":12,"caption":"--"}]},{"id":2,"caption":"View","children":[{"id":21,"caption":"Panels",)"
      R"("children":[{"id":22,"caption":"Left"}]}]}])";
  std::string cmd = R"({"type":"setupMenu","data":{"items":)";
  // The items array is embedded as an escaped JSON string, not as a nested array.
  json::AppendEscaped(cmd, items);
  cmd += "}}";
  PageCall("menu", "ShellMsg", cmd);
  EXPECT_EQ(Result("menu"), "\"\"");
  EXPECT_EQ(g->window->MenuBarTextForTest(), "File\n  Open\n  -\n  --\nView\n  Panels\n");

  RecordEvents();
  // Entry 0 of the submenu of top entry 0 is "Open", whose id 11 should come back in the click
  // event.
  ASSERT_TRUE(g->window->ActivateMenuEntryForTest(0, 0));
  ASSERT_TRUE(WaitFor("window.__events.length >= 1"));
  EXPECT_EQ(Eval("window.__events[0]"),
            R"("{\"messageType\":\"desktop:menuItem\", \"data\":{\"menuItemId\":11}}")");

  PageCall("disable", "ShellMsg", R"({"type":"disableMenu","data":{}})");
  EXPECT_EQ(Result("disable"), "\"\"");
  // disableMenu marks every submenu entry insensitive, separators included; the top-level titles
  // stay enabled.
  EXPECT_EQ(
      g->window->MenuBarTextForTest(),
      "File\n  Open (disabled)\n  - (disabled)\n  -- (disabled)\nView\n  Panels (disabled)\n");
  PageCall("hide", "ShellMsg", R"({"type":"hideMenu","data":{}})");
  EXPECT_EQ(Result("hide"), "\"\"");
  EXPECT_EQ(g->window->MenuBarTextForTest(), "");
  PageCall("enable2", "ShellMsg", R"({"type":"enableMenu","data":{}})");
  EXPECT_EQ(Result("enable2"), "\"\"");
  // After hideMenu, enableMenu clears the model's Disabled flags, yet the bar stays hidden.
  EXPECT_EQ(g->window->MenuBarTextForTest(), "");
  EXPECT_FALSE((*g->adapter.app().AppMenu()->Entries[0].Submenu)[0].Disabled);
  // An unhandled window command and a malformed one both still resolve with "".
  PageCall("max", "ShellMsg", R"({"type":"maximize_window","data":{}})");
  EXPECT_EQ(Result("max"), "\"\"");
  PageCall("junk", "ShellMsg", "}{");
  EXPECT_EQ(Result("junk"), "\"\"");
}

TEST_F(DesktopWindowTest, SavedWindowSizeFromThePage) {
  // The page is expected to get back a width raised from 500 to 600, with the height of 1300 kept.
  WriteText(g->dir + "/system.json", R"({"version":1,"windowWidthAndHeight":[500,1300]})");
  PageCall("size", "GetSavedWindowSize", "");
  EXPECT_EQ(Result("size"), "[600,1300]");
}

// The view never leaves the client, so no other page can reach the bound calls.
TEST_F(DesktopWindowTest, NavigationAwayIsRefused) {
  // Both a web address and a file URI must be refused, leaving the page where it was.
  Eval("location.href = 'https://example.invalid/'; true");
  Pump(300);
  Eval("location.href = 'file:///etc/passwd'; true");
  Pump(300);
  EXPECT_EQ(Eval("location.origin + location.pathname"), "\"talu://desktop/index.html\"");
  // The bridge object is still present, so the page was not reloaded.
  EXPECT_EQ(Eval("typeof window.taluDesktop.Msg"), "\"function\"");
}

// Last: closing the window saves its geometry.
TEST_F(DesktopWindowTest, ClosingSavesGeometry) {
  WriteText(g->dir + "/system.json", R"({"version":1,"update_url":"keep"})");
  g->window->Close();
  // Up to 100 pumps of 10 ms, about 1 s, for delete-event and destroy to run.
  for (int i = 0; i < 100 && !g->window->IsClosed(); ++i) Pump(10);
  ASSERT_TRUE(g->window->IsClosed());
  auto saved = boost::json::parse(ReadText(g->dir + "/system.json")).as_object();
  ASSERT_TRUE(saved.contains("windowWidthAndHeight")) << boost::json::serialize(saved);
  auto size = saved["windowWidthAndHeight"].as_array();
  ASSERT_EQ(size.size(), 2u);
  // The window was never resized, so the saved size is the initial default.
  EXPECT_EQ(size[0].as_int64(), kInitialWidth);
  EXPECT_EQ(size[1].as_int64(), kInitialHeight);
  ASSERT_TRUE(saved.contains("leftAndTop"));
  EXPECT_EQ(saved["leftAndTop"].as_array().size(), 2u);
}

}  // namespace
}  // namespace talu::shell::desktop
