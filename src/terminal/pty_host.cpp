#include "terminal/pty_host.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/files.h"
#include "core/json_codec.h"
#include "core/log.h"

extern char** environ;

namespace talu::json {
template <>
struct JsonFields<terminal::TerminalOutput> {
  using T = terminal::TerminalOutput;
  static constexpr auto kFields =
      std::make_tuple(Field("terminalId", &T::TerminalId), Field("data", &T::Data));
};
}  // namespace talu::json

namespace talu::terminal {
namespace {

using Clock = std::chrono::steady_clock;

// The controlling side of a pseudo-terminal; closed when the last user lets it go, so that a
// late write can never reach a file that reused the number.
struct Pty {
  int fd = -1;
  explicit Pty(int f) : fd(f) {}
  ~Pty() {
    if (fd >= 0) ::close(fd);
  }
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Waits for `fds` with EINTR retried; returns poll's result.
int PollRetry(pollfd* fds, nfds_t n, int timeoutMs) {
  for (;;) {
    int rc = ::poll(fds, n, timeoutMs);
    if (rc >= 0 || errno != EINTR) return rc;
  }
}

std::string HomeFolder() {
  if (auto home = files::HomeDirectory(); home && !home->empty()) return *home;
  return "/";
}

// The user's shell: SHELL when set, else the account's login shell, else /bin/sh.
Result<std::string> UserShell() {
  if (const char* shell = std::getenv("SHELL"); shell && *shell) {
    auto found = FindProgram(shell);
    if (!found) return Fail("shell {}: {}", shell, found.error().Message());
    return found;
  }
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* out = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_shell &&
      *out->pw_shell) {
    if (auto found = FindProgram(out->pw_shell)) return found;
  }
  return FindProgram("/bin/sh");
}

}  // namespace

struct Terminal {
  std::string id;
  std::shared_ptr<Pty> pty;
  pid_t pid = -1;
  int pidfd = -1;   // readable when the program has ended
  int stopfd = -1;  // eventfd written once to end both tasks
  std::mutex mu;    // guards the flags below
  std::condition_variable changed;
  bool stopping = false;
  bool reaped = false;
  bool readerDone = false;

  ~Terminal() {
    CloseFd(pidfd);
    CloseFd(stopfd);
  }

  // Wakes both tasks; idempotent (the eventfd stays readable).
  void WakeTasks() {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(stopfd, &one, sizeof one);
  }
  // Signals the program's process group while it has not been reaped (after reaping, the
  // number may belong to someone else).
  void Signal(int sig) {
    std::lock_guard lock(mu);
    if (reaped) return;
    ::kill(-pid, sig);
    ::kill(pid, sig);
  }
};

struct PtyHost::State {
  ClientSink& sink;
  std::shared_ptr<TaskRunner> runner;
  PtyHostOptions options;

  mutable std::mutex mu;  // guards terminals and tasks
  std::condition_variable idle;
  std::map<std::string, std::shared_ptr<Terminal>> terminals;
  std::size_t tasks = 0;

  State(ClientSink& s, std::shared_ptr<TaskRunner> r, PtyHostOptions o)
      : sink(s), runner(std::move(r)), options(o) {}

  std::shared_ptr<Terminal> Find(const std::string& id) const {
    std::lock_guard lock(mu);
    auto it = terminals.find(id);
    return it == terminals.end() ? nullptr : it->second;
  }

  // Removes `t` if it is still the entry under its id (a newer terminal may have replaced it).
  void Unregister(const std::shared_ptr<Terminal>& t) {
    std::lock_guard lock(mu);
    auto it = terminals.find(t->id);
    if (it != terminals.end() && it->second == t) terminals.erase(it);
  }

  // Hangs up the program and ends the tasks; the waiter kills after the grace period, reaps,
  // and lets the descriptor go once the reader has ended.
  static void Stop(const std::shared_ptr<Terminal>& t) {
    {
      std::lock_guard lock(t->mu);
      if (t->stopping) return;
      t->stopping = true;
    }
    t->Signal(SIGHUP);
    t->Signal(SIGCONT);
    t->WakeTasks();
  }

