#include "adapters/adapter.h"

#include <functional>
#include <string_view>
#include <utility>

namespace talu {

namespace {
using Maker = std::shared_ptr<Adapter> (*)();
// One entry per database kind the back end speaks.
constexpr std::pair<std::string_view, Maker> kAdapters[] = {
    {"", nullptr},
};
}  // namespace

Result<std::shared_ptr<Adapter>> NewAdapter(const std::string& databaseType) {
  for (const auto& [name, make] : kAdapters) {
    if (make && name == databaseType) return make();
  }
  return Fail("unknown database type");
}

}  // namespace talu
