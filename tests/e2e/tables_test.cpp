// Table pages, row edits, previews, inserts and CSV exports on SQLite sessions through the
// real executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

namespace json = boost::json;

std::string Text(const json::value& v) {
  return json::value_to<std::string>(v);
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A session on a fresh SQLite file holding the table "t" (id, name) with rows 1..300 named
// "n<id>".
class TablesTest : public ::testing::Test {
 protected:
  // Each step feeds the next: the connectionId from the save reply opens the connection, and the
  // sessionId from that open is used by every later request. The recursive CTE counts x from 1 to
  // 300, so the table starts with rows (1, "n1") to (300, "n300").
  void SetUp() override {
    auto saved = t_.ExpectReply(
        t_.Send("CSSaveConnectionMsg",
                {{"connection",
                  json::object{{"id", ""},
                               {"database_type", "sqlite"},
                               {"name", "tables"},
                               {"initial_database", (t_.DataDir() / "t.sqlite").string()}}}}));
    auto opened = t_.ExpectReply(
        t_.Send("CSOpenConnectionMsg", {{"connectionId", Text(saved["connectionId"])}}));
    // A fatal failure in SetUp skips the test body, so no test runs against an empty session id.
    ASSERT_EQ(opened["success"], true) << json::serialize(opened);
    session_ = Text(opened["sessionId"]);
    run("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT);"
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300) "
        "INSERT INTO t SELECT x, 'n' || x FROM c;");
  }

  // Expects three things in order: an ack carrying a queryId, an SCQueryResult push with the same
  // queryId, then an SCSQLHistoryUpdatedMsg push. The history push is taken here so that it does
  // not come first when a test waits for its own next push.
  Json run(const std::string& sql) {
    auto ack = t_.ExpectReply(t_.Send("CSRunQueryMsg", {{"sessionId", session_}, {"query", sql}}));
    auto result = t_.ExpectPush("SCQueryResult", 60s);
    EXPECT_EQ(result["queryId"], ack["queryId"]);
    EXPECT_EQ(result["success"], true) << json::serialize(result);
    t_.ExpectPush("SCSQLHistoryUpdatedMsg");
    return result;
  }

  // Sends one new row (301), an edit of row 1 and the deletion of row 2; returns the message id.
  std::string sendChanges(bool showSql) {
    // Cell and key values are sent as text. The edit finds its row through pkValues, keyed by the
    // primary key column id. The deletion names id "2" the same way.
    return t_.Send("CSSaveTableChangesMsg",
                   {{"sessionId", session_},
                    {"tableName", "t"},
                    {"columns", json::array{"id", "name"}},
                    {"records", json::array{json::array{"301", "new"}}},
                    {"updatedRows", json::array{json::object{{"pkValues", {{"id", "1"}}},
                                                             {"colData", {{"name", "changed"}}}}}},
                    {"rowIdsToBeDeleted", json::array{json::object{{"id", "2"}}}},
                    {"showSQL", showSql}});
  }

  // The rows of a one-statement query, as arrays of cell texts.
  json::array rows(const std::string& sql) {
    json::array out;
    // Only the first result set is read, so for a multi-statement query only the first statement's
    // rows come back. at() throws if a key or index is missing.
    auto result = run(sql);
    for (auto& r : result["data"].at("resultSet").at(0).at("data").as_array())
      out.push_back(r.at("row"));
    return out;
  }

  // The sort object is passed through unchanged. Results come in two parts: an SCTableDataResponse
  // ack with a non-empty queryId, then an SCTableDataMsg push with an empty sourceMessageId. The
  // push is tied back to the ack only through data.queryId.
  Json page(int64_t offset, int64_t limit, json::object sort) {
    auto ack = t_.ExpectReply(t_.Send("CSGetTableDataMsg", {{"sessionId", session_},
                                                            {"tableName", "t"},
                                                            {"sortInfo", sort},
                                                            {"offset", offset},
                                                            {"limit", limit}}));
    EXPECT_EQ(ack["messageType"], "SCTableDataResponse");
    EXPECT_EQ(ack["success"], true);
    EXPECT_NE(ack["queryId"], "");
    auto data = t_.ExpectPush("SCTableDataMsg", 60s);
    EXPECT_EQ(data["sourceMessageId"], "");
    EXPECT_EQ(data["data"].at("queryId"), ack["queryId"]);
    return data;
  }

  Talu t_;
  // Set once in SetUp from the open reply. The fixture's helpers send it with every request.
  std::string session_;
};

