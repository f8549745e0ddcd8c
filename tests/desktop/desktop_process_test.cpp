// The desktop window of the real executable: it opens with the client rendered, Ctrl+Q and the
// client's "Quit" command end the process at once with status 0 and save nothing, and closing
// the window as a window manager does saves its size and position into "system.json".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "c2s/message_broker.h"

// Last: the X headers define macros (Bool, Status) that other headers use as names.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

std::string Sh(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool HaveDisplay() {
  const char* d = std::getenv("DISPLAY");
  if (!d || !*d) return false;
  Display* x = XOpenDisplay(nullptr);
  if (!x) return false;
  XCloseDisplay(x);
  return true;
}

// One run of the executable with a fresh data folder.
class TaluWindow {
 public:
  TaluWindow() {
    dir_ = (std::filesystem::temp_directory_path() /
            ("talu-desktop-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++count_)))
               .string();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    pid_ = fork();
    if (pid_ == 0) {
      const std::string err = dir_ + "/stderr.txt";
      freopen(err.c_str(), "w", stderr);
      execl(TALU_BIN_PATH, TALU_BIN_PATH, "-data-dir", dir_.c_str(), "-log-dir", dir_.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TaluWindow() {
    if (pid_ > 0 && status_ == kRunning) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }

  // The X window id of the visible "Talu" window of this process, or "" after `limit`. A search
  // can fail at once when another window goes away while xdotool walks the window tree (the
  // previous test's window, say), so it is repeated until the limit.
  std::string WaitWindow(std::chrono::seconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string xid;
    while (xid.empty() && std::chrono::steady_clock::now() < end) {
      xid = Sh("timeout 5 xdotool search --sync --onlyvisible --pid " + std::to_string(pid_) +
               " --name '^Talu$' 2>/dev/null | head -1");
      if (xid.empty()) std::this_thread::sleep_for(200ms);
    }
    return xid;
  }

  // The exit status, or -1 when it still runs after `limit`.
  int WaitExit(std::chrono::milliseconds limit) {
    if (status_ != kRunning) return status_;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return status_;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  const std::string& Dir() const { return dir_; }
  std::string SystemJson() const { return ReadText(dir_ + "/system.json"); }
  std::string Log() const { return ReadText(dir_ + "/talu.log") + ReadText(dir_ + "/stderr.txt"); }

 private:
  static constexpr int kRunning = -1000;
  static inline int count_ = 0;
  std::string dir_;
  pid_t pid_ = -1;
  int status_ = kRunning;
};

// Asks the window to close the way a window manager does.
void RequestClose(const std::string& xid) {
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = std::stoul(xid);
  ev.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, ev.xclient.window, False, NoEventMask, &ev);
  XFlush(x);
  XCloseDisplay(x);
}

// Keys go to the focused window; with no window manager the test gives the focus itself. The
// page may still be starting, so the keys are repeated until the process ends.
int PressUntilExit(TaluWindow& talu, const std::string& xid, const std::string& keys) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    Sh("timeout 5 xdotool windowfocus --sync " + xid + " 2>/dev/null");
    Sh(keys);
    int status = talu.WaitExit(750ms);
    if (status != -1) return status;
  }
  return -1;
}

class DesktopProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (HaveDisplay()) return;
    const char* req = std::getenv("TALU_REQUIRE_SERVERS");
    if (req && std::string(req) == "1")
      FAIL() << "TALU_REQUIRE_SERVERS=1 but there is no X display";
    GTEST_SKIP() << "no X display";
  }
};

TEST_F(DesktopProcessTest, WindowShowsTheRenderedClient) {
  TaluWindow talu;
  const std::string xid = talu.WaitWindow();
  ASSERT_FALSE(xid.empty()) << talu.Log();
  EXPECT_EQ(Sh("xdotool getwindowname " + xid), "Talu");
  EXPECT_NE(Sh("xdotool getwindowgeometry " + xid).find("1024x768"), std::string::npos);
  // The client paints far more colours than the plain background; give it a few seconds.
  const std::string png = talu.Dir() + "/screen.png";
  int colours = 0;
  for (int i = 0; i < 30 && colours <= 50; ++i) {
    std::this_thread::sleep_for(300ms);
    Sh("import -window " + xid + " " + png);
    colours = std::atoi(Sh("convert " + png + " -format %k info:").c_str());
  }
  EXPECT_GT(colours, 50) << talu.Log();
  if (const char* keep = std::getenv("TALU_DESKTOP_SCREENSHOT")) {
    Sh("cp " + png + " " + std::string(keep) + ".e2e.png");
  }
}

TEST_F(DesktopProcessTest, ClosingTheWindowSavesItsGeometry) {
  TaluWindow talu;
  const std::string xid = talu.WaitWindow();
  ASSERT_FALSE(xid.empty()) << talu.Log();
  RequestClose(xid);
  ASSERT_EQ(talu.WaitExit(15s), 0) << talu.Log();
  auto saved = boost::json::parse(talu.SystemJson()).as_object();
  ASSERT_TRUE(saved.contains("windowWidthAndHeight")) << talu.SystemJson();
  EXPECT_EQ(boost::json::serialize(saved["windowWidthAndHeight"]), "[1024,768]");
  ASSERT_TRUE(saved.contains("leftAndTop"));
  EXPECT_EQ(saved["leftAndTop"].as_array().size(), 2u);
  EXPECT_NE(talu.Log().find("app shutdown:: window size: 1024, 768 pos: "), std::string::npos);
}

// The palette's "Quit" sends the window command "exit": the process ends at once, status 0,
// and the geometry of the run is not saved.
TEST_F(DesktopProcessTest, QuitCommandEndsAtOnceAndSavesNothing) {
  TaluWindow talu;
  const std::string xid = talu.WaitWindow();
  ASSERT_FALSE(xid.empty()) << talu.Log();
  const std::string before = talu.SystemJson();
  EXPECT_EQ(
      PressUntilExit(talu, xid,
                     "xdotool key --delay 60 ctrl+p && sleep 0.3 && xdotool type --delay 30 Quit"
                     " && sleep 0.3 && xdotool key Return && sleep 0.2 && xdotool key Escape"),
      0)
      << talu.Log();
  EXPECT_EQ(talu.SystemJson(), before);
  EXPECT_EQ(talu.Log().find("app shutdown::"), std::string::npos);
}

TEST_F(DesktopProcessTest, CtrlQEndsWithStatusZero) {
  // The client reads its key bindings from "keymap.json5" through the back end.
  if (!talu::c2s::FindHandler("CSOpenStaticFileMsg")) {
    GTEST_SKIP() << "this back end cannot read files for the client yet, so no key bindings load";
  }
  TaluWindow talu;
  const std::string xid = talu.WaitWindow();
  ASSERT_FALSE(xid.empty()) << talu.Log();
  const std::string before = talu.SystemJson();
  EXPECT_EQ(PressUntilExit(talu, xid, "xdotool key ctrl+q"), 0) << talu.Log();
  EXPECT_EQ(talu.SystemJson(), before);
}

TEST(DesktopFallbackTest, WithoutADisplayTheServerModeRuns) {
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("talu-desktop-nodisplay-" + std::to_string(::getpid())))
                              .string();
  std::filesystem::create_directories(dir);
  // The server may start listening; it is stopped as soon as the line has been seen.
  const std::string out = Sh("cd " + dir + " && env -u DISPLAY -u WAYLAND_DISPLAY timeout 3 " +
                             std::string(TALU_BIN_PATH) + " -data-dir " + dir + " -log-dir " + dir +
                             " 2>&1 | head -c 4000");
  EXPECT_NE(
      out.find("No display: serving Talu at http://127.0.0.1:4575/ \u2014 open it in a browser"),
      std::string::npos)
      << out;
  std::filesystem::remove_all(dir);
}

}  // namespace
