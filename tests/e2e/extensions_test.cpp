// Extensions through the real executable over standard input: the folders written by the test,
// the list, scripts and their messages both ways, the toggle, configurations across a restart,
// "res://" confinement, and a looping script that must not hold the client's other messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;

void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Manifest(const std::string& id) {
  return json::serialize(json::object{{"id", id},
                                      {"name", "Name of " + id},
                                      {"description", "d"},
                                      {"author", "a"},
                                      {"version", "1.0"},
                                      {"api_version", "1"}});
}

// A data directory that outlives one process of the test (for restarts).
class DataDir {
 public:
  DataDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("talu-e2e-ext-" + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~DataDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path dev() const { return path_ / "extensions" / "dev"; }
  Options options() const {
    Options o;
    o.dataDir = path_.string();
    return o;
  }

 private:
  fs::path path_;
};

// The extension "echo": posts "ready" at its top level, answers every message with the text it
// received (and its type), and also tries to post under a foreign id.
constexpr const char* kEchoScript = R"(
postMessage({extensionId: __extensionId, type: "ready", data: {lib: typeof libLoaded}});
onmessage = function (e) {
  var parsed = JSON.parse(e.data);
  if (parsed.forge) {
    postMessage({extensionId: "somebody-else", type: "forged", data: {}});
    return;
  }
  postMessage({extensionId: __extensionId, type: "echo",
               data: {received: e.data, kind: typeof e.data, keys: Object.keys(e).join(",")}});
};
)";

