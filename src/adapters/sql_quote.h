// Quoted identifiers and literals for the SQL texts the adapters build. Every name taken from a
// request is written as a quoted identifier and every value as a quoted literal, so that no
// request can change what the generated SQL does.
//
// Stateless functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace talu::sql_quote {

// How a dialect encloses identifiers: double quotes (SQLite, PostgreSQL) or square brackets
// (SQL Server).
enum class IdentifierStyle { kDoubleQuotes, kSquareBrackets };

// "name" with inner double quotes doubled, or [name] with inner closing brackets doubled.
std::string Identifier(std::string_view name,
                       IdentifierStyle style = IdentifierStyle::kDoubleQuotes);
void AppendIdentifier(std::string& out, std::string_view name,
                      IdentifierStyle style = IdentifierStyle::kDoubleQuotes);

// 'text' with inner single quotes doubled.
std::string Literal(std::string_view text);
void AppendLiteral(std::string& out, std::string_view text);

}  // namespace talu::sql_quote
