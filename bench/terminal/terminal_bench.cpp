// Terminals under load, against the real executable:
//  1. 64 MiB of program output (`yes | head -c 64M`) read by a bare forkpty read loop (the
//     baseline) and by `talu server -adapter stdin`, whose terminal host pushes it through the
//     broker as framed messages that this program reads and decodes; medians of 3 runs, and the
//     ratio of the two throughputs.
//  2. Keystroke-to-echo latency through the WebSocket server: one character sent as
//     "CSTerminalMessage", timed until its echo arrives as "SCTerminalDataMessage" (p50, p99).
//  3. A 10 s `yes` flood through the WebSocket server to a page that reads: the page stays
//     connected, and the back end's resident memory is sampled every 100 ms (its peak).
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/bench_timing.h"

// The current environment, copied by Spawn with SHELL replaced.
extern char** environ;

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using talu::bench::Clock;
using talu::bench::median;
using talu::bench::seconds;
using namespace std::chrono_literals;

// 64 MiB, the amount the producer script asks head to pass through.
constexpr std::size_t kOutputBytes = 64u << 20;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench_terminal: %s\n", why.c_str());
  // _Exit ends the process without running destructors or atexit handlers, so child processes and
  // temporary directories are left behind.
  std::_Exit(2);
}

std::filesystem::path TempDir() {
  char tmpl[] = "/tmp/talu-bench-term-XXXXXX";
  if (!::mkdtemp(tmpl)) Die("mkdtemp");
  return tmpl;
}

// A shell script that writes the output and ends.
std::string ProducerScript(const std::filesystem::path& dir, const std::string& body) {
  auto path = dir / "producer.sh";
  // The ofstream temporary is flushed and closed at the end of this statement, before the
  // permissions change and before anything runs the script.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

// Baseline: the program under forkpty, read in 4 KiB reads until end of input.
double BareForkpty(const std::string& script, std::size_t& bytes) {
  auto start = Clock::now();
  int master = -1;
  // 24 rows by 80 columns for the pseudo-terminal.
  winsize ws{24, 80, 0, 0};
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) Die("forkpty");
  if (pid == 0) {
    ::execl(script.c_str(), script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  char buf[4096];
  bytes = 0;
  // A read error other than EINTR ends the loop as well as end of input, because the master side
  // reports the slave's closing as an error rather than as 0 on some systems; bytes is what the
  // master delivered, which can differ from what the script wrote.
  for (;;) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0)
      bytes += n;
    else if (n < 0 && errno == EINTR)
      continue;
    else
      break;
  }
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  return seconds(start);
}

// A spawned talu process; in and out are the parent's ends of its stdin and stdout pipes, or -1
// when it was started without pipes.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1;
};

Child Spawn(const std::vector<std::string>& args, const std::string& shell, bool pipes) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  // The inherited SHELL is dropped and replaced with the given script, so terminals that talu
  // opens run that script.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("SHELL=", 0) != 0) envText.push_back(*e);
  envText.push_back("SHELL=" + shell);
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  Child c;
  int inPipe[2], outPipe[2];
  if (pipes) {
    // O_CLOEXEC keeps the original pipe descriptors from leaking into talu. The dup2 copies on 0
    // and 1 do not carry the flag, so only they survive exec.
    if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC)) Die("pipe");
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  } else {
    // Without pipes, stdin and stdout are /dev/null; stderr always is (next action), so the child
    // never blocks on an unread pipe.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (::posix_spawn(&c.pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0)
    Die("cannot start talu");
  posix_spawn_file_actions_destroy(&fa);
  // The parent keeps only the write end of the child's stdin and the read end of its stdout;
  // closing the child's ends lets reads see end of input when it exits.
  if (pipes) {
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    c.in = inPipe[1];
    c.out = outPipe[0];
  }
  return c;
}

void Stop(Child& c) {
  // Closing stdin first gives talu end of input before SIGTERM; out is closed only after the child
  // has been reaped.
  if (c.in >= 0) ::close(c.in);
  ::kill(c.pid, SIGTERM);
  ::waitpid(c.pid, nullptr, 0);
  if (c.out >= 0) ::close(c.out);
}

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    // A write of 0 or a failure (such as a broken pipe after talu exits) ends the benchmark
    // instead of looping.
    if (n <= 0) Die("write to talu");
    s.remove_prefix(n);
  }
}

std::string Frame(const std::string& payload) {
  return std::to_string(payload.size()) + "$" + payload;
}

// Characters of the JSON string value of "data" in a message, escapes counted as one.
std::size_t DataLength(std::string_view msg) {
  // Finds only the first "data" string; returns 0 when there is none. Scanning starts 8 characters
  // later, just past the opening quote.
  auto at = msg.find("\"data\":\"");
  if (at == std::string_view::npos) return 0;
  std::size_t n = 0;
  for (std::size_t i = at + 8; i < msg.size() && msg[i] != '"'; ++i, ++n) {
    if (msg[i] != '\\') continue;
    i += msg[i + 1] == 'u' ? 5 : 1;
  }
  return n;
}

