/*
 * Reads the columns of a stepped SQLite statement and writes each cell as text, either through the
 * CellRow builder or straight to a row sink; both paths share one per-cell routine that switches
 * on the value's storage class. The constructor looks up each column's declared type once and
 * marks DATE, DATETIME and TIMESTAMP columns. Only text values in those columns go through the
 * date-time parser, and text it rejects is written unchanged. The parser walks the text with a
 * small cursor: date, then an optional time, fraction and offset, checking ranges as it goes.
 */
#include "adapters/sqlite/sqlite_row_reader.h"

#include <sqlite3.h>

#include <cctype>
#include <span>

#include "core/ascii.h"

namespace talu::sqlite {

namespace {

// A null declared type, as for an expression column, becomes the empty string.
std::string upper(const char* text) {
  return ascii::ToUpper(text ? text : "");
}

// A small cursor over a date-time text.
struct Scanner {
  std::string_view s;
  size_t pos = 0;

  bool done() const { return pos == s.size(); }
  bool peek(char c) const { return pos < s.size() && s[pos] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++pos;
    return true;
  }
  // Exactly `n` decimal digits.
  bool digits(int n, int& out) {
    out = 0;
    // On failure pos is left at the first non-digit. Every caller abandons the parse then, so that
    // position is never reused.
    for (int i = 0; i < n; ++i, ++pos) {
      if (pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos]))) return false;
      out = out * 10 + (s[pos] - '0');
    }
    return true;
  }
};

int daysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Callers check that month is within 1 to 12 before calling, so the table index stays in range.
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool parseFraction(Scanner& sc, int& nanos) {
  int count = 0;
  nanos = 0;
  while (sc.pos < sc.s.size() && std::isdigit(static_cast<unsigned char>(sc.s[sc.pos]))) {
    // Digits past the ninth are consumed but dropped, so "1234567891" gives 123456789 nanoseconds.
    if (count < 9) nanos = nanos * 10 + (sc.s[sc.pos] - '0');
    ++count;
    ++sc.pos;
  }
  // Short fractions are scaled up to nanoseconds: ".12" gives 120000000.
  for (int i = count; i < 9; ++i) nanos *= 10;
  // A '.' with no digits after it fails, so "03:04:05." is rejected.
  return count > 0;
}

// "+02:00", "-0530"
bool parseOffset(Scanner& sc, int& seconds) {
  int sign = sc.take('+') ? 1 : sc.take('-') ? -1 : 0;
  int hours = 0, minutes = 0;
  if (sign == 0 || !sc.digits(2, hours)) return false;
  // The colon is optional, so both "+02:00" and "-0530" read.
  sc.take(':');
  if (!sc.digits(2, minutes) || hours > 23 || minutes > 59) return false;
  // For example, "-0530" gives -(5*3600 + 30*60) = -19800 seconds.
  seconds = sign * (hours * 3600 + minutes * 60);
  return true;
}

bool parseTime(Scanner& sc, value_text::DateTime& t) {
  if (!sc.digits(2, t.hour) || !sc.take(':') || !sc.digits(2, t.minute)) return false;
  // Seconds are optional, and a fraction is accepted only after seconds.
  if (sc.take(':')) {
    if (!sc.digits(2, t.second)) return false;
    if (sc.take('.') && !parseFraction(sc, t.nanosecond)) return false;
  }
  if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  // Anything left after the time must be a whole offset; " garbage" fails here because it starts
  // with no sign.
  if (!sc.done() && !parseOffset(sc, t.offsetSeconds)) return false;
  return true;
}

}  // namespace

