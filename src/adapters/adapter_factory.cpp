#include "adapters/adapter.h"

#include "adapters/sqlite/sqlite_adapter.h"

#include <functional>
#include <string_view>
#include <utility>

namespace talu {

namespace {
using Maker = std::shared_ptr<Adapter> (*)();

template <class T>
std::shared_ptr<Adapter> makeAdapter() {
  return std::make_shared<T>();
}

// One entry per database kind the back end speaks.
constexpr std::pair<std::string_view, Maker> kAdapters[] = {
    {"sqlite", &makeAdapter<SqliteAdapter>},
};
}  // namespace

Result<std::shared_ptr<Adapter>> NewAdapter(const std::string& databaseType) {
  for (const auto& [name, make] : kAdapters) {
    if (make && name == databaseType) return make();
  }
  return Fail("unknown database type");
}

}  // namespace talu
