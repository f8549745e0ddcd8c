/*
 * Renders JSON values as text and compares version strings. ValueText walks a value recursively
 * through Append. Null becomes "<nil>", numbers go through NumberText, arrays become
 * space-separated items in brackets, and objects become "map[key:value ...]" with keys sorted.
 * CompareVersions drops build data after '+' and a leading 'v', compares the cores before '-' with
 * CompareNatural, then ranks a version with no prerelease above one with a prerelease. Two
 * prereleases are compared naturally.
 */
#include "updater/answer_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace talu::updater {
namespace {

std::string NumberText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  double a = std::fabs(d);
  // Uses scientific form only for non-zero magnitudes of at least 1e6 or below 1e-4. For example,
  // 1234567 gives "1.234567e+06", 42 gives "42" and 0.5 gives "0.5".
  bool exponent = a != 0 && (a >= 1e6 || a < 1e-4);
  auto r = std::to_chars(buf, buf + sizeof buf, d,
                         exponent ? std::chars_format::scientific : std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

void Append(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: out += "<nil>"; break;
    case boost::json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    // Integers are formatted through double, so 7 prints as "7" and 3000000 as "3e+06".
    case boost::json::kind::int64: out += NumberText(static_cast<double>(v.get_int64())); break;
    case boost::json::kind::uint64: out += NumberText(static_cast<double>(v.get_uint64())); break;
    case boost::json::kind::double_: out += NumberText(v.get_double()); break;
    case boost::json::kind::string: out += v.get_string(); break;
    case boost::json::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out += ' ';
        first = false;
        Append(out, e);
      }
      out += ']';
      break;
    }
    case boost::json::kind::object: {
      std::vector<const boost::json::key_value_pair*> members;
      for (const auto& kv : v.get_object()) members.push_back(&kv);
      // Sorting by key makes the text independent of member order: {"b":1,"a":[true,null]} gives
      // "map[a:[true <nil>] b:1]".
      std::stable_sort(members.begin(), members.end(),
                       [](auto* x, auto* y) { return x->key() < y->key(); });
      out += "map[";
      bool first = true;
      for (const auto* kv : members) {
        if (!first) out += ' ';
        first = false;
        out += kv->key();
        out += ':';
        Append(out, kv->value());
      }
      out += ']';
      break;
    }
  }
}

// Compares two texts with their runs of digits taken as numbers.
int CompareNatural(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i, ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      std::string_view na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
      while (na.size() > 1 && na[0] == '0') na.remove_prefix(1);
      while (nb.size() > 1 && nb[0] == '0') nb.remove_prefix(1);
      if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
      if (int c = na.compare(nb); c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
    } else {
      if (a[i] != b[j]) return a[i] < b[j] ? -1 : 1;
      ++i;
      ++j;
    }
  }
  // Once one side is used up, the side with text left is greater, so "1.2" < "1.2.1".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

std::string ValueText(const boost::json::value& v) {
  std::string out;
  Append(out, v);
  return out;
}

int CompareVersions(std::string_view a, std::string_view b) {
  // For example, "v1.10.0-rc.2+build" becomes core "1.10.0" with prerelease "rc.2".
  a = a.substr(0, a.find('+'));
  b = b.substr(0, b.find('+'));
  if (a.starts_with('v')) a.remove_prefix(1);
  if (b.starts_with('v')) b.remove_prefix(1);
  size_t da = a.find('-'), db = b.find('-');
  std::string_view coreA = a.substr(0, da), coreB = b.substr(0, db);
  if (int c = CompareNatural(coreA, coreB); c != 0) return c;
  bool preA = da != std::string_view::npos, preB = db != std::string_view::npos;
  // A release outranks its prereleases: "1.0" > "1.0-rc1". Two versions without a prerelease and
  // with equal cores are equal.
  if (!preA || !preB) return preA == preB ? 0 : (preA ? -1 : 1);
  return CompareNatural(a.substr(da + 1), b.substr(db + 1));
}

}  // namespace talu::updater