TEST_F(TablesTest, APageReachesTheAdapterWithTheRequestedValues) {
  auto msg =
      page(100, 50, {{"hasSortInfo", true}, {"columnName", "id"}, {"sortOrder", "descending"}});
  ASSERT_EQ(msg["success"], true) << json::serialize(msg);
  auto& data = msg["data"].as_object();
  EXPECT_EQ(data["offset"], 100);
  EXPECT_EQ(data["limit"], 50);
  EXPECT_EQ(Text(data["sessionId"]), session_);
  auto& rowsOfPage = data["data"].as_array();
  ASSERT_EQ(rowsOfPage.size(), 50u);
  // Descending from 300, skipping 100 rows: 200 down to 151.
  EXPECT_EQ(rowsOfPage.front().at("row"), (json::array{"200", "n200"}));
  EXPECT_EQ(rowsOfPage.back().at("row"), (json::array{"151", "n151"}));

  // Ascending from offset 0 with limit 2 returns ids 1 and 2, so index 1 holds row 2.
  auto ascending =
      page(0, 2, {{"hasSortInfo", true}, {"columnName", "id"}, {"sortOrder", "ascending"}});
  EXPECT_EQ(ascending["data"].at("data").at(1).at("row"), (json::array{"2", "n2"}));
}

TEST_F(TablesTest, AFailedPageReadArrivesAsAFailedPush) {
  // No sortInfo is sent here. The ack still reports success; the failure shows only in the push,
  // which carries SQLite's own "no such table" text.
  auto ack = t_.ExpectReply(
      t_.Send("CSGetTableDataMsg",
              {{"sessionId", session_}, {"tableName", "missing"}, {"offset", 0}, {"limit", 10}}));
  EXPECT_EQ(ack["success"], true);
  auto data = t_.ExpectPush("SCTableDataMsg");
  EXPECT_EQ(data["success"], false);
  EXPECT_NE(Text(data["errorMessage"]).find("no such table"), std::string::npos);
}

TEST_F(TablesTest, UnknownSessionOutcomes) {
  struct Case {
    std::string type;
    Json fields;
    std::string replyType;
    bool success;
    bool hasError;
  };
  // Only the session id is unknown; the table name is real, so each failure comes from the session
  // lookup.
  const Json base = {{"sessionId", "nope"}, {"tableName", "t"}};
  // Copies base and adds or overwrites the keys of extra. For example, with({{"limit", 10}}) gives
  // sessionId "nope", tableName "t" and limit 10.
  auto with = [&](Json extra) {
    Json j = base;
    for (auto& kv : extra) j[kv.key()] = kv.value();
    return j;
  };
  // Outcomes differ by message type. The data and schema requests still ack with success true and
  // no errorMessage. The export acks with success false and no errorMessage. The others fail with
  // the exact session error text. Both CSSaveTableChangesMsg and CSAddNewRecordsToTableMsg are
  // tried with showSQL set each way.
  const Case cases[] = {
      {"CSGetTableDataMsg", with({{"limit", 10}}), "SCTableDataResponse", true, false},
      {"CSGetTableSchemaMsg", base, "SCTableSchemaResponse", true, false},
      {"CSGetObjectMsg", with({{"key", "k"}}), "SCObjectResponseMsg", false, true},
      {"CSExportTableDataMsg", with({{"filePath", "/tmp/x.csv"}}), "SCExportTableDataResponse",
       false, false},
      {"CSRescanSessionKeys", base, "SCBaseServerMessage", false, true},
      {"CSGetSchemaChangeSQLPreviewMsg", base, "BaseServerMessage", false, true},
      {"CSSaveTableChangesMsg", with({{"showSQL", true}}), "BaseServerMessage", false, true},
      {"CSSaveTableChangesMsg", with({{"showSQL", false}}), "BaseServerMessage", false, true},
      {"CSAddNewRecordsToTableMsg", with({{"showSQL", true}}), "BaseServerMessage", false, true},
      {"CSAddNewRecordsToTableMsg", with({{"showSQL", false}}), "BaseServerMessage", false, true},
  };
  for (const auto& c : cases) {
    auto reply = t_.ExpectReply(t_.Send(c.type, c.fields));
    EXPECT_EQ(reply["messageType"], c.replyType.c_str()) << c.type;
    EXPECT_EQ(reply["success"], c.success) << c.type;
    if (c.hasError) {
      EXPECT_EQ(reply["errorMessage"], "session not found: session not found: nope") << c.type;
    } else {
      EXPECT_FALSE(reply.contains("errorMessage")) << c.type;
    }
    // A queryId is checked only when a reply has one, and it must then be empty.
    if (reply.contains("queryId")) {
      EXPECT_EQ(reply["queryId"], "") << c.type;
    }
  }
  // No push follows any of them.
  std::this_thread::sleep_for(500ms);
  // Anything still pending after the half-second wait is reported as its own failure, with the
  // message serialized.
  for (auto& m : t_.Pending()) ADD_FAILURE() << json::serialize(m);
}

