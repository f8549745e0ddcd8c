// The key listing of a Redis server: keys read with SCAN in batches and grouped by the text
// before their first colon. Pure functions apart from ScanKeys, which talks to the server
// through one leased context.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "adapters/redis/redis_pool.h"
#include "core/records.h"
#include "core/result.h"

namespace talu::redis {

// The listing is cut after this many keys (the last one included).
inline constexpr size_t kMaxListedKeys = 9999;
// The count hint of every SCAN call.
inline constexpr const char* kScanCount = "1000";
// The group of keys without a colon.
inline constexpr const char* kUngrouped = "ungrouped";
// The answer for a key whose type has no view (none, stream, ...).
inline constexpr const char* kUnknownKeyType = "Unknown key type";

struct KeyListing {
  std::vector<std::string> keys;  // in the order received, without repeats
  bool truncated = false;         // the server holds more keys than were listed
  size_t scanCalls = 0;
};

// The group of one key: the text before its first colon, or "ungrouped" without one.
std::string KeyGroupOf(const std::string& key);

// Groups keys by KeyGroupOf, keeping the order of first appearance of each group and the
// order of the keys within it.
List<DbKeyGroup> GroupKeys(const std::vector<std::string>& keys);

// Iterates SCAN from cursor 0 and stops as soon as `limit` keys are read or the cursor comes
// back to 0. A failed SCAN call fails the listing.
Result<KeyListing> ScanKeys(RedisLease& lease, std::stop_token stop, size_t limit = kMaxListedKeys);

// A sorted-set score as the server sends it, in the shortest decimal form without exponent
// (2.5, 3, 0.1, 100000000000000000000, inf).
std::string ScoreText(std::string_view serverScore);

// The text of a string, status or integer reply; empty for any other kind.
std::string ReplyText(const Reply& r);

// Reads the value of `out.Key` for the server's TYPE answer into `objectType` and the field
// of that type. A failing value command (WRONGTYPE when the key changed its type since TYPE
// answered, a lost connection) fails with the server's text; a type without a view fails
// with "Unknown key type".
Status ReadValue(RedisLease& lease, const std::string& serverType, ObjectResult& out);

}  // namespace talu::redis
