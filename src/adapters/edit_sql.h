// The SQL texts of table edits: the save text that applies new, changed and deleted rows of a
// table page, and the INSERT text of new records. Pure text builders shared by the SQL
// adapters; they never touch a database. Names are written as quoted identifiers and values as
// quoted literals; a cell holding the NULL marker is written NULL.
//
// Stateless functions; safe from any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "adapters/sql_quote.h"
#include "core/records.h"

namespace talu {

// How an empty cell of a new row is written in the save text.
enum class EmptyCell {
  kNull,     // SQLite: NULL
  kDefault,  // PostgreSQL: DEFAULT
};

// The save text: a line feed; one INSERT for all new rows (rows joined by ",\n", ended by
// ";\n\n"); one UPDATE per updated row, each ended by ";\n\n"; one DELETE per deleted row,
// each ended by ";\n"; a final line feed. With no changes at all the text is "\n\n".
std::string genericGetTableChangesSQL(
    const std::string& table, const std::vector<std::string>& columns,
    const std::vector<std::vector<std::string>>& newRows, EmptyCell emptyCell,
    const std::vector<UpdateRowInfo>& updatedRows,
    const std::vector<std::map<std::string, std::string>>& deletedRows,
    sql_quote::TableNames names = sql_quote::TableNames::kPlain);

// One INSERT for all rows, ending in ";" with no line feed around it. Every cell is its quoted
// literal, the empty cell included (''), except the NULL marker, which is written NULL.
std::string generateSQLForNewRecords(const std::string& table,
                                     const std::vector<std::string>& columns,
                                     const std::vector<std::vector<std::string>>& rows,
                                     sql_quote::TableNames names = sql_quote::TableNames::kPlain);

}  // namespace talu
