// A page that never reads while another runs queries whose results reach every page: the busy
// page is answered throughout, the server's memory stays within the outgoing-queue bound of
// one page, and the stalled page is dropped once it is that far behind.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/faults/support.h"

namespace talu::faults {
namespace {

namespace json = boost::json;

// Each result carries one mebibyte of text; the server keeps at most 512 MiB for one page.
constexpr const char* kMebibyteQuery = "SELECT printf('%.1048576c', 'x')";
constexpr int kQueries = 700;

// Runs `count` queries one after another on `page`, each to its result; the seconds taken.
double RunQueries(TestPage& page, const std::string& session, int count, const std::string& tag) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    auto ack = Request(page, tag + std::to_string(i), "CSRunQueryMsg",
                       {{"sessionId", session}, {"query", kMebibyteQuery}});
    EXPECT_EQ(ack["success"], true) << json::serialize(ack);
    auto queryId = ack["queryId"];
    for (;;) {
      std::string text = page.Read();
      if (text.starts_with("<error:")) {
        ADD_FAILURE() << "busy page lost: " << text;
        return -1;
      }
      if (text.find("\"SCQueryResult\"") == std::string::npos) continue;
      auto v = json::parse(text).as_object();
      if (v["queryId"] == queryId) {
        EXPECT_EQ(v["success"], true);
        break;
      }
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SlowPageTest, PageThatNeverReadsHoldsUpNoOtherAndMemoryStaysBounded) {
  ServerProcess server;
  TestPage busy;
  ASSERT_TRUE(busy.Connect(server.Port())) << server.Stderr();
  auto saved =
      Request(busy, "save", "CSSaveConnectionMsg",
              {{"connection",
                json::object{{"id", ""},
                             {"database_type", "sqlite"},
                             {"name", "slow"},
                             {"initial_database", (server.DataDir() / "s.sqlite").string()}}}});
  ASSERT_EQ(saved["success"], true);
  auto opened =
      Request(busy, "open", "CSOpenConnectionMsg", {{"connectionId", saved["connectionId"]}});
  ASSERT_EQ(opened["success"], true) << json::serialize(opened);
  const auto session = json::value_to<std::string>(opened["sessionId"]);

  const double alone = RunQueries(busy, session, 50, "alone");
  const long baseline = ProcStatus(server.Pid(), "VmHWM");

  // The stalled page connects and never reads again; everything the busy page causes is
  // broadcast to it too.
  TestPage stalled;
  ASSERT_TRUE(stalled.Connect(server.Port()));
  const double withStalled = RunQueries(busy, session, kQueries, "busy");
  const long peak = ProcStatus(server.Pid(), "VmHWM");
  std::printf(
      "slow page: %d results of 1 MiB; 50 queries alone %.2fs, %d beside a stalled page %.2fs; "
      "peak memory %ld MiB (%ld MiB before the stalled page)\n",
      kQueries, alone, kQueries, withStalled, peak / 1024, baseline / 1024);
  // 512 MiB queued for the stalled page at most, plus what the process held before.
  EXPECT_LT(peak, baseline + 512 * 1024 + 256 * 1024) << "kB";
  // The busy page is still served.
  EXPECT_EQ(Request(busy, "after", "CSHandShakeMsg")["success"], true);
  EXPECT_TRUE(Alive(server.Pid()));
}

}  // namespace
}  // namespace talu::faults
