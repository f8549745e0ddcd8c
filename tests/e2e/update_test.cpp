// The self-update end to end: `talu update` run from a copy of the executable against a local
// update server (Python's http.server on a loopback port) that serves a static answer, a new
// build, a bsdiff patch and minisign signatures made now with the committed test key.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

namespace fs = std::filesystem;

// Holds test_update_key.key, the key Serve signs with.
const fs::path kTestData = fs::path(TALU_SOURCE_DIR) / "src/updater/testdata";
// Both are written into the signature comment and into the server's release answer, and the two
// must agree.
constexpr const char* kNewId = "7d1c0a3e-1b2c-4d5e-8f90-a1b2c3d4e5f6";
constexpr const char* kNewVersion = "0.1.0-alpha-2";

// Reads in binary mode, so byte-for-byte comparisons of executables hold.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates any earlier contents before writing.
void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// All of the command's input and output go to /dev/null. The result is std::system's status, which
// tests compare with 0.
int Shell(const std::string& cmd) {
  return std::system((cmd + " </dev/null >/dev/null 2>&1").c_str());
}

// Binding to port 0 on loopback lets the kernel pick a free port, which getsockname then reads
// back. The socket is closed before the port is returned.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// True once something on loopback accepts a connection on port.
bool Accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// python3 -m http.server serving `dir` on a loopback port; the query string is ignored, so
// "/check-update?..." reads the file "check-update".
class UpdateServer {
 public:
  // The child sends all its standard streams to /dev/null and execs python3; it exits with 127 if
  // that exec fails. The parent waits up to 400 × 25 ms = 10 s for the port to accept connections.
  explicit UpdateServer(const fs::path& dir) : port_(FreePort()) {
    pid_ = fork();
    if (pid_ == 0) {
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string port = std::to_string(port_), d = dir.string();
      execlp("python3", "python3", "-m", "http.server", port.c_str(), "--bind", "127.0.0.1",
             "--directory", d.c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 400 && !Accepts(port_); ++i) usleep(25000);
  }
  // Stops the server and reaps it, so the port closes and no zombie process is left.
  ~UpdateServer() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
  pid_t pid_;
};

class UpdateTest : public ::testing::Test {
 protected:
  // Each test gets its own root, named from the process id and the test name, with leftovers
  // removed first. The update runs on a copy of the executable, so the built binary itself is
  // never replaced.
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("talu-update-e2e-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    for (auto d : {"bin", "srv", "data", "logs"}) fs::create_directories(root_ / d);
    exe_ = root_ / "bin" / "talu";
    fs::copy_file(TaluBinary(), exe_);
    fs::permissions(exe_, fs::perms(0755));
    oldBytes_ = ReadFile(exe_);
    // The "new build": the same program with a few bytes changed and a tail added.
    newBytes_ = oldBytes_;
    // Flips bytes from offset 4096 onward in steps of one seventh of the size. For a
    // 7,000,000-byte file that means offsets 4096, 1004096 and so on up to 6004096: seven changed
    // bytes.
    for (size_t at = 4096; at < newBytes_.size(); at += newBytes_.size() / 7) newBytes_[at] ^= 0x5A;
    newBytes_ += std::string(10000, 'N');
    WriteFile(root_ / "new-build", newBytes_);
    // The server must exist before system.json is written, since update_url holds its URL.
    server_ = std::make_unique<UpdateServer>(root_ / "srv");
    WriteFile(
        root_ / "data" / "system.json",
        R"({"disabledExtensions": [], "version": 1, "update_url": ")" + server_->URL() + "\"}");
  }
  void TearDown() override {
    // The server stops first. The directory is kept when the test failed, so it can be looked at
    // afterwards.
    server_.reset();
    if (!HasFailure()) fs::remove_all(root_);
  }

