// End-to-end harness: runs the real `talu server -adapter stdin` as a child process with a
// fresh data directory, sends client messages as frames on its standard input and collects the
// frames it writes back. Tests read like the protocol: send, expect a reply, expect a push.
//
// One harness per test; its methods are called from the test's thread, while a reader thread
// owned by the harness parses the child's output.
#pragma once

#include <boost/json.hpp>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace talu::e2e {

using Json = boost::json::object;
using namespace std::chrono_literals;

struct Options {
  // Extra environment for the child, on top of the test's own.
  std::map<std::string, std::string> env;
  // Arguments after "server -adapter stdin".
  std::vector<std::string> serverArgs;
  // Use this data directory instead of a fresh one (kept after the test).
  std::string dataDir;
  // A command that runs the executable (absolute path first), e.g. {"/usr/bin/prlimit",
  // "--as=1073741824", "--"}.
  std::vector<std::string> wrapper;
};

class Talu {
 public:
  explicit Talu(Options options = {});
  ~Talu();
  Talu(const Talu&) = delete;
  Talu& operator=(const Talu&) = delete;

  // Sends a client message of `type` with `fields`; returns its messageId.
  std::string Send(const std::string& type, Json fields = {});
  // Writes raw bytes to the child's standard input.
  void SendRaw(const std::string& bytes);
  // Sends one payload as a frame.
  void SendFrame(const std::string& payload);
  void CloseInput();

  // The first message whose sourceMessageId is `messageId`; fails the test on time-out.
  Json ExpectReply(const std::string& messageId, std::chrono::milliseconds limit = 15s);
  // The first unclaimed message of `type` (any sourceMessageId); fails on time-out.
  Json ExpectPush(const std::string& type, std::chrono::milliseconds limit = 15s);
  // True when no message with that sourceMessageId arrives within `wait`.
  bool NoReply(const std::string& messageId, std::chrono::milliseconds wait = 500ms);
  // Every message received so far and not claimed, in arrival order.
  std::vector<Json> Pending();
  // Raw payloads of every frame received, in order (claimed or not).
  std::vector<std::string> Frames();

  // Waits for the child to end and returns its exit status (-1 on time-out, after a kill).
  int Wait(std::chrono::milliseconds limit = 15s);
  std::string Stderr();
  // The process id of the running executable.
  int Pid() const { return pid_; }
  const std::filesystem::path& DataDir() const { return dataDir_; }

 private:
  void ReadLoop();
  std::optional<Json> Take(const std::function<bool(const Json&)>& match,
                           std::chrono::milliseconds limit);

  std::filesystem::path dataDir_;
  bool ownDataDir_ = false;
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  std::thread reader_, errReader_;
  std::mutex mu_;  // guards messages_, frames_, stderr_, eof_
  std::condition_variable cv_;
  std::deque<Json> messages_;
  std::vector<std::string> frames_;
  std::string stderr_;
  bool eof_ = false;
  int status_ = -2;
  int counter_ = 0;
};

// The path of the talu executable under test.
std::string TaluBinary();

}  // namespace talu::e2e

namespace talu::e2e {

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the talu executable to completion with `args`, closed standard input and `env` on top
// of the test's environment ("-" as a value removes the variable). `binary` replaces the
// executable under test (a copy of it, for example).
RunResult RunTalu(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {},
                  std::chrono::milliseconds limit = 30s, const std::string& binary = {});

}  // namespace talu::e2e
