// Memory running out in one request: the executable runs under an address-space limit and is
// asked for results far larger than that. Each such request fails alone with "result too large:
// out of memory"; the process, its other sessions and the same session go on.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

namespace json = boost::json;

constexpr const char* kOutOfMemory = "result too large: out of memory";
// 2,000 rows of one mebibyte each: twice the limit below, while each row is small.
constexpr const char* kHugeRows =
    "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 2000) "
    "SELECT i, printf('%.1048576c', 'x') AS t FROM r";
constexpr const char* kAddressSpaceLimit = "--as=1073741824";  // 1 GiB

// An ASan build reserves terabytes of address space: a limit on it cannot apply.
bool UnderAddressSanitizer() {
  std::string cmd = "ldd '" + TaluBinary() + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  if (!p) return false;
  std::array<char, 512> line;
  while (fgets(line.data(), line.size(), p.get()))
    if (std::string_view(line.data()).find("libasan") != std::string_view::npos) return true;
  return false;
}

class OutOfMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (UnderAddressSanitizer()) GTEST_SKIP() << "address-space limits do not apply under ASan";
    if (!std::filesystem::exists("/usr/bin/prlimit")) GTEST_SKIP() << "prlimit is not installed";
    Options options;
    options.wrapper = {"/usr/bin/prlimit", kAddressSpaceLimit, "--"};
    t_ = std::make_unique<Talu>(options);
    auto reply = t_->ExpectReply(
        t_->Send("CSSaveConnectionMsg",
                 {{"connection",
                   json::object{{"id", ""},
                                {"database_type", "sqlite"},
                                {"name", "oom"},
                                {"initial_database", (t_->DataDir() / "oom.sqlite").string()}}},
                  {"connectAfterSave", false}}));
    ASSERT_EQ(reply["success"], true) << json::serialize(reply);
    connectionId_ = json::value_to<std::string>(reply["connectionId"]);
    a_ = open();
    b_ = open();
  }

  std::string open() {
    auto reply =
        t_->ExpectReply(t_->Send("CSOpenConnectionMsg", {{"connectionId", connectionId_}}));
    EXPECT_EQ(reply["success"], true) << json::serialize(reply);
    return json::value_to<std::string>(reply["sessionId"]);
  }

  Json run(const std::string& session, const std::string& sql) {
    auto ack = t_->ExpectReply(t_->Send("CSRunQueryMsg", {{"sessionId", session}, {"query", sql}}));
    EXPECT_EQ(ack["success"], true) << json::serialize(ack);
    auto result = t_->ExpectPush("SCQueryResult", 120s);
    EXPECT_EQ(result["queryId"], ack["queryId"]);
    return result;
  }

  // Both sessions still answer.
  void ExpectAlive() {
    for (const auto& session : {a_, b_}) {
      auto result = run(session, "SELECT 'still works'");
      EXPECT_EQ(result["success"], true) << json::serialize(result);
      EXPECT_EQ(json::serialize(result["data"]
                                    .as_object()
                                    .at("resultSet")
                                    .as_array()
                                    .at(0)
                                    .as_object()
                                    .at("data")
                                    .as_array()
                                    .at(0)),
                R"({"row":["still works"]})");
    }
  }

  std::unique_ptr<Talu> t_;
  std::string connectionId_, a_, b_;
};

TEST_F(OutOfMemoryTest, QueryResultTooLargeFailsThatQueryOnly) {
  auto result = run(a_, kHugeRows);
  EXPECT_EQ(result["success"], false);
  EXPECT_EQ(result["errorMessage"], kOutOfMemory) << json::serialize(result["errorMessage"]);
  ExpectAlive();
  // The failure happens again and again without wearing the process down.
  EXPECT_EQ(run(b_, kHugeRows)["errorMessage"], kOutOfMemory);
  ExpectAlive();
}

TEST_F(OutOfMemoryTest, TablePageTooLargeFailsThatRequestOnlyAndExportStreamsPastTheLimit) {
  ASSERT_EQ(run(a_, std::string("CREATE VIEW huge AS ") + kHugeRows)["success"], true);
  auto ack = t_->ExpectReply(
      t_->Send("CSGetTableDataMsg", {{"sessionId", a_},
                                     {"tableName", "huge"},
                                     {"offset", 0},
                                     {"limit", 2000},
                                     {"sortInfo", json::object{{"hasSortInfo", false}}}}));
  ASSERT_NE(ack["queryId"], "") << json::serialize(ack);
  auto page = t_->ExpectPush("SCTableDataMsg", 120s);
  EXPECT_EQ(page["success"], false);
  EXPECT_EQ(page["errorMessage"], kOutOfMemory) << json::serialize(page["errorMessage"]);
  ExpectAlive();

  auto target = t_->DataDir() / "huge.csv";
  auto exportAck = t_->ExpectReply(t_->Send("CSExportTableDataMsg", {{"sessionId", b_},
                                                                     {"tableName", "huge"},
                                                                     {"filePath", target.string()},
                                                                     {"fileFormat", "csv"}}));
  ASSERT_EQ(exportAck["success"], true) << json::serialize(exportAck);
  // The export writes each row as it is read, so a table larger than the process may hold
  // goes to the file whole.
  auto exported = t_->ExpectPush("SCExportResultMsg", 120s);
  EXPECT_EQ(exported["success"], true) << json::serialize(exported);
  EXPECT_EQ(exported["exportResult"].as_object().at("totalRows"), 2000)
      << json::serialize(exported["exportResult"]);
  std::error_code ec;
  EXPECT_GT(std::filesystem::file_size(target, ec), 2000u << 20);
  std::filesystem::remove(target, ec);
  ExpectAlive();
}

}  // namespace
}  // namespace talu::e2e
