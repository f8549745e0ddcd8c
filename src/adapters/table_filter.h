// Row filters of table pages: a condition the user types above a table's grid, put into the
// page query and the row count as "WHERE (<condition>)".
//
// The condition is the user's own SQL on their own database, so any condition the database
// accepts is allowed, but it must stay one condition: it may not end the statement (";"), open
// a comment that would swallow the rest of the page query (its LIMIT), leave a quote open, or
// close more parentheses than it opens (which would let it append clauses of its own). The
// check reads the text with the quoting rules of the database's dialect and refuses anything
// it cannot read as one parenthesised expression.
//
// Stateless functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace talu {

enum class FilterDialect {
  kSqlite,     // '..' "..." `..` [..]
  kPostgres,   // '..' E'..' (backslash escapes) "..." $tag$..$tag$
  kSqlServer,  // '..' "..." [..]] ..]
};

// The condition without surrounding blanks (empty for a blank filter), or the reason it is
// refused, as the text the user sees.
Result<std::string> CheckTableFilter(std::string_view condition, FilterDialect dialect);

// " WHERE (<condition>) " for a checked, non-empty condition; empty for an empty one.
std::string WhereClause(const std::string& checkedCondition);

}  // namespace talu
