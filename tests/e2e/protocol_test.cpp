// The message protocol over standard input and output: frames, dispatch, handshake, settings.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

TEST(ProtocolTest, HandshakeDescribesTheWorkspace) {
  Talu t;
  auto reply = t.ExpectReply(t.Send("CSHandShakeMsg"));
  EXPECT_EQ(reply["messageType"], "SCHandShakeResponse");
  EXPECT_EQ(reply["success"], true);
  EXPECT_FALSE(reply.contains("errorMessage"));
  auto& info = reply["workspaceInfo"].as_object();
  EXPECT_EQ(info["configDirectory"].as_string(), t.DataDir().string());
  EXPECT_EQ(info["logFilePath"], "");
  EXPECT_EQ(info["favoriteFolders"], boost::json::array());
  EXPECT_EQ(info["userHomeDirectory"].as_string(), t.DataDir().string());
  EXPECT_EQ(info["operatingSystem"], "linux");
  EXPECT_TRUE(std::regex_match(std::string(info["workspaceId"].as_string()),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")));
  auto& version = info["versionInfo"].as_object();
  for (const char* key : {"version", "unique_id", "os", "arch", "platform"})
    EXPECT_TRUE(version.contains(key)) << key;
  // The same workspace answers with the same id.
  EXPECT_EQ(t.ExpectReply(t.Send("CSHandShakeMsg"))["workspaceInfo"].as_object()["workspaceId"],
            info["workspaceId"]);
}

TEST(ProtocolTest, FramesBackToBackEmptyAndBadMessagesKeepTheStreamGoing) {
  Talu t;
  std::string a = R"({"type":"CSHandShakeMsg","messageId":"a"})";
  std::string b = R"({"type":"CSGetUserConfigMsg","messageId":"b"})";
  // Two frames in one write, an empty frame, text that is not JSON, an unknown type, an
  // envelope of the wrong shape, then a good frame.
  t.SendRaw(std::to_string(a.size()) + "$" + a + std::to_string(b.size()) + "$" + b + "0$");
  t.SendFrame("not json at all");
  t.SendFrame(R"({"type":"CSNoSuchThing","messageId":"x"})");
  t.SendFrame(R"({"type":5,"messageId":"y"})");
  t.SendFrame(R"({"Type":"CSHandShakeMsg","MESSAGEID":"c"})");
  EXPECT_EQ(t.ExpectReply("a")["messageType"], "SCHandShakeResponse");
  EXPECT_EQ(t.ExpectReply("b")["messageType"], "SCUserConfigResult");
  EXPECT_EQ(t.ExpectReply("c")["messageType"], "SCHandShakeResponse");
  EXPECT_TRUE(t.NoReply("x"));
  EXPECT_TRUE(t.NoReply("y"));
  t.CloseInput();
  EXPECT_EQ(t.Wait(), 0);
  auto frames = t.Frames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_NE(frames[0].find(R"("sourceMessageId":"a")"), std::string::npos);  // order kept
  EXPECT_NE(frames[1].find(R"("sourceMessageId":"b")"), std::string::npos);
  EXPECT_NE(t.Stderr().find("[MSGBR] Unknown message type: CSNoSuchThing"), std::string::npos);
}

TEST(ProtocolTest, BadFramesEndTheProcess) {
  struct Case {
    std::string input;
    int status;
    std::string stderrText;
  };
  const std::string hs = R"({"type":"CSHandShakeMsg","messageId":"1"})";
  const Case cases[] = {
      // A line break after a payload makes the next length unreadable.
      {std::to_string(hs.size()) + "$" + hs + "\n5$hello", 1, "cannot read length int: "},
      {"abc$", 1, "cannot read length int: "},
      {"-5$", 1, "cannot read length int: "},
      {"99999999999$", 1, "cannot read length int: "},
      {"10$abc", 1, "readfullunexpected EOF"},
      {"10$", 1, "readfullEOF"},
      {std::to_string(hs.size()) + "$" + hs, 0, ""},
      {"12", 0, ""},  // bytes without a "$" at the end of input are dropped
      {" 0$", 0, ""},
  };
  for (const auto& c : cases) {
    Talu t;
    t.SendRaw(c.input);
    t.CloseInput();
    EXPECT_EQ(t.Wait(), c.status) << c.input;
    if (!c.stderrText.empty())
      EXPECT_NE(t.Stderr().find(c.stderrText), std::string::npos) << t.Stderr();
  }
}

TEST(ProtocolTest, UserConfigRoundTripAndByteLengths) {
  Talu t;
  auto first = t.ExpectReply(t.Send("CSGetUserConfigMsg"));
  auto& config = first["userConfig"].as_object();
  EXPECT_EQ(config["theme"], "light");
  EXPECT_EQ(config["showLineNumbers"], true);
  EXPECT_EQ(config["defaultExportDirectory"].as_string(), t.DataDir().string());
  EXPECT_EQ(config["extra"].as_object()["leftSidebarWidth"], 228);

  Json save;
  save["userConfig"] =
      boost::json::parse(R"({"theme":"dark \u00e9","extra":{"b":2.5,"a":[1,"x"]},"unknownKey":1})");
  auto saved = t.ExpectReply(t.Send("CSSaveUserConfigMsg", save));
  EXPECT_EQ(saved["messageType"], "SCSaveUserConfigResult");
  EXPECT_EQ(saved["success"], true);
  auto back = t.ExpectReply(t.Send("CSGetUserConfigMsg"))["userConfig"].as_object();
  EXPECT_EQ(back["theme"].as_string(),
            "dark \xC3\xA9");  // a two-byte character survives the frames
  EXPECT_EQ(back["showLineNumbers"], false);
  EXPECT_EQ(boost::json::serialize(back["extra"]), R"({"a":[1,"x"],"b":2.5E0})");
  std::ifstream file(t.DataDir() / "config.json");
  std::string text((std::istreambuf_iterator<char>(file)), {});
  EXPECT_NE(text.find("\"extra\": {\n  \"a\": [\n   1,\n   \"x\"\n  ],\n  \"b\": 2.5\n }"),
            std::string::npos)
      << text;

  std::filesystem::remove(t.DataDir() / "config.json");
  auto fallback = t.ExpectReply(t.Send("CSGetUserConfigMsg"))["userConfig"].as_object();
  EXPECT_EQ(fallback["theme"], "light");
  EXPECT_EQ(fallback["showLineNumbers"], false);
  EXPECT_TRUE(fallback["extra"].is_null());

  // A broken file is answered with the parse error, so that the client can say so and keep
  // from saving defaults over the user's file.
  std::ofstream(t.DataDir() / "config.json") << "{broken";
  auto broken = t.ExpectReply(t.Send("CSGetUserConfigMsg"));
  EXPECT_EQ(broken["messageType"], "SCUserConfigResult");
  EXPECT_EQ(broken["success"], false);
  EXPECT_FALSE(broken["errorMessage"].as_string().empty());
}

}  // namespace
}  // namespace talu::e2e
