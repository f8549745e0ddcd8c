// QueryResultEncoder: writes the "SCQueryResult" message of a query while its rows are read.
//
// Each row goes into the message text as the adapter hands it over, so a result of millions of
// rows exists once, as its text, and never as rows beside it. The text grows in one block that
// the allocator can move without copying (large blocks are mapped memory), and room for the
// message's head is kept in front of the rows: the head holds the execution time and outcome,
// which are known only at the end, and is written there when the result is complete. The
// finished text is exactly what PushQueryResult writes for the same result.
//
// Used by the one task that runs the query.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/records.h"
#include "core/shared_text.h"

namespace talu::c2s {

class QueryResultEncoder final : public ResultRowSink {
 public:
  QueryResultEncoder(std::string sessionId, std::string queryId);
  ~QueryResultEncoder() override;
  QueryResultEncoder(const QueryResultEncoder&) = delete;
  QueryResultEncoder& operator=(const QueryResultEncoder&) = delete;

  void BeginSet(const List<std::string>& columns, const List<TableColumnType>& types,
                bool withRows) override;
  void BeginRow() override;
  void AddCell(std::string_view text) override;
  void EndRow() override;
  void EndSet(int64_t rowsAffected, bool truncated) override;

  // The whole message of `outcome` (a successful result: ids, execution time and outcome
  // are taken from it) with the sets written so far. Valid until the encoder ends.
  std::string_view Finish(const QueryResult& outcome);
  // The same message, handed over with its bytes: the encoder keeps nothing of it.
  SharedText FinishShared(const QueryResult& outcome);
  // Bytes of the message text so far, the room for the head included.
  size_t Size() const { return size_; }

 private:
  void append(std::string_view text);
  void reserve(size_t more);

  std::string sessionId_;
  std::string queryId_;
  char* buf_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t headRoom_ = 0;  // bytes kept in front of the sets for the message's head
  size_t sets_ = 0;
  size_t rowsInSet_ = 0;
  size_t cellsInRow_ = 0;
  List<std::string> columns_;
  List<TableColumnType> types_;
  bool withRows_ = false;
  std::string row_;       // the row being written
  std::string fallback_;  // the message when its head does not fit the room kept
};

}  // namespace talu::c2s
