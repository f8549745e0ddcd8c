// Server information of a SQLite file of 10,000 tables (2 to 10 columns each, a third of them
// with a foreign key), read through the SQLite adapter with every table's columns and encoded
// as JSON, against the baseline of the same listing without columns (the names query alone,
// encoded the same way), in the same run. Each side is timed on a fresh connection, where the
// engine first reads the file's schema, and again on that warm connection, as a refresh runs.
// A refresh as the client asks for it while no view shows columns (the adapter's listing without
// fields) is timed warm against the same baseline. For reference, the engine's own column pragmas
// joined over the schema table are timed too.
//
// The listing as the adapter read it before tables carried columns (a leased pool connection with
// its cancel hook, every object named a table with an empty column list, the database entry
// copied into the answer, then the version query) is the named baseline of the bound: the
// adapter's listing is to stay within 2x of it. Processor times are printed beside the wall times,
// since under load they vary less.
//
//   bench_server_info [database path] [tables] [runs]
#include <fmt/format.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/bench_timing.h"
#include "adapters/sqlite/sqlite_adapter.h"
#include "adapters/sqlite/sqlite_pool.h"
#include "core/json_codec.h"
#include "core/records_json.h"

namespace {

using talu::bench::Clock;
using talu::bench::cpuSeconds;
using talu::bench::median;
using talu::bench::seconds;

constexpr const char* kNamesQuery =
    "SELECT name,0,'table' FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE "
    "'sqlite_%' UNION ALL SELECT name,0,'table' FROM sqlite_temp_master WHERE type IN "
    "('table','view') ORDER BY 1";
// The listing query of the adapter before tables carried columns.
constexpr const char* kListingBeforeColumnsQuery =
    "SELECT name,0,'table' FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE "
    "'sqlite_%' UNION ALL SELECT name,0,'table' FROM sqlite_temp_master WHERE type IN "
    "('table','view') ORDER BY 1";
constexpr const char* kPragmaColumnsQuery =
    "SELECT m.name, p.name, p.type FROM sqlite_master m JOIN pragma_table_info(m.name) p "
    "WHERE m.type IN ('table','view') AND m.name NOT LIKE 'sqlite_%' ORDER BY m.name, p.cid";

void makeDatabase(const std::string& path, int tables) {
  if (std::filesystem::exists(path)) return;
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  const char* types[] = {"TEXT", "INTEGER", "REAL", "VARCHAR(40)"};
  for (int i = 0; i < tables; ++i) {
    std::string sql = fmt::format("CREATE TABLE t{:05}(id INTEGER PRIMARY KEY", i);
    if (i % 3 == 1) sql += fmt::format(", ref_id INTEGER REFERENCES t{:05}(id)", i * 7 % i);
    for (int j = 0; j < 2 + i % 9; ++j) sql += fmt::format(", c{} {}", j, types[j % 4]);
    sql += ")";
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

struct Keep : talu::ServerInfoResultHandler {
  talu::ServerInfo info;
  void OnServerInfoResult(talu::ServerInfo got, const std::string&, const std::string&) override {
    info = std::move(got);
  }
};

// The adapter's server information (with the columns unless `fields` is false), encoded;
// returns the number of fields.
size_t withFields(talu::SqliteAdapter& adapter, size_t& bytes, double* readSeconds = nullptr,
                  bool fields = true) {
  Keep keep;
  auto start = Clock::now();
  adapter.GetServerInfo({}, keep, "s", "m", true, fields);
  if (readSeconds) *readSeconds = seconds(start);
  if (!keep.info.Success) {
    std::fprintf(stderr, "server information failed: %s\n", keep.info.ErrorMessage.c_str());
    std::exit(1);
  }
  bytes = talu::json::Encode(keep.info).size();
  size_t count = 0;
  for (const auto& t : *keep.info.Databases->front().Tables)
    count += t.Fields ? t.Fields->size() : 0;
  return count;
}

// The listing as it was read before columns were added: names only, encoded the same way.
void namesOnly(sqlite3* db, size_t& bytes) {
  talu::Database database;
  database.Tables.emplace();
  database.Views.emplace();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, kNamesQuery, -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    talu::Table table;
    table.Name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    database.Tables->push_back(std::move(table));
  }
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "select sqlite_version()", -1, &st, nullptr);
  sqlite3_step(st);
  std::string version = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  talu::ServerInfo info;
  info.Databases.emplace();
  info.Databases->push_back(std::move(database));
  info.ExtendedParams.emplace();
  (*info.ExtendedParams)["Version"] = boost::json::string(version);
  bytes = talu::json::Encode(info).size();
}

// The adapter's listing before tables carried columns, reproduced on a leased connection of the
// adapter's pool with its cancel hook, encoded.
void listingBeforeColumns(talu::sqlite::SqlitePool& pool, size_t& bytes) {
  auto lease = pool.Acquire({});
  if (!lease) {
    std::fprintf(stderr, "no connection: %s\n", lease.error().Message().c_str());
    std::exit(1);
  }
  talu::sqlite::SqliteCancelBinding binding(*lease, {});
  sqlite3* db = lease->db();
  talu::Database database;
  database.Tables.emplace();
  database.Views.emplace();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, kListingBeforeColumnsQuery, -1, &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    std::string kind = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
    if (kind == "table") {
      talu::Table table;
      table.Name = std::move(name);
      table.Fields.emplace();
      database.Tables->push_back(std::move(table));
    }
  }
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "select sqlite_version();", -1, &st, nullptr);
  sqlite3_step(st);
  std::string version = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  sqlite3_finalize(st);
  talu::ServerInfo info;
  info.Success = true;
  info.Databases = std::vector<talu::Database>{std::move(database)};
  info.ExtendedParams.emplace();
  (*info.ExtendedParams)["Version"] = boost::json::string(version);
  bytes = talu::json::Encode(info).size();
}

