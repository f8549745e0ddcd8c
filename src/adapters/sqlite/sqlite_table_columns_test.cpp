#include "adapters/sqlite/sqlite_table_columns.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

namespace talu::sqlite {
namespace {

std::string text(sqlite3_stmt* s, int i) {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return t ? t : "";
}

// What the engine's pragmas report for `table`, in the reader's form.
std::vector<DeclaredColumn> fromEngine(sqlite3* db, const std::string& table) {
  std::map<std::string, std::pair<std::string, std::string>> keys;
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT \"from\", \"table\", \"to\" FROM pragma_foreign_key_list(?1) "
                     "ORDER BY id, seq",
                     -1, &s, nullptr);
  sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(s) == SQLITE_ROW) keys.try_emplace(text(s, 0), text(s, 1), text(s, 2));
  sqlite3_finalize(s);
  std::vector<DeclaredColumn> out;
  sqlite3_prepare_v2(db, "SELECT name, type FROM pragma_table_info(?1)", -1, &s, nullptr);
  sqlite3_bind_text(s, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(s) == SQLITE_ROW) {
    DeclaredColumn c{text(s, 0), text(s, 1), "", ""};
    if (auto k = keys.find(c.Name); k != keys.end()) {
      c.FkTable = k->second.first;
      c.FkField = k->second.second;
    }
    out.push_back(c);
  }
  sqlite3_finalize(s);
  return out;
}

std::string describe(const std::vector<DeclaredColumn>& columns) {
  std::string out;
  for (const auto& c : columns)
    out += c.Name + " [" + c.Type + "] " + c.FkTable + "." + c.FkField + "; ";
  return out;
}

// Each definition is created in a fresh database with a parent table `p`; the reader's columns
// must equal the engine's, read from the text the engine stored (as the adapter reads it).
TEST(SqliteTableColumns, AgreesWithTheEngine) {
  struct Case {
    const char* ddl;
    bool read;  // whether the reader answers, or leaves the table to the engine
  };
  const Case cases[] = {
      {"CREATE TABLE t(a, b INT, c VARCHAR(40), d DECIMAL ( 10 , -2 ), e unsigned big int)", true},
      {"create table if not exists t (\"x y\" TEXT, [br ack] INT, `back``tick` REAL, 'str' BLOB)",
       true},
      {"CREATE TABLE \"t\"(id INTEGER PRIMARY KEY AUTOINCREMENT, n TEXT NOT NULL DEFAULT 'a,b)' "
       "COLLATE NOCASE CHECK (n <> '(' AND length(n) > 0), u UNIQUE, z -- a comment, w\n"
       ", q /* c, d */ INT)",
       true},
      {"CREATE TABLE t(a INTEGER REFERENCES p(id) ON DELETE CASCADE, b REFERENCES p, "
       "c INT CONSTRAINT fk REFERENCES \"p\" (\"code\") DEFERRABLE INITIALLY DEFERRED)",
       true},
      {"CREATE TABLE t(a INT, b INT, c INT, d INT, PRIMARY KEY (a, b), "
       "FOREIGN KEY (a, B) REFERENCES p(id, code), CONSTRAINT k FOREIGN KEY(c) REFERENCES p, "
       "UNIQUE (c), CHECK (a > 0)) WITHOUT ROWID",
       true},
      // Two keys on one column: the last declared is the one the engine lists first.
      {"CREATE TABLE t(a INT REFERENCES p(id), b INT, FOREIGN KEY (a) REFERENCES p(code))", true},
      {"CREATE TEMP TABLE t(a INT)", true},
      {"CREATE TABLE t(\"caf\xC3\xA9\" TEXT, [\xC3\xA9t\xC3\xA9] NUMERIC)", true},
      {"CREATE TABLE t(a INT, b INT GENERATED ALWAYS AS (a * 2) STORED, c AS (a + 1))", false},
      {"CREATE TABLE t(a \"quoted type\")", false},
      {"CREATE TABLE t AS SELECT 1 AS a, 'x' AS b", true},
      {"CREATE VIEW t AS SELECT 1 AS a", false},
      {"CREATE VIRTUAL TABLE t USING fts5(a, b)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ddl);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE p(id INTEGER PRIMARY KEY, code TEXT UNIQUE)", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(db, c.ddl, nullptr, nullptr, &error);
    if (rc != SQLITE_OK &&
        std::string(error ? error : "").find("no such module") != std::string::npos) {
      sqlite3_free(error);
      sqlite3_close(db);
      continue;  // an engine built without full-text search
    }
    ASSERT_EQ(rc, SQLITE_OK) << (error ? error : "");
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT sql FROM sqlite_master WHERE name = 't' UNION ALL "
                       "SELECT sql FROM sqlite_temp_master WHERE name = 't'",
                       -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    std::string stored = text(s, 0);
    sqlite3_finalize(s);
    auto read = ColumnsOfCreateTable(stored);
    EXPECT_EQ(read.has_value(), c.read) << stored;
    if (read) {
      EXPECT_EQ(describe(*read), describe(fromEngine(db, "t"))) << stored;
    }
    sqlite3_close(db);
  }
}

TEST(SqliteTableColumns, LeavesBrokenTextsToTheEngine) {
  for (const char* sql :
       {"", "CREATE TABLE", "CREATE TABLE t", "CREATE TABLE t(", "CREATE TABLE t()",
        "CREATE TABLE t(a, \"b", "CREATE TABLE t(a INT(1 x))", "SELECT 1",
        "CREATE TABLE t(a REFERENCES)", "CREATE TABLE t(a, FOREIGN KEY (zz) REFERENCES p)"}) {
    EXPECT_FALSE(ColumnsOfCreateTable(sql).has_value()) << sql;
  }
}

}  // namespace
}  // namespace talu::sqlite
