/*
 * Maps a connection's database type name to a freshly made adapter through a fixed table of name
 * and maker pairs. Every maker takes the data directory: the SQLite maker drops it, while the
 * PostgreSQL, Redis and MSSQL makers hand it on. The one-argument NewAdapter forwards an empty
 * directory.
 */
#include <functional>
#include <string_view>
#include <utility>

#include "adapters/adapter.h"
#include "adapters/mssql/mssql_adapter.h"
#include "adapters/postgres/pg_adapter.h"
#include "adapters/redis/redis_adapter.h"
#include "adapters/sqlite/sqlite_adapter.h"

namespace talu {

namespace {
using Maker = std::shared_ptr<Adapter> (*)(const std::string& dataDirectory);

// Maker for adapters built with no options; the data directory argument is ignored.
template <class T>
std::shared_ptr<Adapter> makeAdapter(const std::string&) {
  return std::make_shared<T>();
}

std::shared_ptr<Adapter> makePgAdapter(const std::string& dataDirectory) {
  PgAdapterOptions options;
  options.dataDirectory = dataDirectory;
  return std::make_shared<PgAdapter>(std::move(options));
}

std::shared_ptr<Adapter> makeRedisAdapter(const std::string& dataDirectory) {
  RedisAdapterOptions options;
  options.dataDirectory = dataDirectory;
  return std::make_shared<RedisAdapter>(std::move(options));
}

std::shared_ptr<Adapter> makeMssqlAdapter(const std::string& dataDirectory) {
  return std::make_shared<MssqlAdapter>(dataDirectory);
}

// One entry per database kind the back end speaks.
constexpr std::pair<std::string_view, Maker> kAdapters[] = {
    {"sqlite", &makeAdapter<SqliteAdapter>},
    {"postgres", &makePgAdapter},
    {"mssql", &makeMssqlAdapter},
    {"redis", &makeRedisAdapter},
};
}  // namespace

Result<std::shared_ptr<Adapter>> NewAdapter(const std::string& databaseType) {
  return NewAdapter(databaseType, std::string());
}

Result<std::shared_ptr<Adapter>> NewAdapter(const std::string& databaseType,
                                            const std::string& dataDirectory) {
  for (const auto& [name, make] : kAdapters) {
    // The table is walked in order and the first exact, case-sensitive match wins, so "SQLite"
    // fails; an entry with a null maker is skipped.
    if (make && name == databaseType) return make(dataDirectory);
  }
  return Fail("unknown database type");
}

}  // namespace talu
