// The columns of a table read from the CREATE TABLE text the engine keeps in its schema table,
// without asking the engine: the engine's table_info pragma compiles a statement per table, which
// for a file of thousands of tables costs far more than listing them.
//
// The reader only answers for texts it fully understands, and then gives what table_info and
// foreign_key_list give; anything else (views, virtual tables, generated columns, unusual syntax)
// is left to the engine.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talu::sqlite {

struct DeclaredColumn {
  std::string Name;
  std::string Type;  // as declared; empty when the column has no type
  // The table and column of the column's foreign key; when it has several, the last declared,
  // as the engine lists that one first. FkField is empty for a key naming no column.
  std::string FkTable;
  std::string FkField;
};

// The columns of `sql`, a "CREATE TABLE" text as the schema table holds it, in their order; no
// value when the text is not a plain table definition this reader is sure of.
std::optional<std::vector<DeclaredColumn>> ColumnsOfCreateTable(std::string_view sql);

}  // namespace talu::sqlite
