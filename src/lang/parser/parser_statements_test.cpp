// Statement parsing: every statement kind, printed back through String(), and the errors of
// the statement steps.

#include <gtest/gtest.h>

#include "lang/parser/parser.h"
#include "lang/parser/parser_test_util.h"

namespace talu::lang::parser {
namespace {

using testing::As;
using testing::Parse;

// One table row: the input, the expected result and whether parsing should succeed. Because ok
// defaults to true, a successful row needs only the SQL and its printed form, and a failing row
// adds false after the error text.
struct Case {
  std::string sql;
  std::string want;  // String() of the statement, or the error text when it fails
  bool ok = true;
};

// Runs each row through Parse in one dialect and compares both the success flag and out.text. That
// text holds the printed statement on success and the error message on failure, so one string
// comparison covers both kinds of row. EXPECT rather than ASSERT lets every row run after a
// mismatch, and the flag check echoes the returned text so a wrong error is visible at once.
void Check(const std::vector<Case>& cases, int dialect = DialectGeneric) {
  for (const Case& c : cases) {
    auto out = Parse(c.sql, dialect);
    EXPECT_EQ(out.ok, c.ok) << c.sql << "\n  got: " << out.text;
    EXPECT_EQ(out.text, c.want) << c.sql;
  }
}

// The printed form shows how statements are normalised: keywords are upper-cased, binary
// expressions are wrapped in parentheses, and a negative literal becomes "(- 1)". A column list
// must match the value count of each row, but without a column list rows of different lengths such
// as (1), (2, 3) are accepted. INSERT ... SELECT is refused. DELETE errors name the offending
// token ("got t"), while most INSERT errors do not.
TEST(ParserStatements, DataChange) {
  Check({
      {"INSERT INTO t (a, b) VALUES (1, 2), (3, 4)", "INSERT INTO t (a, b) VALUES (1, 2), (3, 4)"},
      {"INSERT INTO t VALUES (1), (2, 3)", "INSERT INTO t VALUES (1), (2, 3)"},
      {"INSERT INTO t DEFAULT VALUES", "INSERT INTO t DEFAULT VALUES"},
      {"insert into t values ('it''s', -1)", "INSERT INTO t VALUES ('it''s', (- 1))"},
      {"INSERT INTO t (a, b) VALUES (1)", "value count doesn't match column count", false},
      {"INSERT t VALUES (1)", "expected INTO after INSERT", false},
      {"INSERT INTO 5", "expected table name after INTO", false},
      {"INSERT INTO t DEFAULT x", "expected VALUES after DEFAULT", false},
      {"INSERT INTO t (a b) VALUES (1)", "expected comma between column names", false},
      {"INSERT INTO t (1) VALUES (1)", "expected column name", false},
      {"INSERT INTO t SELECT 1", "expected VALUES", false},
      {"INSERT INTO t VALUES 1", "expected opening parenthesis", false},
      {"INSERT INTO t VALUES (1 2)", "expected comma between values", false},
      {"INSERT INTO t VALUES ()", "failed to parse expression in VALUES", false},
      {"UPDATE t SET a = 1, b = b + 1 WHERE id = 3",
       "UPDATE t SET a = 1, b = (b + 1) WHERE (id = 3)"},
      {"UPDATE t SET 1", "expected column name in SET clause", false},
      {"UPDATE t SET a = 1, 2", "expected column name in SET clause", false},
      {"UPDATE t SET a 1", "expected = after column name", false},
      {"UPDATE t a = 1", "expected SET after table name", false},
      {"UPDATE t SET a = 1 WHERE", "failed to parse WHERE clause", false},
      {"DELETE FROM t WHERE a = 1", "DELETE FROM t WHERE (a = 1)"},
      {"DELETE FROM t", "DELETE FROM t"},
      {"DELETE t", "expected FROM after DELETE, got t", false},
      {"DELETE FROM 'x'", "expected table name after DELETE FROM, got 'x'", false},
      {"DELETE FROM t WHERE", "expected expression after WHERE", false},
  });
}

// Printing drops an explicit NULL, writes DECIMAL(10,2) and PRIMARY KEY(a) without the inner
// space, and reports REFERENCES as an unexpected token. When input ends early, the message ends in
// "got " with nothing after it. Text after the closing parenthesis (" x") is ignored and the
// statement still succeeds. For DROP SCHEMA the error names the token type IDENT, not the word.
TEST(ParserStatements, CreateTableAndDrop) {
  Check({
      {"CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, name VARCHAR(50) NOT NULL "
       "DEFAULT 'x', price DECIMAL(10, 2))",
       "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, name VARCHAR(50) NOT NULL "
       "DEFAULT 'x', price DECIMAL(10,2))"},
      {"CREATE TABLE t (a INT NULL UNIQUE)", "CREATE TABLE t (a INT UNIQUE)"},
      {"CREATE TABLE t (a INT, PRIMARY KEY (a))", "CREATE TABLE t (a INT, PRIMARY KEY(a))"},
      {"CREATE TABLE t (a INT REFERENCES u(id))",
       "unexpected token in column definition: REFERENCES", false},
      {"CREATE TABLE t (a INT,", "expected ) after column definitions, got ", false},
      {"CREATE TABLE t (a INT",
       "expected comma or closing parenthesis after column definition, got ", false},
      {"CREATE TABLE t (a INT NOT 1)", "expected NULL after NOT, got 1", false},
      {"CREATE TABLE t (a INT PRIMARY x)", "expected KEY after PRIMARY, got x", false},
      {"CREATE TABLE t (a)", "expected data type, got )", false},
      {"CREATE TABLE t (a VARCHAR(5", "expected closing parenthesis in data type", false},
      {"CREATE TABLE t (a INT) x", "CREATE TABLE t (a INT)"},
      {"CREATE TABLE t (a INT DEFAULT)", "failed to parse DEFAULT value", false},
      {"CREATE TABLE t a", "expected ( after table name, got a", false},
      {"CREATE TABLE (a INT)", "expected table name after CREATE TABLE, got (", false},
      {"CREATE TABLE IF EXISTS t (a INT)", "expected NOT after IF in CREATE TABLE statement",
       false},
      {"CREATE TABLE IF NOT t (a INT)", "expected EXISTS after IF NOT in CREATE TABLE statement",
       false},
      {"CREATE VIEW v AS SELECT 1", "unsupported CREATE statement type: VIEW", false},
      {"DROP TABLE IF EXISTS s.t CASCADE", "DROP TABLE IF EXISTS s.t CASCADE"},
      {"DROP FUNCTION f", "DROP FUNCTION f"},
      {"DROP SCHEMA s", "expected TABLE, VIEW, INDEX, PROCEDURE, or FUNCTION after DROP, got IDENT",
       false},
      {"DROP INDEX IF x", "expected EXISTS after IF", false},
      {"DROP VIEW 1", "expected identifier after VIEW", false},
  });
}

// Checks the node fields behind the printed form rather than the text.
TEST(ParserStatements, ColumnDefinitionFields) {
  auto out = Parse("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'x')");
  ASSERT_TRUE(out.ok);
  const auto& create = As<CreateTableStatement>(out.stmt);
  // Position is {line, 1-based column, 0-based offset}. "CREATE " is 7 characters, so the
  // statement's position lands on the TABLE keyword at offset 7, column 8, not on the start of the
  // input.
  EXPECT_EQ(create.Pos(), (Position{1, 8, 7}));
  ASSERT_EQ(create.Columns.size(), 2u);
  EXPECT_TRUE(create.Columns[0]->PrimaryKey);
  // PRIMARY KEY alone does not clear Nullable; only NOT NULL does, as column 1 shows.
  EXPECT_TRUE(create.Columns[0]->Nullable);
  EXPECT_FALSE(create.Columns[1]->Nullable);
  ASSERT_NE(create.Columns[1]->Default, nullptr);
  EXPECT_EQ(create.Columns[1]->Default->String(), "'x'");
}

// AUTOINCREMENT after PRIMARY KEY is accepted only in the SQLite dialect, and even there it is
// dropped from the printed form. The generic dialect rejects the same text as an unexpected token.
TEST(ParserStatements, SqliteAutoincrementAfterPrimaryKey) {
  Check({{"CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT)",
          "CREATE TABLE t (id INTEGER PRIMARY KEY)"}},
        DialectSQLite);
  Check({{"CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT)",
          "unexpected token in column definition: AUTOINCREMENT", false}});
}

// Routine bodies are BEGIN … END with statements ended by semicolons, and a procedure may have no
// body at all. A parameter type with a length such as VARCHAR(50) is refused at its "(". An
// unknown statement in a body carries the dispatcher's own message after a prefix naming the body.
// A function must have RETURNS before its body.
TEST(ParserStatements, Routines) {
  Check({
      {"CREATE PROCEDURE p(IN a INT, OUT b INT) BEGIN SELECT a; SELECT b; END",
       "CREATE PROCEDURE p(IN a INT, OUT b INT) BEGIN SELECT a; SELECT b; END"},
      {"CREATE PROCEDURE IF NOT EXISTS p(INOUT a INT)",
       "CREATE PROCEDURE IF NOT EXISTS p(INOUT a INT)"},
      {"CREATE FUNCTION f(a INT) RETURNS INT BEGIN SELECT a; END",
       "CREATE FUNCTION f(a INT) RETURNS INT BEGIN SELECT a; END"},
      {"CREATE PROCEDURE p(a VARCHAR(50))", "expected ) after parameters, got (", false},
      {"CREATE PROCEDURE p(a)", "expected data type after parameter name, got )", false},
      {"CREATE PROCEDURE p(1 INT)", "expected parameter name, got 1", false},
      {"CREATE PROCEDURE p", "expected ( after procedure name, got ", false},
      {"CREATE PROCEDURE 1()", "expected procedure name after CREATE PROCEDURE, got 1", false},
      {"CREATE PROCEDURE p() BEGIN SELECT 1;", "expected END at the end of procedure body", false},
      {"CREATE PROCEDURE p() BEGIN VACUUM; END",
       "error parsing statement in procedure body: unexpected token IDENT in statement", false},
      {"CREATE FUNCTION f() BEGIN END", "expected RETURNS after function parameters, got BEGIN",
       false},
      {"CREATE FUNCTION f() RETURNS 1", "expected return type after RETURNS, got 1", false},
      {"CREATE FUNCTION f() RETURNS INT BEGIN", "expected END at the end of function body", false},
      {"CREATE FUNCTION IF NOT f() RETURNS INT",
       "expected EXISTS after IF NOT in CREATE FUNCTION statement", false},
  });
}

// WITH attaches only to a plain SELECT, so adding UNION makes it fail. Before DELETE the statement
// is accepted, but the printed result is just the DELETE, with no WITH clause.
TEST(ParserStatements, WithClauseJoinsOnlyPlainSelect) {
  Check({
      {"WITH x AS (SELECT 1) SELECT 2", "WITH x AS (SELECT 1) SELECT 2"},
      {"WITH x AS (SELECT 1) SELECT 2 UNION SELECT 3",
       "expected SELECT statement after WITH clause", false},
      {"WITH x AS (SELECT 1) DELETE FROM t", "DELETE FROM t"},
  });
}

// The EXPLAIN format is one word in parentheses and is printed upper-cased, so "(FORMAT JSON)" is
// read as an unsupported format named FORMAT. Isolation level words are upper-cased too. "BEGIN
// TRANSACTION ISOLATION" without LEVEL still succeeds as a plain BEGIN, and COMMIT prints without
// TRANSACTION.
TEST(ParserStatements, TransactionsAndExplain) {
  Check({
      {"EXPLAIN ANALYZE (json) SELECT 1", "EXPLAIN ANALYZE (JSON) SELECT 1"},
      {"EXPLAIN DELETE FROM t", "EXPLAIN DELETE FROM t"},
      {"EXPLAIN (FORMAT JSON) SELECT 1", "unsupported EXPLAIN format: FORMAT", false},
      {"EXPLAIN (1) SELECT 1", "expected format identifier after (, got 1", false},
      {"EXPLAIN (xml SELECT 1", "expected ) after format, got SELECT", false},
      {"EXPLAIN", "failed to parse query in EXPLAIN statement: unexpected end of input", false},
      {"BEGIN TRANSACTION ISOLATION LEVEL read committed",
       "BEGIN TRANSACTION ISOLATION LEVEL READ COMMITTED"},
      {"BEGIN TRANSACTION ISOLATION LEVEL REPEATABLE READ",
       "BEGIN TRANSACTION ISOLATION LEVEL REPEATABLE READ"},
      {"BEGIN TRANSACTION ISOLATION LEVEL serializable",
       "BEGIN TRANSACTION ISOLATION LEVEL SERIALIZABLE"},
      {"BEGIN TRANSACTION ISOLATION LEVEL SNAPSHOT", "unsupported isolation level: SNAPSHOT",
       false},
      {"BEGIN TRANSACTION ISOLATION LEVEL 1", "expected isolation level, got 1", false},
      {"BEGIN TRANSACTION ISOLATION", "BEGIN"},
      {"BEGIN", "BEGIN"},
      {"COMMIT TRANSACTION", "COMMIT"},
      {"ROLLBACK", "ROLLBACK"},
  });
}

// Most errors here name the token type (ILLEGAL, NUMBER, IDENT, EOF) rather than its text, unlike
// CALL and DDL errors. FETCH without a direction prints as FETCH NEXT. The DECLARE CURSOR failure
// carries the inner SELECT error after its own prefix.
TEST(ParserStatements, VariablesAndCursors) {
  Check({
      {"DECLARE n INT DEFAULT 5", "DECLARE n INT DEFAULT 5"},
      {"DECLARE c CURSOR FOR SELECT a FROM t", "DECLARE c CURSOR FOR SELECT a FROM t"},
      {"DECLARE @n INT", "expected identifier after DECLARE, got ILLEGAL", false},
      {"DECLARE n 5", "expected data type after variable name, got NUMBER", false},
      {"DECLARE n INT DEFAULT", "expected expression after DEFAULT", false},
      {"DECLARE c CURSOR SELECT 1", "expected FOR keyword after CURSOR, got SELECT", false},
      {"DECLARE c CURSOR FOR DELETE", "expected SELECT statement after FOR, got DELETE", false},
      {"DECLARE c CURSOR FOR SELECT *",
       "failed to parse SELECT statement in DECLARE CURSOR: missing FROM clause with wildcard "
       "projection",
       false},
      {"SET x = 1 + 2", "SET x = (1 + 2)"},
      {"SET x TO 1", "expected = after variable name in SET statement, got TO", false},
      {"SET 1 = 1", "expected identifier after SET, got NUMBER", false},
      {"SET x =", "expected expression after = in SET statement", false},
      {"OPEN c", "OPEN c"},
      {"CLOSE c", "CLOSE c"},
      {"OPEN 1", "expected cursor name after OPEN, got NUMBER", false},
      {"CLOSE", "expected cursor name after CLOSE, got EOF", false},
      {"FETCH NEXT FROM c INTO a, b", "FETCH NEXT FROM c INTO a, b"},
      {"FETCH FROM c INTO a", "FETCH NEXT FROM c INTO a"},
      {"FETCH c INTO a", "expected FROM after FETCH, got IDENT", false},
      {"FETCH FROM 1", "expected cursor name after FROM, got NUMBER", false},
      {"FETCH FROM c a", "expected INTO after cursor name in FETCH, got IDENT", false},
      {"FETCH FROM c INTO a, 1", "expected variable name in FETCH INTO clause, got NUMBER", false},
      {"CALL p(1, 'a')", "CALL p(1, 'a')"},
      {"CALL p()", "CALL p()"},
      {"CALL p(1, )", "CALL p()"},
      {"CALL 1", "expected procedure name after CALL, got 1", false},
      {"CALL p", "expected ( after procedure name, got ", false},
  });
}

// The IF printer adds its own parentheses around the condition, so a binary condition shows
// doubled: "((a = 1))". The semicolon before END IF is optional, a THEN block may be empty, and IF
// blocks nest. END without IF, or a second ELSE, reaches the block's statement parser and is
// reported through the dispatcher's "unexpected token" message.
TEST(ParserStatements, IfBlocks) {
  Check({
      {"IF a = 1 THEN SELECT 1; ELSEIF a = 2 THEN SELECT 2; ELSE SELECT 3; END IF",
       "IF ((a = 1)) THEN SELECT 1; ELSEIF ((a = 2)) THEN SELECT 2; ELSE SELECT 3; END IF"},
      {"IF a THEN SELECT 1 END IF", "IF (a) THEN SELECT 1; END IF"},
      {"IF a THEN END IF", "IF (a) THEN END IF"},
      {"IF a THEN IF b THEN SELECT 1; END IF; END IF",
       "IF (a) THEN IF (b) THEN SELECT 1; END IF; END IF"},
      {"IF THEN", "expected condition after IF", false},
      {"IF a SELECT", "expected THEN after IF condition, got SELECT", false},
      {"IF a THEN SELECT 1", "expected END after IF block, got EOF", false},
      {"IF a THEN SELECT 1; END",
       "error parsing statement in IF block: unexpected token END in "
       "statement",
       false},
      {"IF a THEN SELECT 1; ELSEIF THEN", "expected condition after ELSEIF", false},
      {"IF a THEN SELECT 1; ELSEIF b SELECT", "expected THEN after ELSEIF condition, got SELECT",
       false},
      {"IF a THEN ELSE ELSE END IF",
       "error parsing statement in ELSE block: unexpected token ELSE in statement", false},
      {"IF a THEN ELSE SELECT 1 END x",
       "error parsing statement in ELSE block: unexpected token END in statement", false},
  });
}

// Two body statements prove that CALL stops after its closing parenthesis. The ";" and "SELECT 2"
// are left for the procedure body loop instead of being swallowed by the call.
TEST(ParserStatements, CallArgumentsEndAfterClosingParenthesis) {
  auto out = Parse("CREATE PROCEDURE q() BEGIN CALL p(1); SELECT 2; END");
  ASSERT_TRUE(out.ok) << out.text;
  EXPECT_EQ(As<CreateProcedureStatement>(out.stmt).Body.size(), 2u);
}

// Privileges form a comma list, each with an optional column list, and user names may be
// identifiers or strings. GRANT requires TO and REVOKE requires FROM. "ALL PRIVILEGES" fails
// because only ALL is read as a privilege, so PRIVILEGES is met where ON is expected.
TEST(ParserStatements, Privileges) {
  Check({
      {"GRANT SELECT (a, b), UPDATE ON t TO alice, 'bob'",
       "GRANT SELECT (a, b), UPDATE ON t TO alice, 'bob'"},
      {"REVOKE ALL, DELETE, INSERT ON t FROM u", "REVOKE ALL, DELETE, INSERT ON t FROM u"},
      {"GRANT ALL PRIVILEGES ON t TO u", "expected 'ON', got IDENT", false},
      {"GRANT DROP ON t TO u", "expected privilege type, got DROP", false},
      {"GRANT SELECT ON 1 TO u", "expected table name, got NUMBER", false},
      {"GRANT SELECT ON t FROM u", "expected 'TO', got FROM", false},
      {"REVOKE SELECT ON t TO u", "expected 'FROM', got TO", false},
      {"GRANT SELECT ON t TO 1", "expected user name, got NUMBER", false},
      {"GRANT SELECT (a b) ON t TO u", "expected ',' or ')', got IDENT", false},
      {"GRANT SELECT (1) ON t TO u", "expected column name, got NUMBER", false},
  });
  auto out = Parse("GRANT SELECT (a, b), UPDATE ON t TO alice");
  ASSERT_TRUE(out.ok);
  const auto& grant = As<GrantStatement>(out.stmt);
  // The first privilege's position is the opening parenthesis of its column list, not the SELECT
  // keyword. In "GRANT SELECT (" the "(" sits at offset 13, column 14.
  EXPECT_EQ(grant.Privileges[0].Pos, (Position{1, 14, 13}));
  EXPECT_EQ(grant.Privileges[0].ColumnNames, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace talu::lang::parser
