/*
 * Runs external programs with posix_spawnp, which searches PATH and passes the current
 * environment. Run sends the child's output to two pipes, reads both until end of file, waits for
 * the child and turns its wait status into a Status. StartDetached discards all three streams,
 * starts the child in a new session and reaps it on a detached thread.
 */
#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/files.h"

extern char** environ;

namespace talu::process {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The pointers point into argv's strings, so argv must outlive the result. argv must also hold at
// least the program name, because argv[0] is read.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// posix_spawnp returns its error number instead of setting errno. ENOENT is reported as a program
// not found on PATH; any other number is reported with its text.
std::unexpected<Error> StartError(const std::string& program, int err) {
  if (err == ENOENT) return Fail("exec: \"{}\": executable file not found in $PATH", program);
  return Fail("fork/exec {}: {}", program, files::ErrnoText(err));
}

// Reads both pipes until each reaches its end.
void Drain(int outFd, int errFd, std::string& out, std::string& err) {
  // Polling both pipes means a child that fills one pipe cannot stall while the parent blocks
  // reading the other.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* into[2] = {&out, &err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // End of file or a read error retires the pipe. poll ignores an entry with a negative fd,
      // and the loop ends once both pipes are retired.
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      into[i]->append(buf, static_cast<size_t>(n));
    }
  }
}

Status ExitStatus(int st) {
  if (WIFEXITED(st)) {
    if (WEXITSTATUS(st) == 0) return Ok();
    return Fail("exit status {}", WEXITSTATUS(st));
  }
  if (WIFSIGNALED(st)) return Fail("signal: {}", WTERMSIG(st));
  return Fail("exit status unknown");
}

}  // namespace

Output Run(const std::vector<std::string>& argv) {
  Output result;
  int outPipe[2], errPipe[2];
  // O_CLOEXEC keeps these pipe ends out of the child. The dup2 actions copy the write ends onto 1
  // and 2, and those copies do not carry the flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    result.Run = Fail("pipe: {}", files::ErrnoText(errno));
    return result;
  }
  Fd outRead{outPipe[0]}, outWrite{outPipe[1]};
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    result.Run = Fail("pipe: {}", files::ErrnoText(errno));
    return result;
  }
  Fd errRead{errPipe[0]}, errWrite{errPipe[1]};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.fd, 2);
  pid_t pid = -1;
  auto args = Argv(argv);
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.Run = StartError(argv[0], rc);
    return result;
  }
  // The parent must close its write ends before reading; otherwise the pipes never reach end of
  // file and Drain never returns.
  outWrite.reset();
  errWrite.reset();
  Drain(outRead.fd, errRead.fd, result.Stdout, result.Stderr);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  result.Run = ExitStatus(st);
  return result;
}

Status StartDetached(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  auto args = Argv(argv);
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return StartError(argv[0], rc);
  // This thread waits for the child so that its exit leaves no zombie; StartDetached returns as
  // soon as the spawn succeeds.
  std::thread([pid] {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return Ok();
}

}  // namespace talu::process