  // The answer of the server, a download named `name` and its signature.
  void Serve(const std::string& name, const std::string& download, bool patch,
             const std::string& signedFile) {
    // Writes the download, then signs signedFile. That is not always the download: for a patch it
    // is the full new build. The signature goes next to the download as name + ".minisig".
    WriteFile(root_ / "srv" / name, download);
    std::string comment =
        std::string("version=") + kNewVersion + " unique_id=" + kNewId + " os=linux arch=amd64";
    ASSERT_EQ(Shell("minisign -S -s " + (kTestData / "test_update_key.key").string() + " -m " +
                    signedFile + " -x " + (root_ / "srv" / (name + ".minisig")).string() + " -t '" +
                    comment + "'"),
              0);
    // size is the byte length of the download, and patch tells the updater whether the download is
    // a bsdiff patch or a whole file.
    WriteFile(root_ / "srv" / "check-update",
              R"({"has_update": true, "download_url": ")" + server_->URL() + "/" + name +
                  R"(", "patch": )" + (patch ? "true" : "false") + R"(, "size": )" +
                  std::to_string(download.size()) + R"(, "release": {"version": ")" + kNewVersion +
                  R"(", "unique_id": ")" + kNewId +
                  R"(", "os": "linux", "arch": "amd64", "platform": "desktop"}})");
  }

  // Runs the copied executable in exe_ with data and logs under root_, allowing up to 300 s.
  RunResult Update() {
    return RunTalu(
        {"-data-dir", (root_ / "data").string(), "-log-dir", (root_ / "logs").string(), "update"},
        {}, 300s, exe_.string());
  }

  // Lists the names in bin. The tests expect only "talu", so the update must leave no temporary or
  // backup file there.
  std::vector<std::string> BinFolder() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_ / "bin"))
      names.push_back(e.path().filename());
    return names;
  }

  fs::path root_, exe_;
  std::string oldBytes_, newBytes_;
  std::unique_ptr<UpdateServer> server_;
};

TEST_F(UpdateTest, WholeFileReplacesTheCopyWithExactlyTheNewBytes) {
  Serve("talu-new", newBytes_, false, (root_ / "new-build").string());
  auto r = Update();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Update finished\n");
  EXPECT_TRUE(ReadFile(exe_) == newBytes_);
  EXPECT_EQ(BinFolder(), std::vector<std::string>{"talu"});
}

TEST_F(UpdateTest, PatchReplacesTheCopyWithExactlyTheNewBytes) {
  // The patch turns the current copy into new-build, and Serve signs new-build. The signature
  // therefore covers the result of applying the patch, not the patch file.
  ASSERT_EQ(Shell("bsdiff " + exe_.string() + " " + (root_ / "new-build").string() + " " +
                  (root_ / "talu.patch").string()),
            0);
  Serve("talu.patch", ReadFile(root_ / "talu.patch"), true, (root_ / "new-build").string());
  auto r = Update();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Update finished\n");
  EXPECT_TRUE(ReadFile(exe_) == newBytes_);
  EXPECT_EQ(BinFolder(), std::vector<std::string>{"talu"});
}

TEST_F(UpdateTest, ABadSignatureLeavesTheCopyByteIdenticalAndExitsOne) {
  // A valid signature of other bytes.
  WriteFile(root_ / "other", "not the new build");
  Serve("talu-new", newBytes_, false, (root_ / "other").string());
  auto r = Update();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_FALSE(r.err.empty());
  // Stderr must be exactly one line: its only newline is its last character.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find("signature"), std::string::npos) << r.err;
  EXPECT_TRUE(ReadFile(exe_) == oldBytes_);
  EXPECT_EQ(BinFolder(), std::vector<std::string>{"talu"});
}

TEST_F(UpdateTest, LatestReadsTheServersAnswer) {
  // The server answers with has_update false. The reply below is the parsed answer rendered as
  // text.
  WriteFile(root_ / "srv" / "check-update", R"({"has_update": false})");
  Options options;
  options.dataDir = (root_ / "data").string();
  Talu t(options);
  auto reply = t.ExpectReply(t.Send("CSOpenStaticFileMsg", {{"filePath", "app://updater/latest"}}));
  EXPECT_EQ(reply["success"], true);
  EXPECT_EQ(reply["fileContents"], "map[has_update:false]");

  // An unreachable server is an error reply, not an empty file.
  server_.reset();
  auto failed =
      t.ExpectReply(t.Send("CSOpenStaticFileMsg", {{"filePath", "app://updater/latest"}}));
  EXPECT_EQ(failed["success"], false);
  EXPECT_NE(std::string(failed["errorMessage"].as_string()).find("update check failed"),
            std::string::npos);
}

}  // namespace
}  // namespace talu::e2e
