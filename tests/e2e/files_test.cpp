// Local files, pseudo files, folder listings, favourite folders, shell commands, the data
// directory and the sample database through the real executable.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

// value_to throws for any value that is not a string, including the null that operator[] inserts
// for a missing key, so an absent field stops the test body with an exception.
std::string Text(const json::value& v) {
  return json::value_to<std::string>(v);
}

// Creates no parent folders, so the folder must already exist; the temporary stream is flushed and
// closed at the end of the statement.
void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Reads the whole file as raw bytes; a file that does not exist yields an empty string, which the
// polling loop in the data-directory test relies on.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The output of a shell command line run by the test itself.
std::string Capture(const std::string& command) {
  std::string out;
  // popen runs the line through /bin/sh, so the command may contain a pipeline, as the base64
  // comparison does.
  FILE* p = ::popen(command.c_str(), "r");
  char buf[4096];
  // Appends only the n bytes each fread returned and stops when fread returns 0 at the end of the
  // command's output.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Each test gets one fresh server process whose environment carries a basic-auth value, plus
// helpers that send a single request and check the type of the reply.
class FilesTest : public ::testing::Test {
 protected:
  // Checks that the reply echoes the requested path unchanged, pseudo schemes included; with
  // base64 set, the contents come back encoded instead of as text.
  Json open(const std::string& path, bool base64 = false) {
    auto reply = t_.ExpectReply(
        t_.Send("CSOpenStaticFileMsg", {{"filePath", path}, {"readBase64", base64}}));
    EXPECT_EQ(reply["messageType"], "SCOpenStaticFileResult");
    EXPECT_EQ(Text(reply["filePath"]), path);
    return reply;
  }
  Json info(const std::string& path) {
    auto reply = t_.ExpectReply(t_.Send("CSGetStaticFileInfoMsg", {{"filePath", path}}));
    EXPECT_EQ(reply["messageType"], "SCStaticFileInfo");
    return reply;
  }
  // Returns the entry names in the order the server sent them, after checking that every entry has
  // an empty fullPath and isBinary false.
  std::vector<std::string> list(const fs::path& folder, bool hidden, bool onlyFolders) {
    auto reply = t_.ExpectReply(t_.Send(
        "CSGetFilesInFolderMsg",
        {{"folder", folder.string()}, {"includeHidden", hidden}, {"onlyFolders", onlyFolders}}));
    EXPECT_EQ(reply["messageType"], "FolderInfo");
    EXPECT_EQ(reply["success"], true);
    std::vector<std::string> names;
    for (auto& f : reply["data"].as_array()) {
      EXPECT_EQ(f.at("fullPath"), "");
      EXPECT_EQ(f.at("isBinary"), false);
      names.push_back(Text(f.at("name")));
    }
    return names;
  }

  // The env pseudo file must mask the password in TALU_BASIC_AUTH; an empty dataDir makes the
  // harness create a fresh folder and remove it afterwards.
  Talu t_{
      Options{.env = {{"TALU_BASIC_AUTH", "admin:s3cret-pass"}}, .serverArgs = {}, .dataDir = {}}};
};

TEST_F(FilesTest, OpensFilesAsTextOrBase64) {
  auto text = t_.DataDir() / "a.txt";
  // A valid two-byte UTF-8 sequence followed by the invalid byte 0xFF; text mode keeps the former
  // and replaces the latter with U+FFFD, encoded as EF BF BD.
  WriteFile(text, "caf\xC3\xA9 and a bad byte \xFF.");
  auto reply = open(text.string());
  EXPECT_EQ(reply["success"], true);
  EXPECT_EQ(reply["fileContents"], "caf\xC3\xA9 and a bad byte \xEF\xBF\xBD.");

  auto big = t_.DataDir() / "big.bin";
  std::string bytes;
  // 100000 bytes of varied binary content, more than a single read returns.
  for (int i = 0; i < 100000; ++i) bytes += static_cast<char>((i * 7919) % 256);
  WriteFile(big, bytes);
  auto encoded = open(big.string(), true);
  std::string contents = Text(encoded["fileContents"]);
  // Only the first 65536 bytes are read: ceil(65536 / 3) = 21846 groups of four characters gives
  // 87384, and the shell's base64 of the same prefix must match.
  EXPECT_EQ(contents.size(), 87384u);
  EXPECT_EQ(contents, Capture("head -c 65536 '" + big.string() + "' | base64 -w0"));
  WriteFile(text, "ab");
  // Two bytes encode to three characters plus one "=" of padding.
  EXPECT_EQ(open(text.string(), true)["fileContents"], "YWI=");

  auto missing = open((t_.DataDir() / "missing.txt").string());
  EXPECT_EQ(missing["success"], false);
  EXPECT_EQ(Text(missing["errorMessage"]),
            "open " + (t_.DataDir() / "missing.txt").string() + ": no such file or directory");
}

TEST_F(FilesTest, PseudoPaths) {
  auto version = open("app://version");
  ASSERT_EQ(version["success"], true);
  std::set<std::string> keys;
  std::string lines = Text(version["fileContents"]);
  std::regex line("([a-z_]+)=[^\n]*\n");
  for (std::sregex_iterator it(lines.begin(), lines.end(), line), end; it != end; ++it)
    keys.insert((*it)[1]);
  EXPECT_EQ(keys, (std::set<std::string>{"arch", "os", "platform", "unique_id", "version"}));

  std::string env = Text(open("talu://env")["fileContents"]);
  // The dump starts with the config directory, then GIT_COMMIT; HOME equals the data folder
  // because the harness sets it so.
  EXPECT_TRUE(env.starts_with("TALU_CONFIG_DIRECTORY=" + t_.DataDir().string() + "\nGIT_COMMIT="))
      << env.substr(0, 200);
  // At least one run of two consecutive empty lines must appear somewhere in the dump.
  EXPECT_NE(env.find("\n\n\n"), std::string::npos);
  EXPECT_NE(env.find("\nHOME=" + t_.DataDir().string() + "\n"), std::string::npos);
  // The basic-auth value is shown as asterisks, and its password appears nowhere in the dump.
  EXPECT_NE(env.find("\nTALU_BASIC_AUTH=********\n"), std::string::npos);
  EXPECT_EQ(env.find("s3cret-pass"), std::string::npos);

  t_.ExpectReply(
      t_.Send("CSSaveConnectionMsg",
              {{"connection", json::object{{"database_type", "sqlite"}, {"name", "c1"}}}}));
  auto connections = json::parse(Text(open("app://connections.json")["fileContents"]));
  ASSERT_TRUE(connections.is_array());
  ASSERT_EQ(connections.as_array().size(), 1u);
  EXPECT_EQ(connections.at(0).at("name"), "c1");
  EXPECT_TRUE(json::parse(Text(open("app://sysconf.json")["fileContents"])).is_object());

  auto help = open("help://help/README.md");
  EXPECT_EQ(help["success"], true) << json::serialize(help);
  EXPECT_TRUE(Text(help["fileContents"]).starts_with("# Talu help\n"));

  struct Failure {
    std::string path;
    std::string error;
  };
  const Failure failures[] = {
      {"help://", "Invalid path for readStaticFile: help://"},
      {"help://help/none.chf", "open help/none.chf: file does not exist"},
      {"res://", "Invalid path for readStaticFile: res://"},
      {"res:///a.js", "Invalid path for readStaticFile: res:///a.js"},
      {"res://ext.one/dist/../main.js", "Cannot find extension with the given unique id: ext.one"},
      {"app://nothing", "open app://nothing: no such file or directory"},
      {"https://127.0.0.1:1/", "open https://127.0.0.1:1/: no such file or directory"},
  };
  for (const auto& f : failures) {
    auto reply = open(f.path);
    EXPECT_EQ(reply["success"], false) << f.path;
    EXPECT_EQ(reply["errorMessage"], f.error.c_str()) << f.path;
  }
  // "app://updater/latest" asks the update server; update_test.cpp reads it against a local one.

  auto write = t_.ExpectReply(
      t_.Send("CSSaveStaticFileMsg", {{"filePath", "res://"}, {"fileContents", "x"}}));
  // A bad save path gets the read function's message, in a plain BaseServerMessage.
  EXPECT_EQ(write["messageType"], "BaseServerMessage");
  EXPECT_EQ(write["errorMessage"], "Invalid path for readStaticFile: res://");
}

// Serves one HTTP answer on a free loopback port.
class OneAnswer {
 public:
  // Binding to port 0 on loopback lets the kernel choose a free port, and getsockname reads back
  // which one it chose.
  explicit OneAnswer(std::string answer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 1);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Serves one connection: reads until the blank line that ends the request headers, or until
    // the peer closes, ignores any body, writes the canned answer and closes.
    thread_ = std::thread([this, answer] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      (void)::write(c, answer.data(), answer.size());
      ::close(c);
    });
  }
  // On Linux, shutting down the listening socket makes a blocked accept fail, so join returns
  // through the c < 0 branch even when no client ever connected.
  ~OneAnswer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A 500 status still counts as success, and the five-byte body "oops\n" becomes the file contents.
