// The table `t` (1,000,000 rows of 8 columns by default) that the query benchmarks read: integer
// key, integers, reals, short texts with HTML-sensitive characters, and some non-ASCII text.
#pragma once

#include <fmt/format.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace talu::bench {

// Writes the table into a new database at `path`; an existing file is used as it is.
inline void MakeQueryTable(const std::string& path, int rows) {
  if (std::filesystem::exists(path)) return;
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE t(id INTEGER PRIMARY KEY, a INTEGER, b REAL, c TEXT, d TEXT, "
               "e INTEGER, f TEXT, g REAL); BEGIN;",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?,?,?,?)", -1, &st, nullptr);
  for (int i = 0; i < rows; ++i) {
    std::string c = fmt::format("name {} <{}>", i, i % 97);
    std::string d = fmt::format("city-{}", i * 7 % 10007);
    sqlite3_bind_int(st, 1, i);
    sqlite3_bind_int(st, 2, i * 31 % 100000);
    sqlite3_bind_double(st, 3, i / 7.0);
    sqlite3_bind_text(st, 4, c.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, d.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 6, i % 3);
    sqlite3_bind_text(st, 7, i % 5 ? "plain text value" : "caf\xC3\xA9", -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 8, i * 1.5);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace talu::bench
