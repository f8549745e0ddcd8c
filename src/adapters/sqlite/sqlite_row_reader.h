// SqliteRowReader: turns the rows of one SQLite statement into cell texts. Values are taken by
// their storage class: integers and reals as generic value text, text unchanged, NULL as the
// NULL marker, blobs as "b" followed by their raw bytes (query results) or as the binary
// marker followed by the byte list (table pages). A TEXT value of a column declared DATE,
// DATETIME or TIMESTAMP that reads as a date-time is printed as a date-time.
//
// One reader per statement, used by the thread that steps it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/value_text.h"
#include "core/records.h"

struct sqlite3_stmt;

namespace talu::sqlite {

enum class BlobForm {
  kLetterB,   // "b" followed by the bytes as they are
  kByteList,  // the binary marker followed by "[1 2 255]"
};

class SqliteRowReader {
 public:
  SqliteRowReader(sqlite3_stmt* stmt, BlobForm blobForm);

  List<std::string> ColumnNames() const;
  // One type per column: the declared type in upper case, empty for expressions.
  List<TableColumnType> ColumnTypes() const;
  // The cells of the row the statement stands on.
  CellRow Row();
  // The same cells passed to `sink` as one row.
  void EmitRow(ResultRowSink& sink);

 private:
  // Appends the text of one cell to `out`.
  void appendCell(int column, std::string& out) const;

  sqlite3_stmt* stmt_;
  BlobForm blobForm_;
  int columnCount_;
  std::vector<char> dateColumns_;  // per column: declared DATE, DATETIME or TIMESTAMP
  CellRowBuilder builder_;
  std::string cell_;  // the cell being written by EmitRow
};

// Reads "2006-01-02", "2006-01-02 15:04", "2006-01-02T15:04:05.123+02:00", "...Z"; nullopt when
// the text is no such date-time.
std::optional<value_text::DateTime> ParseDateTime(std::string_view text);

}  // namespace talu::sqlite
