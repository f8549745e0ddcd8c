/*
 * Both entry points share appendInsert and differ only in the word given for an empty cell:
 * "DEFAULT" or "NULL" for the save text, none for the new-record text. UPDATE SET lists and WHERE
 * conditions are built from std::map, so their columns come out sorted by name rather than in the
 * order the caller gave them.
 */
#include "adapters/edit_sql.h"

#include <string_view>

#include "adapters/sql_quote.h"

namespace talu {

namespace {

using sql_quote::AppendIdentifier;
using sql_quote::AppendLiteral;

// How a cell of a new row is written; `emptyText` is the word used for an empty cell, or
// empty to write the empty literal ''.
void appendNewCell(std::string& out, const std::string& cell, std::string_view emptyText) {
  // The NULL marker is checked first, so it is written NULL whatever `emptyText` is.
  if (IsNullCell(cell)) {
    out += "NULL";
  } else if (cell.empty() && !emptyText.empty()) {
    out += emptyText;
  } else {
    AppendLiteral(out, cell);
  }
}

// INSERT INTO "t" ("a","b") VALUES (..),\n(..) without the closing text.
void appendInsert(std::string& out, const std::string& table,
                  const std::vector<std::string>& columns,
                  const std::vector<std::vector<std::string>>& rows, std::string_view emptyText,
                  sql_quote::TableNames names) {
  out += "INSERT INTO ";
  sql_quote::AppendTableName(out, table, names);
  out += " (";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ',';
    AppendIdentifier(out, columns[i]);
  }
  out += ") VALUES ";
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) out += ",\n";
    out += '(';
    // Each row's cells are written in their own count, one after another, matching the column list
    // by position.
    for (size_t i = 0; i < rows[r].size(); ++i) {
      if (i > 0) out += ',';
      appendNewCell(out, rows[r][i], emptyText);
    }
    out += ')';
  }
}

// "k1"='v1' AND "k2"='v2'
void appendConditions(std::string& out, const std::map<std::string, std::string>& keys) {
  // The map is ordered by column name, so {"b":"2","a":"1"} gives "a"='1' AND "b"='2'; an empty
  // map writes nothing.
  bool first = true;
  for (const auto& [column, value] : keys) {
    if (!first) out += " AND ";
    first = false;
    AppendIdentifier(out, column);
    out += '=';
    AppendLiteral(out, value);
  }
}

void appendUpdate(std::string& out, const std::string& table, const UpdateRowInfo& row,
                  sql_quote::TableNames names) {
  // Empty map used when `ColData` or `PkValues` is unset, giving an empty SET list or an empty
  // condition.
  static const std::map<std::string, std::string> kNone;
  out += "UPDATE ";
  sql_quote::AppendTableName(out, table, names);
  out += " SET ";
  bool first = true;
  for (const auto& [column, value] : row.ColData ? *row.ColData : kNone) {
    if (!first) out += ", ";
    first = false;
    AppendIdentifier(out, column);
    if (IsNullCell(value)) {
      out += "=NULL";
    } else {
      out += '=';
      AppendLiteral(out, value);
    }
  }
  out += " WHERE ";
  appendConditions(out, row.PkValues ? *row.PkValues : kNone);
  out += ";\n\n";
}

}  // namespace

std::string genericGetTableChangesSQL(
    const std::string& table, const std::vector<std::string>& columns,
    const std::vector<std::vector<std::string>>& newRows, EmptyCell emptyCell,
    const std::vector<UpdateRowInfo>& updatedRows,
    const std::vector<std::map<std::string, std::string>>& deletedRows,
    sql_quote::TableNames names) {
  // The leading line feed here and the final one at the end make a save with no changes "\n\n".
  std::string out = "\n";
  if (!newRows.empty()) {
    appendInsert(out, table, columns, newRows,
                 emptyCell == EmptyCell::kDefault ? "DEFAULT" : "NULL", names);
    out += ";\n\n";
  }
  for (const auto& row : updatedRows) appendUpdate(out, table, row, names);
  for (const auto& keys : deletedRows) {
    out += "DELETE FROM ";
    sql_quote::AppendTableName(out, table, names);
    out += " WHERE ";
    appendConditions(out, keys);
    // A DELETE ends with a single line feed, unlike the INSERT and each UPDATE, which end with a
    // blank line.
    out += ";\n";
  }
  out += '\n';
  return out;
}

std::string generateSQLForNewRecords(const std::string& table,
                                     const std::vector<std::string>& columns,
                                     const std::vector<std::vector<std::string>>& rows,
                                     sql_quote::TableNames names) {
  std::string out;
  // No empty-cell word, so an empty cell becomes the literal '' here.
  appendInsert(out, table, columns, rows, "", names);
  out += ';';
  return out;
}

}  // namespace talu
