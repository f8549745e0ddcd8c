// The terminal host against real shells under real pseudo-terminals.
#include "terminal/pty_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

namespace talu::terminal {
namespace {

using namespace std::chrono_literals;

// Collects the pushed output per terminal.
class RecordingSink final : public ClientSink {
 public:
  // Parses the body outside the lock, checks the envelope of every push, then appends the data
  // under its terminal id and wakes every waiter.
  void Send(std::string_view type, std::string_view source, const Status& status,
            std::string_view body) override {
    auto v = boost::json::parse(body).as_object();
    std::lock_guard lock(mu_);
    EXPECT_EQ(type, "SCTerminalDataMessage");
    EXPECT_TRUE(source.empty());
    EXPECT_TRUE(status.has_value());
    out_[std::string(v["terminalId"].as_string())] += std::string(v["data"].as_string());
    ++messages_;
    cv_.notify_all();
  }
  // Waits (bounded) until the output of `id` matches `re`; returns the output.
  std::string WaitFor(const std::string& id, const std::string& re,
                      std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mu_);
    std::regex r(re);
    // Returns on a match or once the limit passes, and the output is returned either way. Callers
    // must therefore check the text themselves. Indexing with out_[id] creates an empty entry for
    // an unknown id.
    cv_.wait_for(lock, limit, [&] { return std::regex_search(out_[id], r); });
    return out_[id];
  }
  std::string Output(const std::string& id) {
    std::lock_guard lock(mu_);
    return out_[id];
  }
  std::size_t Messages() {
    std::lock_guard lock(mu_);
    return messages_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::string> out_;
  std::size_t messages_ = 0;
};

// Polls `done` until it holds or the limit passes.
template <class F>
bool Eventually(F done, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  // Checks done before the deadline on each pass, so a condition that holds at once returns true
  // without sleeping.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

bool Alive(int pid) {
  // Signal 0 only tests for existence. A zombie still counts, so !Alive(pid) means the program was
  // reaped.
  return ::kill(pid, 0) == 0;
}

int PidFrom(const std::string& out) {
  std::smatch m;
  // The '=' on both sides keeps the echoed command "echo PID=$$=" from matching. Only the shell's
  // expanded output has digits there.
  std::regex re("PID=([0-9]+)=");
  if (!std::regex_search(out, m, re)) return -1;
  return std::stoi(m[1]);
}

// Runs each test under each shell path. SetUp puts that path in SHELL, which StartTerminal then
// runs.
class PtyHostTest : public ::testing::TestWithParam<const char*> {
 protected:
  // A home folder of its own: the shell starts there, without the user's start-up files.
  void SetUp() override {
    ::setenv("SHELL", GetParam(), 1);
    char tmpl[] = "/tmp/talu-pty-home-XXXXXX";
    home_ = ::mkdtemp(tmpl);
    // Saved so TearDown can restore it; an unset HOME is saved as empty.
    oldHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", oldHome_.c_str(), 1);
    std::filesystem::remove_all(home_);
  }
  std::string home_, oldHome_;
  RecordingSink sink;
  std::shared_ptr<TaskRunner> runner = NewThreadTaskRunner();
  // A short grace keeps the HUP-ignoring case quick, since that shell only ends when it is killed.
  PtyHostOptions options{.killGrace = 300ms};
};

TEST_P(PtyHostTest, EchoRoundTripAndExitRemovesTheTerminal) {
  PtyHost host(sink, runner, options);
  ASSERT_TRUE(host.StartTerminal("t1"));
  // The empty quotes vanish in the shell's output ("hello-42") but stay in the echoed input. This
  // tells echo from output apart, and $((6*7)) must give 42. "\r" is the Enter key.
  host.WriteToTerminal("t1", "echo hel''lo-$((6*7))\r");
  auto out = sink.WaitFor("t1", "hello-42");
  EXPECT_NE(out.find("echo hel''lo-$((6*7))"), std::string::npos) << out;  // the echoed input
  EXPECT_NE(out.find("hello-42"), std::string::npos) << out;
  // The program starts in the home folder with a terminal type.
  host.WriteToTerminal("t1", "echo \"T=$TERM\" \"D=$(pwd)\" end\r");
  // Waits for the whole "D=... end" field, then checks that it is exactly the temporary home.
  out = sink.WaitFor("t1", "D=/[^ ]* end");
  EXPECT_NE(out.find("D=" + home_ + " end"), std::string::npos) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("T=[a-z]")));
  host.WriteToTerminal("t1", "exit\r");
  EXPECT_TRUE(Eventually([&] { return host.Count() == 0; }));
  // Both tasks of the ended terminal have finished, not just its table entry.
  EXPECT_TRUE(Eventually([&] { return runner->Running() == 0; }));
  host.WriteToTerminal("t1", "echo nobody\r");  // logs only
}

TEST_P(PtyHostTest, CloseEndsTheShellEvenWhenItIgnoresHangUp) {
  // Each pass uses a fresh host but the shared sink and runner, so distinct ids keep the outputs
  // apart.
  for (bool ignoreHup : {false, true}) {
    PtyHost host(sink, runner, options);
    std::string id = ignoreHup ? "stubborn" : "plain";
    ASSERT_TRUE(host.StartTerminal(id));
    // With hangup ignored, only the kill after killGrace can end this shell.
    if (ignoreHup) host.WriteToTerminal(id, "trap '' HUP\r");
    host.WriteToTerminal(id, "echo PID=$$=\r");
    int pid = PidFrom(sink.WaitFor(id, "PID=[0-9]+="));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(pid, host.ProgramPid(id));
    host.StopTerminal(id);
    // Removal from the table is done when StopTerminal returns; the process ending and the tasks
    // finishing are only polled for.
    EXPECT_EQ(host.Count(), 0u);
    // Neither the shell nor the reader and waiter are left.
    EXPECT_TRUE(Eventually([&] { return !Alive(pid); })) << id;
    EXPECT_TRUE(Eventually([&] { return runner->Running() == 0; })) << id;
  }
}

TEST_P(PtyHostTest, ReopeningAnIdReplacesTheOldShellAndKeepsTheNewOne) {
  PtyHost host(sink, runner, options);
  ASSERT_TRUE(host.StartTerminal("same"));
  int first = host.ProgramPid("same");
  ASSERT_TRUE(host.StartTerminal("same"));
  int second = host.ProgramPid("same");
  EXPECT_NE(first, second);
  // The old shell ends and its tasks finish without touching the new terminal.
  EXPECT_TRUE(Eventually([&] { return !Alive(first); }));
  // Two tasks remain: the new terminal's reader and waiter, after the old pair has ended.
  EXPECT_TRUE(Eventually([&] { return runner->Running() == 2; }));
  EXPECT_EQ(host.Count(), 1u);
  host.WriteToTerminal("same", "echo still-$((1+1))\r");
  EXPECT_NE(sink.WaitFor("same", "still-2").find("still-2"), std::string::npos);
  EXPECT_EQ(host.ProgramPid("same"), second);
}

TEST_P(PtyHostTest, SizeStartsAt24By80AndFollowsResize) {
  PtyHost host(sink, runner, options);
  ASSERT_TRUE(host.StartTerminal("sz"));
  host.WriteToTerminal("sz", "stty size\r");
  // stty size prints "rows cols". The \b rules out a longer number such as "124 80", and \r is the
  // line end the terminal writes.
  EXPECT_TRUE(std::regex_search(sink.WaitFor("sz", "\\b24 80\r"), std::regex("\\b24 80\r")));
  host.ResizeTerminal("sz", 40, 100);
  host.WriteToTerminal("sz", "stty size\r");
  EXPECT_TRUE(std::regex_search(sink.WaitFor("sz", "\\b40 100\r"), std::regex("\\b40 100\r")));
  host.ResizeTerminal("unknown", 1, 1);  // logs only
}

INSTANTIATE_TEST_SUITE_P(Shells, PtyHostTest, ::testing::Values("/bin/sh", "/bin/bash"));

TEST(PtyHostOutputTest, CharactersSplitAcrossReadsArriveWholeAndInvalidBytesAsReplacement) {
  RecordingSink sink;
  auto runner = NewThreadTaskRunner();
  // Messages of at most 4096 bytes, so that "é" after 4095 "a" straddles two reads.
  PtyHost host(sink, runner, {.maxChunk = 4096});
  ASSERT_TRUE(host.StartProgram(
      "split",
      {.argv = {"/bin/sh", "-c", "head -c 4095 /dev/zero | tr '\\000' a; printf '\\303\\251.'"}}));
  ASSERT_TRUE(host.StartProgram("bad", {.argv = {"/bin/sh", "-c", "printf 'x\\377y.'"}}));
  // Both programs end by themselves, and the test relies on their output having been pushed by the
  // time they are removed.
  EXPECT_TRUE(Eventually([&] { return host.Count() == 0; }));
  auto split = sink.Output("split");
  // No newline is printed, so the bytes pass through unchanged; the '.' marks the end.
  EXPECT_EQ(split, std::string(4095, 'a') + "\xC3\xA9.");
  // The lone 0xFF byte is never valid UTF-8 and arrives as the three-byte encoding of U+FFFD.
  EXPECT_EQ(sink.Output("bad"), "x\xEF\xBF\xBDy.");
}

TEST(PtyHostOutputTest, AFloodLeavesInFewLargeMessages) {
  RecordingSink sink;
  auto runner = NewThreadTaskRunner();
  PtyHost host(sink, runner);
  ASSERT_TRUE(host.StartProgram("flood", {.argv = {"/bin/sh", "-c", "head -c 4000000 /dev/zero"}}));
  EXPECT_TRUE(Eventually([&] { return host.Count() == 0; }));
  EXPECT_EQ(sink.Output("flood").size(), 4000000u);
  // Reads of a pseudo-terminal give at most 4 KiB; gathering makes far fewer messages.
  EXPECT_LT(sink.Messages(), 4000000u / 4096 / 2) << sink.Messages();
}

TEST(PtyHostChildTest, TheProgramInheritsOnlyTheTerminalAndDefaultSignals) {
  RecordingSink sink;
  auto runner = NewThreadTaskRunner();
  PtyHost host(sink, runner);
  // Any descriptor from 3 up, opened without O_CLOEXEC, that the program must still not see.
  int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(leaked, 3);
  // A blocked and an ignored signal in the back end must not reach the program.
  sigset_t block;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &block, nullptr);
  // The blocked signal and the ignored SIGPIPE are undone right after StartProgram returns, so
  // they cover only the start.
  auto oldPipe = ::signal(SIGPIPE, SIG_IGN);
  ASSERT_TRUE(
      host.StartProgram("fds", {.argv = {"/bin/sh", "-c",
                                         "grep -E '^Sig(Blk|Ign)' /proc/$$/status; echo READY; "
                                         "sleep 5"}}));
  ::pthread_sigmask(SIG_UNBLOCK, &block, nullptr);
  ::signal(SIGPIPE, oldPipe);
  auto out = sink.WaitFor("fds", "READY");
  // SigBlk and SigIgn are hex masks in /proc, and all zeros means nothing is blocked or ignored.
  EXPECT_NE(out.find("SigBlk:\t0000000000000000"), std::string::npos) << out;
  EXPECT_NE(out.find("SigIgn:\t0000000000000000"), std::string::npos) << out;
  int pid = host.ProgramPid("fds");
  std::vector<std::string> fds;
  // The "sleep 5" keeps the shell alive while its descriptor list is read.
  for (auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    fds.push_back(e.path().filename().string());
  std::sort(fds.begin(), fds.end());
  // Only the terminal on 0, 1 and 2 remains: neither the leaked descriptor nor anything else of
  // the back end.
  EXPECT_EQ(fds, (std::vector<std::string>{"0", "1", "2"}));
  ::close(leaked);
  host.StopTerminal("fds");
  EXPECT_TRUE(Eventually([&] { return !Alive(pid); }));
}

TEST(PtyHostStartTest, AMissingShellFailsAndRegistersNothing) {
  RecordingSink sink;
  auto runner = NewThreadTaskRunner();
  PtyHost host(sink, runner);
  ::setenv("SHELL", "/nonexistent/shell", 1);
  auto started = host.StartTerminal("missing");
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().Message().find("/nonexistent/shell"), std::string::npos);
  ::unsetenv("SHELL");  // falls back to the account's shell, then /bin/sh
  ASSERT_TRUE(host.StartTerminal("fallback"));
  // A bare name is looked up in PATH; not finding it fails, and nothing is registered.
  EXPECT_FALSE(host.StartProgram("nope", {.argv = {"no-such-program-here"}}));
  EXPECT_EQ(host.Count(), 1u);
  host.StopTerminal("fallback");
  EXPECT_TRUE(Eventually([&] { return runner->Running() == 0; }));
  // A failed start pushes nothing to the client.
  EXPECT_EQ(sink.Output("missing"), "");
}

TEST(Utf8TailTest, CarriesOnlyIncompleteValidPrefixes) {
  struct Case {
    std::string bytes;
    std::size_t tail;
  } cases[] = {
      {"", 0},          {"abc", 0},           {"a\xC3", 1},         {"a\xC3\xA9", 0},
      {"a\xE2\x82", 2}, {"a\xE2\x82\xAC", 0}, {"a\xF0\x9F\x98", 3}, {"a\xF0\x9F", 2},
      {"a\xFF", 0},     {"a\xC0", 0},  // never valid
      {"a\xE0\x80", 0},                // overlong
      {"a\xED\xA0", 0},                // surrogate
      {"a\x80\x80", 0},                // stray continuation bytes
  };
  for (const auto& c : cases) EXPECT_EQ(IncompleteUtf8Tail(c.bytes), c.tail) << c.bytes;
}

}  // namespace
}  // namespace talu::terminal
