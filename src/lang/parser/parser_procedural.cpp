// Procedural, transaction and privilege statements: EXPLAIN, BEGIN, COMMIT, ROLLBACK,
// DECLARE, SET, IF, CALL, OPEN, FETCH, CLOSE, GRANT and REVOKE.

#include "lang/parser/parser.h"
#include "lang/parser/parser_internal.h"

namespace talu::lang::parser {
namespace {

using enum TokenType;

// This matches only words tokenized as IDENT, in any letter case. It is used for TRANSACTION,
// ISOLATION and LEVEL, which have no token types of their own here.
bool IsWord(const Token& tok, std::string_view upperWord) {
  return tok.Type == IDENT && Upper(tok.Literal) == upperWord;
}

std::string Lit(const Token& tok) {
  return std::string(tok.Literal);
}

}  // namespace

// Accepts EXPLAIN, an optional ANALYZE, an optional parenthesised format of JSON, TEXT, YAML or
// XML in any case (stored upper-cased), then a full statement.
ParseResult<StmtPtr> Parser::parseExplainStatement() {
  auto stmt = MakeNode<ExplainStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  if (curToken_.Type == ANALYZE) {
    stmt->Analyze = true;
    nextToken();
  }
  if (curToken_.Type == LPAREN) {
    nextToken();
    if (curToken_.Type != IDENT) {
      return Fail("expected format identifier after (, got " + Lit(curToken_));
    }
    const std::string format = Upper(curToken_.Literal);
    if (format != "JSON" && format != "TEXT" && format != "YAML" && format != "XML") {
      return Fail("unsupported EXPLAIN format: " + format);
    }
    stmt->Format = format;
    nextToken();
    if (curToken_.Type != RPAREN) return Fail("expected ) after format, got " + Lit(curToken_));
    nextToken();
  }
  // The inner statement goes through ParseStatement, so it gets the depth check, comment skipping
  // and WITH handling. An EXPLAIN inside an EXPLAIN counts one more nesting level.
  auto query = ParseStatement();
  if (!query) return Fail("failed to parse query in EXPLAIN statement: " + query.error());
  stmt->Query = std::move(*query);
  return stmt;
}

// BEGIN alone, BEGIN TRANSACTION and BEGIN TRANSACTION ISOLATION produce a statement with no Mode.
// Each early return leaves the unmatched token current: "BEGIN TRANSACTION;" returns with ';'
// current.
ParseResult<StmtPtr> Parser::parseBeginStatement() {
  auto stmt = MakeNode<BeginStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  if (!IsWord(curToken_, "TRANSACTION")) return stmt;
  nextToken();
  if (!IsWord(curToken_, "ISOLATION")) return stmt;
  nextToken();
  if (!IsWord(curToken_, "LEVEL")) return stmt;
  nextToken();
  if (curToken_.Type != IDENT) return Fail("expected isolation level, got " + Lit(curToken_));
  const std::string first = Upper(curToken_.Literal);
  // Two-word levels need the lookahead. "read committed" gives Mode "READ COMMITTED", and two
  // steps leave the token after COMMITTED current. "READ" followed by a non-identifier yields an
  // empty second word and fails as unsupported.
  const std::string second = peekToken_.Type == IDENT ? Upper(peekToken_.Literal) : "";
  if ((first == "READ" && (second == "COMMITTED" || second == "UNCOMMITTED")) ||
      (first == "REPEATABLE" && second == "READ")) {
    stmt->Mode = first + " " + second;
    nextToken();
    nextToken();
  } else if (first == "SERIALIZABLE") {
    stmt->Mode = first;
    nextToken();
  } else {
    return Fail("unsupported isolation level: " + first);
  }
  return stmt;
}

ParseResult<StmtPtr> Parser::parseCommitStatement() {
  auto stmt = MakeNode<CommitStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  // TRANSACTION is optional. Either way, the current token ends one past the statement.
  if (IsWord(curToken_, "TRANSACTION")) nextToken();
  return stmt;
}

ParseResult<StmtPtr> Parser::parseRollbackStatement() {
  auto stmt = MakeNode<RollbackStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  if (IsWord(curToken_, "TRANSACTION")) nextToken();
  return stmt;
}

// Handles two forms, "DECLARE name CURSOR FOR SELECT ..." and "DECLARE name type [DEFAULT expr]".
// Both take their position from the DECLARE token, and the cursor form ends wherever
// parseSelectStatement leaves the tokens.
ParseResult<StmtPtr> Parser::parseDeclareStatementGeneric() {
  const Position pos = curTokenPosition();
  nextToken();
  if (curToken_.Type != IDENT) {
    return Fail("expected identifier after DECLARE, got " + TypeName(curToken_));
  }
  const std::string name(curToken_.Literal);
  nextToken();
  if (curToken_.Type == CURSOR) {
    auto stmt = MakeNode<DeclareCursorStatement>(pos);
    stmt->Name = name;
    nextToken();
    if (curToken_.Type != FOR) {
      return Fail("expected FOR keyword after CURSOR, got " + TypeName(curToken_));
    }
    nextToken();
    if (curToken_.Type != SELECT) {
      return Fail("expected SELECT statement after FOR, got " + TypeName(curToken_));
    }
    auto query = parseSelectStatement();
    if (!query) return Fail("failed to parse SELECT statement in DECLARE CURSOR: " + query.error());
    stmt->SelectQuery = std::move(*query);
    return stmt;
  }
  // The data type is a single identifier token. "DECLARE n INT DEFAULT 0" gives Name n, DataType
  // INT and a number literal 0 as Default.
  if (curToken_.Type != IDENT) {
    return Fail("expected data type after variable name, got " + TypeName(curToken_));
  }
  auto stmt = MakeNode<DeclareStatement>(pos);
  stmt->Name = name;
  stmt->DataType = Lit(curToken_);
  nextToken();
  if (curToken_.Type == DEFAULT) {
    nextToken();
    stmt->Default = parseExpression(kLevelLowest);
    if (!stmt->Default) return Fail("expected expression after DEFAULT");
    // parseExpression stops on the expression's last token. This step makes the current token the
    // one after the statement, like the other statement steps.
    nextToken();
  }
  return stmt;
}

// Only "SET name = expr" is accepted. Comments are attached last, after the value expression has
// claimed those on its own lines.
ParseResult<StmtPtr> Parser::parseSetStatement() {
  auto stmt = MakeNode<SetStatement>(curTokenPosition());
  nextToken();
  if (curToken_.Type != IDENT) {
    return Fail("expected identifier after SET, got " + TypeName(curToken_));
  }
  auto variable = MakeNode<Identifier>(curTokenPosition());
  variable->Value = Lit(curToken_);
  stmt->Variable = std::move(variable);
  nextToken();
  if (curToken_.Type != EQ) {
    return Fail("expected = after variable name in SET statement, got " + TypeName(curToken_));
  }
  nextToken();
  stmt->Value = parseExpression(kLevelLowest);
  if (!stmt->Value) return Fail("expected expression after = in SET statement");
  nextToken();
  attachCommentsToNode(*stmt);
  return stmt;
}

// Statements of an IF, ELSEIF or ELSE block, starting by stepping past THEN or ELSE.
std::optional<std::string> Parser::parseBlockBody(const char* block, bool stopAtElse,
                                                  std::vector<StmtPtr>& body) {
  // This first steps past THEN or ELSE. The loop stops without consuming at ELSE or ELSEIF (when
  // stopAtElse is set), at END followed by IF, or at end of input. End of input is not an error
  // here; the caller then fails on the missing END.
  nextToken();
  while (true) {
    const TokenType t = curToken_.Type;
    if ((stopAtElse && (t == ELSE || t == ELSEIF)) || (t == END && peekToken_.Type == IF) ||
        t == EOF_) {
      return std::nullopt;
    }
    // Nested statements go through ParseStatement, so an IF inside a block recurses, and its own
    // END IF is consumed before the outer loop looks again.
    auto stmt = ParseStatement();
    if (!stmt)
      return "error parsing statement in " + std::string(block) + " block: " + stmt.error();
    body.push_back(std::move(*stmt));
    // Semicolons between statements are optional, and at most one is skipped after each.
    if (curToken_.Type == SEMICOLON) nextToken();
  }
}

// Handles IF cond THEN body, then any number of ELSEIF clauses, an optional ELSE, and END IF. The
// condition ends on its last token, so one step is needed to reach THEN.
ParseResult<StmtPtr> Parser::parseIfStatement() {
  auto stmt = MakeNode<IfStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  stmt->Condition = parseExpression(kLevelLowest);
  if (!stmt->Condition) return Fail("expected condition after IF");
  nextToken();
  if (curToken_.Type != THEN) {
    return Fail("expected THEN after IF condition, got " + TypeName(curToken_));
  }
  if (auto error = parseBlockBody("IF", true, stmt->ThenBody)) return Fail(*error);
  // Each ELSEIF body stops at the next ELSEIF, ELSE or END IF, so this loop sees them in order.
  while (curToken_.Type == ELSEIF) {
    auto clause = parseElseIfClause();
    if (!clause) return Fail(clause.error());
    stmt->ElseIfList.push_back(std::move(*clause));
  }
  if (curToken_.Type == ELSE) {
    auto clause = parseElseClause();
    if (!clause) return Fail(clause.error());
    stmt->ElseClause = std::move(*clause);
  }
  // The ELSE body does not stop at ELSE or ELSEIF. A second ELSE reaches dispatchStatement as a
  // statement and fails there.
  if (curToken_.Type != END) return Fail("expected END after IF block, got " + TypeName(curToken_));
  nextToken();
  if (curToken_.Type != IF) return Fail("expected IF after END, got " + TypeName(curToken_));
  // This steps past IF, so "END IF;" leaves ';' as the current token.
  nextToken();
  return stmt;
}

ParseResult<std::unique_ptr<ElseIfClause>> Parser::parseElseIfClause() {
  auto clause = MakeNode<ElseIfClause>(curTokenPosition());
  nextToken();
  clause->Condition = parseExpression(kLevelLowest);
  if (!clause->Condition) return Fail("expected condition after ELSEIF");
  nextToken();
  if (curToken_.Type != THEN) {
    return Fail("expected THEN after ELSEIF condition, got " + TypeName(curToken_));
  }
  if (auto error = parseBlockBody("ELSEIF", true, clause->Body)) return Fail(*error);
  return clause;
}

ParseResult<std::unique_ptr<ElseClause>> Parser::parseElseClause() {
  auto clause = MakeNode<ElseClause>(curTokenPosition());
  // The position is the ELSE token's, and parseBlockBody itself steps past ELSE.
  if (auto error = parseBlockBody("ELSE", false, clause->Body)) return Fail(*error);
  return clause;
}

// Handles CALL name(args). A missing '(' fails, but "CALL p()" returns at once with the token
// after ')' current.
ParseResult<StmtPtr> Parser::parseCallStatement() {
  auto stmt = MakeNode<CallStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  if (curToken_.Type != IDENT) {
    return Fail("expected procedure name after CALL, got " + Lit(curToken_));
  }
  stmt->ProcedureName = Lit(curToken_);
  nextToken();
  if (curToken_.Type != LPAREN) {
    return Fail("expected ( after procedure name, got " + Lit(curToken_));
  }
  nextToken();
  if (curToken_.Type == RPAREN) {
    nextToken();
    return stmt;
  }
  // A list that fails to parse leaves Arguments empty, and its message stays only in Errors(). The
  // closing ')' is stepped over only when present.
  if (auto args = parseExpressionList()) stmt->Arguments = std::move(*args);
  if (curToken_.Type == RPAREN) nextToken();
  return stmt;
}

ParseResult<StmtPtr> Parser::parseOpenCursorStatement() {
  auto stmt = MakeNode<OpenCursorStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  // OPEN and CLOSE both take a single identifier and leave the token after it current.
  nextToken();
  if (curToken_.Type != IDENT) {
    return Fail("expected cursor name after OPEN, got " + TypeName(curToken_));
  }
  stmt->CursorName = Lit(curToken_);
  nextToken();
  return stmt;
}

ParseResult<StmtPtr> Parser::parseCloseCursorStatement() {
  auto stmt = MakeNode<CloseCursorStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  if (curToken_.Type != IDENT) {
    return Fail("expected cursor name after CLOSE, got " + TypeName(curToken_));
  }
  stmt->CursorName = Lit(curToken_);
  nextToken();
  return stmt;
}

// Handles FETCH [NEXT] FROM cursor INTO v1, v2, and so on. Each variable must be an identifier. It
// returns once no comma follows, with that token current.
ParseResult<StmtPtr> Parser::parseFetchCursorStatement() {
  auto stmt = MakeNode<FetchCursorStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  if (curToken_.Type == NEXT) nextToken();
  if (curToken_.Type != FROM) return Fail("expected FROM after FETCH, got " + TypeName(curToken_));
  nextToken();
  if (curToken_.Type != IDENT) {
    return Fail("expected cursor name after FROM, got " + TypeName(curToken_));
  }
  stmt->CursorName = Lit(curToken_);
  nextToken();
  if (curToken_.Type != INTO) {
    return Fail("expected INTO after cursor name in FETCH, got " + TypeName(curToken_));
  }
  nextToken();
  while (true) {
    if (curToken_.Type != IDENT) {
      return Fail("expected variable name in FETCH INTO clause, got " + TypeName(curToken_));
    }
    auto variable = MakeNode<Identifier>(curTokenPosition());
    variable->Value = Lit(curToken_);
    stmt->Variables.push_back(std::move(variable));
    nextToken();
    if (curToken_.Type != COMMA) return stmt;
    nextToken();
  }
}

// Only these five privilege types are accepted, and the current token is not consumed;
// parsePrivileges steps past it.
ParseResult<PrivilegeType> Parser::parsePrivilegeType() {
  switch (curToken_.Type) {
    case SELECT: return PrivilegeType::Select;
    case INSERT: return PrivilegeType::Insert;
    case UPDATE: return PrivilegeType::Update;
    case DELETE_: return PrivilegeType::Delete;
    case ALL: return PrivilegeType::All;
    default: return Fail("expected privilege type, got " + TypeName(curToken_));
  }
}

// Parses a comma-separated list in which each type may carry a parenthesised column list. "SELECT
// (a, b), INSERT" gives two privileges, the first with ColumnNames a and b.
ParseResult<std::vector<Privilege>> Parser::parsePrivileges() {
  std::vector<Privilege> privileges;
  while (true) {
    auto type = parsePrivilegeType();
    if (!type) return Fail(type.error());
    nextToken();
    Privilege privilege;
    privilege.Pos = curTokenPosition();
    privilege.Type = *type;
    if (curToken_.Type == LPAREN) {
      nextToken();
      // An empty column list "()" is accepted with no names. Each name must be followed by ',' or
      // ')'.
      while (curToken_.Type != RPAREN) {
        if (curToken_.Type != IDENT)
          return Fail("expected column name, got " + TypeName(curToken_));
        privilege.ColumnNames.push_back(Lit(curToken_));
        nextToken();
        if (curToken_.Type == COMMA) {
          nextToken();
        } else if (curToken_.Type != RPAREN) {
          return Fail("expected ',' or ')', got " + TypeName(curToken_));
        }
      }
      nextToken();
    }
    privileges.push_back(std::move(privilege));
    // On return, the current token is the first one that is not a comma, which parseGrantee
    // expects to be ON.
    if (curToken_.Type != COMMA) return privileges;
    nextToken();
  }
}

// Privileges, ON table, then TO or FROM (`word`, token `type`) and the user names.
std::optional<std::string> Parser::parseGrantee(const char* word, TokenType type,
                                                std::vector<Privilege>& privileges,
                                                std::string& table,
                                                std::vector<std::string>& users) {
  // This steps past GRANT or REVOKE. It returns nullopt on success, or the error text otherwise,
  // and leaves the token after the last user name current.
  nextToken();
  auto parsed = parsePrivileges();
  if (!parsed) return parsed.error();
  privileges = std::move(*parsed);
  if (curToken_.Type != ON) return "expected 'ON', got " + TypeName(curToken_);
  nextToken();
  if (curToken_.Type != IDENT) return "expected table name, got " + TypeName(curToken_);
  table = Lit(curToken_);
  nextToken();
  // The token type decides the match; word is used only in the message.
  if (curToken_.Type != type)
    return "expected '" + std::string(word) + "', got " + TypeName(curToken_);
  while (true) {
    nextToken();
    // User names may be identifiers or string literals. Lit keeps a string literal's raw text,
    // quotes included.
    if (curToken_.Type != IDENT && curToken_.Type != STRING) {
      return "expected user name, got " + TypeName(curToken_);
    }
    users.push_back(Lit(curToken_));
    nextToken();
    if (curToken_.Type != COMMA) return std::nullopt;
  }
}

ParseResult<StmtPtr> Parser::parseGrantStatement() {
  auto stmt = MakeNode<GrantStatement>(curTokenPosition());
  // GRANT and REVOKE share parseGrantee and differ only in TO versus FROM. "GRANT SELECT, UPDATE
  // (a) ON t TO u1, 'u2'" fills Privileges with Select and Update(a), OnTable t, and ToUsers u1
  // and 'u2'.
  if (auto error = parseGrantee("TO", TO, stmt->Privileges, stmt->OnTable, stmt->ToUsers)) {
    return Fail(*error);
  }
  return stmt;
}

ParseResult<StmtPtr> Parser::parseRevokeStatement() {
  auto stmt = MakeNode<RevokeStatement>(curTokenPosition());
  if (auto error = parseGrantee("FROM", FROM, stmt->Privileges, stmt->OnTable, stmt->FromUsers)) {
    return Fail(*error);
  }
  return stmt;
}

}  // namespace talu::lang::parser
