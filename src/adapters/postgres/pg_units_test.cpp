// Pieces of the PostgreSQL adapter that need no server: URLs, type names, page cells and the
// page query.
#include <gtest/gtest.h>

#include "adapters/postgres/pg_adapter.h"
#include "adapters/postgres/pg_page_cells.h"
#include "adapters/postgres/pg_types.h"
#include "adapters/postgres/pg_url.h"

namespace talu::pg {
namespace {

TEST(PgUrl, PercentEncodesUserPasswordAndDatabase) {
  Connection c;
  c.Username = "us er";
  c.Password = "p@ss/w?rd%20x";
  c.Hostname = "db.example";
  c.Port = "5433";
  c.InitialDatabase = "my/db";
  c.SSLMode = "require";
  auto url = DirectUrl(c);
  EXPECT_EQ(url.url,
            "postgres://us%20er:p%40ss%2Fw%3Frd%2520x@db.example:5433/my%2Fdb?sslmode=require");
  EXPECT_EQ(url.redacted, "postgres://us%20er@db.example:5433/my%2Fdb?sslmode=require");
  EXPECT_EQ(url.redacted.find("p%40ss"), std::string::npos);
}

TEST(PgUrl, EmptySslModeIsTheLibraryDefault) {
  Connection c;
  c.Hostname = "h";
  c.Port = "1";
  EXPECT_EQ(DirectUrl(c).redacted, "postgres://@h:1/?sslmode=prefer");
}

TEST(PgUrl, Ipv6HostsAreBracketed) {
  Connection c;
  c.Hostname = "::1";
  c.Port = "5432";
  c.SSLMode = "disable";
  EXPECT_EQ(DirectUrl(c).redacted, "postgres://@[::1]:5432/?sslmode=disable");
}

TEST(PgUrl, TunnelUrlNamesTheSocketFolder) {
  Connection c;
  c.Username = "u";
  c.Password = "secret";
  c.InitialDatabase = "d";
  c.SSLMode = "disable";
  auto url = TunnelUrl(c, "/tmp/talu-pg-abc", 5432);
  EXPECT_EQ(url.url, "postgres://u:secret@/d?host=%2Ftmp%2Ftalu-pg-abc&port=5432&sslmode=disable");
  EXPECT_EQ(url.redacted.find("secret"), std::string::npos);
}

TEST(PgTypes, BuiltinNamesByTypeId) {
  struct Case {
    uint32_t oid;
    const char* name;
  } cases[] = {{16, "bool"},      {17, "bytea"},   {23, "int4"},    {25, "text"},
               {701, "float8"},   {1007, "_int4"}, {1009, "_text"}, {1184, "timestamptz"},
               {1700, "numeric"}, {2278, "void"},  {2950, "uuid"},  {3802, "jsonb"}};
  for (const auto& c : cases) {
    auto name = BuiltinTypeName(c.oid);
    ASSERT_TRUE(name) << c.oid;
    EXPECT_EQ(*name, c.name);
  }
  EXPECT_FALSE(BuiltinTypeName(16385));
  EXPECT_FALSE(BuiltinTypeName(0));
}

TEST(PgPageCells, ConvertsByType) {
  struct Case {
    uint32_t oid;
    std::string text;
    std::string cell;
  } cases[] = {
      {kFloat8Oid, "2", "2.000000"},
      {kFloat8Oid, "3.14", "3.140000"},
      {kFloat8Oid, "-1e+20", "-100000000000000000000.000000"},
      {kFloat8Oid, "NaN", "NaN"},
      {kFloat8Oid, "Infinity", "+Inf"},
      {kFloat8Oid, "-Infinity", "-Inf"},
      {kFloat4Oid, "1e+06", "1e+06"},
      {kFloat4Oid, "0.1", "0.1"},
      {kByteaOid, "\\x0102ff", std::string("\x01\x02\xff", 3)},
      {kByteaOid, "\\x", ""},
      {kBoolOid, "t", "true"},
      {kBoolOid, "f", "false"},
      {23, "-42", "-42"},
      {25, "plain text", "plain text"},
      {1700, "12.50", "12.50"},
      {kDateOid, "2024-02-29", "2024-02-29 00:00:00 +0000 UTC"},
      {kTimestampOid, "2024-01-02 03:04:05.5", "2024-01-02 03:04:05.5 +0000 UTC"},
      {kTimestampTzOid, "2024-01-02 01:04:05+02", "2024-01-01 23:04:05 +0000 UTC"},
      {kTimestampTzOid, "2024-01-02 01:04:05.123+05:30", "2024-01-01 19:34:05.123 +0000 UTC"},
      {kTimestampOid, "infinity", "infinity"},
      {kDateOid, "2000-01-01 BC", "2000-01-01 BC"},
  };
  for (const auto& c : cases) EXPECT_EQ(PageCell(c.oid, c.text), c.cell) << c.oid << " " << c.text;
}

TEST(PgTablePage, QueryText) {
  TableDataSortInfo none;
  TableDataSortInfo asc{true, "c", "ascending"};
  TableDataSortInfo other{true, "we\"ird", "none"};
  EXPECT_EQ(PgTablePageQuery("t", asc, 0, 100),
            "SELECT * FROM \"t\"  ORDER BY \"c\" ASC  LIMIT 100 OFFSET 0");
  EXPECT_EQ(PgTablePageQuery("t", none, 0, -1), "SELECT * FROM \"t\" ");
  EXPECT_EQ(PgTablePageQuery("a\"b", other, 5, 10),
            "SELECT * FROM \"a\"\"b\"  ORDER BY \"we\"\"ird\" DESC  LIMIT 10 OFFSET 5");
  // Without a sort, the key (or the row position) orders the pages; a sort is kept as it is.
  EXPECT_EQ(PgTablePageQuery("t", none, 200, 100, {"a", "b"}),
            "SELECT * FROM \"t\"  ORDER BY \"a\", \"b\"  LIMIT 100 OFFSET 200");
  EXPECT_EQ(PgTablePageQuery("t", none, 0, 100, {"ctid"}),
            "SELECT * FROM \"t\"  ORDER BY \"ctid\"  LIMIT 100 OFFSET 0");
  EXPECT_EQ(PgUnsortedPageQuery("t", 0, 100), "SELECT * FROM \"t\" /* order */ LIMIT 100 OFFSET 0");
  EXPECT_EQ(PgTablePageQuery("t", asc, 0, 100, {"a"}),
            "SELECT * FROM \"t\"  ORDER BY \"c\" ASC  LIMIT 100 OFFSET 0");
  // A filter's condition comes before the order, and before the slot that ReadTablePage fills.
  EXPECT_EQ(
      PgTablePageQuery("t", asc, 0, 100, {}, "x = '/* order */'"),
      "SELECT * FROM \"t\"  WHERE (x = '/* order */')  ORDER BY \"c\" ASC  LIMIT 100 OFFSET 0");
  EXPECT_EQ(PgUnsortedPageQuery("t", 0, 100, "x > 1"),
            "SELECT * FROM \"t\"  WHERE (x > 1) /* order */ LIMIT 100 OFFSET 0");
}

TEST(PgFactory, PostgresAdaptersKnowTheDataDirectory) {
  auto plain = NewAdapter("postgres");
  ASSERT_TRUE(plain.has_value());
  EXPECT_NE(dynamic_cast<PgAdapter*>(plain->get()), nullptr);
  auto withData = NewAdapter("postgres", "/tmp");
  ASSERT_TRUE(withData.has_value());
  EXPECT_NE(dynamic_cast<PgAdapter*>(withData->get()), nullptr);
  EXPECT_FALSE(NewAdapter("mariadb", "/tmp").has_value());
}

}  // namespace
}  // namespace talu::pg
