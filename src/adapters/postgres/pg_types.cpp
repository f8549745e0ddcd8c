#include "adapters/postgres/pg_types.h"

#include <algorithm>
#include <iterator>

namespace talu::pg {

namespace {

struct TypeEntry {
  uint32_t oid;
  std::string_view name;
};

constexpr TypeEntry kBuiltinTypes[] = {
#include "adapters/postgres/pg_builtin_types.inc"
};

static_assert(std::ranges::is_sorted(kBuiltinTypes, {}, &TypeEntry::oid),
              "the generated type table must be sorted by type id");

}  // namespace

std::optional<std::string_view> BuiltinTypeName(uint32_t oid) {
  auto it = std::ranges::lower_bound(kBuiltinTypes, oid, {}, &TypeEntry::oid);
  if (it == std::end(kBuiltinTypes) || it->oid != oid) return std::nullopt;
  return it->name;
}

}  // namespace talu::pg
