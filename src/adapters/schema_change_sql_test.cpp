/*
 * Checks the schema-change preview text against fixed expectations. A table of schema pairs covers
 * matching by id, clause order, separators and an unset column list. A second test puts quote
 * characters into the table and column names.
 */
#include "adapters/schema_change_sql.h"

#include <gtest/gtest.h>

namespace talu {
namespace {

TableSchema schemaOf(std::vector<ColumnInfo> columns) {
  TableSchema schema;
  schema.Columns = std::move(columns);
  return schema;
}

TEST(SchemaChangeSqlTest, Texts) {
  const ColumnInfo a{"id-a", "a", "INTEGER", ""};
  const ColumnInfo b{"id-b", "b", "TEXT", ""};
  const ColumnInfo c{"id-c", "c", "TEXT", ""};
  // This column has the same id as a with every other field changed, so the preview shows no
  // change.
  const ColumnInfo renamedA{"id-a", "alpha", "BLOB", "1"};
  // This column has the same name as a under a new id, so "a" appears both dropped and added.
  const ColumnInfo readdedA{"id-a2", "a", "INTEGER", ""};
  struct Case {
    const char* name;
    TableSchema current;
    TableSchema edited;
    const char* text;
  };
  const Case cases[] = {
      {"identical", schemaOf({a, b}), schemaOf({a, b}), "ALTER TABLE \"t\"\n;"},
      {"drop and add", schemaOf({a}), schemaOf({b}),
       "ALTER TABLE \"t\"\nDROP COLUMN \"a\",\nADD COLUMN \"b\"\n;"},
      {"rename keeps the id", schemaOf({a, b}), schemaOf({renamedA, b}), "ALTER TABLE \"t\"\n;"},
      {"removed and re-added", schemaOf({a, b}), schemaOf({b, readdedA}),
       "ALTER TABLE \"t\"\nDROP COLUMN \"a\",\nADD COLUMN \"a\"\n;"},
      {"drops before adds", schemaOf({a, b}), schemaOf({c, a}),
       "ALTER TABLE \"t\"\nDROP COLUMN \"b\",\nADD COLUMN \"c\"\n;"},
      {"two drops", schemaOf({a, b, c}), schemaOf({b}),
       "ALTER TABLE \"t\"\nDROP COLUMN \"a\",\nDROP COLUMN \"c\"\n;"},
      {"never-filled lists", TableSchema{}, schemaOf({a}),
       "ALTER TABLE \"t\"\nADD COLUMN \"a\"\n;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(genericGetSchemaChangeSQLPreview("t", c.current, c.edited), c.text) << c.name;
  }
}

TEST(SchemaChangeSqlTest, NamesAreQuotedIdentifiers) {
  // Embedded double quotes must come out doubled inside the quoted identifier, leaving the rest of
  // the name as plain text.
  TableSchema edited = schemaOf({ColumnInfo{"n", "x\"; DROP TABLE t; --", "", ""}});
  EXPECT_EQ(genericGetSchemaChangeSQLPreview("my \"t\"", TableSchema{}, edited),
            "ALTER TABLE \"my \"\"t\"\"\"\nADD COLUMN \"x\"\"; DROP TABLE t; --\"\n;");
}

}  // namespace
}  // namespace talu