std::optional<value_text::DateTime> ParseDateTime(std::string_view text) {
  // A trailing 'Z' is dropped, so the text reads with a zero offset. A lone "Z" becomes empty and
  // fails on the year.
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  Scanner sc{text};
  value_text::DateTime t;
  if (!sc.digits(4, t.year) || !sc.take('-') || !sc.digits(2, t.month) || !sc.take('-') ||
      !sc.digits(2, t.day)) {
    return std::nullopt;
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > daysInMonth(t.year, t.month)) {
    return std::nullopt;
  }
  // A date alone is accepted, and the time fields keep their defaults.
  if (!sc.done()) {
    if (!sc.take(' ') && !sc.take('T')) return std::nullopt;
    if (!parseTime(sc, t) || !sc.done()) return std::nullopt;
  }
  // Only a zero offset gets a zone name here.
  if (t.offsetSeconds == 0) t.zoneName = "UTC";
  return t;
}

SqliteRowReader::SqliteRowReader(sqlite3_stmt* stmt, BlobForm blobForm)
    : stmt_(stmt), blobForm_(blobForm), columnCount_(sqlite3_column_count(stmt)) {
  dateColumns_.reserve(columnCount_);
  for (int i = 0; i < columnCount_; ++i) {
    std::string type = upper(sqlite3_column_decltype(stmt_, i));
    // Compared after upper-casing, so "datetime" and "Timestamp" also mark the column.
    dateColumns_.push_back(type == "DATE" || type == "DATETIME" || type == "TIMESTAMP");
  }
}

List<std::string> SqliteRowReader::ColumnNames() const {
  std::vector<std::string> names;
  names.reserve(columnCount_);
  for (int i = 0; i < columnCount_; ++i) {
    const char* name = sqlite3_column_name(stmt_, i);
    names.emplace_back(name ? name : "");
  }
  return names;
}

List<TableColumnType> SqliteRowReader::ColumnTypes() const {
  std::vector<TableColumnType> types;
  types.reserve(columnCount_);
  for (int i = 0; i < columnCount_; ++i) {
    types.push_back(TableColumnType{upper(sqlite3_column_decltype(stmt_, i))});
  }
  return types;
}

CellRow SqliteRowReader::Row() {
  for (int i = 0; i < columnCount_; ++i) {
    // Each cell is written into the builder's current text and closed before the next column
    // starts.
    appendCell(i, builder_.Text());
    builder_.EndCell();
  }
  return builder_.Finish();
}

void SqliteRowReader::EmitRow(ResultRowSink& sink) {
  sink.BeginRow();
  for (int i = 0; i < columnCount_; ++i) {
    // One buffer is reused for every cell, so its capacity carries over from cell to cell and from
    // row to row.
    cell_.clear();
    appendCell(i, cell_);
    sink.AddCell(cell_);
  }
  sink.EndRow();
}

void SqliteRowReader::appendCell(int column, std::string& out) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: value_text::AppendInt(out, sqlite3_column_int64(stmt_, column)); return;
    case SQLITE_FLOAT: value_text::AppendReal64(out, sqlite3_column_double(stmt_, column)); return;
    case SQLITE_NULL: out += kNullMarker; return;
    case SQLITE_BLOB: {
      const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
      // A null blob pointer, as for an empty blob, gives an empty span.
      std::span<const uint8_t> bytes(data, data ? sqlite3_column_bytes(stmt_, column) : 0);
      if (blobForm_ == BlobForm::kLetterB) {
        out += 'b';
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      } else {
        out += kBinaryMarker;
        value_text::AppendBytes(out, bytes);
      }
      return;
    }
    default: {
      const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
      // The text is taken with its byte count, so embedded NUL bytes are kept. A null pointer
      // gives empty text.
      std::string_view text(data ? data : "", data ? sqlite3_column_bytes(stmt_, column) : 0);
      // Integers or reals stored in a date column took the earlier cases, so only text is tried as
      // a date-time.
      if (dateColumns_[column]) {
        if (auto t = ParseDateTime(text)) {
          value_text::AppendDateTime(out, *t);
          return;
        }
      }
      out.append(text);
      return;
    }
  }
}

}  // namespace talu::sqlite
