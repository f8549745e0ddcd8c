/*
 * Maps query status numbers to text and converts both ways between the row-by-row ResultRowSink
 * calls and QueryResultItem records.
 */
#include "core/records.h"

namespace talu {

// Takes a plain int, so any value outside 0 to 3, for example 7, gives unknown.
std::string_view QueryStatusText(int status) {
  switch (status) {
    case 0: return "waiting";
    case 1: return "running";
    case 2: return "waiting for more";
    case 3: return "done";
    default: return "unknown";
  }
}

void CollectingRowSink::BeginSet(const List<std::string>& columns,
                                 const List<TableColumnType>& types, bool withRows) {
  QueryResultItem item;
  item.Columns = columns;
  item.ColumnTypes = types;
  // Data stays a null List when withRows is false.
  if (withRows) item.Data.emplace();
  items_.push_back(std::move(item));
}

void CollectingRowSink::EndRow() {
  // Needs an earlier BeginSet with withRows true, since Data is dereferenced here without a check.
  items_.back().Data->push_back(QueryResultRow{row_.Finish()});
}

void CollectingRowSink::EndSet(int64_t rowsAffected, bool truncated) {
  items_.back().RowsAffected = rowsAffected;
  items_.back().Truncated = truncated;
}

void EmitItem(ResultRowSink& sink, const QueryResultItem& item) {
  // Passing has_value as withRows lets a replayed set without rows keep its null data.
  sink.BeginSet(item.Columns, item.ColumnTypes, item.Data.has_value());
  if (item.Data) {
    for (const auto& row : *item.Data) {
      sink.BeginRow();
      for (std::string_view cell : row.Row) sink.AddCell(cell);
      sink.EndRow();
    }
  }
  sink.EndSet(item.RowsAffected, item.Truncated);
}

}  // namespace talu
