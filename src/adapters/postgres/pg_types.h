// Names of PostgreSQL types by type id, as the server's catalog names them ("int4", "_text",
// "timestamptz"). The built-in types come from a table generated from a real server's catalog;
// types created in a database (enums, domains, an extension's types) are looked up by each
// connection and kept in that connection's own cache (see PgConn).
//
// Stateless functions over constant data; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace talu::pg {

// Type ids the adapter treats specially.
inline constexpr uint32_t kBoolOid = 16;
inline constexpr uint32_t kByteaOid = 17;
inline constexpr uint32_t kFloat4Oid = 700;
inline constexpr uint32_t kFloat8Oid = 701;
inline constexpr uint32_t kDateOid = 1082;
inline constexpr uint32_t kTimestampOid = 1114;
inline constexpr uint32_t kTimestampTzOid = 1184;
inline constexpr uint32_t kVoidOid = 2278;

// The first type id a database object can get; every id below belongs to a built-in type.
inline constexpr uint32_t kFirstNormalOid = 16384;

inline constexpr std::string_view kVoidTypeName = "void";
inline constexpr std::string_view kUnknownTypeName = "UNKNOWN";

// The catalog name of a built-in type, or nothing for a type created in a database.
std::optional<std::string_view> BuiltinTypeName(uint32_t oid);

}  // namespace talu::pg
