// Data-change and definition statements: INSERT, UPDATE, DELETE, CREATE TABLE, CREATE
// PROCEDURE, CREATE FUNCTION and DROP.

#include "lang/parser/parser.h"
#include "lang/parser/parser_internal.h"

namespace talu::lang::parser {
namespace {

using enum TokenType;

// Matches words the lexer hands over as plain identifiers, such as PRIMARY, KEY, UNIQUE, RETURNS
// and CASCADE, case-insensitively; `upperWord` must already be upper case.
bool IsWord(const Token& tok, std::string_view upperWord) {
  return tok.Type == IDENT && Upper(tok.Literal) == upperWord;
}

}  // namespace

// Called with the current token on INSERT. It reads "INSERT INTO name", then either DEFAULT
// VALUES, or an optional column list followed by VALUES and one or more comma-separated rows.
ParseResult<StmtPtr> Parser::parseInsertStatement() {
  auto stmt = MakeNode<InsertStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  if (curToken_.Type != INTO) return Fail("expected INTO after INSERT");
  nextToken();
  if (curToken_.Type != IDENT) return Fail("expected table name after INTO");
  stmt->Table = std::string(curToken_.Literal);
  nextToken();
  // DEFAULT VALUES returns at once, so no column list or rows are taken with it.
  if (curToken_.Type == DEFAULT) {
    nextToken();
    if (curToken_.Type != VALUES) return Fail("expected VALUES after DEFAULT");
    stmt->Default = true;
    nextToken();
    return stmt;
  }
  if (curToken_.Type == LPAREN) {
    nextToken();
    // The list needs at least one name: "()" fails with "expected column name".
    while (true) {
      if (curToken_.Type != IDENT) return Fail("expected column name");
      stmt->Columns.emplace_back(curToken_.Literal);
      nextToken();
      if (curToken_.Type == RPAREN) break;
      if (curToken_.Type != COMMA) return Fail("expected comma between column names");
      nextToken();
    }
    nextToken();
  }
  if (curToken_.Type != VALUES) return Fail("expected VALUES");
  nextToken();
  while (true) {
    if (curToken_.Type != LPAREN) return Fail("expected opening parenthesis");
    std::vector<ExprPtr> row;
    // The nextToken at the top steps over the '(' or the previous ','. parseExpression leaves the
    // current token on the value's last token, and the next nextToken moves onto the separator.
    while (true) {
      nextToken();
      ExprPtr value = parseExpression(kLevelLowest);
      if (!value) return Fail("failed to parse expression in VALUES");
      row.push_back(std::move(value));
      nextToken();
      if (curToken_.Type == RPAREN) break;
      if (curToken_.Type != COMMA) return Fail("expected comma between values");
    }
    nextToken();
    stmt->Values.push_back(std::move(row));
    if (curToken_.Type != COMMA) break;
    nextToken();
  }
  // Row widths are checked only against an explicit column list: "(a, b) VALUES (1, 2), (3)"
  // fails, while without a list, rows of different sizes pass.
  if (!stmt->Columns.empty()) {
    for (const auto& row : stmt->Values) {
      if (row.size() != stmt->Columns.size()) {
        return Fail("value count doesn't match column count");
      }
    }
  }
  return stmt;
}

// Called with the current token on UPDATE; at least one assignment is required. Assignments are
// separated by commas, WHERE is only looked for after the last one, and any other token ends the
// statement unread.
ParseResult<StmtPtr> Parser::parseUpdateStatement() {
  auto stmt = MakeNode<UpdateStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  if (curToken_.Type != IDENT) return Fail("expected table name after UPDATE");
  stmt->Table = std::string(curToken_.Literal);
  nextToken();
  if (curToken_.Type != SET) return Fail("expected SET after table name");
  nextToken();
  if (curToken_.Type != IDENT) return Fail("expected column name in SET clause");
  while (curToken_.Type == IDENT) {
    AssignmentExpression assignment;
    assignment.SetPos(curTokenPosition());
    auto column = MakeNode<Identifier>(curTokenPosition());
    column->Value = std::string(curToken_.Literal);
    assignment.Column = std::move(column);
    nextToken();
    if (curToken_.Type != EQ) return Fail("expected = after column name");
    nextToken();
    assignment.Value = parseExpression(kLevelLowest);
    if (!assignment.Value) return Fail("failed to parse value in SET clause");
    nextToken();
    stmt->Assignments.push_back(std::move(assignment));
    // After a comma another column name must follow, so a trailing comma fails.
    if (curToken_.Type == COMMA) {
      nextToken();
      if (curToken_.Type != IDENT) return Fail("expected column name in SET clause");
      continue;
    }
    if (curToken_.Type == WHERE) {
      nextToken();
      stmt->Where = parseExpression(kLevelLowest);
      if (!stmt->Where) return Fail("failed to parse WHERE clause");
      nextToken();
    }
    break;
  }
  return stmt;
}

// DELETE FROM name with an optional WHERE; the FROM is required.
ParseResult<StmtPtr> Parser::parseDeleteStatement() {
  auto stmt = MakeNode<DeleteStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  if (curToken_.Type != FROM) {
    return Fail("expected FROM after DELETE, got " + std::string(curToken_.Literal));
  }
  nextToken();
  if (curToken_.Type != IDENT) {
    return Fail("expected table name after DELETE FROM, got " + std::string(curToken_.Literal));
  }
  stmt->Table = std::string(curToken_.Literal);
  nextToken();
  if (curToken_.Type == WHERE) {
    nextToken();
    stmt->Where = parseExpression(kLevelLowest);
    if (!stmt->Where) return Fail("expected expression after WHERE");
    nextToken();
  }
  return stmt;
}

// Dispatches on the token after CREATE. Each sub-parser starts on TABLE, PROCEDURE or FUNCTION and
// takes that token's position.
ParseResult<StmtPtr> Parser::parseCreateStatement() {
  nextToken();
  switch (curToken_.Type) {
    case TABLE: return parseCreateTableStatement();
    case PROCEDURE: return parseCreateProcedureStatement();
    case FUNCTION: return parseCreateFunctionStatement();
    default: return Fail("unsupported CREATE statement type: " + std::string(curToken_.Literal));
  }
}

// IF NOT EXISTS after TABLE, PROCEDURE or FUNCTION; `kind` names the form in messages.
std::optional<std::string> Parser::parseIfNotExists(const char* kind, bool& ifNotExists) {
  // An absent IF is not an error. IF must be followed by NOT and EXISTS, and the flag is set only
  // after the full phrase. An error message comes back instead of a ParseResult, so the callers
  // wrap it with Fail themselves.
  if (curToken_.Type != IF) return std::nullopt;
  nextToken();
  if (curToken_.Type != NOT) {
    return "expected NOT after IF in CREATE " + std::string(kind) + " statement";
  }
  nextToken();
  if (curToken_.Type != EXISTS) {
    return "expected EXISTS after IF NOT in CREATE " + std::string(kind) + " statement";
  }
  ifNotExists = true;
  nextToken();
  return std::nullopt;
}

// Called with the current token on TABLE. Column definitions run until ')', so "CREATE TABLE t ()"
// gives a table with no columns.
ParseResult<StmtPtr> Parser::parseCreateTableStatement() {
  auto stmt = MakeNode<CreateTableStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  if (auto error = parseIfNotExists("TABLE", stmt->IfNotExists)) return Fail(*error);
  if (curToken_.Type != IDENT) {
    return Fail("expected table name after CREATE TABLE, got " + std::string(curToken_.Literal));
  }
  stmt->Name = std::string(curToken_.Literal);
  nextToken();
  if (curToken_.Type != LPAREN) {
    return Fail("expected ( after table name, got " + std::string(curToken_.Literal));
  }
  nextToken();
  while (curToken_.Type != RPAREN) {
    // End of input inside the list fails rather than looping.
    if (curToken_.Type == EOF_) {
      return Fail("expected ) after column definitions, got " + std::string(curToken_.Literal));
    }
    auto column = parseColumnDefinition();
    if (!column) return Fail(column.error());
    stmt->Columns.push_back(std::move(*column));
    if (curToken_.Type == COMMA) {
      nextToken();
    } else if (curToken_.Type != RPAREN) {
      // Any token other than a comma or ')' after a definition fails.
      return Fail("expected comma or closing parenthesis after column definition, got " +
                  std::string(curToken_.Literal));
    }
  }
  nextToken();
  return stmt;
}

// Called with the current token on the column name; name and type are single identifiers. A
// parenthesised argument list is glued onto the type by concatenating token literals with nothing
// added between them, so "VARCHAR(255)" stays "VARCHAR(255)". Constraints follow in any order
// until a comma, ')' or end of input. When NOT NULL and NULL both appear, the later one sets
// Nullable.
ParseResult<std::unique_ptr<ColumnDefinition>> Parser::parseColumnDefinition() {
  auto col = MakeNode<ColumnDefinition>(curTokenPosition());
  attachCommentsToNode(*col);
  if (curToken_.Type != IDENT) {
    return Fail("expected column name, got " + std::string(curToken_.Literal));
  }
  col->Name = std::string(curToken_.Literal);
  nextToken();
  if (curToken_.Type != IDENT) {
    return Fail("expected data type, got " + std::string(curToken_.Literal));
  }
  col->DataType = std::string(curToken_.Literal);
  nextToken();
  if (curToken_.Type == LPAREN) {
    nextToken();
    std::string args;
    while (curToken_.Type != RPAREN) {
      if (curToken_.Type == EOF_) return Fail("expected closing parenthesis in data type");
      args += curToken_.Literal;
      nextToken();
    }
    nextToken();
    col->DataType += "(" + args + ")";
  }
  while (curToken_.Type != EOF_ && curToken_.Type != COMMA && curToken_.Type != RPAREN) {
    if (curToken_.Type == NOT) {
      nextToken();
      if (curToken_.Type != NULL_) {
        return Fail("expected NULL after NOT, got " + std::string(curToken_.Literal));
      }
      col->Nullable = false;
      nextToken();
    } else if (curToken_.Type == NULL_) {
      col->Nullable = true;
      nextToken();
    } else if (IsWord(curToken_, "PRIMARY")) {
      nextToken();
      if (!IsWord(curToken_, "KEY")) {
        return Fail("expected KEY after PRIMARY, got " + std::string(curToken_.Literal));
      }
      col->PrimaryKey = true;
      nextToken();
      // In SQLite, AUTOINCREMENT after PRIMARY KEY is accepted and stepped over without being
      // recorded.
      if (config_.Dialect == DialectSQLite && IsWord(curToken_, "AUTOINCREMENT")) nextToken();
    } else if (IsWord(curToken_, "UNIQUE")) {
      col->Unique = true;
      nextToken();
    } else if (curToken_.Type == DEFAULT) {
      nextToken();
      col->Default = parseExpression(kLevelLowest);
      if (!col->Default) return Fail("failed to parse DEFAULT value");
      nextToken();
    } else {
      return Fail("unexpected token in column definition: " + std::string(curToken_.Literal));
    }
  }
  return col;
}

// Name, IF NOT EXISTS and parameter list of a procedure or function; `kind` is "procedure"
// or "function" as the messages write it.
std::optional<std::string> Parser::parseRoutineSignature(
    const char* kind, std::string& name, bool& ifNotExists,
    std::vector<std::unique_ptr<ParameterDefinition>>& params) {
  // Upper(word) names the statement in messages, as in "CREATE PROCEDURE" and in the IF NOT EXISTS
  // errors.
  const std::string word(kind);
  if (auto error = parseIfNotExists(Upper(word).c_str(), ifNotExists)) return error;
  if (curToken_.Type != IDENT) {
    return "expected " + word + " name after CREATE " + Upper(word) + ", got " +
           std::string(curToken_.Literal);
  }
  name = std::string(curToken_.Literal);
  nextToken();
  if (curToken_.Type != LPAREN) {
    return "expected ( after " + word + " name, got " + std::string(curToken_.Literal);
  }
  nextToken();
  // An empty list "()" is allowed. Otherwise parameters are read while commas follow, and the list
  // must end in ')'.
  if (curToken_.Type != RPAREN) {
    while (true) {
      auto param = parseParameterDefinition();
      if (!param) return param.error();
      params.push_back(std::move(*param));
      if (curToken_.Type != COMMA) break;
      nextToken();
    }
  }
  if (curToken_.Type != RPAREN) {
    return "expected ) after parameters, got " + std::string(curToken_.Literal);
  }
  nextToken();
  return std::nullopt;
}

// A body is optional: without BEGIN this returns no error and leaves `body` empty. Inside, each
// statement goes through ParseStatement, and a semicolon after it is stepped over when present.
std::optional<std::string> Parser::parseRoutineBody(const char* kind, std::vector<StmtPtr>& body) {
  if (curToken_.Type != BEGIN) return std::nullopt;
  nextToken();
  while (curToken_.Type != END) {
    // Reaching end of input before END fails rather than looping.
    if (curToken_.Type == EOF_) {
      return "expected END at the end of " + std::string(kind) + " body";
    }
    auto stmt = ParseStatement();
    if (!stmt) return "error parsing statement in " + std::string(kind) + " body: " + stmt.error();
    body.push_back(std::move(*stmt));
    if (curToken_.Type == SEMICOLON) nextToken();
  }
  nextToken();
  return std::nullopt;
}

// Called with the current token on PROCEDURE; the signature and optional body come from the shared
// helpers.
ParseResult<StmtPtr> Parser::parseCreateProcedureStatement() {
  auto stmt = MakeNode<CreateProcedureStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  if (auto error =
          parseRoutineSignature("procedure", stmt->Name, stmt->IfNotExists, stmt->Parameters)) {
    return Fail(*error);
  }
  if (auto error = parseRoutineBody("procedure", stmt->Body)) return Fail(*error);
  return stmt;
}

// Called with the current token on FUNCTION. Functions need RETURNS and a one-identifier return
// type between the parameter list and the optional body.
ParseResult<StmtPtr> Parser::parseCreateFunctionStatement() {
  auto stmt = MakeNode<CreateFunctionStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  if (auto error =
          parseRoutineSignature("function", stmt->Name, stmt->IfNotExists, stmt->Parameters)) {
    return Fail(*error);
  }
  if (!IsWord(curToken_, "RETURNS")) {
    return Fail("expected RETURNS after function parameters, got " +
                std::string(curToken_.Literal));
  }
  nextToken();
  if (curToken_.Type != IDENT) {
    return Fail("expected return type after RETURNS, got " + std::string(curToken_.Literal));
  }
  stmt->ReturnType = std::string(curToken_.Literal);
  nextToken();
  if (auto error = parseRoutineBody("function", stmt->Body)) return Fail(*error);
  return stmt;
}

// An optional IN, OUT or INOUT token sets Direction. The name and type follow as single
// identifiers, so unlike a column definition, a type here takes no parenthesised arguments.
ParseResult<std::unique_ptr<ParameterDefinition>> Parser::parseParameterDefinition() {
  auto param = MakeNode<ParameterDefinition>(curTokenPosition());
  switch (curToken_.Type) {
    case IN:
      param->Direction = "IN";
      nextToken();
      break;
    case OUT_PARAM:
      param->Direction = "OUT";
      nextToken();
      break;
    case INOUT_PARAM:
      param->Direction = "INOUT";
      nextToken();
      break;
    default: break;
  }
  if (curToken_.Type != IDENT) {
    return Fail("expected parameter name, got " + std::string(curToken_.Literal));
  }
  param->Name = std::string(curToken_.Literal);
  nextToken();
  if (curToken_.Type != IDENT) {
    return Fail("expected data type after parameter name, got " + std::string(curToken_.Literal));
  }
  param->DataType = std::string(curToken_.Literal);
  nextToken();
  return param;
}

// Reads DROP, then the kind, optional IF EXISTS, the name and optional CASCADE. The kind is
// required and must be one of five tokens, and CASCADE is an identifier compared
// case-insensitively.
ParseResult<StmtPtr> Parser::parseDropStatement() {
  auto stmt = MakeNode<DropStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  switch (curToken_.Type) {
    case TABLE: stmt->Type = DropType::Table; break;
    case VIEW: stmt->Type = DropType::View; break;
    case INDEX: stmt->Type = DropType::Index; break;
    case PROCEDURE: stmt->Type = DropType::Procedure; break;
    case FUNCTION: stmt->Type = DropType::Function; break;
    default:
      return Fail("expected TABLE, VIEW, INDEX, PROCEDURE, or FUNCTION after DROP, got " +
                  TypeName(curToken_));
  }
  nextToken();
  // Only IF EXISTS is accepted here; IF without EXISTS fails.
  if (curToken_.Type == IF) {
    nextToken();
    if (curToken_.Type != EXISTS) return Fail("expected EXISTS after IF");
    stmt->IfExists = true;
    nextToken();
  }
  if (curToken_.Type != IDENT) return Fail("expected identifier after " + DropTypeName(stmt->Type));
  stmt->Name = std::string(curToken_.Literal);
  nextToken();
  if (IsWord(curToken_, "CASCADE")) {
    stmt->Cascade = true;
    nextToken();
  }
  return stmt;
}

}  // namespace talu::lang::parser