TEST_F(FilesTest, HttpReadsReturnTheBodyWhateverTheStatus) {
  OneAnswer server(
      "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\n"
      "Connection: close\r\n\r\noops\n");
  auto url = "http://127.0.0.1:" + std::to_string(server.port()) + "/doc.txt";
  auto reply = open(url);
  EXPECT_EQ(reply["success"], true) << json::serialize(reply);
  EXPECT_EQ(reply["fileContents"], "oops\n");
}

TEST_F(FilesTest, WritesAndDescribesFiles) {
  auto path = t_.DataDir() / "note.txt";
  auto saved = t_.ExpectReply(
      t_.Send("CSSaveStaticFileMsg", {{"filePath", path.string()}, {"fileContents", "hello"}}));
  EXPECT_EQ(saved["messageType"], "BaseServerMessage");
  EXPECT_EQ(saved["success"], true);
  EXPECT_EQ(ReadFile(path), "hello");

  // The parent folder does not exist, so the save fails with an "open" error.
  auto nowhere = t_.DataDir() / "missing" / "x.txt";
  auto failed = t_.ExpectReply(
      t_.Send("CSSaveStaticFileMsg", {{"filePath", nowhere.string()}, {"fileContents", "x"}}));
  EXPECT_EQ(failed["success"], false);
  EXPECT_EQ(Text(failed["errorMessage"]),
            "open " + nowhere.string() + ": no such file or directory");

  struct Case {
    std::string name;
    std::string bytes;
    bool binary;
  };
  // A NUL at index 10 makes the file binary; the 100-character text file and the empty file are
  // not binary.
  std::string withNul(300, 'q');
  withNul[10] = '\0';
  const Case cases[] = {{"text.txt", std::string(100, 't'), false},
                        {"nul.bin", withNul, true},
                        {"empty.txt", "", false}};
  for (const auto& c : cases) {
    WriteFile(t_.DataDir() / c.name, c.bytes);
    ::chmod((t_.DataDir() / c.name).c_str(), 0644);
    auto reply = info((t_.DataDir() / c.name).string());
    EXPECT_EQ(reply["success"], true);
    auto& fi = reply["fileInfo"].as_object();
    EXPECT_EQ(fi["name"], c.name.c_str());
    EXPECT_EQ(Text(fi["fullPath"]), (t_.DataDir() / c.name).string());
    EXPECT_EQ(fi["type"], "file");
    EXPECT_EQ(fi["size"], static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(fi["permissions"], "-rw-r--r--");
    EXPECT_EQ(fi["isBinary"], c.binary) << c.name;
  }
  auto folder = info(t_.DataDir().string());
  EXPECT_EQ(folder["fileInfo"].at("type"), "directory");
  EXPECT_EQ(folder["fileInfo"].at("isBinary"), false);
  // A stat failure is reported as "stat <path>: <reason>".
  auto missing = info(nowhere.string());
  EXPECT_EQ(missing["success"], false);
  EXPECT_EQ(Text(missing["errorMessage"]),
            "stat " + nowhere.string() + ": no such file or directory");
}

TEST_F(FilesTest, ListsFoldersAndKeepsFavourites) {
  auto root = t_.DataDir() / "tree";
  fs::create_directories(root / ".git");
  fs::create_directories(root / "src");
  WriteFile(root / "README", "r");
  using V = std::vector<std::string>;
  // Hidden means dot-prefixed; the order is README, then src, and ".git" comes first when hidden
  // entries are included.
  EXPECT_EQ(list(root, false, false), (V{"README", "src"}));
  EXPECT_EQ(list(root, true, false), (V{".git", "README", "src"}));
  EXPECT_EQ(list(root, false, true), (V{"src"}));
  // A folder that does not exist lists as empty, yet list still requires success true.
  EXPECT_EQ(list(root / "none", true, false), V{});

  auto reply = t_.ExpectReply(
      t_.Send("CSModifyWorkspaceConfigMsg", {{"favoriteFolders", json::array{"/b", "/a", "/b"}}}));
  EXPECT_EQ(reply["messageType"], "BaseServerMessage");
  EXPECT_EQ(reply["success"], true);
  EXPECT_EQ(ReadFile(t_.DataDir() / "workspace.json"), R"({"favoriteFolders":["/b","/a","/b"]})");
  auto hs = t_.ExpectReply(t_.Send("CSHandShakeMsg"));
  EXPECT_EQ(hs["workspaceInfo"].at("favoriteFolders"), (json::array{"/b", "/a", "/b"}));
}

TEST_F(FilesTest, ShellCommands) {
  auto ok = t_.ExpectReply(
      t_.Send("CSShellExecuteMsg", {{"command", "echo out; echo warning >&2; exit 0"}}));
  EXPECT_EQ(ok["messageType"], "SCShellExecuteResponse");
  EXPECT_EQ(ok["success"], true);
  EXPECT_EQ(ok["stdout"], "out\n");
  EXPECT_EQ(ok["stderr"], "warning\n");

  // A nonzero exit gives a failure whose message is "exit status 3", and the output is dropped:
  // the reply has no stdout field.
  auto failed = t_.ExpectReply(t_.Send("CSShellExecuteMsg", {{"command", "echo lost; exit 3"}}));
  EXPECT_EQ(failed["messageType"], "BaseServerMessage");
  EXPECT_EQ(failed["success"], false);
  EXPECT_EQ(failed["errorMessage"], "exit status 3");
  EXPECT_FALSE(failed.contains("stdout"));
}

TEST_F(FilesTest, SampleDatabaseConnections) {
  for (int i = 0; i < 2; ++i) {
    // Each setup adds one more connection, so two runs leave two entries with distinct ids that
    // point at the same file.
    auto reply = t_.ExpectReply(t_.Send("CSSetupSampleDatabase"));
    EXPECT_EQ(reply["messageType"], "SCBaseServerMessage");
    EXPECT_EQ(reply["success"], true);
  }
  auto list = t_.ExpectReply(t_.Send("CSGetConnectionsMsg"));
  auto& connections = list["connections"].as_array();
  ASSERT_EQ(connections.size(), 2u);
  EXPECT_NE(connections[0].at("id"), connections[1].at("id"));
  for (auto& c : connections) {
    EXPECT_EQ(c.at("name"), "Sample Database - World Cities");
    EXPECT_EQ(c.at("database_type"), "sqlite");
    EXPECT_EQ(Text(c.at("initial_database")), t_.DataDir().string() + "/sample.sqlite");
    EXPECT_EQ(c.at("hostname"), "");
  }
  // The sample database is written at every start; without it the test fails, never skips.
  ASSERT_TRUE(fs::exists(t_.DataDir() / "sample.sqlite")) << "no sample database written";
  auto opened = t_.ExpectReply(
      t_.Send("CSOpenConnectionMsg", {{"connectionId", Text(connections[0].at("id"))}}));
  ASSERT_EQ(opened["success"], true);
  t_.ExpectReply(t_.Send("CSGetTableDataMsg", {{"sessionId", Text(opened["sessionId"])},
                                               {"tableName", "countries"},
                                               {"offset", 0},
                                               {"limit", 10}}));
  // The rows arrive as a separate SCTableDataMsg push, not as the reply; the 60 s limit allows for
  // a slow first query.
  auto page = t_.ExpectPush("SCTableDataMsg", 60s);
  EXPECT_EQ(page["success"], true);
  EXPECT_EQ(page["data"].at("data").as_array().size(), 10u);
}

TEST(FilesShellTest, TheDataDirectoryOpensInTheFileManager) {
  auto bin = fs::temp_directory_path() / ("talu-fake-bin-" + std::to_string(::getpid()));
  fs::create_directories(bin);
  auto marker = bin / "opened";
  // The fake xdg-open sits first on PATH and writes its arguments, each followed by '|', into the
  // marker file.
  WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + marker.string() + "'\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  std::string path =
      bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  Talu t(Options{.env = {{"PATH", path}}, .serverArgs = {}, .dataDir = {}});
  auto id = t.Send("CSOpenDataDirectory");
  // Polls up to 500 × 10 ms = 5 s for the marker to be written.
  for (int i = 0; i < 500 && ReadFile(marker).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ReadFile(marker), t.DataDir().string() + "|");
  EXPECT_TRUE(t.NoReply(id));
  fs::remove_all(bin);
}

TEST(FilesFeedbackTest, AnUnreachableEndpointGetsNoReply) {
  Talu t;
  auto id = t.Send("CSSendFeedback", {{"feedbackType", "bug"}, {"message", "hello"}});
  // The next message is answered once the feedback request has given up.
  EXPECT_EQ(t.ExpectReply(t.Send("CSHandShakeMsg"), 60s)["success"], true);
  // If the feedback request succeeded it may have been answered, so the no-reply check does not
  // apply and the test skips.
  if (!t.NoReply(id, 100ms)) GTEST_SKIP() << "the feedback endpoint is reachable from here";
  // On failure, the payload is logged to standard error in map form.
  EXPECT_NE(t.Stderr().find("Payload: map[feedbackType:bug message:hello]"), std::string::npos);
}

}  // namespace
}  // namespace talu::e2e