// The program as the shell of a terminal of `talu server -adapter stdin`: time from "open" to
// the last byte of output decoded from the frames.
double ThroughStdin(const std::string& script, std::size_t expected, std::size_t& messages) {
  auto data = TempDir();
  Child c = Spawn(
      {TALU_EXE, "-data-dir", data.string(), "-log-dir", "tty", "server", "-adapter", "stdin"},
      script, true);
  auto start = Clock::now();
  WriteAll(c.in, Frame(R"({"type":"CSTerminalCtl","messageId":"o","terminalId":"b",)"
                       R"("action":"open","data":{}})"));
  std::string buf;
  std::size_t got = 0;
  messages = 0;
  std::vector<char> chunk(1 << 20);
  // Bytes read are appended to buf and whole frames are taken from the front; a frame cut off by a
  // read boundary stays in buf until the rest arrives.
  while (got < expected) {
    ssize_t n = ::read(c.out, chunk.data(), chunk.size());
    if (n <= 0) Die("talu ended early");
    buf.append(chunk.data(), n);
    std::size_t pos = 0;
    for (;;) {
      auto dollar = buf.find('$', pos);
      if (dollar == std::string::npos) break;
      // The text from pos to the '$' is the decimal length; with "12$..." len is 12, and the frame
      // is complete only when 12 bytes follow the '$'.
      std::size_t len = std::stoul(buf.substr(pos, dollar - pos));
      if (buf.size() < dollar + 1 + len) break;
      std::string_view msg(buf.data() + dollar + 1, len);
      if (msg.find("SCTerminalDataMessage") != std::string_view::npos) {
        got += DataLength(msg);
        ++messages;
      }
      pos = dollar + 1 + len;
    }
    // Only consumed frames are dropped, so a partial frame and any partial length prefix remain at
    // the start of buf.
    buf.erase(0, pos);
  }
  double s = seconds(start);
  Stop(c);
  std::filesystem::remove_all(data);
  return s;
}

