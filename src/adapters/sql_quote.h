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

// How a table name taken from a request is read. PostgreSQL names tables of schemas other than
// the default one "schema.table"; SQLite and SQL Server take the text as one identifier.
enum class TableNames { kPlain, kSchemaQualified };

// A table name with the schema it belongs to; an empty schema leaves the choice to the server's
// search path.
struct QualifiedName {
  std::string Schema;
  std::string Name;
  bool operator==(const QualifiedName&) const = default;
};

// Reads "table" or "schema.table", where either part is written in double quotes (inner quotes
// doubled) when it holds a dot or begins with a double quote. A text of any other form is one
// table name without a schema, so no text is ever refused.
QualifiedName SplitQualifiedName(std::string_view text);
// The text SplitQualifiedName reads back as `schema` and `name`: the name alone when `schema` is
// empty, otherwise "schema.name"; a part is quoted only when it must be.
std::string QualifiedNameText(std::string_view schema, std::string_view name);
// The table as SQL: "name" for kPlain; "schema"."name" (or "name" without a schema) for
// kSchemaQualified.
void AppendTableName(std::string& out, std::string_view table, TableNames names);
std::string TableName(std::string_view table, TableNames names);

// 'text' with inner single quotes doubled.
std::string Literal(std::string_view text);
void AppendLiteral(std::string& out, std::string_view text);

}  // namespace talu::sql_quote
