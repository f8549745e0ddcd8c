/*
 * Runs SQL text statement by statement on one connection. ForEachStatement prepares each statement
 * from where the previous statement's tail ended and passes it to a callback; the statement is
 * finalized when the loop moves on. Execute combines this with StepToEnd to run every statement
 * and discard its rows.
 */
#include "adapters/sqlite/sqlite_statements.h"

#include <sqlite3.h>

#include <limits>
#include <memory>

namespace talu::sqlite {

namespace {

constexpr const char* kInterrupted = "interrupted";

struct Finalize {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};

}  // namespace

std::unexpected<Error> EngineError(sqlite3* db) {
  return Fail("{}", sqlite3_errmsg(db));
}

Status ForEachStatement(sqlite3* db, std::string_view sql, std::stop_token ctx,
                        const std::function<Status(sqlite3_stmt*)>& each) {
  // sqlite3_prepare_v2 takes the byte length as an int, so longer texts are refused up front.
  if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return Fail("query text too long");
  }
  const char* next = sql.data();
  const char* end = sql.data() + sql.size();
  while (next < end) {
    // Checked before each prepare, so a stop between statements ends the loop before the next
    // statement starts.
    if (ctx.stop_requested()) return Fail("{}", kInterrupted);
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, next, static_cast<int>(end - next), &raw, &tail) != SQLITE_OK) {
      return EngineError(db);
    }
    std::unique_ptr<sqlite3_stmt, Finalize> stmt(raw);
    // The engine reads a NUL byte as the end of the text; step over it rather than stall.
    next = tail > next ? tail : next + 1;
    if (!stmt) continue;  // only blanks or comments were left
    if (auto ok = each(stmt.get()); !ok) return ok;
  }
  return Ok();
}

Status StepToEnd(sqlite3* db, sqlite3_stmt* stmt) {
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  // Any code other than DONE after the last row, an interrupt included, is reported with the
  // engine's error text.
  if (rc != SQLITE_DONE) return EngineError(db);
  return Ok();
}

Status Execute(sqlite3* db, std::string_view sql, std::stop_token ctx) {
  return ForEachStatement(db, sql, std::move(ctx),
                          [db](sqlite3_stmt* stmt) { return StepToEnd(db, stmt); });
}

}  // namespace talu::sqlite