size_t pragmaColumns(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, kPragmaColumnsQuery, -1, &st, nullptr);
  size_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) ++rows;
  sqlite3_finalize(st);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "/tmp/talu-bench-10k-tables.db";
  int tables = argc > 2 ? std::atoi(argv[2]) : 10000;
  int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  makeDatabase(path, tables);
  talu::Connection connection;
  connection.InitialDatabase = path;

  std::vector<double> oursCold, oursWarm, oursWarmRead, oursNamesWarm, baseCold, baseWarm,
      pragmaWarm, beforeCold, beforeWarm, oursNamesCpu, beforeCpu, oursWarmCpu;
  size_t fields = 0, oursBytes = 0, oursNamesBytes = 0, baseBytes = 0, pragmaRows = 0,
         beforeBytes = 0;
  for (int i = 0; i < runs; ++i) {
    {
      auto pool = talu::sqlite::SqlitePool::Open(path);
      if (!pool) return 1;
      {
        auto lease = (*pool)->Acquire({});
        if (!lease || sqlite3_exec(lease->db(), "select 42;", nullptr, nullptr, nullptr)) return 1;
      }
      auto start = Clock::now();
      listingBeforeColumns(**pool, beforeBytes);
      beforeCold.push_back(seconds(start));
      start = Clock::now();
      double cpu = cpuSeconds(RUSAGE_SELF);
      listingBeforeColumns(**pool, beforeBytes);
      beforeCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
      beforeWarm.push_back(seconds(start));
      (void)(*pool)->Close();
    }
    {
      talu::SqliteAdapter adapter;
      if (!adapter.Connect({}, connection)) return 1;
      auto start = Clock::now();
      fields = withFields(adapter, oursBytes);
      oursCold.push_back(seconds(start));
      start = Clock::now();
      double read = 0;
      double cpu = cpuSeconds(RUSAGE_SELF);
      withFields(adapter, oursBytes, &read);
      oursWarmCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
      oursWarm.push_back(seconds(start));
      oursWarmRead.push_back(read);
      // A refresh as the client asks for it while no view shows columns, after one such refresh
      // (as the listing before columns is timed after one listing).
      withFields(adapter, oursNamesBytes, nullptr, false);
      start = Clock::now();
      cpu = cpuSeconds(RUSAGE_SELF);
      withFields(adapter, oursNamesBytes, nullptr, false);
      oursNamesCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
      oursNamesWarm.push_back(seconds(start));
      (void)adapter.CloseConnection();
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    auto start = Clock::now();
    namesOnly(db, baseBytes);
    baseCold.push_back(seconds(start));
    start = Clock::now();
    namesOnly(db, baseBytes);
    baseWarm.push_back(seconds(start));
    start = Clock::now();
    pragmaRows = pragmaColumns(db);
    pragmaWarm.push_back(seconds(start));
    sqlite3_close(db);
  }
  auto ms = [](const std::vector<double>& v) { return median(v) * 1000; };
  std::printf("%d tables, %zu fields; medians of %d runs; load %s\n", tables, fields, runs,
              talu::bench::LoadAverage().c_str());
  std::printf("with fields, fresh connection:  %8.1f ms (%zu bytes of JSON)\n", ms(oursCold),
              oursBytes);
  std::printf("names only, fresh connection:   %8.1f ms (%zu bytes of JSON)\n", ms(baseCold),
              baseBytes);
  std::printf("with fields, warm connection:   %8.1f ms\n", ms(oursWarm));
  std::printf("  of which the adapter's read:  %8.1f ms\n", ms(oursWarmRead));
  std::printf("names only, warm connection:    %8.1f ms\n", ms(baseWarm));
  std::printf("adapter without fields, warm:   %8.1f ms (%zu bytes of JSON)\n", ms(oursNamesWarm),
              oursNamesBytes);
  std::printf("engine's column pragmas alone, warm: %8.1f ms (%zu rows)\n", ms(pragmaWarm),
              pragmaRows);
  std::printf("ratio with/without fields: %.2f fresh, %.2f warm (bound 2)\n",
              median(oursCold) / median(baseCold), median(oursWarm) / median(baseWarm));
  std::printf("ratio of a refresh without fields to names only, warm: %.2f (bound 2)\n",
              median(oursNamesWarm) / median(baseWarm));
  std::printf("listing before columns, fresh:   %8.1f ms (%zu bytes of JSON)\n", ms(beforeCold),
              beforeBytes);
  std::printf("listing before columns, warm:    %8.1f ms (processor %.1f ms)\n", ms(beforeWarm),
              ms(beforeCpu));
  std::printf("adapter without fields, warm, processor: %.1f ms; with fields: %.1f ms\n",
              ms(oursNamesCpu), ms(oursWarmCpu));
  std::printf(
      "ratio to the listing before columns, warm: without fields %.2f (processor %.2f), "
      "with fields %.2f (processor %.2f) (bound 2)\n",
      median(oursNamesWarm) / median(beforeWarm), median(oursNamesCpu) / median(beforeCpu),
      median(oursWarm) / median(beforeWarm), median(oursWarmCpu) / median(beforeCpu));
  std::printf("ratio to the listing before columns, fresh: with fields %.2f (bound 2)\n",
              median(oursCold) / median(beforeCold));
  std::printf("load %s\n", talu::bench::LoadAverage().c_str());
  return 0;
}
