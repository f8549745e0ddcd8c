/*
 * Table-driven tests that compare whole SQL texts exactly. Each SaveCase holds one set of edits
 * with the text expected for SQLite (EmptyCell::kNull) and for PostgreSQL (EmptyCell::kDefault);
 * the loop builds both and labels any mismatch with the case name. The new-record cases check
 * generateSQLForNewRecords alone, where empty cells are always ''.
 */
#include "adapters/edit_sql.h"

#include <gtest/gtest.h>

namespace talu {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using Keys = std::map<std::string, std::string>;

// A string copy of the NULL marker so it can sit in a cell like any other value.
const std::string kNull(kNullMarker);

// Builds an updated row whose key and changed columns are both set.
UpdateRowInfo update(Keys pk, Keys cols) {
  UpdateRowInfo row;
  row.PkValues = std::move(pk);
  row.ColData = std::move(cols);
  return row;
}

// The two expected texts differ only where a new row has an empty cell: in the insert, update and
// delete case the row {"1",""} gives ('1',NULL) for SQLite and ('1',DEFAULT) for PostgreSQL.
struct SaveCase {
  const char* name;
  std::string table;
  std::vector<std::string> columns;
  Rows newRows;
  std::vector<UpdateRowInfo> updated;
  std::vector<Keys> deleted;
  std::string sqliteText;
  std::string postgresText;
};

TEST(EditSqlTest, SaveTexts) {
  const SaveCase cases[] = {
      {"nothing to save", "t", {"a"}, {}, {}, {}, "\n\n", "\n\n"},
      {"insert, update and delete",
       "t",
       {"a", "b"},
       {{"1", ""}},
       {update({{"id", "5"}}, {{"b", "x"}})},
       {{{"id", "7"}}},
       "\nINSERT INTO \"t\" (\"a\",\"b\") VALUES ('1',NULL);\n\n"
       "UPDATE \"t\" SET \"b\"='x' WHERE \"id\"='5';\n\n"
       "DELETE FROM \"t\" WHERE \"id\"='7';\n\n",
       "\nINSERT INTO \"t\" (\"a\",\"b\") VALUES ('1',DEFAULT);\n\n"
       "UPDATE \"t\" SET \"b\"='x' WHERE \"id\"='5';\n\n"
       "DELETE FROM \"t\" WHERE \"id\"='7';\n\n"},
      {"three new rows with quotes and NULL",
       "t",
       {"name"},
       {{"O'Brien"}, {kNull}, {"x"}},
       {},
       {},
       "\nINSERT INTO \"t\" (\"name\") VALUES ('O''Brien'),\n(NULL),\n('x');\n\n\n",
       "\nINSERT INTO \"t\" (\"name\") VALUES ('O''Brien'),\n(NULL),\n('x');\n\n\n"},
      {"updated cells set to NULL and emptied",
       "t",
       {},
       {},
       {update({{"id", "1"}}, {{"a", kNull}, {"b", ""}})},
       {},
       "\nUPDATE \"t\" SET \"a\"=NULL, \"b\"='' WHERE \"id\"='1';\n\n\n",
       "\nUPDATE \"t\" SET \"a\"=NULL, \"b\"='' WHERE \"id\"='1';\n\n\n"},
      {"two rows deleted by a two-column key",
       "t",
       {},
       {},
       {},
       {{{"a", "1"}, {"b", "2"}}, {{"a", "3"}, {"b", "4"}}},
       "\nDELETE FROM \"t\" WHERE \"a\"='1' AND \"b\"='2';\n"
       "DELETE FROM \"t\" WHERE \"a\"='3' AND \"b\"='4';\n\n",
       "\nDELETE FROM \"t\" WHERE \"a\"='1' AND \"b\"='2';\n"
       "DELETE FROM \"t\" WHERE \"a\"='3' AND \"b\"='4';\n\n"},
      {"names with double quotes",
       "my\"table",
       {"c\"1"},
       {{"v"}},
       {update({{"k\"", "1"}}, {{"c\"1", "w"}})},
       {},
       "\nINSERT INTO \"my\"\"table\" (\"c\"\"1\") VALUES ('v');\n\n"
       "UPDATE \"my\"\"table\" SET \"c\"\"1\"='w' WHERE \"k\"\"\"='1';\n\n\n",
       "\nINSERT INTO \"my\"\"table\" (\"c\"\"1\") VALUES ('v');\n\n"
       "UPDATE \"my\"\"table\" SET \"c\"\"1\"='w' WHERE \"k\"\"\"='1';\n\n\n"},
  };
  // Worked ending: three new rows and nothing else end in ";\n\n" from the INSERT plus the final
  // "\n", hence "\n\n\n"; after a DELETE it is ";\n" plus "\n".
  for (const auto& c : cases) {
    EXPECT_EQ(genericGetTableChangesSQL(c.table, c.columns, c.newRows, EmptyCell::kNull, c.updated,
                                        c.deleted),
              c.sqliteText)
        << c.name;
    EXPECT_EQ(genericGetTableChangesSQL(c.table, c.columns, c.newRows, EmptyCell::kDefault,
                                        c.updated, c.deleted),
              c.postgresText)
        << c.name;
  }
}

// An update without key values must not turn into an update of every row: the text stays
// invalid SQL, which the database refuses.
TEST(EditSqlTest, UpdateWithoutKeysNeverMatchesEveryRow) {
  UpdateRowInfo row;
  row.ColData = Keys{{"a", "1"}};
  // {{}} is one deleted row with an empty key map, so both the UPDATE and the DELETE get an empty
  // condition after WHERE.
  EXPECT_EQ(genericGetTableChangesSQL("t", {}, {}, EmptyCell::kNull, {row}, {{}}),
            "\nUPDATE \"t\" SET \"a\"='1' WHERE ;\n\nDELETE FROM \"t\" WHERE ;\n\n");
}

TEST(EditSqlTest, NewRecordTexts) {
  struct Case {
    const char* name;
    std::vector<std::string> columns;
    Rows rows;
    const char* text;
  };
  // Quotes inside values are doubled, "it's" becoming 'it''s', and with no rows the text still
  // ends "VALUES ;".
  const Case cases[] = {
      {"empty cell is an empty literal",
       {"a", "b"},
       {{"1", ""}},
       "INSERT INTO \"t\" (\"a\",\"b\") VALUES ('1','');"},
      {"NULL marker", {"a"}, {{kNull}}, "INSERT INTO \"t\" (\"a\") VALUES (NULL);"},
      {"rows on their own lines",
       {"a"},
       {{"x"}, {"it's"}},
       "INSERT INTO \"t\" (\"a\") VALUES ('x'),\n('it''s');"},
      {"no rows", {"a", "b"}, {}, "INSERT INTO \"t\" (\"a\",\"b\") VALUES ;"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(generateSQLForNewRecords("t", c.columns, c.rows), c.text) << c.name;
}

}  // namespace
}  // namespace talu
