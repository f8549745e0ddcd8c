// A full disk under the data directory and under an export target (small tmpfs mounts made by
// the test; skipped where mounting is not allowed): every save answers with an error, no file
// is truncated or replaced by a partial one, and everything acknowledged before is still there
// after a restart.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdio>

#include "tests/faults/support.h"

namespace talu::faults {
namespace {

namespace json = boost::json;
using e2e::Json;
using e2e::Options;
using e2e::Talu;

// A tmpfs of `size` mounted on a fresh folder for the life of the object.
class SmallDisk {
 public:
  // The constructor leaves Mounted() false when the folder cannot be created or the mount fails,
  // which is what the tests skip on. If mkdtemp fails, path_ also stays empty.
  explicit SmallDisk(const std::string& size) {
    char pattern[] = "/tmp/talu-fulldisk-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    path_ = pattern;
    // mkdtemp rewrites the XXXXXX of pattern in place, so the mount goes on the folder it just
    // made. The size option caps the tmpfs, and mode sets the permissions of its root.
    mounted_ = ::mount("tmpfs", pattern, "tmpfs", 0, ("size=" + size + ",mode=0755").c_str()) == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH detaches the mount even while files on it are still open. remove_all then clears
    // the folder, and its errors are ignored.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  bool Mounted() const { return mounted_; }
  const fs::path& Path() const { return path_; }
  // Writes a filler file until the disk is full.
  void Fill() {
    FILE* f = std::fopen((path_ / ".filler").c_str(), "w");
    // A failed ASSERT returns from Fill only; the calling test goes on, marked as failed.
    ASSERT_NE(f, nullptr);
    std::string block(4096, 'f');
    // Each 4 KiB block is written and flushed on its own, so the loop ends at the first short
    // write or failed flush instead of the error hiding in the stdio buffer until fclose.
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
    // Leftover room smaller than a block is taken byte by byte.
    f = std::fopen((path_ / ".filler2").c_str(), "w");
    while (f && std::fputc('f', f) != EOF && std::fflush(f) == 0) {
    }
    if (f) std::fclose(f);
  }
  void Free() {
    fs::remove(path_ / ".filler");
    fs::remove(path_ / ".filler2");
  }

 private:
  fs::path path_;
  bool mounted_ = false;
};

// Reads the whole file as bytes; a file that does not exist reads as an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

json::object SqliteConnection(const std::string& name, const fs::path& file) {
  return {
      {"id", ""}, {"database_type", "sqlite"}, {"name", name}, {"initial_database", file.string()}};
}

TEST(FullDiskTest, DataDirectory) {
  SmallDisk disk("8m");
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  const fs::path dataDir = disk.Path();
  {
    // The data directory is the tmpfs itself, so every file the executable writes competes for the
    // same 8 MiB.
    Talu t(Options{.dataDir = dataDir.string()});
    auto saved = t.ExpectReply(t.Send(
        "CSSaveConnectionMsg", {{"connection", SqliteConnection("acknowledged", "/tmp/a.db")}}));
    ASSERT_EQ(saved["success"], true) << json::serialize(saved);
    auto config = t.ExpectReply(t.Send(
        "CSSaveUserConfigMsg", {{"userConfig", json::object{{"theme", "acknowledged-theme"}}}}));
    ASSERT_EQ(config["success"], true) << json::serialize(config);
    std::ofstream(dataDir / "notes.txt") << "acknowledged notes";

    // The snapshot is taken before the disk is filled. A file that was never created reads as
    // empty here and must still read as empty afterwards.
    const std::map<std::string, std::string> before = {
        {"connections.json", ReadFile(dataDir / "connections.json")},
        {"config.json", ReadFile(dataDir / "config.json")},
        {"workspace.json", ReadFile(dataDir / "workspace.json")},
        {"notes.txt", ReadFile(dataDir / "notes.txt")}};
    // Filling comes only after every save above was acknowledged, so those writes are the ones
    // that must survive.
    disk.Fill();

    struct Save {
      const char* type;
      Json fields;
    };
    // One save per kind of store: connections, user config, resource groups, workspace and a
    // static file. All but the connection carry a 50,000-character value.
    const Save saves[] = {
        {"CSSaveConnectionMsg", {{"connection", SqliteConnection("lost", "/tmp/b.db")}}},
        {"CSSaveUserConfigMsg", {{"userConfig", json::object{{"theme", std::string(50000, 't')}}}}},
        {"CSSaveResourceGroupsMsg",
         {{"resourceGroups",
           json::array{json::object{{"id", "g"}, {"name", std::string(50000, 'g')}}}}}},
        {"CSModifyWorkspaceConfigMsg", {{"favoriteFolders", json::array{std::string(50000, '/')}}}},
        {"CSSaveStaticFileMsg",
         {{"filePath", (dataDir / "notes.txt").string()},
          {"fileContents", std::string(50000, 'n')}}},
    };
    for (const auto& save : saves) {
      auto reply = t.ExpectReply(t.Send(save.type, save.fields));
      EXPECT_EQ(reply["success"], false)
          << save.type << " on a full disk: " << json::serialize(reply);
      EXPECT_NE(reply["errorMessage"], "") << save.type;
      std::printf("%s on a full disk: %s\n", save.type,
                  json::serialize(reply["errorMessage"]).c_str());
    }
    for (const auto& [name, text] : before)
      EXPECT_EQ(ReadFile(dataDir / name), text) << name << " changed on a full disk";
    // Any name holding ".tmp" or "~" counts as a leftover partial write; the filler files match
    // neither.
    for (const auto& e : fs::directory_iterator(dataDir)) {
      auto name = e.path().filename().string();
      EXPECT_TRUE(name.find(".tmp") == std::string::npos && name.find("~") == std::string::npos)
          << "a partial file is left: " << name;
    }
    t.CloseInput();
    // The process must still exit with 0 after closing standard input, though every save failed.
    EXPECT_EQ(t.Wait(30s), 0) << t.Stderr().substr(0, 4000);
  }
  // After a restart (the disk still full) what was acknowledged is all there.
  Talu again(Options{.dataDir = dataDir.string()});
  auto list = again.ExpectReply(again.Send("CSGetConnectionsMsg"));
  EXPECT_NE(json::serialize(list).find("acknowledged"), std::string::npos) << json::serialize(list);
  auto config = again.ExpectReply(again.Send("CSGetUserConfigMsg"));
  EXPECT_NE(json::serialize(config).find("acknowledged-theme"), std::string::npos)
      << json::serialize(config);
  EXPECT_EQ(ReadFile(dataDir / "notes.txt"), "acknowledged notes");
}

TEST(FullDiskTest, ExportTarget) {
  SmallDisk target("64k");
  if (!target.Mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here";
  Talu t;
  auto db = t.DataDir() / "export.sqlite";
  auto saved =
      t.ExpectReply(t.Send("CSSaveConnectionMsg", {{"connection", SqliteConnection("x", db)}}));
  ASSERT_EQ(saved["success"], true);
  auto opened =
      t.ExpectReply(t.Send("CSOpenConnectionMsg", {{"connectionId", saved["connectionId"]}}));
  ASSERT_EQ(opened["success"], true) << json::serialize(opened);
  auto session = opened["sessionId"];
  // SQLite's printf with '%.40c' repeats 'v' forty times, so each of the 20,000 rows carries 40
  // bytes and the CSV is many times larger than 64 KiB.
  auto ack = t.ExpectReply(
      t.Send("CSRunQueryMsg",
             {{"sessionId", session},
              {"query",
               "CREATE TABLE big AS WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r "
               "WHERE i < 20000) SELECT i, printf('%.40c', 'v') AS v FROM r"}}));
  ASSERT_EQ(ack["success"], true);
  // The CREATE TABLE's result push is awaited so the table exists before the export asks for it.
  ASSERT_EQ(t.ExpectPush("SCQueryResult", 60s)["success"], true);
  // An earlier export of the same name is kept whole when the new one cannot be written.
  const auto file = target.Path() / "big.csv";
  // The earlier export already takes room on the target, and it must read the same after the
  // failed export.
  std::ofstream(file) << "earlier export\n";
  auto exportAck = t.ExpectReply(t.Send("CSExportTableDataMsg", {{"sessionId", session},
                                                                 {"tableName", "big"},
                                                                 {"filePath", file.string()},
                                                                 {"fileFormat", "csv"}}));
  // The acknowledgement only accepts the request; the outcome arrives later as an
  // SCExportResultMsg push.
  ASSERT_EQ(exportAck["success"], true) << json::serialize(exportAck);
  auto result = t.ExpectPush("SCExportResultMsg", 60s);
  EXPECT_EQ(result["success"], false) << json::serialize(result);
  std::printf("export to a full disk: %s\n", json::serialize(result["errorMessage"]).c_str());
  EXPECT_EQ(ReadFile(file), "earlier export\n");
  // Only the earlier big.csv may remain; any other entry is a partial or temporary file left
  // behind.
  for (const auto& e : fs::directory_iterator(target.Path()))
    EXPECT_EQ(e.path().filename(), "big.csv") << "a partial file is left";
}

}  // namespace
}  // namespace talu::faults
