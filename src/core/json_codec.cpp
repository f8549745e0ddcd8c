/*
 * Holds the non-template parts of the JSON codec. These are writing a kept JsonAny tree through
 * Writer, the case-folding key comparison used when reading leniently, and parsing text into a
 * tree with a nesting limit.
 */
#include "core/json_codec.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <vector>

#include "core/ascii.h"

namespace talu::json {

// Writes a tree with the same Writer calls as typed values, so commas, indentation and escaping
// match the rest of the output.
void WriteAny(Writer& w, const JsonAny& value) {
  switch (value.kind()) {
    case boost::json::kind::null: w.Null(); break;
    case boost::json::kind::bool_: w.Bool(value.get_bool()); break;
    case boost::json::kind::int64: w.Int(value.get_int64()); break;
    case boost::json::kind::uint64: w.Uint(value.get_uint64()); break;
    case boost::json::kind::double_: w.Double(value.get_double()); break;
    case boost::json::kind::string:
      w.String(std::string_view(value.get_string().data(), value.get_string().size()));
      break;
    case boost::json::kind::array:
      w.BeginArray();
      for (const auto& e : value.get_array()) WriteAny(w, e);
      w.EndArray();
      break;
    case boost::json::kind::object: {
      // Object members are written in ascending key order, like every map.
      const auto& obj = value.get_object();
      // Pointers to the members are sorted instead of the const object itself, and stable_sort
      // keeps any duplicate keys in their original order. Example: keys zeta, alpha, mid are
      // written as alpha, mid, zeta.
      std::vector<const boost::json::key_value_pair*> members;
      members.reserve(obj.size());
      for (const auto& kv : obj) members.push_back(&kv);
      std::stable_sort(members.begin(), members.end(), [](auto* a, auto* b) {
        return std::string_view(a->key()) < std::string_view(b->key());
      });
      w.BeginObject();
      for (const auto* kv : members) {
        w.Key(std::string_view(kv->key()));
        WriteAny(w, kv->value());
      }
      w.EndObject();
      break;
    }
  }
}

bool KeyEqualsFold(std::string_view a, std::string_view b) {
  return ascii::EqualsFold(a, b);
}

Result<JsonAny> Parse(std::string_view text) {
  boost::system::error_code ec;
  boost::json::parse_options opts;
  // Parsing fails with an error once the nesting goes past 256 levels.
  opts.max_depth = 256;
  // Given an error_code, parse reports failure through ec instead of throwing.
  JsonAny v = boost::json::parse(text, ec, {}, opts);
  if (ec) return Fail("invalid JSON: {}", ec.message());
  return v;
}

}  // namespace talu::json