int FreePort() {
  asio::io_context ioc;
  // Binding to port 0 lets the kernel choose a free port; the acceptor closes when this returns,
  // leaving the number for talu to bind.
  tcp::acceptor a(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

struct WsServer {
  Child child;
  std::filesystem::path data;
  int port = 0;
};

WsServer StartWs(const std::string& shell) {
  WsServer s;
  s.data = TempDir();
  s.port = FreePort();
  // Started without pipes: this server is reached only over the WebSocket on the chosen port, and
  // its terminals run the given shell.
  s.child = Spawn({TALU_EXE, "-data-dir", s.data.string(), "-log-dir", "tty", "server", "-port",
                   std::to_string(s.port)},
                  shell, false);
  return s;
}

using Socket = websocket::stream<tcp::socket>;

std::unique_ptr<Socket> Connect(asio::io_context& ioc, int port) {
  // Retries every 50 ms, up to 300 times (about 15 s), while the server starts; any exception from
  // resolve, connect or handshake counts as not ready.
  for (int i = 0; i < 300; ++i) {
    try {
      auto ws = std::make_unique<Socket>(ioc);
      tcp::resolver r(ioc);
      asio::connect(ws->next_layer(), r.resolve("127.0.0.1", std::to_string(port)));
      ws->handshake("127.0.0.1:" + std::to_string(port), "/ws");
      // TCP_NODELAY sends each single-character write at once instead of holding it for
      // coalescing, which would add delay to every latency sample.
      ws->next_layer().set_option(tcp::no_delay(true));
      return ws;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(50ms);
    }
  }
  Die("cannot connect to the WebSocket server");
}

std::string Read(Socket& ws) {
  beast::flat_buffer b;
  ws.read(b);
  return beast::buffers_to_string(b.data());
}

void Latency() {
  auto server = StartWs("/bin/sh");
  asio::io_context ioc;
  auto ws = Connect(ioc, server.port);
  ws->write(asio::buffer(std::string(
      R"({"type":"CSTerminalCtl","messageId":"o","terminalId":"k","action":"open","data":{}})")));
  // Wait for the prompt, then type one character at a time.
  while (Read(*ws).find("SCTerminalDataMessage") == std::string::npos) {
  }
  std::vector<double> ms;
  for (int i = 0; i < 400; ++i) {
    char key = static_cast<char>('a' + i % 26);
    auto start = Clock::now();
    ws->write(asio::buffer(fmt::format(
        R"({{"type":"CSTerminalMessage","messageId":"m{}","terminalId":"k","message":"{}"}})", i,
        key)));
    for (;;) {
      auto msg = Read(*ws);
      // A sample ends only on a data message whose payload is exactly the typed key, so prompt
      // text and other messages do not stop the timer.
      if (msg.find("SCTerminalDataMessage") != std::string::npos &&
          msg.find(fmt::format("\"data\":\"{}\"", key)) != std::string::npos)
        break;
    }
    ms.push_back(seconds(start) * 1000);
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "keystroke to echo over WebSocket (400 keys): p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
      ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
  Stop(server.child);
  std::filesystem::remove_all(server.data);
}

long RssKiB(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void Flood(const std::filesystem::path& dir) {
  auto script = dir / "flood.sh";
  // timeout ends yes after 10 s, so the flood stops on its own and the read loop can detect the
  // quiet period.
  std::ofstream(script) << "#!/bin/sh\nexec timeout 10 yes\n";
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  auto server = StartWs(script.string());
  asio::io_context ioc;
  auto ws = Connect(ioc, server.port);
  // Read once the connection is up and before the terminal opens, so the baseline excludes the
  // flood.
  long baseRss = RssKiB(server.child.pid);
  ws->write(asio::buffer(std::string(
      R"({"type":"CSTerminalCtl","messageId":"o","terminalId":"f","action":"open","data":{}})")));
  std::atomic<bool> done = false;
  std::atomic<long> peak = 0;
  std::thread sampler([&] {
    while (!done) {
      // The sampler is the only writer of peak, so a separate load and store are enough to keep
      // the maximum.
      peak = std::max(peak.load(), RssKiB(server.child.pid));
      std::this_thread::sleep_for(100ms);
    }
  });
  std::size_t messages = 0, bytes = 0;
  auto start = Clock::now();
  bool connected = true;
  // A 1 MiB receive buffer lets the client take in bursts of the flood.
  ws->next_layer().set_option(asio::socket_base::receive_buffer_size(1 << 20));
  // Read until the flood has been over for a while (the program stops after 10 s).
  auto lastData = Clock::now();
  // Ends after 2 s with no data, or 30 s in all, whichever comes first.
  while (seconds(lastData) < 2.0 && seconds(start) < 30) {
    beast::error_code ec;
    beast::flat_buffer b;
    ws->next_layer().non_blocking(false);
    // Bounded read: a socket read time-out via poll.
    pollfd p{ws->next_layer().native_handle(), POLLIN, 0};
    // When nothing is buffered, poll waits up to 500 ms; on a timeout continue re-checks the loop
    // limits, so the quiet period can elapse without blocking in read.
    if (ws->next_layer().available() == 0 && ::poll(&p, 1, 500) == 0) continue;
    ws->read(b, ec);
    // Any read error is taken as the server having dropped the page.
    if (ec) {
      connected = false;
      break;
    }
    ++messages;
    bytes += b.size();
    lastData = Clock::now();
  }
  done = true;
  sampler.join();
  std::printf(
      "10 s yes flood over WebSocket: page %s, %zu messages, %.1f MiB of frames, back-end RSS "
      "%ld KiB before, peak %ld KiB\n",
      connected ? "stayed connected" : "WAS DISCONNECTED", messages, bytes / 1048576.0, baseRss,
      peak.load());
  Stop(server.child);
  std::filesystem::remove_all(server.data);
}

}  // namespace

int main() {
  // Line-buffered stdout makes each result line appear as soon as it is printed, even when
  // redirected; progress goes to stderr.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  auto dir = TempDir();
  auto script = ProducerScript(dir, fmt::format("yes | head -c {}", kOutputBytes));
  std::vector<double> bare, talu;
  std::size_t bytes = 0, messages = 0;
  for (int run = 0; run < 3; ++run) {
    bare.push_back(BareForkpty(script, bytes));
    std::fprintf(stderr, "run %d: bare %.3f s\n", run, bare.back());
    // Each talu run waits for exactly the byte count that the bare run just before it read through
    // its terminal.
    talu.push_back(ThroughStdin(script, bytes, messages));
    std::fprintf(stderr, "run %d: talu %.3f s\n", run, talu.back());
  }
  double mb = bytes / 1048576.0;
  // Rates use the byte count read through the terminal rather than the 64 MiB written, because
  // that is what both paths delivered.
  double bareRate = mb / median(bare), taluRate = mb / median(talu);
  std::printf("64 MiB of program output (%.1f MiB through the terminal, medians of 3):\n", mb);
  std::printf("  bare forkpty read loop:              %.3f s  %.1f MiB/s\n", median(bare),
              bareRate);
  std::printf("  host + broker + stdin transport:     %.3f s  %.1f MiB/s  (%zu messages)\n",
              median(talu), taluRate, messages);
  std::printf("  ratio (talu / bare):                 %.2fx\n", taluRate / bareRate);
  Latency();
  Flood(dir);
  std::filesystem::remove_all(dir);
  return 0;
}