  void Emit(const std::string& id, std::string_view data) {
    sink.PushRecord("SCTerminalDataMessage", Ok(), TerminalOutput{id, std::string(data)});
  }

  bool StartTask(std::shared_ptr<State> self, std::function<void()> work) {
    {
      std::lock_guard lock(mu);
      ++tasks;
    }
    bool started = runner->Start([self, w = std::move(work)](std::stop_token) mutable {
      w();
      w = nullptr;
      std::lock_guard lock(self->mu);
      if (--self->tasks == 0) self->idle.notify_all();
    });
    if (!started) {
      std::lock_guard lock(mu);
      if (--tasks == 0) idle.notify_all();
    }
    return started;
  }

  void ReadLoop(const std::shared_ptr<Terminal>& t);
  void WaitLoop(const std::shared_ptr<Terminal>& t);
};

void PtyHost::State::ReadLoop(const std::shared_ptr<Terminal>& t) {
  const int fd = t->pty->fd;
  const std::size_t cap = std::max<std::size_t>(options.maxChunk, 4096);
  std::string buf(cap, '\0');
  std::size_t len = 0;
  bool end = false;
  while (!end) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {t->stopfd, POLLIN, 0}};
    if (PollRetry(fds, 2, -1) < 0) {
      LOG_ERROR("[PTYHS] Error reading: {}", files::ErrnoText(errno));
      break;
    }
    if (fds[1].revents & POLLIN) break;
    // Gather what is ready, up to the bound in size and time, into one message.
    const auto deadline = Clock::now() + options.gatherTime;
    for (;;) {
      ssize_t n = ::read(fd, buf.data() + len, cap - len);
      if (n > 0) {
        len += static_cast<std::size_t>(n);
        if (len >= cap) break;
        // A small read is interactive output: send it at once. A large one is a flood: wait
        // briefly for more so that it leaves in few large messages.
        int wait = 0;
        if (n >= 1024) {
          auto left =
              std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
          wait = left.count() > 0 ? 1 : 0;
        }
        pollfd more = {fd, POLLIN, 0};
        if (PollRetry(&more, 1, wait) <= 0 || !(more.revents & (POLLIN | POLLHUP))) break;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      // End of input: the pseudo-terminal reports EIO once no program holds its other side.
      if (n < 0 && errno != EIO) LOG_ERROR("[PTYHS] Error reading: {}", files::ErrnoText(errno));
      end = true;
      break;
    }
    std::size_t keep = end ? 0 : IncompleteUtf8Tail(std::string_view(buf.data(), len));
    if (len > keep) Emit(t->id, std::string_view(buf.data(), len - keep));
    if (keep) std::memmove(buf.data(), buf.data() + len - keep, keep);
    len = keep;
  }
  std::lock_guard lock(t->mu);
  t->readerDone = true;
  t->changed.notify_all();
}

void PtyHost::State::WaitLoop(const std::shared_ptr<Terminal>& t) {
  pollfd fds[2] = {{t->pidfd, POLLIN, 0}, {t->stopfd, POLLIN, 0}};
  PollRetry(fds, 2, -1);
  bool exited = fds[0].revents & POLLIN;
  if (!exited) {
    // Stopped: the program was hung up; give it the grace period, then kill its group.
    pollfd pf = {t->pidfd, POLLIN, 0};
    if (PollRetry(&pf, 1, static_cast<int>(options.killGrace.count())) <= 0) {
      LOG_WARN("[PTYHS] Terminal {} did not end after hang-up; killing it", t->id);
      t->Signal(SIGKILL);
    }
  }
  int status = 0;
  while (::waitpid(t->pid, &status, 0) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard lock(t->mu);
    t->reaped = true;
  }
  // Let the reader deliver the program's last output, then end it.
  {
    std::unique_lock lock(t->mu);
    if (!t->changed.wait_for(lock, std::chrono::seconds(1), [&] { return t->readerDone; })) {
      lock.unlock();
      t->WakeTasks();
      lock.lock();
      t->changed.wait(lock, [&] { return t->readerDone; });
    }
  }
  bool byClient;
  {
    std::lock_guard lock(t->mu);
    byClient = t->stopping;
    t->stopping = true;
  }
  if (!byClient) LOG_INFO("[PTYHS] Stopping terminal {}", t->id);
  Unregister(t);
}