TEST_F(TablesTest, APreviewShowsTheSqlAndChangesNothing) {
  // With showSQL true the request is answered with the generated SQL text instead of being run.
  auto id = sendChanges(true);
  auto reply = t_.ExpectReply(id);
  EXPECT_EQ(reply["messageType"], "SCTextResultMsg");
  EXPECT_EQ(reply["success"], true);
  std::string sql = Text(reply["text"]);
  EXPECT_NE(sql.find("INSERT INTO \"t\""), std::string::npos) << sql;
  EXPECT_NE(sql.find("UPDATE \"t\""), std::string::npos) << sql;
  EXPECT_NE(sql.find("DELETE FROM \"t\""), std::string::npos) << sql;
  // The request must be answered once; NoReply checks that no second reply arrives for the same
  // id.
  EXPECT_TRUE(t_.NoReply(id));
  // Had the changes run, row 1 would be named "changed" and row 2 gone, so the count of "n%" names
  // would drop from 300 to 298. Row 301 is named "new" and would not match in either case.
  EXPECT_EQ(rows("SELECT count(*), max(id) FROM t WHERE name LIKE 'n%'"),
            (json::array{json::array{"300", "300"}}));

  // An insert preview on a SQLite session also answers with SCTextResultMsg, but its text is
  // empty. The count check shows the row "x" was not added either.
  auto insertPreview = t_.ExpectReply(
      t_.Send("CSAddNewRecordsToTableMsg", {{"sessionId", session_},
                                            {"tableName", "t"},
                                            {"columns", json::array{"name"}},
                                            {"records", json::array{json::array{"x"}}},
                                            {"showSQL", true}}));
  EXPECT_EQ(insertPreview["messageType"], "SCTextResultMsg");
  EXPECT_EQ(insertPreview["text"], "");  // SQLite sessions show no insert text
  EXPECT_EQ(rows("SELECT count(*) FROM t"), (json::array{json::array{"300"}}));
}

TEST_F(TablesTest, AppliedChangesAnswerOnceWithTheRequestId) {
  auto id = sendChanges(false);
  auto reply = t_.ExpectReply(id, 60s);
  EXPECT_EQ(reply["messageType"], "SCTableChangesResult");
  EXPECT_EQ(reply["success"], true);
  // On success errorMessage is present as an empty string, not left out, and sessionId is empty
  // too.
  EXPECT_EQ(reply["errorMessage"], "");
  EXPECT_NE(reply["queryId"], "");
  EXPECT_EQ(reply["sessionId"], "");
  EXPECT_TRUE(t_.NoReply(id));
  // Asking for ids 1, 2 and 301 and getting two rows shows all three changes took effect: 1 was
  // renamed, 2 was deleted and 301 was inserted.
  EXPECT_EQ(rows("SELECT id, name FROM t WHERE id IN (1, 2, 301) ORDER BY id"),
            (json::array{json::array{"1", "changed"}, json::array{"301", "new"}}));

  // A record for a column the table lacks makes the whole request fail. The error text must name
  // that column.
  auto failing = t_.Send("CSSaveTableChangesMsg", {{"sessionId", session_},
                                                   {"tableName", "t"},
                                                   {"columns", json::array{"nosuchcolumn"}},
                                                   {"records", json::array{json::array{"1"}}},
                                                   {"showSQL", false}});
  auto failed = t_.ExpectReply(failing, 60s);
  EXPECT_EQ(failed["messageType"], "SCTableChangesResult");
  EXPECT_EQ(failed["success"], false);
  EXPECT_NE(Text(failed["errorMessage"]).find("nosuchcolumn"), std::string::npos)
      << json::serialize(failed);
}

