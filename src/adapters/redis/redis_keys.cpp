/*
 * Reads a Redis server's key listing and key values through a leased connection and turns hiredis
 * replies into text. ScanKeys walks the SCAN cursor until it comes back to "0" or the limit is
 * reached. GroupKeys sorts the resulting keys into groups through KeyGroupOf. ReadValue picks one
 * value command from the TYPE answer the caller passes. All reply conversion goes through
 * replyTextOf.
 */
#include "adapters/redis/redis_keys.h"

#include <hiredis/hiredis.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace talu::redis {

namespace {

// Integers are written in decimal, so an integer reply of 42 reads as "42"; nil, array and error
// replies give the empty string.
std::string replyTextOf(const redisReply* r) {
  if (r->type == REDIS_REPLY_STRING || r->type == REDIS_REPLY_STATUS) {
    return std::string(r->str, r->len);
  }
  if (r->type == REDIS_REPLY_INTEGER) return std::to_string(r->integer);
  return {};
}

// The texts of an array reply, in order.
std::vector<std::string> replyTexts(const redisReply* r) {
  std::vector<std::string> out;
  // A reply that is not an array, such as nil, yields an empty list rather than a failure.
  if (r->type != REDIS_REPLY_ARRAY) return out;
  out.reserve(r->elements);
  for (size_t i = 0; i < r->elements; ++i) out.push_back(replyTextOf(r->element[i]));
  return out;
}

}  // namespace

std::string ReplyText(const Reply& r) {
  return replyTextOf(r.get());
}

std::string KeyGroupOf(const std::string& key) {
  // Only the first colon splits, so "user:1:name" goes to group "user", and a key that starts with
  // a colon lands in a group with an empty name.
  auto colon = key.find(':');
  if (colon == std::string::npos) return kUngrouped;
  return key.substr(0, colon);
}

List<DbKeyGroup> GroupKeys(const std::vector<std::string>& keys) {
  std::vector<DbKeyGroup> groups;
  std::unordered_map<std::string, size_t> index;
  for (const auto& key : keys) {
    auto name = KeyGroupOf(key);
    // try_emplace records the next position only the first time a name is seen, so groups keep
    // their first-appearance order and later keys find their group in constant time.
    auto [it, added] = index.try_emplace(name, groups.size());
    if (added) groups.push_back(DbKeyGroup{name, std::vector<DbKey>{}});
    groups[it->second].Keys->push_back(DbKey{key, {}});
  }
  return groups;
}

Result<KeyListing> ScanKeys(RedisLease& lease, std::stop_token stop, size_t limit) {
  KeyListing out;
  std::unordered_set<std::string> seen;
  // SCAN cursors are opaque text, and an iteration both begins and ends at "0".
  std::string cursor = "0";
  do {
    // The stop token is checked once per SCAN call, so a cancellation takes effect between
    // batches.
    if (stop.stop_requested()) return Fail("request cancelled");
    auto r = lease.Command({"SCAN", cursor, "MATCH", "*", "COUNT", kScanCount});
    ++out.scanCalls;
    if (!r) return Fail("key scan failed: {}", r.error().Message());
    const redisReply* reply = r->get();
    // The reply must have the shape [cursor, [keys...]]; any other shape aborts the listing rather
    // than guessing at it.
    if (reply->type != REDIS_REPLY_ARRAY || reply->elements != 2 ||
        reply->element[0]->type != REDIS_REPLY_STRING ||
        reply->element[1]->type != REDIS_REPLY_ARRAY) {
      return Fail("key scan failed: unexpected reply to SCAN");
    }
    cursor.assign(reply->element[0]->str, reply->element[0]->len);
    const redisReply* batch = reply->element[1];
    for (size_t i = 0; i < batch->elements; ++i) {
      const redisReply* k = batch->element[i];
      if (k->type != REDIS_REPLY_STRING) continue;
      std::string key(k->str, k->len);
      // SCAN may repeat a key while the server resizes its table; list it once.
      if (!seen.insert(key).second) continue;
      // A new unique key that arrives when the list is already full marks the listing as
      // truncated: with limit 3 and a batch of four new keys, three are kept and the fourth sets
      // truncated.
      if (out.keys.size() == limit) {
        out.truncated = true;
        return out;
      }
      out.keys.push_back(std::move(key));
    }
    // A full list with a cursor not yet back at 0 is reported as truncated without asking the
    // server whether more keys remain.
    if (out.keys.size() == limit && cursor != "0") {
      out.truncated = true;
      return out;
    }
  } while (cursor != "0");
  return out;
}

std::string ScoreText(std::string_view serverScore) {
  std::string s(serverScore);
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  // Text that strtod cannot parse at all is returned unchanged.
  if (end == s.c_str()) return s;
  // Infinite scores are written as inf or -inf.
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  char buf[512];
  // Fixed format with no precision gives the shortest text that reads back as the same value, so
  // "1e20" becomes "100000000000000000000" and "2.50" becomes "2.5". A 512-character buffer holds
  // the largest finite double in fixed form.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed);
  if (res.ec != std::errc()) return s;
  return std::string(buf, res.ptr);
}

// Fills the value field of the key's type. Fails with the server's text when the value command
// fails (the key may have changed its type since TYPE answered).
Status ReadValue(RedisLease& lease, const std::string& type, ObjectResult& out) {
  const std::string& key = out.Key;
  if (type == "string") {
    auto r = lease.Command({"GET", key});
    // The lease's error is passed up unchanged, so a WRONGTYPE reply reaches the caller with the
    // server's own text.
    if (!r) return std::unexpected(r.error());
    out.ObjectType = "string";
    out.StringValue = ReplyText(*r);
  } else if (type == "list") {
    auto r = lease.Command({"LRANGE", key, "0", "-1"});
    if (!r) return std::unexpected(r.error());
    out.ObjectType = "list";
    out.ListValue = replyTexts(r->get());
  } else if (type == "set") {
    auto r = lease.Command({"SMEMBERS", key});
    if (!r) return std::unexpected(r.error());
    out.ObjectType = "set";
    out.SetValue = replyTexts(r->get());
  } else if (type == "hash") {
    auto r = lease.Command({"HGETALL", key});
    if (!r) return std::unexpected(r.error());
    out.ObjectType = "hash";
    auto texts = replyTexts(r->get());
    std::map<std::string, std::string> fields;
    // Elements are read as field, value pairs; a trailing element without a partner is ignored,
    // and std::map orders the fields by name.
    for (size_t i = 0; i + 1 < texts.size(); i += 2) {
      fields.emplace(std::move(texts[i]), std::move(texts[i + 1]));
    }
    out.HashValue = std::move(fields);
  } else if (type == "zset") {
    auto r = lease.Command({"ZRANGE", key, "0", "-1", "WITHSCORES"});
    if (!r) return std::unexpected(r.error());
    out.ObjectType = "sortedset";
    auto texts = replyTexts(r->get());
    std::map<std::string, std::string> members;
    // Members are keyed by name in a std::map, so the result is ordered by member name rather than
    // by the score order ZRANGE returned. Each score passes through ScoreText.
    for (size_t i = 0; i + 1 < texts.size(); i += 2) {
      members.emplace(std::move(texts[i]), ScoreText(texts[i + 1]));
    }
    out.SortedSetValue = std::move(members);
  } else {
    return Fail("{}", kUnknownKeyType);
  }
  return Ok();
}

}  // namespace talu::redis