PtyHost::PtyHost(ClientSink& sink, std::shared_ptr<TaskRunner> runner, PtyHostOptions options)
    : state_(std::make_shared<State>(sink, std::move(runner), options)) {}

PtyHost::~PtyHost() {
  StopAll(std::chrono::seconds(5));
}

Status PtyHost::StartTerminal(const std::string& terminalId) {
  return StartProgram(terminalId, Command{});
}

Status PtyHost::StartProgram(const std::string& terminalId, const Command& command) {
  // Everything the child needs is built before fork: after it only async-signal-safe calls.
  auto program = command.argv.empty() ? UserShell() : FindProgram(command.argv[0]);
  if (!program) return Fail(program.error());
  std::vector<std::string> args = command.argv;
  if (args.empty()) args.push_back(*program);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> envMap;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    envMap.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  if (auto it = envMap.find("TERM"); it == envMap.end() || it->second.empty())
    envMap["TERM"] = "xterm-256color";
  for (const auto& [k, v] : command.env) envMap[k] = v;
  std::vector<std::string> envText;
  for (const auto& [k, v] : envMap) envText.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  std::string dir = command.workingDirectory.empty() ? HomeFolder() : command.workingDirectory;
  const std::string& path = *program;
  static constexpr char kExecFailed[] = "talu: cannot run the program\r\n";

  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return Fail("cannot start a pseudo-terminal: {}", files::ErrnoText(errno));
  if (pid == 0) {
    // The child: inherit no descriptor but the terminal, default signal handling, no mask.
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
      for (int fd = 3; fd < 65536; ++fd) ::close(fd);
    }
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
      if (::sigaction(sig, &dfl, nullptr) == 0) continue;
      // The C library refuses the signals it reserves for itself; an ignored one of those
      // would still reach the program, so it is reset through the kernel directly.
      struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
      } kernelDefault{SIG_DFL, 0, nullptr, 0};
      ::syscall(SYS_rt_sigaction, sig, &kernelDefault, nullptr, sizeof(kernelDefault.mask));
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(dir.c_str()) != 0 && ::chdir("/") != 0) {
      // stays in the back end's working folder
    }
    ::execve(path.c_str(), argv.data(), envp.data());
    [[maybe_unused]] auto n = ::write(2, kExecFailed, sizeof kExecFailed - 1);
    ::_exit(127);
  }

  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  auto t = std::make_shared<Terminal>();
  t->id = terminalId;
  t->pty = std::make_shared<Pty>(master);
  t->pid = pid;
  t->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  t->stopfd = ::eventfd(0, EFD_CLOEXEC);
  if (t->pidfd < 0 || t->stopfd < 0) {
    int err = errno;
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    t->reaped = true;
    return Fail("cannot watch the terminal's program: {}", files::ErrnoText(err));
  }

  std::shared_ptr<Terminal> old;
  {
    std::lock_guard lock(state_->mu);
    auto& slot = state_->terminals[terminalId];
    old = std::exchange(slot, t);
  }
  if (old) State::Stop(old);

  auto s = state_;
  bool waiting = s->StartTask(s, [s, t] { s->WaitLoop(t); });
  bool reading = waiting && s->StartTask(s, [s, t] { s->ReadLoop(t); });
  if (!reading) {
    // No task to run the terminal (the back end is shutting down): end it here.
    s->Unregister(t);
    {
      std::lock_guard lock(t->mu);
      t->readerDone = true;
      t->changed.notify_all();
    }
    State::Stop(t);
    t->Signal(SIGKILL);
    if (!waiting) {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    return Fail("cannot start the terminal's tasks");
  }
  return Ok();
}