TEST(ExtensionsTest, ListRunMessagesToggleAndConfigurationAcrossARestart) {
  DataDir dir;
  WriteFile(dir.dev() / "lib.js", "var libLoaded = 1;\n");
  WriteFile(dir.dev() / "a-echo" / "info.json", Manifest("echo"));
  WriteFile(dir.dev() / "a-echo" / "web.js", kEchoScript);
  WriteFile(dir.dev() / "b-off" / "info.json", Manifest("off"));
  WriteFile(dir.dev() / "b-off" / "web.js", "");
  WriteFile(dir.dev() / "c-empty" / "web.js", "");  // no info.json: skipped
  WriteFile(dir.path() / "system.json",
            R"({"disabledExtensions":["off"],"version":1,"update_url":""})");
  {
    Talu t(dir.options());
    auto list = t.ExpectReply(t.Send("CSGetExtensionListMsg"));
    EXPECT_EQ(list["messageType"], "SCGetExtensionListResult");
    EXPECT_EQ(list["success"], true);
    auto& exts = list["extensions"].as_array();
    ASSERT_EQ(exts.size(), 2u) << json::serialize(list);
    EXPECT_EQ(exts[0], json::parse(R"({"id":"echo","name":"Name of echo","description":"d",
        "author":"a","version":"1.0","enabled":true,"api_version":"1","configuration":{}})"));
    EXPECT_EQ(exts[1].at("id"), "off");
    EXPECT_EQ(exts[1].at("enabled"), false);

    // Running answers nothing; the script's top level posts through the client sink.
    auto run = t.Send("CSRunExtensionScriptMsg", {{"extensionId", "echo"}});
    auto ready = t.ExpectPush("SCExtensionMessage");
    EXPECT_EQ(ready["sourceMessageId"], "");
    EXPECT_EQ(ready["success"], true);
    EXPECT_EQ(ready["extensionId"], "echo");
    EXPECT_EQ(ready["type"], "ready");
    EXPECT_EQ(ready["data"], json::parse(R"({"lib":"number"})"));
    EXPECT_TRUE(t.NoReply(run, 100ms));

    // The client's text reaches onmessage as it was sent, unparsed, as the only property.
    std::string text = R"({"type":"command","commandId":"x","n":[1,2]})";
    auto sent = t.Send("CSExtensionMessage", {{"extensionId", "echo"}, {"data", text}});
    auto echo = t.ExpectPush("SCExtensionMessage");
    EXPECT_EQ(echo["type"], "echo");
    EXPECT_EQ(echo["data"],
              (json::object{{"received", text}, {"kind", "string"}, {"keys", "data"}}));
    EXPECT_TRUE(t.NoReply(sent, 100ms));

    // A message posted under a foreign id arrives under the script's own.
    t.Send("CSExtensionMessage", {{"extensionId", "echo"}, {"data", R"({"forge":true})"}});
    auto forged = t.ExpectPush("SCExtensionMessage");
    EXPECT_EQ(forged["type"], "forged");
    EXPECT_EQ(forged["extensionId"], "echo");

    // Toggling twice: the id is added to the stored list, then removed again.
    auto toggle = t.ExpectReply(t.Send("CSToggleExtensionMsg", {{"extensionId", "echo"}}));
    EXPECT_EQ(toggle["messageType"], "BaseServerMessage");
    EXPECT_EQ(toggle["success"], true);
    auto stored = json::parse(ReadFile(dir.path() / "system.json"));
    EXPECT_EQ(stored.at("disabledExtensions"), json::parse(R"(["off","echo"])"));
    list = t.ExpectReply(t.Send("CSGetExtensionListMsg"));
    EXPECT_EQ(list["extensions"].as_array()[0].at("enabled"), false);
    toggle = t.ExpectReply(t.Send("CSToggleExtensionMsg", {{"extensionId", "echo"}}));
    EXPECT_EQ(toggle["success"], true);
    stored = json::parse(ReadFile(dir.path() / "system.json"));
    EXPECT_EQ(stored.at("disabledExtensions"), json::parse(R"(["off"])"));

    // The configuration is written as exactly that object; no reply.
    auto set = t.Send("CSSetExtensionConfigurationMsg",
                      {{"extensionId", "echo"}, {"configuration", {{"color", "#ff0000"}}}});
    EXPECT_TRUE(t.NoReply(set, 300ms));
    EXPECT_EQ(ReadFile(dir.dev() / "a-echo" / "config.db"), R"({"color":"#ff0000"})");

    // The web script, and the error for an unknown id.
    auto script = t.ExpectReply(t.Send("CSGetExtensionScriptMsg", {{"extensionId", "echo"}}));
    EXPECT_EQ(script["messageType"], "SCOpenStaticFileResult");
    EXPECT_EQ(script["fileContents"], kEchoScript);
    auto unknown = t.ExpectReply(t.Send("CSGetExtensionScriptMsg", {{"extensionId", "nope"}}));
    EXPECT_EQ(unknown["success"], false);
    EXPECT_EQ(unknown["errorMessage"], "Cannot find extension with the given unique id: nope");

    t.CloseInput();
    EXPECT_EQ(t.Wait(), 0);
    auto err = t.Stderr();
    EXPECT_NE(err.find("Error loading development extension c-empty"), std::string::npos) << err;
    EXPECT_NE(err.find("posted a message under the id"), std::string::npos) << err;
    EXPECT_NE(err.find("somebody-else"), std::string::npos);
  }
  {
    Talu t(dir.options());
    auto list = t.ExpectReply(t.Send("CSGetExtensionListMsg"));
    EXPECT_EQ(list["extensions"].as_array()[0].at("configuration"),
              json::parse(R"({"color":"#ff0000"})"));
  }
}

TEST(ExtensionsTest, ALoopingScriptHoldsNoOtherMessageAndAReloadReplacesIt) {
  DataDir dir;
  WriteFile(dir.dev() / "loop" / "info.json", Manifest("loop"));
  WriteFile(dir.dev() / "loop" / "web.js", R"(
postMessage({extensionId: __extensionId, type: "started", data: {}});
onmessage = function (e) {
  if (e.data === "spin") { for (;;) {} }
  postMessage({extensionId: __extensionId, type: "got:" + e.data, data: {}});
};)");
  Talu t(dir.options());
  t.Send("CSRunExtensionScriptMsg", {{"extensionId", "loop"}});
  EXPECT_EQ(t.ExpectPush("SCExtensionMessage")["type"], "started");
  t.Send("CSExtensionMessage", {{"extensionId", "loop"}, {"data", "spin"}});
  t.Send("CSExtensionMessage", {{"extensionId", "loop"}, {"data", "queued"}});
  // The dispatching thread is free: the handshake answers at once.
  auto hs = t.ExpectReply(t.Send("CSHandShakeMsg"), 5s);
  EXPECT_EQ(hs["success"], true);
  // A second run replaces the looping interpreter; later messages go to the new one only.
  t.Send("CSRunExtensionScriptMsg", {{"extensionId", "loop"}});
  EXPECT_EQ(t.ExpectPush("SCExtensionMessage")["type"], "started");
  t.Send("CSExtensionMessage", {{"extensionId", "loop"}, {"data", "after"}});
  EXPECT_EQ(t.ExpectPush("SCExtensionMessage")["type"], "got:after");
  // Unknown ids in a run and a message are logged, nothing else.
  t.Send("CSRunExtensionScriptMsg", {{"extensionId", "ghost"}});
  t.Send("CSExtensionMessage", {{"extensionId", "ghost"}, {"data", "x"}});
  // The process still ends promptly: the looping script is interrupted.
  t.CloseInput();
  EXPECT_EQ(t.Wait(10s), 0);
  auto err = t.Stderr();
  EXPECT_NE(err.find("Cannot find extension with the given unique id: ghost"), std::string::npos);
  EXPECT_NE(err.find("Cannot find running extension with id ghost"), std::string::npos);
  for (const auto& m : t.Pending()) EXPECT_NE(m.at("type"), "got:queued") << json::serialize(m);
}

TEST(ExtensionsTest, ResourceFilesAreReadAndWrittenOnlyInsideTheExtensionFolder) {
  DataDir dir;
  WriteFile(dir.dev() / "files" / "info.json", Manifest("files"));
  WriteFile(dir.dev() / "files" / "web.js", "");
  WriteFile(dir.dev() / "files" / "data" / "a.txt", "inside");
  Talu t(dir.options());
  auto read =
      t.ExpectReply(t.Send("CSOpenStaticFileMsg", {{"filePath", "res://files/data/a.txt"}}));
  EXPECT_EQ(read["success"], true);
  EXPECT_EQ(read["fileContents"], "inside");
  auto write = t.ExpectReply(t.Send(
      "CSSaveStaticFileMsg", {{"filePath", "res://files/data/b.txt"}, {"fileContents", "new"}}));
  EXPECT_EQ(write["success"], true);
  EXPECT_EQ(ReadFile(dir.dev() / "files" / "data" / "b.txt"), "new");

  std::string before = ReadFile(dir.path() / "connections.json");
  auto escape = t.ExpectReply(
      t.Send("CSSaveStaticFileMsg",
             {{"filePath", "res://files/../../../connections.json"}, {"fileContents", "[]"}}));
  EXPECT_EQ(escape["success"], false);
  EXPECT_EQ(escape["errorMessage"],
            "The path leaves the extension's folder: res://files/../../../connections.json");
  EXPECT_EQ(ReadFile(dir.path() / "connections.json"), before);
  auto escapeRead = t.ExpectReply(
      t.Send("CSOpenStaticFileMsg", {{"filePath", "res://files/../../../system.json"}}));
  EXPECT_EQ(escapeRead["success"], false);
  auto unknown = t.ExpectReply(t.Send("CSOpenStaticFileMsg", {{"filePath", "res://nobody/a.txt"}}));
  EXPECT_EQ(unknown["errorMessage"], "Cannot find extension with the given unique id: nobody");
}

}  // namespace
}  // namespace talu::e2e