// The same message with showSQL false is refused on SQLite instead of run. The count of 300 shows
// no row was added.
TEST_F(TablesTest, AnInsertWithoutPreviewReportsItsOutcome) {
  auto id = t_.Send("CSAddNewRecordsToTableMsg", {{"sessionId", session_},
                                                  {"tableName", "t"},
                                                  {"columns", json::array{"name"}},
                                                  {"records", json::array{json::array{"x"}}},
                                                  {"showSQL", false}});
  auto reply = t_.ExpectReply(id, 60s);
  EXPECT_EQ(reply["messageType"], "SCTableChangesResult");
  // SQLite sessions do not insert through this request, and say so.
  EXPECT_EQ(reply["success"], false);
  EXPECT_EQ(reply["errorMessage"], "adding new records is not supported on a sqlite session");
  EXPECT_TRUE(t_.NoReply(id));
  EXPECT_EQ(rows("SELECT count(*) FROM t"), (json::array{json::array{"300"}}));
}

TEST_F(TablesTest, SchemaReadsPreviewsAndKeyScans) {
  auto ack =
      t_.ExpectReply(t_.Send("CSGetTableSchemaMsg", {{"sessionId", session_}, {"tableName", "t"}}));
  EXPECT_EQ(ack["messageType"], "SCTableSchemaResponse");
  auto schema = t_.ExpectPush("SCTableSchemaMsg");
  EXPECT_EQ(schema["data"].at("queryId"), ack["queryId"]);
  EXPECT_EQ(schema["success"], true);
  EXPECT_EQ(schema["data"].at("columns").as_array().size(), 2u);
  EXPECT_EQ(schema["data"].at("primaryKeys"), (json::array{"id"}));
  EXPECT_TRUE(schema["data"].at("indexes").is_array());

  // The old schema lists only the column "name" and the new schema lists none. The preview
  // therefore drops just that column, in the exact text checked below, with newlines before DROP
  // and before the semicolon.
  json::object column{{"id", "c1"}, {"name", "name"}, {"type", "TEXT"}, {"defaultValue", ""}};
  auto preview = t_.ExpectReply(t_.Send("CSGetSchemaChangeSQLPreviewMsg",
                                        {{"sessionId", session_},
                                         {"tableName", "t"},
                                         {"schema", json::object{{"columns", json::array{column}}}},
                                         {"newSchema", json::object{{"columns", json::array{}}}}}));
  EXPECT_EQ(preview["messageType"], "SCGetSchemaChangeSQLPreviewResponse");
  EXPECT_EQ(preview["query"], "ALTER TABLE \"t\"\nDROP COLUMN \"name\"\n;");

  // Rescanning keys is refused on SQLite with the exact message below. The handshake that follows
  // shows the process keeps answering after the refusal.
  auto scan = t_.ExpectReply(t_.Send("CSRescanSessionKeys", {{"sessionId", session_}}));
  EXPECT_EQ(scan["messageType"], "SCBaseServerMessage");
  EXPECT_EQ(scan["success"], false);
  EXPECT_EQ(scan["errorMessage"], "keys cannot be rescanned on a sqlite session");
  EXPECT_EQ(t_.ExpectReply(t_.Send("CSHandShakeMsg"))["success"], true);  // still running
}

