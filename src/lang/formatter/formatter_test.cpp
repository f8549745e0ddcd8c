#include "lang/formatter/formatter.h"

#include <gtest/gtest.h>

#include "lang/lang.h"

namespace talu::lang::formatter {
namespace {

// One script and what formatting it must give.
struct Case {
  std::string sql;
  std::string want;  // the formatted text, or the error when `ok` is false
  bool ok = true;
};

// Builds a new Formatter for every case, so no buffer or level carries over between cases. Failure
// cases compare the exact error message, not just the fact that formatting failed.
void Check(const std::vector<Case>& cases, const Config& config = kFormatRequestConfig) {
  for (const Case& c : cases) {
    Formatter f(config);
    auto got = f.FormatSQL(c.sql);
    EXPECT_EQ(got.has_value(), c.ok) << c.sql << "\n  got: " << (got ? *got : got.error());
    EXPECT_EQ(got ? *got : got.error(), c.want) << c.sql;
  }
}

// Exercises a join, a mixed AND/OR condition that must keep its parentheses, and a descending
// order in one statement.
const char* const kWorkedExample =
    "SELECT a, b FROM t1 JOIN t2 ON t1.id = t2.id WHERE t1.x = 1 AND (t2.y = 2 OR t2.z = 3) "
    "ORDER BY a DESC";

TEST(Formatter, WorkedExampleInBothConfigurations) {
  // Under kFormatRequestConfig, keywords come out lower case and list commas start the next line.
  Check({{kWorkedExample,
          "select a\n, b\nfrom t1\njoin t2 on t1.id = t2.id\n"
          "where t1.x = 1 and (t2.y = 2 or t2.z = 3)\norder by a desc"}});
  // A default-constructed Config has the same field values as kDefaultConfig: upper-case keywords,
  // inline commas and two-space indentation.
  Config upperInline;
  Check({{kWorkedExample,
          "SELECT a, b\nFROM t1\nJOIN t2 ON t1.id = t2.id\n"
          "WHERE t1.x = 1 AND (t2.y = 2 OR t2.z = 3)\nORDER BY a DESC"}},
        upperInline);
}

// The empty script yields empty output because the loop stops before parsing anything. The
// trailing semicolon of the last statement is dropped. A chain of three ANDs comes back grouped
// from the left as "(a = 1 and b = 2) and c = 3".
TEST(Formatter, Layouts) {
  Check({
      {"", ""},
      {"SELECT 1;", "select 1"},
      {"SELECT 1; SELECT 2", "select 1;\nselect 2"},
      {"SELECT a FROM t WHERE a = 1 AND b = 2 AND c = 3",
       "select a\nfrom t\nwhere (a = 1 and b = 2) and c = 3"},
      {"SELECT NULL, x IS NULL FROM t", "select NULL\n, x is null\nfrom t"},
      {"SELECT x IS NOT NULL, NOT NULL", "select x is not null\n, not null"},
      {"SELECT -5", "select - 5"},
      {"SELECT COUNT(a, b) FROM t", "select COUNT(a\n, b)\nfrom t"},
      {"SELECT a FROM t WHERE x IN (SELECT b, c FROM u WHERE d = 1)",
       "select a\nfrom t\nwhere x in (select b , c from u where d = 1)"},
      {"WITH c AS (SELECT a FROM t) SELECT a FROM c",
       "with c as (select a\n  from t) select a\nfrom c"},
      {"-- note\nSELECT 1", "-- note\nselect 1"},
      {"/* note */ SELECT 1", "/* note */select 1"},
      {"CREATE TABLE t (a INT, b TEXT NOT NULL)", "create table t (a INT\n  , b TEXT not null)"},
      {"CREATE TABLE IF NOT EXISTS t (id INT PRIMARY KEY UNIQUE DEFAULT 0)",
       "create table if not exists t (id INT primary key unique default 0)"},
      {"CALL p(1, 2)", "call p(1\n  , 2)"},
      {"IF x = 1 THEN SELECT 1 ELSE SELECT 2 END IF",
       "if (x = 1) then\n  select 1;\nelse\n  select 2;\nend if"},
      {"IF a THEN SELECT 1 ELSEIF b THEN SELECT 2 END IF",
       "if (a) then\n  select 1;\nelseif (b) then\n  select 2;\nend if"},
      {"CREATE PROCEDURE IF NOT EXISTS p(IN a INT, OUT b INT)",
       "create procedure if not exists p(in a INT\n  , out b INT)"},
      {"CREATE FUNCTION f(a INT) RETURNS INT", "create function f(a INT) returns INT"},
      {"DROP TABLE IF EXISTS s.t CASCADE", "drop table if exists s.t cascade"},
      {"BEGIN TRANSACTION ISOLATION LEVEL read committed",
       "begin transaction isolation level read committed"},
      {"BEGIN; COMMIT; ROLLBACK", "begin;\ncommit;\nrollback"},
      {"DECLARE n INT DEFAULT 5", "declare n INT default 5"},
      {"SET x = y + 1", "set x = y + 1"},
      {"DECLARE c CURSOR FOR SELECT a FROM t", "declare c cursor for select a\nfrom t"},
      {"OPEN c; FETCH NEXT FROM c INTO a, b; CLOSE c",
       "open c;\nfetch next from c into a\n, b;\nclose c"},
      {"EXPLAIN ANALYZE (json) SELECT 1", "explain analyze (json) select 1"},
      {"SELECT DISTINCT a FROM t x GROUP BY a, b HAVING COUNT(*) > 1 ORDER BY a, b DESC LIMIT 1 "
       "OFFSET 2",
       "select distinct a\nfrom t x\ngroup by a, b\nhaving COUNT(*) > 1\norder by a asc, b desc\n"
       "limit 1\noffset 2"},
      {"SELECT 1 UNION ALL SELECT 2", "select 1 union all select 2"},
      {"SELECT a FROM t AS x LEFT OUTER JOIN u ON x.id = u.id",
       "select a\nfrom t as x\nleft join u on x.id = u.id"},
      {"SELECT a AS b FROM t", "select a as b\nfrom t"},
  });
}

// With tabs and leading commas, a continued column list starts with one tab and the comma. With
// PreserveCase, these lower-case keywords are expected to come out in upper case.
TEST(Formatter, TabsAndPreservedCase) {
  Config tabs;
  tabs.IndentStyle = IndentStyle::IndentTabs;
  tabs.KeywordCase = CaseStyle::PreserveCase;
  tabs.CommaStyle = CommaStyle::CommaLeading;
  Check({{"create table t (a INT, b INT)", "CREATE TABLE t (a INT\n\t, b INT)"},
         {"select a from t where x is not null", "SELECT a\nFROM t\nWHERE x IS NOT NULL"}},
        tabs);
}

// Unlike the empty script, a script of spaces fails. The first pass parses the untrimmed text, so
// the parser reaches the end of input with no statement. An unsupported statement after a good one
// still fails the whole script, and an empty statement between two semicolons is a parse error.
TEST(Formatter, Failures) {
  Check({
      {"   ", "unexpected end of input", false},
      {"INSERT INTO t VALUES (1)", "unsupported node type: *parser.InsertStatement", false},
      {"UPDATE t SET a = 1", "unsupported node type: *parser.UpdateStatement", false},
      {"DELETE FROM t", "unsupported node type: *parser.DeleteStatement", false},
      {"GRANT SELECT ON t TO u", "unsupported node type: *parser.GrantStatement", false},
      {"REVOKE SELECT ON t FROM u", "unsupported node type: *parser.RevokeStatement", false},
      {"SELECT * FROM (SELECT 1) x", "unsupported node type: *parser.DerivedTableReference", false},
      {"SELECT 1; INSERT INTO t VALUES (1)", "unsupported node type: *parser.InsertStatement",
       false},
      {"SELECT 1;; SELECT 2", "unexpected token SEMICOLON in statement", false},
  });
}

// Text the parser stops before is reported with its place in the script instead of being
// left out of the result.
TEST(Formatter, UnparsedTextFailsWithItsPosition) {
  Check({
      {"SELECT a b FROM t",
       "could not format the whole statement: unexpected \"b\" at line 1, column 10", false},
      {"SELECT 1;\nSELECT a FROM t1, t2; SELECT 3",
       "could not format the whole statement: unexpected \",\" at line 2, column 17", false},
      {"SELECT 'é' x",
       "could not format the whole statement: unexpected \"x\" at line 1, column 12", false},
      // A comment inside a statement ends what the parser takes of it.
      {"SELECT a -- x; y\nFROM t",
       "could not format the whole statement: unexpected \"FROM\" at line 2, column 1", false},
      {"SELECT (SELECT 1) + 2",
       "could not format the whole statement: unexpected \"+\" at line 1, column 19", false},
      {"WITH c AS (SELECT a b FROM t) SELECT a FROM c",
       "could not format the whole statement: unexpected \"b\" at line 1, column 21", false},
      {std::string("SELECT 1\0x", 10),
       "could not format the whole statement: unexpected \"\\u0000\" at line 1, column 9", false},
      {"SELECT 'it' 'a long literal that goes on and on and on and on'",
       "could not format the whole statement: unexpected \"'a long literal that goes on and on "
       "and ...\" at line 1, column 13",
       false},
  });
}

// A semicolon inside a quoted string, a quoted name or a comment does not end the statement. A
// comment on the statement's line is moved in front of it.
TEST(Formatter, SemicolonsInsideStringsAndCommentsDoNotSplit) {
  Check({
      {"SELECT 'a;b' FROM t", "select 'a;b'\nfrom t"},
      {"SELECT 'it''s' FROM t", "select 'it''s'\nfrom t"},
      {"SELECT \"a;b\", \"it\"\"s\" FROM t", "select \"a;b\"\n, \"it\"\"s\"\nfrom t"},
      // A comment on the statement's first line is written before it.
      {"SELECT 1 /* ; */; SELECT 2", "/* ; */select 1;\nselect 2"},
      {"SELECT a FROM t -- x; y", "-- x; y\nselect a\nfrom t"},
  });
}

// A comment that follows a separating semicolon, after white space only, stays on that statement's
// line after "; ". The next statement starts on a new line with no extra semicolon. An unclosed
// block comment is kept as written.
TEST(Formatter, CommentAfterSeparatorStaysWithItsStatement) {
  Check({
      {"SELECT 1; -- one\nSELECT 2", "select 1; -- one\nselect 2"},
      {"SELECT 1; -- last", "select 1; -- last"},
      {"SELECT 1; /* a\nb */ SELECT 2", "select 1; /* a\nb */\nselect 2"},
      {"SELECT 1; /* open", "select 1; /* open"},
  });
}

// A statement ends at the first separating semicolon after what the parser read, so the
// semicolons inside a body stay with their statement and formatted bodies format again.
TEST(Formatter, BodiesWithSemicolons) {
  // A procedure or IF body keeps its inner semicolons. The script splits only at the first
  // separating semicolon after what the parser read. When WHERE reads past the semicolon onto the
  // next SELECT, FindSeparator goes back to the last semicolon before that word.
  Check({
      {"CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END; SELECT 3",
       "create procedure p() begin\n  select 1;\n  select 2;\nend;\nselect 3"},
      {"IF x = 1 THEN SELECT 1; ELSE SELECT 2; END IF",
       "if (x = 1) then\n  select 1;\nelse\n  select 2;\nend if"},
      {"IF x THEN SELECT 1; END",
       "error parsing statement in IF block: unexpected token END in "
       "statement",
       false},
      // WHERE steps over the semicolon after a subquery; the next statement is still found.
      {"SELECT a FROM t WHERE x IN (SELECT 1); SELECT 2",
       "select a\nfrom t\nwhere x in (select 1);\nselect 2"},
  });
}

// The parser keeps no node for parentheses; the formatter writes them where the text would
// otherwise read back as a different expression.
TEST(Formatter, KeepsTheMeaningOfParenthesisedExpressions) {
  // "a - (b - c)" keeps its parentheses, while "a - b - c" needs none because subtraction groups
  // from the left. NOT applied to a parenthesised comparison keeps the parentheses. Without them,
  // "not a = b" would read back as a different expression.
  Check({
      {"SELECT (a + b) * c, a - (b - c), a - b - c, a * (b + c)",
       "select (a + b) * c\n, a - (b - c)\n, a - b - c\n, a * (b + c)"},
      {"SELECT -(a + b), NOT (a = b), NOT a = b", "select - (a + b)\n, not (a = b)\n, not a = b"},
      {"SELECT a FROM t WHERE x IN (1)", "select a\nfrom t\nwhere x in (1)"},
      {"SELECT a FROM t WHERE (a OR b) = c", "select a\nfrom t\nwhere (a or b) = c"},
  });
}

// Every statement kind that has a layout formats to text that formats to itself.
TEST(Formatter, IdempotentOverCorpus) {
  // The corpus includes at least one script of every statement kind the Layouts test formats, plus
  // nested IFs, a recursive WITH, chained set operators and a trailing comment.
  const std::vector<std::string> corpus = {
      kWorkedExample,
      "SELECT 1",
      "SELECT DISTINCT a, b + 1, f(x, y) FROM s.t AS x WHERE a IS NOT NULL AND b LIKE 'x%' "
      "GROUP BY a, b HAVING COUNT(*) > 1 ORDER BY a DESC, b LIMIT 10 OFFSET 5",
      "SELECT a FROM t1 INNER JOIN t2 ON t1.id = t2.id RIGHT JOIN t3 ON t3.x = t2.x "
      "FULL OUTER JOIN t4 ON t4.y = t3.y",
      "SELECT a FROM t WHERE x IN (SELECT b, c FROM u WHERE d = 1 AND (e = 2 OR f = 3))",
      "SELECT (SELECT MAX(a) FROM u) AS m FROM t",
      "SELECT a FROM t WHERE (a = 1 OR b = 2) AND NOT (c = 3 OR d = 4) AND x IN (5)",
      "SELECT (a + b) * (c - d) / -e, a % 2, 'it''s', \"q\" FROM t",
      "WITH RECURSIVE c (n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 5), "
      "d AS (SELECT 2) SELECT n FROM c",
      "SELECT 1 UNION SELECT 2 INTERSECT SELECT 3 EXCEPT ALL SELECT 4",
      "-- leading note\nSELECT 1",
      "/* block */ SELECT 1",
      "SELECT 1; -- trailing note\nSELECT 2",
      "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, name VARCHAR(50) NOT NULL "
      "DEFAULT 'x', price DECIMAL(10, 2) UNIQUE)",
      "CREATE PROCEDURE p(IN a INT, OUT b INT, INOUT c INT)",
      "CREATE FUNCTION IF NOT EXISTS f(a INT) RETURNS INT",
      "DROP PROCEDURE IF EXISTS p CASCADE",
      "EXPLAIN ANALYZE (yaml) SELECT a FROM t",
      "BEGIN TRANSACTION ISOLATION LEVEL SERIALIZABLE; COMMIT TRANSACTION; ROLLBACK",
      "DECLARE n INT DEFAULT 5 * 2; SET n = n + 1",
      "DECLARE c CURSOR FOR SELECT a, b FROM t WHERE a = 1; OPEN c; "
      "FETCH NEXT FROM c INTO x, y; CLOSE c",
      "IF a = 1 THEN SELECT 1 ELSEIF a = 2 THEN SELECT 2 CALL p(1, 2) ELSE SET x = 1 END IF",
      "IF a THEN IF b THEN SELECT 1 END IF END IF",
      "CALL p(1, 'a', f(2, 3))",
  };
  // Both configurations must be stable, because comma and case placement differ between them.
  for (const Config& config : {kFormatRequestConfig, kDefaultConfig}) {
    for (const std::string& sql : corpus) {
      Formatter f(config);
      auto once = f.FormatSQL(sql);
      ASSERT_TRUE(once.has_value()) << sql << ": " << once.error();
      // Reuses the same formatter for the second pass, which also checks that Format clears the
      // buffer left from the first call.
      auto twice = f.FormatSQL(*once);
      ASSERT_TRUE(twice.has_value()) << *once << ": " << twice.error();
      EXPECT_EQ(*twice, *once) << sql;
    }
  }
}

}  // namespace
}  // namespace talu::lang::formatter
