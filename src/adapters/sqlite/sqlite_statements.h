// Running SQL texts on one SQLite connection: every statement of a text, one after another, in
// the text's order. Each statement commits on its own; no transaction is opened.
//
// Used by the thread that holds the connection's lease.
#pragma once

#include <functional>
#include <stop_token>
#include <string_view>

#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace talu::sqlite {

// Prepares each statement of `sql` in turn and hands it to `each`, which steps it. Stops at
// the first error, returning the engine's error text. A stop request on `ctx` fails the next
// statement with "interrupted" before it starts.
Status ForEachStatement(sqlite3* db, std::string_view sql, std::stop_token ctx,
                        const std::function<Status(sqlite3_stmt*)>& each);

// Steps `stmt` to its end, discarding rows.
Status StepToEnd(sqlite3* db, sqlite3_stmt* stmt);

// Runs every statement of `sql`, discarding rows.
Status Execute(sqlite3* db, std::string_view sql, std::stop_token ctx);

// The engine's error text of `db` as a failed status.
std::unexpected<Error> EngineError(sqlite3* db);

}  // namespace talu::sqlite
