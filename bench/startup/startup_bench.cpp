// Time from starting `talu server -adapter stdin` to its handshake reply: with a fresh data
// directory (first run: default files written) and with an existing one. Medians of 20 runs.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Times one start of the executable, from just before fork to the first read that contains the
// handshake reply, so process creation and exec are included.
double HandshakeSeconds(const std::string& dataDir) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) std::abort();
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  // In the child, the two pipe ends become stdin and stdout, and stderr goes to /dev/null so log
  // output cannot block the child or mix with the reply.
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 2);
    close(in[1]);
    close(out[0]);
    execl(TALU_BIN_PATH, "talu", "-data-dir", dataDir.c_str(), "-log-dir", "tty", "server",
          "-adapter", "stdin", nullptr);
    // Reached only if execl fails; 127 is the shell's usual code for a command that could not be
    // run.
    _exit(127);
  }
  // The parent closes the child's ends, so read returns 0 once the child's stdout is gone instead
  // of blocking forever.
  close(in[0]);
  close(out[1]);
  std::string msg = R"({"type":"CSHandShakeMsg","messageId":"1"})";
  // Frames are the payload length in decimal, a '$', then the payload, for example "41$" followed
  // by 41 bytes of JSON.
  std::string frame = std::to_string(msg.size()) + "$" + msg;
  if (write(in[1], frame.data(), frame.size()) < 0) std::abort();
  std::string got;
  char buf[4096];
  while (got.find("SCHandShakeResponse") == std::string::npos) {
    ssize_t n = read(out[0], buf, sizeof buf);
    // End of output or an error also stops the timer, so a child that dies early gives a short
    // time rather than a hang.
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Closing the child's stdin comes before waitpid, so the wait is outside the measured span.
  close(in[1]);
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return s;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Upper median: with the 20 samples used here it returns the 11th smallest, index 10.
  return v[v.size() / 2];
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  auto base = fs::temp_directory_path() / ("talu-bench-start-" + std::to_string(getpid()));
  std::vector<double> cold, warm;
  // Each iteration uses a new empty directory: the first start there writes the defaults (cold),
  // and the second finds them already in place (warm).
  for (int i = 0; i < 20; ++i) {
    auto dir = base / std::to_string(i);
    fs::create_directories(dir);
    cold.push_back(HandshakeSeconds(dir.string()));
    warm.push_back(HandshakeSeconds(dir.string()));
  }
  fs::remove_all(base);
  fmt::print("start-up to handshake reply (median of 20):\n");
  fmt::print("  first run (defaults written): {:.1f} ms\n", Median(cold) * 1000);
  fmt::print("  existing data directory:      {:.1f} ms\n", Median(warm) * 1000);
  return 0;
}
