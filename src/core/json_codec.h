// The JSON codec of the back end's records, driven by one field table per record.
//
// A record opts in by specialising JsonFields<T> with a tuple of Field entries, in the order
// its keys are written:
//
//   template <> struct JsonFields<ResourceGroup> {
//     static constexpr auto kFields = std::make_tuple(
//         Field("id", &ResourceGroup::Id), Field("name", &ResourceGroup::Name), ...);
//   };
//
// Writing follows the wire rules: keys in table order, map keys in ascending byte order,
// List<T>/Map<T> written as null when never filled and [] / {} when empty, FieldOmitEmpty
// fields left out when they hold their empty value, JsonAny values with their object keys
// sorted. Reading is lenient: unknown keys are ignored, a key without an exact match is
// matched ignoring ASCII letter case, a value of the wrong JSON type leaves its field empty
// while the rest is read, and the last of duplicate keys wins.
//
// Stateless; safe to use from any thread.
#pragma once

#include <boost/json/value.hpp>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "core/json_writer.h"
#include "core/result.h"

namespace talu::json {

// A list that distinguishes "never filled" (nullopt, written as null) from empty ([]).
template <class T>
using List = std::optional<std::vector<T>>;
// A map with text keys, likewise.
template <class T>
using Map = std::optional<std::map<std::string, T>>;
// Any JSON value, kept as read.
using JsonAny = boost::json::value;

template <class C, class M, bool OmitEmpty = false>
struct FieldDef {
  std::string_view key;
  M C::*member;
};

template <class C, class M>
constexpr FieldDef<C, M> Field(std::string_view key, M C::*member) {
  return {key, member};
}

// A field left out of the output while it holds its empty value.
template <class C, class M>
constexpr FieldDef<C, M, true> FieldOmitEmpty(std::string_view key, M C::*member) {
  return {key, member};
}

// A base record whose fields are written and read inline, at this position.
template <class C, class B>
struct EmbedDef {
  B C::*member;
};

template <class C, class B>
constexpr EmbedDef<C, B> Embed(B C::*member) {
  return {member};
}

// Collects the first problem met while reading; reading goes on regardless.
struct ReadState {
  std::optional<Error> type_error;
  void Mismatch(std::string_view what) {
    if (!type_error) type_error = Error("json: cannot read " + std::string(what));
  }
};

template <class T>
struct JsonFields;  // specialised per record

// Types with a JSON form of their own (a time as RFC 3339 text, say) specialise JsonCustom with
//   static void Write(Writer&, const T&);
//   static void Read(const JsonAny&, T&, ReadState&);
template <class T>
struct JsonCustom;

template <class T, class = void>
struct IsCustom : std::false_type {};
template <class T>
struct IsCustom<T, std::void_t<decltype(&JsonCustom<T>::Write)>> : std::true_type {};

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(JsonFields<T>::kFields)>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T>
struct IsMap<std::map<std::string, T>> : std::true_type {};

// ---- writing ----

void WriteAny(Writer& w, const JsonAny& value);

template <class T>
void WriteValue(Writer& w, const T& value);

template <class C>
void WriteMembers(Writer& w, const C& record);

template <class C, class M, bool OmitEmpty>
void WriteEntry(Writer& w, const C& record, const FieldDef<C, M, OmitEmpty>& f) {
  const M& v = record.*(f.member);
  if constexpr (OmitEmpty) {
    if (v == M{}) return;
  }
  w.Key(f.key);
  WriteValue(w, v);
}

template <class C, class B>
void WriteEntry(Writer& w, const C& record, const EmbedDef<C, B>& e) {
  WriteMembers(w, record.*(e.member));
}

template <class C>
void WriteMembers(Writer& w, const C& record) {
  std::apply([&](const auto&... f) { (WriteEntry(w, record, f), ...); }, JsonFields<C>::kFields);
}

template <class T>
void WriteValue(Writer& w, const T& value) {
  if constexpr (IsCustom<T>::value) {
    JsonCustom<T>::Write(w, value);
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.String(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(value);
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.Int(value);
  } else if constexpr (std::is_integral_v<T>) {
    w.Uint(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Double(value);
  } else if constexpr (std::is_same_v<T, JsonAny>) {
    WriteAny(w, value);
  } else if constexpr (IsOptional<T>::value) {
    if (value) {
      WriteValue(w, *value);
    } else {
      w.Null();
    }
  } else if constexpr (IsVector<T>::value) {
    w.BeginArray();
    for (const auto& e : value) WriteValue(w, e);
    w.EndArray();
  } else if constexpr (IsMap<T>::value) {
    w.BeginObject();
    for (const auto& [k, v] : value) {
      w.Key(k);
      WriteValue(w, v);
    }
    w.EndObject();
  } else {
    static_assert(IsRecord<T>::value, "type has no JSON field table");
    w.BeginObject();
    WriteMembers(w, value);
    w.EndObject();
  }
}

// Encode returns the compact JSON text of a value.
template <class T>
std::string Encode(const T& value) {
  std::string out;
  Writer w(out);
  WriteValue(w, value);
  return out;
}

// EncodeIndented returns JSON with one space per indentation level, as the settings files are
// written.
template <class T>
std::string EncodeIndented(const T& value) {
  std::string out;
  Writer w(out, 1);
  WriteValue(w, value);
  return out;
}

// ---- reading ----

bool KeyEqualsFold(std::string_view a, std::string_view b);

template <class T>
void ReadValue(const JsonAny& v, T& out, ReadState& st);

template <class C>
bool ReadMember(std::string_view key, const JsonAny& v, C& record, ReadState& st, bool fold);

template <class C, class M, bool OmitEmpty>
bool ReadEntry(std::string_view key, const JsonAny& v, C& record,
               const FieldDef<C, M, OmitEmpty>& f, ReadState& st, bool fold) {
  if (fold ? !KeyEqualsFold(key, f.key) : key != f.key) return false;
  ReadValue(v, record.*(f.member), st);
  return true;
}

template <class C, class B>
bool ReadEntry(std::string_view key, const JsonAny& v, C& record, const EmbedDef<C, B>& e,
               ReadState& st, bool fold) {
  return ReadMember(key, v, record.*(e.member), st, fold);
}

template <class C>
bool ReadMember(std::string_view key, const JsonAny& v, C& record, ReadState& st, bool fold) {
  return std::apply(
      [&](const auto&... f) { return (ReadEntry(key, v, record, f, st, fold) || ...); },
      JsonFields<C>::kFields);
}

template <class T>
bool ReadInteger(const JsonAny& v, T& out) {
  if (v.is_int64()) {
    int64_t i = v.get_int64();
    if constexpr (std::is_signed_v<T>) {
      if (i < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
          i > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return false;
    } else {
      if (i < 0 || static_cast<uint64_t>(i) > std::numeric_limits<T>::max()) return false;
    }
    out = static_cast<T>(i);
    return true;
  }
  if (v.is_uint64()) {
    uint64_t u = v.get_uint64();
    if (u > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(u);
    return true;
  }
  return false;
}

template <class T>
void ReadPlainValue(const JsonAny& v, T& out, ReadState& st);

template <class T>
void ReadValue(const JsonAny& v, T& out, ReadState& st) {
  if constexpr (IsCustom<T>::value) {
    if (!v.is_null()) JsonCustom<T>::Read(v, out, st);
  } else {
    ReadPlainValue(v, out, st);
  }
}

template <class T>
void ReadPlainValue(const JsonAny& v, T& out, ReadState& st) {
  if (v.is_null()) {
    // null leaves scalars and records untouched and empties lists, maps and optionals.
    if constexpr (IsOptional<T>::value || IsVector<T>::value || IsMap<T>::value ||
                  std::is_same_v<T, JsonAny>) {
      out = T{};
    }
    return;
  }
  if constexpr (std::is_same_v<T, std::string>) {
    if (v.is_string()) {
      out.assign(v.get_string().data(), v.get_string().size());
    } else {
      st.Mismatch("string");
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.is_bool()) {
      out = v.get_bool();
    } else {
      st.Mismatch("bool");
    }
  } else if constexpr (std::is_integral_v<T>) {
    if (!ReadInteger(v, out)) st.Mismatch("integer");
  } else if constexpr (std::is_floating_point_v<T>) {
    if (v.is_number()) {
      out = static_cast<T>(v.to_number<double>());
    } else {
      st.Mismatch("number");
    }
  } else if constexpr (std::is_same_v<T, JsonAny>) {
    out = v;
  } else if constexpr (IsOptional<T>::value) {
    typename T::value_type inner{};
    if constexpr (IsVector<typename T::value_type>::value) {
      if (!v.is_array()) return st.Mismatch("array");
    } else if constexpr (IsMap<typename T::value_type>::value) {
      if (!v.is_object()) return st.Mismatch("object");
    }
    ReadValue(v, inner, st);
    out = std::move(inner);
  } else if constexpr (IsVector<T>::value) {
    if (!v.is_array()) return st.Mismatch("array");
    const auto& arr = v.get_array();
    out.clear();
    out.reserve(arr.size());
    for (const auto& e : arr) {
      typename T::value_type item{};
      ReadValue(e, item, st);
      out.push_back(std::move(item));
    }
  } else if constexpr (IsMap<T>::value) {
    if (!v.is_object()) return st.Mismatch("object");
    out.clear();
    for (const auto& kv : v.get_object()) {
      typename T::mapped_type item{};
      ReadValue(kv.value(), item, st);
      out[std::string(kv.key())] = std::move(item);
    }
  } else {
    static_assert(IsRecord<T>::value, "type has no JSON field table");
    if (!v.is_object()) return st.Mismatch("object");
    for (const auto& kv : v.get_object()) {
      std::string_view key(kv.key().data(), kv.key().size());
      if (!ReadMember(key, kv.value(), out, st, false)) ReadMember(key, kv.value(), out, st, true);
    }
  }
}

// Parse reads JSON text into a tree; the error is the parser's text.
Result<JsonAny> Parse(std::string_view text);

enum class Strictness {
  kLenient,  // values of the wrong type are left empty without an error
  kStrict,   // the same, but the first such value is reported as an error
};

// Decode reads a record from JSON text. A syntax error, or a text whose top level is of the
// wrong kind, is always an error.
template <class T>
Result<T> Decode(std::string_view text, Strictness strictness = Strictness::kLenient) {
  auto tree = Parse(text);
  if (!tree) return std::unexpected(tree.error());
  T out{};
  ReadState st;
  ReadValue(*tree, out, st);
  if (IsRecord<T>::value && !tree->is_object() && !tree->is_null())
    return Fail("json: cannot read a record from a non-object value");
  if (strictness == Strictness::kStrict && st.type_error) return std::unexpected(*st.type_error);
  return out;
}

template <class T>
T DecodeFrom(const JsonAny& tree) {
  T out{};
  ReadState st;
  ReadValue(tree, out, st);
  return out;
}

}  // namespace talu::json
