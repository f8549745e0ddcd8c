// The query history store: the SQL texts run on each saved connection, kept in memory and in
// "history.json" in the data directory; long texts are kept whole in "queries/<id>.sql".
//
// Thread-safe: every operation is serialised by one lock, held across file writes.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_codec.h"
#include "core/result.h"

namespace talu {

// A point in time written as RFC 3339 text with up to nine fractional digits and the local
// offset.
struct HistoryTime {
  std::chrono::system_clock::time_point value{};
  bool operator==(const HistoryTime&) const = default;
};

// Reads RFC 3339 text ("2026-12-15T13:04:05.123456789+01:00", "Z" for UTC, any number of
// fractional digits of which nine are kept); nullopt for anything else or for a time too far
// from 1970 to hold in nanoseconds.
std::optional<HistoryTime> ParseHistoryTime(std::string_view text);

struct HistoryItem {
  std::string Id;
  std::string ConnectionId;
  std::string QueryContents;
  std::string QueryExcerpt;
  bool ContentsOnDisk = false;
  uint32_t Checksum = 0;
  HistoryTime LastExecutionTime;
  bool IsStarred = false;
};

// What a search of a connection's history asks for.
struct HistoryFilter {
  // Words that must all occur in the item's text, ASCII letters in any case; blank matches all.
  // Long texts are searched in their first 512 bytes, the part the list keeps.
  std::string Search;
  bool StarredOnly = false;
  // At most this many items are returned (clamped to 1..kMaxHistoryPage).
  int64_t Limit = 0;
};

inline constexpr int64_t kMaxHistoryPage = 1000;

struct HistoryPage {
  std::vector<HistoryItem> Items;  // newest first
  int64_t Total = 0;               // every matching item, beyond the limit too
};

struct ToggleStarResult {
  bool isStarred = false;
  Status written;  // the write error, if any, or the "file does not exist" error
};

class IHistoryRepo {
 public:
  virtual ~IHistoryRepo() = default;
  virtual Status Add(const std::string& connectionId, const std::string& text) = 0;
  virtual bool CheckQueryExists(const std::string& connectionId, const std::string& text) = 0;
  virtual Result<HistoryItem> ReadItem(const std::string& id) = 0;
  virtual ToggleStarResult ToggleItemStarred(const std::string& connectionId,
                                             const std::string& itemId) = 0;
  // Newest first: the per-connection maximum of newest items, then every older starred item
  // (a star keeps an item listed).
  virtual std::vector<HistoryItem> GetQueriesOfConnection(const std::string& connectionId) = 0;
  // The connection's items matching the filter, newest first, cut to the filter's limit.
  virtual HistoryPage FindQueriesOfConnection(const std::string& connectionId,
                                              const HistoryFilter& filter) = 0;
  // The whole text of one item of the connection (from its query file when it is long), without
  // touching the item's time.
  virtual Result<std::string> ReadItemText(const std::string& connectionId,
                                           const std::string& itemId) = 0;
};

std::shared_ptr<IHistoryRepo> NewHistoryRepo(const std::string& directory,
                                             int64_t maximumNumberOfQueries,
                                             int64_t maximumQuerySize, int64_t saveToDiskThreshold,
                                             int64_t maxQueriesPerConnection);

}  // namespace talu

namespace talu::json {

template <>
struct JsonCustom<HistoryTime> {
  static void Write(Writer& w, const HistoryTime& t);
  static void Read(const JsonAny& v, HistoryTime& out, ReadState& st);
};

template <>
struct JsonFields<HistoryItem> {
  using T = HistoryItem;
  static constexpr auto kFields = std::make_tuple(
      Field("id", &T::Id), Field("connectionId", &T::ConnectionId),
      Field("queryContents", &T::QueryContents), Field("queryExcerpt", &T::QueryExcerpt),
      Field("contentsOnDisk", &T::ContentsOnDisk), Field("checksum", &T::Checksum),
      Field("lastExecutionTime", &T::LastExecutionTime), Field("isStarred", &T::IsStarred));
};

}  // namespace talu::json
