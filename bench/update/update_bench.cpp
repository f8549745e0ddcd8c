// Applying a bsdiff patch to the real executable and checking the result's minisign signature:
// the updater's own code against Debian's bspatch followed by minisign -V, in the same run, and
// the whole `talu update` (check, signature, download over loopback, patch, check, replace)
// against a local update server.
//
// Usage: bench_update [runs]   (needs bsdiff, bspatch, minisign and python3)
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/common/bench_timing.h"
#include "updater/bspatch.h"
#include "updater/minisign.h"

namespace fs = std::filesystem;
using namespace talu;

namespace {

// Directory holding the test key pair (test_update_key.key and .pub) used to sign and verify the
// new build.
const std::string kKeys = TALU_UPDATER_TESTDATA;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& p, const std::string& b) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << b;
}

void Run(const std::string& cmd) {
  // The command's stdout and stdin go to /dev/null and its stderr to a file, which is printed only
  // when the exit status is non-zero; any failure ends the benchmark with 1.
  if (std::system((cmd + " >/dev/null 2>/tmp/talu-bench-update.err </dev/null").c_str()) != 0) {
    fmt::print(stderr, "failed: {}\n{}", cmd, ReadFile("/tmp/talu-bench-update.err"));
    std::exit(1);
  }
}

