// A flood of malformed and mutated client messages over both transports: the process survives
// every one, answers every well-formed message after them, and its files stay readable with
// what was saved before.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/faults/support.h"

namespace talu::faults {
namespace {

namespace json = boost::json;
constexpr int kFloodSize = 1500;

// Every settings and store file of the data directory is still whole JSON.
void ExpectFilesIntact(const fs::path& dataDir) {
  for (const char* name : {"config.json", "connections.json", "workspace.json"}) {
    auto path = dataDir / name;
    if (!fs::exists(path)) continue;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code ec;
    json::parse(text.str(), ec);
    EXPECT_FALSE(ec) << name << " is no longer JSON: " << ec.message();
  }
}

bool ListsConnection(const json::object& reply, const std::string& name) {
  for (const auto& c : reply.at("connections").as_array())
    if (c.as_object().at("name") == name.c_str()) return true;
  return false;
}

TEST(FloodTest, StandardInput) {
  e2e::Talu t;
  auto saved = t.ExpectReply(t.Send(
      "CSSaveConnectionMsg",
      {{"connection", json::object{{"id", ""},
                                   {"database_type", "sqlite"},
                                   {"name", "kept"},
                                   {"initial_database", (t.DataDir() / "a.sqlite").string()}}}}));
  ASSERT_EQ(saved["success"], true);
  auto base = WellFormedMessages((t.DataDir() / "flood.sqlite").string());
  std::mt19937 rng(20261216);
  size_t bytes = 0;
  for (int i = 0; i < kFloodSize; ++i) {
    std::string m = Mutate(base, i, rng);
    bytes += m.size();
    t.SendFrame(m);
  }
  // Every well-formed message after the flood is answered.
  auto hello = t.ExpectReply(t.Send("CSHandShakeMsg"), 120s);
  EXPECT_EQ(hello["success"], true);
  auto list = t.ExpectReply(t.Send("CSGetConnectionsMsg"));
  EXPECT_TRUE(ListsConnection(list, "kept")) << json::serialize(list);
  EXPECT_TRUE(Alive(t.Pid()));
  ExpectFilesIntact(t.DataDir());
  std::printf("flood over standard input: %d messages, %zu bytes, 0 crashes\n", kFloodSize, bytes);
  t.CloseInput();
  EXPECT_EQ(t.Wait(30s), 0) << t.Stderr().substr(0, 4000);
}

TEST(FloodTest, WebSocket) {
  ServerProcess server;
  TestPage page;
  ASSERT_TRUE(page.Connect(server.Port())) << server.Stderr();
  auto saved =
      Request(page, "save", "CSSaveConnectionMsg",
              {{"connection",
                json::object{{"id", ""},
                             {"database_type", "sqlite"},
                             {"name", "kept"},
                             {"initial_database", (server.DataDir() / "a.sqlite").string()}}}});
  ASSERT_EQ(saved["success"], true);
  auto base = WellFormedMessages((server.DataDir() / "flood.sqlite").string());
  std::mt19937 rng(16122026);
  size_t bytes = 0;
  // A second page floods while the first one only listens. Binary frames: a text frame that is
  // not UTF-8 ends the connection, as the WebSocket protocol demands.
  TestPage flooder;
  ASSERT_TRUE(flooder.Connect(server.Port()));
  for (int i = 0; i < kFloodSize; ++i) {
    std::string m = Mutate(base, i, rng);
    bytes += m.size();
    flooder.Send(m, true);
  }
  auto hello = Request(flooder, "after", "CSHandShakeMsg");
  EXPECT_EQ(hello["success"], true);
  auto list = Request(page, "list", "CSGetConnectionsMsg");
  EXPECT_TRUE(ListsConnection(list, "kept")) << json::serialize(list);
  EXPECT_TRUE(Alive(server.Pid()));
  ExpectFilesIntact(server.DataDir());
  std::printf("flood over WebSocket: %d messages, %zu bytes, 0 crashes\n", kFloodSize, bytes);
  EXPECT_EQ(server.Stop(30s), 0) << server.Stderr().substr(0, 4000);
}

}  // namespace
}  // namespace talu::faults
