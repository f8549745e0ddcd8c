/*
 * Starts the talu executable as a child process that speaks length-prefixed JSON frames over its
 * standard input and output, and lets tests send requests and wait for the matching replies or
 * pushes. The constructor forks the server with three pipes and starts two reader threads.
 * ReadLoop splits standard output into "<length>$<payload>" frames and queues the parsed objects,
 * while the other thread appends standard error to a string. Both threads share one mutex and
 * condition variable with Take, which removes the first queued message that a predicate matches,
 * or gives up at a deadline or at end of output. Wait reaps the child and kills it after a limit.
 * The destructor closes the server's input first, so the server sees end of input and can exit
 * before the reader threads are joined. RunTalu runs the binary once, for command-line tests, with
 * standard input from /dev/null, and collects both outputs.
 */
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <random>

extern char** environ;

namespace talu::e2e {

// A non-empty TALU_BIN overrides the path compiled in as TALU_BIN_PATH.
std::string TaluBinary() {
  if (const char* p = std::getenv("TALU_BIN"); p && *p) return p;
  return TALU_BIN_PATH;
}

namespace {
// The pid plus a random number keeps folders distinct across parallel test processes and across
// several instances in one process.
std::filesystem::path FreshDir() {
  std::random_device rd;
  auto dir = std::filesystem::temp_directory_path() /
             ("talu-e2e-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}
}  // namespace

// ownDataDir_ is set only for folders made here, so a caller's folder, reused across restarts, is
// never deleted.
Talu::Talu(Options options) {
  if (options.dataDir.empty()) {
    dataDir_ = FreshDir();
    ownDataDir_ = true;
  } else {
    dataDir_ = options.dataDir;
  }
  int inPipe[2], outPipe[2], errPipe[2];
  // O_CLOEXEC keeps these descriptors out of the exec'd program; dup2 clears the flag on 0, 1 and
  // 2, so the child's copies survive execve.
  if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  std::vector<std::string> args = {TaluBinary(), "-data-dir", dataDir_.string(), "-log-dir",
                                   "tty",        "server",    "-adapter",        "stdin"};
  args.insert(args.end(), options.serverArgs.begin(), options.serverArgs.end());
  // Wrapper words go before the binary, so the wrapper's first word is the program that gets
  // executed.
  args.insert(args.begin(), options.wrapper.begin(), options.wrapper.end());
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // These variables are dropped, and HOME points at the data folder; Options.env is applied last,
  // so its values win.
  env.erase("TALU_DATA_DIR");
  env.erase("TALU_LOG_DIR");
  env["HOME"] = dataDir_.string();
  for (const auto& [k, v] : options.env) env[k] = v;

  pid_ = fork();
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    std::vector<std::string> envs;
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    // execve does no PATH search, so argv[0] must be a path; if exec fails, the child exits with
    // 127, which Wait reports.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent closes the child's pipe ends; otherwise reads would never see end of file after the
  // child exits.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  err_ = errPipe[0];
  reader_ = std::thread([this] { ReadLoop(); });
  errReader_ = std::thread([this] {
    char buf[4096];
    for (ssize_t n; (n = read(err_, buf, sizeof buf)) > 0;) {
      std::lock_guard lk(mu_);
      stderr_.append(buf, static_cast<size_t>(n));
    }
  });
}

Talu::~Talu() {
  CloseInput();
  // status_ is -2 only until the child has been reaped; after a failed test, its data folder is
  // kept for inspection.
  if (status_ == -2) Wait(5s);
  if (reader_.joinable()) reader_.join();
  if (errReader_.joinable()) errReader_.join();
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
  if (ownDataDir_ && !::testing::Test::HasFailure()) {
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
  }
}

// Each frame is a decimal length, then '$', then that many payload bytes; for example "2${}"
// carries "{}". The inner loop takes every complete frame in the buffer and leaves a partial one
// until more bytes arrive.
void Talu::ReadLoop() {
  std::string buf;
  char chunk[65536];
  for (;;) {
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) break;
    buf.append(chunk, static_cast<size_t>(n));
    for (;;) {
      auto dollar = buf.find('$');
      if (dollar == std::string::npos) break;
      size_t len = std::stoul(buf.substr(0, dollar));
      if (buf.size() < dollar + 1 + len) break;
      std::string payload = buf.substr(dollar + 1, len);
      buf.erase(0, dollar + 1 + len);
      boost::system::error_code ec;
      auto v = boost::json::parse(payload, ec);
      std::lock_guard lk(mu_);
      // The raw payload is kept in frames_ even when it does not parse.
      frames_.push_back(payload);
      if (!ec && v.is_object())
        messages_.push_back(v.as_object());
      else
        ADD_FAILURE() << "unparsable frame: " << payload;
      cv_.notify_all();
    }
  }
  std::lock_guard lk(mu_);
  if (!buf.empty()) ADD_FAILURE() << "partial frame at end of output: " << buf.substr(0, 200);
  // Setting eof_ wakes any waiter, so Take returns at once instead of waiting out its deadline.
  eof_ = true;
  cv_.notify_all();
}

std::string Talu::Send(const std::string& type, Json fields) {
  // Ids run m1, m2, and so on; fields are copied after type and messageId, so a field with either
  // name overrides it.
  std::string id = "m" + std::to_string(++counter_);
  Json msg;
  msg["type"] = type;
  msg["messageId"] = id;
  for (auto& kv : fields) msg[kv.key()] = kv.value();
  SendFrame(boost::json::serialize(msg));
  return id;
}

void Talu::SendFrame(const std::string& payload) {
  SendRaw(std::to_string(payload.size()) + "$" + payload);
}

// Loops because write may accept only part of a large frame; a failed write is recorded as a test
// failure.
void Talu::SendRaw(const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = write(in_, bytes.data() + off, bytes.size() - off);
    if (n <= 0) {
      ADD_FAILURE() << "write to talu failed: " << std::strerror(errno);
      return;
    }
    off += static_cast<size_t>(n);
  }
}

void Talu::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

std::optional<Json> Talu::Take(const std::function<bool(const Json&)>& match,
                               std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Scans oldest first, so the earliest match is returned; messages that do not match stay
    // queued for later calls.
    for (auto it = messages_.begin(); it != messages_.end(); ++it) {
      if (match(*it)) {
        Json m = std::move(*it);
        messages_.erase(it);
        return m;
      }
    }
    // End of output is checked only after the scan, so messages queued before the end can still be
    // taken.
    if (eof_) return std::nullopt;
    if (cv_.wait_until(lk, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

Json Talu::ExpectReply(const std::string& messageId, std::chrono::milliseconds limit) {
  auto m = Take(
      [&](const Json& j) {
        auto* s = j.if_contains("sourceMessageId");
        return s && s->is_string() && s->get_string() == messageId;
      },
      limit);
  if (!m) {
    ADD_FAILURE() << "no reply to " << messageId << "; stderr:\n" << Stderr();
    // After recording the failure, an empty object is returned.
    return {};
  }
  return *m;
}

Json Talu::ExpectPush(const std::string& type, std::chrono::milliseconds limit) {
  auto m = Take(
      [&](const Json& j) {
        auto* t = j.if_contains("messageType");
        return t && t->is_string() && t->get_string() == type;
      },
      limit);
  if (!m) {
    ADD_FAILURE() << "no " << type << " message; stderr:\n" << Stderr();
    return {};
  }
  return *m;
}

bool Talu::NoReply(const std::string& messageId, std::chrono::milliseconds wait) {
  // Consumes the reply if one arrives within the wait, and returns false in that case.
  return !Take(
      [&](const Json& j) {
        auto* s = j.if_contains("sourceMessageId");
        return s && s->is_string() && s->get_string() == messageId;
      },
      wait);
}

std::vector<Json> Talu::Pending() {
  std::lock_guard lk(mu_);
  return {messages_.begin(), messages_.end()};
}

std::vector<std::string> Talu::Frames() {
  std::lock_guard lk(mu_);
  return frames_;
}

int Talu::Wait(std::chrono::milliseconds limit) {
  // -2 means not yet reaped; -1 means killed at the deadline; a signal death gives 128 plus the
  // signal number, so SIGSEGV gives 139.
  if (status_ != -2) return status_;
  auto deadline = std::chrono::steady_clock::now() + limit;
  int st = 0;
  for (;;) {
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &st, 0);
      status_ = -1;
      return status_;
    }
    std::this_thread::sleep_for(10ms);
  }
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return status_;
}

std::string Talu::Stderr() {
  std::lock_guard lk(mu_);
  return stderr_;
}

}  // namespace talu::e2e

namespace talu::e2e {

RunResult RunTalu(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, std::chrono::milliseconds limit,
                  const std::string& binary) {
  RunResult result;
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC)) return result;
  std::map<std::string, std::string> full;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) full[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  // A value of "-" removes that variable instead of setting it.
  for (const auto& [k, v] : env) {
    if (v == "-")
      full.erase(k);
    else
      full[k] = v;
  }
  // An empty binary argument selects TaluBinary().
  std::vector<std::string> argv_s = {binary.empty() ? TaluBinary() : binary};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    std::vector<std::string> envs;
    for (const auto& [k, v] : full) envs.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);
  auto drain = [](int fd, std::string* into) {
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) into->append(buf, static_cast<size_t>(n));
    close(fd);
  };
  // Both pipes are drained during the wait, so a child that writes a lot does not block on a full
  // pipe.
  std::thread a(drain, outPipe[0], &result.out), b(drain, errPipe[0], &result.err);
  auto deadline = std::chrono::steady_clock::now() + limit;
  int st = 0;
  for (;;) {
    if (waitpid(pid, &st, WNOHANG) == pid) break;
    // After the kill, st holds the signal, so the status becomes 128 + 9 = 137.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  a.join();
  b.join();
  result.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return result;
}

}  // namespace talu::e2e