bool Accepts(int port) {
  // True when a TCP connection to the loopback port succeeds within 1 s, checked with a one-line
  // python3 script whose exit status is 0 on success.
  return std::system(
             fmt::format("python3 -c 'import socket; socket.create_connection((\"127.0.0.1\", "
                         "{}), 1)' 2>/dev/null",
                         port)
                 .c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  char tmpl[] = "/tmp/talu-bench-update-XXXXXX";
  const fs::path dir = ::mkdtemp(tmpl);
  const fs::path old = dir / "talu", neu = dir / "talu-new", patch = dir / "talu.patch";
  fs::copy_file(TALU_BIN_PATH, old);
  std::string bytes = ReadFile(old);
  // A new build: bytes changed all over the file and a tail added.
  for (size_t at = 4096; at < bytes.size(); at += 65536) bytes[at] ^= 0x5A;
  // The 100000 appended bytes make the new build longer than the old one, so the patch must also
  // add data.
  bytes += std::string(100000, 'N');
  WriteFile(neu, bytes);
  fmt::print("executable {:.1f} MB\n", ReadFile(old).size() / 1e6);
  auto t0 = bench::Clock::now();
  // bsdiff is timed once and outside the comparison, because only applying the patch is measured
  // against bspatch.
  Run(fmt::format("bsdiff {} {} {}", old.string(), neu.string(), patch.string()));
  fmt::print("bsdiff (making the patch, once): {:.2f} s, patch {:.1f} KB\n", bench::seconds(t0),
             fs::file_size(patch) / 1e3);
  const std::string comment =
      "version=0.1.0-alpha-2 unique_id=7d1c0a3e-1b2c-4d5e-8f90-a1b2c3d4e5f6 os=linux arch=amd64";
  // The signature covers the whole new file, and its trusted comment carries the same release
  // fields that the check-update reply below announces.
  Run(fmt::format("minisign -S -s {}/test_update_key.key -m {} -x {}.minisig -t '{}'", kKeys,
                  neu.string(), neu.string(), comment));

  const std::string oldBytes = ReadFile(old), patchBytes = ReadFile(patch);
  auto key = updater::minisign::ParsePublicKey(ReadFile(kKeys + "/test_update_key.pub"));
  auto sig = updater::minisign::ParseSignature(ReadFile(neu.string() + ".minisig"));
  if (!key || !sig) return 1;

  std::vector<double> ours, theirs;
  for (int i = 0; i < runs; ++i) {
    auto t = bench::Clock::now();
    // The updater's patch and its signature check are timed together; the result is compared with
    // the expected bytes only after the timer stops.
    auto out = updater::ApplyPatch(oldBytes, patchBytes);
    bool ok = out && updater::minisign::Verify(*key, *sig, *out).has_value();
    ours.push_back(bench::seconds(t));
    if (!ok || *out != bytes) {
      fmt::print(stderr, "the updater's patch or check failed\n");
      return 1;
    }
    t = bench::Clock::now();
    // The reference path writes the patched file to disk and checks that file against the
    // signature of the new build, so both sides verify the same content.
    Run(fmt::format("bspatch {} {} {}", old.string(), (dir / "out").string(), patch.string()));
    Run(fmt::format("minisign -V -q -p {}/test_update_key.pub -m {} -x {}.minisig", kKeys,
                    (dir / "out").string(), neu.string()));
    theirs.push_back(bench::seconds(t));
  }
  const double a = bench::median(ours), b = bench::median(theirs);
  fmt::print(
      "patch + verify, median of {}: updater {:.3f} s, bspatch + minisign -V {:.3f} s, "
      "ratio {:.2f}\n",
      runs, a, b, a / b);

  // The whole `talu update` against python3 -m http.server on a loopback port.
  const fs::path srv = dir / "srv", data = dir / "data", bin = dir / "bin";
  for (const auto& d : {srv, data, bin}) fs::create_directories(d);
  // The patch and its signature are served under the names that the check-update reply points to.
  fs::copy_file(patch, srv / "talu.patch");
  fs::copy_file(neu.string() + ".minisig", srv / "talu.patch.minisig");
  const int port = 20000 + getpid() % 20000;
  const std::string url = fmt::format("http://127.0.0.1:{}", port);
  // The reply's size is the patch's length in bytes, and download_url points at the patch on this
  // server.
  WriteFile(srv / "check-update",
            fmt::format(R"({{"has_update": true, "download_url": "{}/talu.patch", "patch": true, )"
                        R"("size": {}, "release": {{"version": "0.1.0-alpha-2", )"
                        R"("unique_id": "7d1c0a3e-1b2c-4d5e-8f90-a1b2c3d4e5f6", "os": "linux", )"
                        R"("arch": "amd64", "platform": "desktop"}}}})",
                        url, patchBytes.size()));
  // system.json in the data directory points the updater at the local server instead of its
  // default update URL.
  WriteFile(data / "system.json",
            fmt::format(R"({{"disabledExtensions": [], "version": 1, "update_url": "{}"}})", url));
  // Flushing before fork keeps the child from inheriting stdout's buffered text and printing it a
  // second time.
  std::fflush(stdout);
  pid_t server = fork();
  if (server == 0) {
    std::string p = std::to_string(port), d = srv.string();
    // The server's request log goes to /dev/null so it does not mix with the results.
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execlp("python3", "python3", "-m", "http.server", p.c_str(), "--bind", "127.0.0.1",
           "--directory", d.c_str(), nullptr);
    _exit(127);
  }
  // Waits up to 100 × 0.1 s = 10 s for the server to accept connections; the runs go ahead even if
  // it never does, and then Run fails.
  for (int i = 0; i < 100 && !Accepts(port); ++i) usleep(100000);
  std::vector<double> whole;
  for (int i = 0; i < runs; ++i) {
    // Each run restores the old executable with mode 0755, because the previous run replaced it
    // with the new build.
    fs::remove(bin / "talu");
    fs::copy_file(old, bin / "talu");
    fs::permissions(bin / "talu", fs::perms(0755));
    auto t = bench::Clock::now();
    Run(fmt::format("{}/talu -data-dir {} -log-dir {} update", bin.string(), data.string(),
                    (dir / "logs").string()));
    whole.push_back(bench::seconds(t));
    // A run counts only if the installed file is byte for byte the new build.
    if (ReadFile(bin / "talu") != bytes) {
      fmt::print(stderr, "talu update did not install the new build\n");
      return 1;
    }
  }
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fmt::print("talu update (patch) against the local server, median of {}: {:.3f} s\n", runs,
             bench::median(whole));
  fs::remove_all(dir);
  return 0;
}