void PtyHost::ResizeTerminal(const std::string& terminalId, uint16_t rows, uint16_t cols) {
  auto t = state_->Find(terminalId);
  if (!t) {
    LOG_WARN("[PTYHS] Resize terminal invalid for {}", terminalId);
    return;
  }
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(t->pty->fd, TIOCSWINSZ, &size) != 0)
    LOG_WARN("[PTYHS] Resize terminal {}: {}", terminalId, files::ErrnoText(errno));
}

void PtyHost::StopTerminal(const std::string& terminalId) {
  LOG_INFO("[PTYHS] Stopping terminal {}", terminalId);
  std::shared_ptr<Terminal> t;
  {
    std::lock_guard lock(state_->mu);
    auto it = state_->terminals.find(terminalId);
    if (it == state_->terminals.end()) return;
    t = std::move(it->second);
    state_->terminals.erase(it);
  }
  State::Stop(t);
}

void PtyHost::WriteToTerminal(const std::string& terminalId, std::string_view bytes) {
  auto t = state_->Find(terminalId);
  if (!t) {
    LOG_WARN("[PTYHS] Terminal {} not found", terminalId);
    return;
  }
  // The handle keeps the descriptor open for the whole write. A program that stops reading
  // its input gets at most a second before the rest is dropped.
  std::shared_ptr<Pty> pty = t->pty;
  while (!bytes.empty()) {
    ssize_t n = ::write(pty->fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out = {pty->fd, POLLOUT, 0};
      if (PollRetry(&out, 1, 1000) > 0) continue;
      LOG_WARN("[PTYHS] Terminal {} does not read its input; {} bytes dropped", terminalId,
               bytes.size());
    }
    return;  // other write errors are ignored: the terminal is ending
  }
}

void PtyHost::Show(const std::string& terminalId, std::string_view text) {
  state_->Emit(terminalId, text);
}

std::size_t PtyHost::Count() const {
  std::lock_guard lock(state_->mu);
  return state_->terminals.size();
}

int PtyHost::ProgramPid(const std::string& terminalId) const {
  auto t = state_->Find(terminalId);
  return t ? t->pid : -1;
}

bool PtyHost::StopAll(std::chrono::milliseconds limit) {
  std::map<std::string, std::shared_ptr<Terminal>> all;
  {
    std::lock_guard lock(state_->mu);
    all.swap(state_->terminals);
  }
  for (auto& [id, t] : all) State::Stop(t);
  std::unique_lock lock(state_->mu);
  return state_->idle.wait_for(lock, limit, [&] { return state_->tasks == 0; });
}

Result<std::string> FindProgram(const std::string& program) {
  auto runnable = [](const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (program.empty()) return Fail("no program named");
  if (program.find('/') != std::string::npos) {
    if (runnable(program)) return program;
    return Fail("{}: no such program", program);
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    auto colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + program;
    if (runnable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return Fail("{}: program not found", program);
}

std::size_t IncompleteUtf8Tail(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t k = 1; k <= 3 && k <= n; ++k) {
    auto c = static_cast<unsigned char>(bytes[n - k]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t need = c >= 0xC2 && c <= 0xDF   ? 2
                       : c >= 0xE0 && c <= 0xEF ? 3
                       : c >= 0xF0 && c <= 0xF4 ? 4
                                                : 0;
    if (need <= k) return 0;  // complete, ASCII or invalid: nothing to carry
    if (k >= 2) {
      auto c1 = static_cast<unsigned char>(bytes[n - k + 1]);
      unsigned char lo = 0x80, hi = 0xBF;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
      if (c1 < lo || c1 > hi) return 0;
    }
    return k;
  }
  return 0;
}

}  // namespace talu::terminal
