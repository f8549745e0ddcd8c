#include "c2s/result_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "c2s/pushes.h"
#include "core/json_writer.h"
#include "core/records_json.h"

namespace talu::c2s {
namespace {

constexpr std::string_view kResultSetOpen = R"("resultSet":[)";
constexpr std::string_view kDataOpen = R"("data":[)";
constexpr size_t kFirstBlock = size_t{64} << 10;

// The text of `result` (without result sets) cut after the "[" that opens its result sets, and
// the rest from the "]" that closes them. Escaped texts cannot contain the key with its quotes,
// so the first match is the member itself.
std::pair<std::string, std::string> splitAtResultSet(const QueryResult& result) {
  std::string text = EncodeQueryResult(result);
  size_t at = text.find(std::string(kResultSetOpen) + "]");
  size_t cut = at + kResultSetOpen.size();
  return {text.substr(0, cut), text.substr(cut)};
}

// The text of one set without rows, cut the same way around its "data" list.
std::pair<std::string, std::string> splitAtData(const QueryResultItem& item) {
  std::string text = json::Encode(item);
  size_t at = text.find(std::string(kDataOpen) + "]");
  size_t cut = at + kDataOpen.size();
  return {text.substr(0, cut), text.substr(cut)};
}

QueryResult headOf(const std::string& sessionId, const std::string& queryId, int64_t time) {
  QueryResult r;
  r.SessionId = sessionId;
  r.QueryId = queryId;
  r.ExecutionTime = time;
  r.Success = true;
  r.ResultSet.emplace();
  return r;
}

}  // namespace

QueryResultEncoder::QueryResultEncoder(std::string sessionId, std::string queryId)
    : sessionId_(std::move(sessionId)), queryId_(std::move(queryId)) {
  // Room for the longest head: the widest execution time there is.
  headRoom_ = splitAtResultSet(headOf(sessionId_, queryId_, std::numeric_limits<int64_t>::min()))
                  .first.size();
  reserve(std::max(kFirstBlock, headRoom_ + 4096));
  size_ = headRoom_;
}

QueryResultEncoder::~QueryResultEncoder() {
  std::free(buf_);
}

void QueryResultEncoder::reserve(size_t more) {
  if (capacity_ - size_ >= more) return;
  size_t want = std::max(size_ + more, capacity_ + capacity_ / 2);
  // realloc moves a mapped block by remapping its pages, so growing a large text neither
  // copies it nor needs it twice in memory.
  void* grown = std::realloc(buf_, want);
  if (!grown) throw std::bad_alloc();
  buf_ = static_cast<char*>(grown);
  capacity_ = want;
}

void QueryResultEncoder::append(std::string_view text) {
  reserve(text.size());
  std::memcpy(buf_ + size_, text.data(), text.size());
  size_ += text.size();
}

void QueryResultEncoder::BeginSet(const List<std::string>& columns,
                                  const List<TableColumnType>& types, bool withRows) {
  if (sets_++ > 0) append(",");
  columns_ = columns;
  types_ = types;
  withRows_ = withRows;
  rowsInSet_ = 0;
  if (withRows_) {
    QueryResultItem item;
    item.Columns = columns_;
    item.ColumnTypes = types_;
    item.Data.emplace();
    append(splitAtData(item).first);
  }
}

void QueryResultEncoder::BeginRow() {
  row_.clear();
  row_ += rowsInSet_++ > 0 ? R"(,{"row":[)" : R"({"row":[)";
  cellsInRow_ = 0;
}

void QueryResultEncoder::AddCell(std::string_view text) {
  if (cellsInRow_++ > 0) row_ += ',';
  json::AppendEscaped(row_, text);
}

void QueryResultEncoder::EndRow() {
  row_ += "]}";
  append(row_);
}

void QueryResultEncoder::EndSet(int64_t rowsAffected, bool truncated) {
  QueryResultItem item;
  item.Columns = std::move(columns_);
  item.ColumnTypes = std::move(types_);
  item.RowsAffected = rowsAffected;
  item.Truncated = truncated;
  if (withRows_) {
    item.Data.emplace();
    append(splitAtData(item).second);
  } else {
    append(json::Encode(item));
  }
  columns_.reset();
  types_.reset();
}

std::string_view QueryResultEncoder::Finish(const QueryResult& outcome) {
  QueryResult head = outcome;
  head.ResultSet.emplace();
  auto [front, back] = splitAtResultSet(head);
  append(back);
  if (front.size() <= headRoom_) {
    size_t begin = headRoom_ - front.size();
    std::memcpy(buf_ + begin, front.data(), front.size());
    return {buf_ + begin, size_ - begin};
  }
  // A head longer than the room kept (an outcome with texts of its own): one copy.
  fallback_ = front;
  fallback_.append(buf_ + headRoom_, size_ - headRoom_);
  return fallback_;
}

SharedText QueryResultEncoder::FinishShared(const QueryResult& outcome) {
  std::string_view text = Finish(outcome);
  if (text.data() == fallback_.data()) return SharedText::Take(std::move(fallback_));
  std::shared_ptr<const void> owner(buf_, [](const void* p) { std::free(const_cast<void*>(p)); });
  buf_ = nullptr;
  size_ = capacity_ = 0;
  return {std::move(owner), text};
}

}  // namespace talu::c2s