TEST_F(TablesTest, ExportWritesCsvWhateverTheFormatSays) {
  // The values cover the cases the CSV writer must treat specially: a comma, double quotes, a
  // leading space, NULL, an empty string, an embedded newline and a backslash followed by a dot.
  run("CREATE TABLE q(id INTEGER PRIMARY KEY, v TEXT);"
      "INSERT INTO q VALUES (1, 'a,b'), (2, 'say \"hi\"'), (3, ' lead'), (4, NULL), (5, ''),"
      " (6, 'line' || char(10) || 'break'), (7, '\\.'), (8, 'plain');");
  auto path = t_.DataDir() / "q.csv";
  { std::ofstream(path) << "old contents that must go"; }
  // fileFormat says xlsx, yet the expected file below is CSV text.
  auto ack =
      t_.ExpectReply(t_.Send("CSExportTableDataMsg", {{"sessionId", session_},
                                                      {"tableName", "q"},
                                                      {"filePath", path.string()},
                                                      {"fileFormat", "xlsx"},
                                                      {"showInFileExplorerAfterExport", true}}));
  EXPECT_EQ(ack["messageType"], "SCExportTableDataResponse");
  EXPECT_EQ(ack["success"], true);
  EXPECT_NE(ack["queryId"], "");
  auto done = t_.ExpectPush("SCExportResultMsg", 60s);
  EXPECT_EQ(done["sourceMessageId"], "");
  EXPECT_EQ(done["success"], true);
  auto& result = done["exportResult"].as_object();
  EXPECT_EQ(result["queryId"], ack["queryId"]);
  EXPECT_EQ(Text(result["filePath"]), path.string());
  EXPECT_EQ(result["totalRows"], 8);
  // The push reports a fileSize of 0 even though the file now holds data.
  EXPECT_EQ(result["fileSize"], 0);
  // On success the errorMessage field holds the success text, built from totalRows and totalTime.
  // The same text appears in exportResult.message.
  EXPECT_EQ(Text(done["errorMessage"]), "Export successful 8 rows in " +
                                            std::to_string(result["totalTime"].as_int64()) + " ms");
  EXPECT_EQ(result["message"], done["errorMessage"]);
  // Values with a comma, quote, leading space, newline or backslash-dot are wrapped in double
  // quotes, and inner quotes are doubled: say "hi" becomes "say ""hi""". NULL is written as one
  // NUL byte. The empty string is written as nothing, unquoted.
  EXPECT_EQ(ReadFile(path), std::string("id,v\n1,\"a,b\"\n2,\"say \"\"hi\"\"\"\n3,\" lead\"\n4,") +
                                std::string(1, '\0') +
                                "\n5,\n6,\"line\nbreak\"\n7,\"\\.\"\n8,plain\n");
  // Log records may be buffered until the process ends.
  t_.CloseInput();
  EXPECT_EQ(t_.Wait(), 0);
  // Stderr is read only after the process exits with status 0, so that records written late are
  // included.
  EXPECT_NE(t_.Stderr().find("Exporting table, total rows: 8, data len: 8, path: " + path.string()),
            std::string::npos);
  EXPECT_NE(t_.Stderr().find("Exported 1 rows"), std::string::npos);
}

TEST_F(TablesTest, ExportFailuresAreReported) {
  // The parent folder does not exist, so opening the file fails. The push carries the open error
  // with the full path, and endTime stays 0.
  auto missingFolder = t_.DataDir() / "no-such-folder" / "t.csv";
  t_.ExpectReply(
      t_.Send("CSExportTableDataMsg",
              {{"sessionId", session_}, {"tableName", "t"}, {"filePath", missingFolder.string()}}));
  auto failed = t_.ExpectPush("SCExportResultMsg", 60s);
  EXPECT_EQ(failed["success"], false);
  EXPECT_EQ(Text(failed["errorMessage"]),
            "open " + missingFolder.string() + ": no such file or directory");
  EXPECT_EQ(failed["exportResult"].at("endTime"), 0);

  // A table that cannot be read is not exported as an empty file.
  auto path = t_.DataDir() / "missing.csv";
  t_.ExpectReply(
      t_.Send("CSExportTableDataMsg",
              {{"sessionId", session_}, {"tableName", "missing"}, {"filePath", path.string()}}));
  auto unread = t_.ExpectPush("SCExportResultMsg", 60s);
  EXPECT_EQ(unread["success"], false);
  EXPECT_NE(Text(unread["errorMessage"]).find("no such table"), std::string::npos);
  // The failed read must leave no file at all at the target path.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace talu::e2e
