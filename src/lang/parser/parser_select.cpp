// SELECT statements: projections, FROM with joins and derived tables, the other clauses,
// compound selects and WITH.

#include "lang/parser/parser.h"
#include "lang/parser/parser_internal.h"

namespace talu::lang::parser {
namespace {

using enum TokenType;

// Lists the tokens that close one projection item. parseProjections checks it after each item: if
// the current token is one of these, it is already past the item and is left alone. Otherwise the
// current token is the item's last token and is stepped over.
bool EndsProjection(TokenType t) {
  switch (t) {
    case EOF_:
    case COMMA:
    case SEMICOLON:
    case FROM:
    case WHERE:
    case GROUP:
    case HAVING:
    case ORDER:
    case LIMIT:
    case OFFSET:
    case UNION:
    case INTERSECT:
    case EXCEPT: return true;
    default: return false;
  }
}

// Decides whether a SELECT may go on with an empty projection list. parseProjections always
// returns at least one item on success, so the list is empty only after it failed. A following
// COMMA or HAVING is then rejected, while FROM, WHERE, a set operator or end of input lets the
// statement continue.
bool MayFollowEmptyProjections(TokenType t) {
  return t != COMMA && t != HAVING && EndsProjection(t);
}

// Recognises the node parseProjections builds for a bare `*`; the "wildcard" type string must stay
// in step with that code.
bool IsWildcard(const ExprPtr& e) {
  return e && e->Kind() == NodeKind::Literal && static_cast<const Literal&>(*e).Type == "wildcard";
}

}  // namespace

// Entered with the current token on SELECT, whose position the node takes. It is also the entry
// for derived tables, for the right side of a set operator and for CTE bodies.
ParseResult<StmtPtr> Parser::parseSelectStatement() {
  // The guard counts nesting on depth_, so deeply nested selects fail with kTooDeep instead of
  // recursing without bound.
  DepthGuard guard(depth_);
  if (!guard.Ok()) return Fail(kTooDeep);
  auto stmt = MakeNode<SelectStatement>(curTokenPosition());
  attachCommentsToNode(*stmt);
  nextToken();
  // In the SQL Server dialect TOP is read before DISTINCT. Its count is parsed at kLevelAccess,
  // and the nextToken after it moves from the count's last token onto the first projection.
  if (config_.Dialect == DialectSQLServer && curToken_.Type == TOP) {
    nextToken();
    stmt->Top = parseExpression(kLevelAccess);
    if (!stmt->Top) return Fail("expected expression after TOP");
    nextToken();
  }
  if (curToken_.Type == DISTINCT) {
    stmt->Distinct = true;
    nextToken();
  }
  if (auto projections = parseProjections()) stmt->Projections = std::move(*projections);
  // errors_ is the parser-wide list, so any recorded error makes this fail, and the text names the
  // latest one. For example, "SELECT t.* FROM t" gives "failed during projection parsing: expected
  // identifier after DOT, got ASTERISK".
  if (!errors_.empty()) return Fail("failed during projection parsing: " + errors_.back());
  if (stmt->Projections.empty() && !MayFollowEmptyProjections(curToken_.Type)) {
    std::string message =
        "missing or invalid projections in SELECT statement, found " + TypeName(curToken_);
    addError(message);
    return Fail(std::move(message));
  }
  // Clauses are read before the set operator is checked. FROM to OFFSET therefore belong to the
  // left select, and the right side gets its own through the recursive call.
  if (auto error = parseSelectClauses(*stmt)) return Fail(std::move(*error));
  // Returns straight away with the compound node as the result. The right operand, parsed by this
  // same method, may itself be compound, so chains nest to the right.
  if (curToken_.Type == UNION || curToken_.Type == INTERSECT || curToken_.Type == EXCEPT) {
    return parseCompoundSelect(std::move(stmt));
  }
  while (curToken_.Type == COMMENT_SINGLE || curToken_.Type == COMMENT_MULTI) nextToken();
  attachCommentsToNode(*stmt);
  return stmt;
}

// FROM to OFFSET; returns the error text of the first clause that fails.
std::optional<std::string> Parser::parseSelectClauses(SelectStatement& stmt) {
  // FROM accepts one table reference with its joins. A comma after it is not read, so "FROM t1,
  // t2" ends the statement at the comma.
  if (curToken_.Type == FROM) {
    nextToken();
    auto from = parseTableReference();
    if (!from) return from.error();
    stmt.From = std::move(*from);
  } else {
    // Without FROM, any `*` item fails wherever it sits in the list: both "SELECT *" and "SELECT
    // a, *" are rejected.
    for (const ExprPtr& p : stmt.Projections) {
      if (IsWildcard(p)) return "missing FROM clause with wildcard projection";
    }
  }
  // Shared shape of the single-expression clauses. It is called with the current token on the
  // keyword and steps to the expression. parseExpression leaves the current token on the
  // expression's last token, so the lambda steps once more so that the next clause check sees the
  // following token. On failure it returns the given message.
  auto clause = [this](ExprPtr& target, const char* error) -> std::optional<std::string> {
    nextToken();
    target = parseExpression(kLevelLowest);
    if (!target) return error;
    nextToken();
    return std::nullopt;
  };
  if (curToken_.Type == WHERE) {
    if (auto e = clause(stmt.Where, "failed to parse WHERE expression")) return e;
  }
  // HAVING is only looked for after GROUP BY. Otherwise it stays unread and ends the statement, so
  // "SELECT a FROM t HAVING x" prints as "SELECT a FROM t".
  if (curToken_.Type == GROUP) {
    nextToken();
    if (curToken_.Type != BY) return "expected BY after GROUP";
    nextToken();
    auto list = parseExpressionList();
    if (!list) return "failed to parse GROUP BY expressions";
    stmt.GroupBy = std::move(*list);
    if (curToken_.Type == HAVING) {
      if (auto e = clause(stmt.Having, "failed to parse HAVING expression")) return e;
    }
  }
  if (curToken_.Type == ORDER) {
    nextToken();
    if (curToken_.Type != BY) return "expected BY after ORDER";
    nextToken();
    auto items = parseOrderByExpressions();
    if (!items) return "failed to parse ORDER BY expressions";
    stmt.OrderBy = std::move(*items);
  }
  // With a TOP count in the SQL Server dialect, LIMIT and OFFSET are not read at all; "SELECT TOP
  // 5 a FROM t LIMIT 3" stops before LIMIT.
  if (config_.Dialect == DialectSQLServer && stmt.Top) return std::nullopt;
  if (curToken_.Type == LIMIT) {
    if (auto e = clause(stmt.Limit, "failed to parse LIMIT expression")) return e;
    // SQLite's "LIMIT 5, 10": 5 is first parsed into Limit and then moved to Offset, and 10 is
    // parsed into Limit, giving "LIMIT 10 OFFSET 5". The lambda's first nextToken steps over the
    // comma.
    if (config_.Dialect == DialectSQLite && curToken_.Type == COMMA) {
      stmt.Offset = std::move(stmt.Limit);
      if (auto e = clause(stmt.Limit, "failed to parse LIMIT count after comma")) return e;
    }
  }
  if (curToken_.Type == OFFSET) {
    if (auto e = clause(stmt.Offset, "failed to parse OFFSET expression")) return e;
  }
  return std::nullopt;
}

std::optional<std::vector<ExprPtr>> Parser::parseProjections() {
  std::vector<ExprPtr> list;
  while (true) {
    // A bare `*` becomes a Literal of type "wildcard" and takes no alias; nextToken moves past it.
    // Qualified forms such as t.* go through parseExpression instead.
    if (curToken_.Type == ASTERISK) {
      auto star = MakeNode<Literal>(curTokenPosition());
      star->Type = "wildcard";
      star->Value = "*";
      list.push_back(std::move(star));
      nextToken();
    } else {
      ExprPtr e = parseExpression(kLevelLowest);
      if (!e) return std::nullopt;
      // After a parenthesised subquery the current token is already past the expression.
      bool afterSubquery = curToken_.Index == pastIndex_;
      if (!parseProjectionAlias(e, afterSubquery)) return std::nullopt;
      list.push_back(std::move(e));
      // Example "SELECT a b FROM t": 'a' has no AS after it and does not end a projection, so the
      // step lands on 'b'. Since 'b' is not a comma, the list ends there and the statement stops
      // at 'b' with "b FROM t" untaken.
      if (!EndsProjection(curToken_.Type)) {
        if (afterSubquery) noteSkipped();
        nextToken();
      }
    }
    // The first non-comma token after an item ends the list and stays current for the caller.
    if (curToken_.Type != COMMA) return list;
    nextToken();
  }
}

// «expr AS name» in a projection. Outside the SQL Server dialect (where every expression may
// carry an alias) this is the one place an alias is read; it is kept as a binary expression
// with the operator AS, as that dialect builds it.
// On return `afterSubquery` tells whether the current token is still past the projection.
bool Parser::parseProjectionAlias(ExprPtr& expr, bool& afterSubquery) {
  // The two entry states differ by one token. With afterSubquery false, the current token is the
  // expression's last, so AS must be the peek token and is stepped onto. With it true, the current
  // token already is the one after the expression. Either way the current token is AS from here
  // on.
  if (!afterSubquery) {
    if (peekToken_.Type != AS) return true;
    nextToken();
  } else if (curToken_.Type != AS) {
    return true;
  }
  // The alias must be a single identifier. The error is recorded in errors_, which
  // parseSelectStatement then reports.
  if (peekToken_.Type != IDENT) {
    addError("expected identifier after AS, got " + TypeName(peekToken_));
    return false;
  }
  auto alias = MakeNode<BinaryExpression>(curTokenPosition());
  alias->Left = std::move(expr);
  // The operator text is the AS token's own literal.
  alias->Operator = std::string(curToken_.Literal);
  nextToken();
  auto name = MakeNode<Identifier>(curTokenPosition());
  name->Value = std::string(curToken_.Literal);
  alias->Right = std::move(name);
  attachCommentsToNode(*alias);
  expr = std::move(alias);
  // The current token is now the alias name, the projection's last token, so the caller must step
  // past it as after any plain expression. Clearing the flag also keeps noteSkipped from being
  // called for it.
  afterSubquery = false;
  return true;
}

// Builds a left-nested chain in which each join wraps the tree so far as its Left. "t1 JOIN t2 ON
// x LEFT JOIN t3 ON y" gives a LEFT join whose Left is the t1/t2 join. Each join node takes the
// position of the reference on its left.
ParseResult<TableRefPtr> Parser::parseTableReference() {
  DepthGuard guard(depth_);
  auto left = parseSimpleTableReference();
  if (!left) return left;
  TableRefPtr ref = std::move(*left);
  while (curToken_.Type == JOIN || curToken_.Type == INNER || curToken_.Type == LEFT ||
         curToken_.Type == RIGHT || curToken_.Type == FULL) {
    // Each join adds to the depth count, so a long join chain is bounded by the same limit as
    // nesting.
    guard.Add();
    if (!guard.Ok()) return Fail(kTooDeep);
    auto type = parseJoinType();
    if (!type) return Fail(type.error());
    auto right = parseSimpleTableReference();
    if (!right) return right;
    auto join = MakeNode<JoinTableReference>(ref->Pos());
    join->Left = std::move(ref);
    join->Right = std::move(*right);
    join->JoinType = *type;
    if (*type != JoinType::Cross) {
      // An ON condition is required after the right table; "t JOIN u" alone fails. The condition's
      // last token is stepped past afterwards.
      if (curToken_.Type != ON) return Fail("expected ON after JOIN clause");
      nextToken();
      join->On = parseExpression(kLevelLowest);
      if (!join->On) return Fail("failed to parse ON condition");
      nextToken();
    }
    ref = std::move(join);
  }
  return ref;
}

ParseResult<TableRefPtr> Parser::parseSimpleTableReference() {
  DepthGuard guard(depth_);
  if (!guard.Ok()) return Fail(kTooDeep);
  // A parenthesis opens either a derived table, when SELECT follows, or a nested table reference.
  // A nested reference's parentheses are dropped: "(t1 JOIN t2 ON a = b)" prints without them.
  if (curToken_.Type == LPAREN) {
    // Derived tables take the position of the opening parenthesis, not of SELECT.
    const Position open = curTokenPosition();
    nextToken();
    if (curToken_.Type == SELECT) return parseDerivedTableReference(open);
    auto nested = parseTableReference();
    if (!nested) return nested;
    if (curToken_.Type != RPAREN) return Fail("expected closing parenthesis");
    nextToken();
    return nested;
  }
  if (curToken_.Type != IDENT) {
    return Fail("expected table name, got " + std::string(curToken_.Literal));
  }
  auto ref = MakeNode<SimpleTableReference>(curTokenPosition());
  ref->Table = std::string(curToken_.Literal);
  nextToken();
  // After AS an identifier is required, and the identifier check below then reads it as the alias.
  // Both "t AS x" and "t x" work, and ExplicitAS keeps which form was written.
  if (curToken_.Type == AS) {
    ref->ExplicitAS = true;
    if (!expectPeek(IDENT)) return Fail("expected alias after AS");
  }
  if (curToken_.Type == IDENT) {
    ref->Alias = std::string(curToken_.Literal);
    nextToken();
  }
  return ref;
}

// Called with the current token on SELECT, just after the parenthesis whose position is `pos`.
ParseResult<TableRefPtr> Parser::parseDerivedTableReference(Position pos) {
  auto query = parseSelectStatement();
  if (!query) return Fail("failed to parse subquery in FROM clause: " + query.error());
  // The closing parenthesis must follow the subquery directly; unlike a CTE body, no tokens are
  // skipped here.
  if (curToken_.Type != RPAREN) {
    return Fail("expected closing parenthesis after subquery in FROM clause");
  }
  nextToken();
  auto ref = MakeNode<DerivedTableReference>(pos);
  ref->Subquery = std::move(*query);
  if (curToken_.Type == AS) {
    ref->ExplicitAS = true;
    nextToken();
    if (curToken_.Type != IDENT) return Fail("expected alias after AS");
  }
  if (curToken_.Type == IDENT) {
    ref->Alias = std::string(curToken_.Literal);
    nextToken();
  }
  return ref;
}

// Only called with the current token on JOIN, INNER, LEFT, RIGHT or FULL, so the default branch
// stands for FULL. JOIN alone returns at once after stepping past it. The others step past their
// keyword, skip an optional OUTER (not after INNER) and then require JOIN. So "LEFT OUTER JOIN"
// yields Left, while "INNER OUTER JOIN" fails.
ParseResult<JoinType> Parser::parseJoinType() {
  JoinType type = JoinType::Join;
  const char* error = nullptr;
  switch (curToken_.Type) {
    case JOIN: nextToken(); return JoinType::Join;
    case INNER: type = JoinType::Inner, error = "expected JOIN after INNER"; break;
    case LEFT: type = JoinType::Left, error = "expected JOIN after LEFT"; break;
    case RIGHT: type = JoinType::Right, error = "expected JOIN after RIGHT"; break;
    default: type = JoinType::Full, error = "expected JOIN after FULL"; break;
  }
  nextToken();
  if (type != JoinType::Inner && curToken_.Type == OUTER) nextToken();
  if (curToken_.Type != JOIN) return Fail(error);
  nextToken();
  return type;
}

// Each item is an expression plus an optional direction word, read from the peek token as an
// identifier and compared in upper case. Any other identifier there records "expected ASC or DESC,
// got ..." in errors_ and fails. An item without a word stays ascending.
std::optional<std::vector<OrderByExpression>> Parser::parseOrderByExpressions() {
  std::vector<OrderByExpression> items;
  while (true) {
    ExprPtr e = parseExpression(kLevelLowest);
    if (!e) return std::nullopt;
    bool ascending = true;
    if (peekToken_.Type == IDENT) {
      nextToken();
      const std::string word = Upper(curToken_.Literal);
      if (word == "DESC") {
        ascending = false;
      } else if (word != "ASC") {
        addError("expected ASC or DESC, got " + std::string(curToken_.Literal));
        return std::nullopt;
      }
    }
    // Steps past the item's last token, which is either the expression's end or the direction
    // word.
    nextToken();
    OrderByExpression item;
    item.SetPos(e->Pos());
    item.Expression = std::move(e);
    item.Ascending = ascending;
    items.push_back(std::move(item));
    if (curToken_.Type != COMMA) return items;
    nextToken();
  }
}

ParseResult<StmtPtr> Parser::parseCompoundSelect(StmtPtr left) {
  // The node takes the position of the set-operator token, and Left is the statement already
  // parsed with its clauses.
  auto compound = MakeNode<CompoundSelectStatement>(curTokenPosition());
  compound->Left = std::move(left);
  compound->Operator = curToken_.Type == UNION       ? SetOperationType::Union
                       : curToken_.Type == INTERSECT ? SetOperationType::Intersect
                                                     : SetOperationType::Except;
  const std::string name = SetOperationTypeName(compound->Operator);
  nextToken();
  if (curToken_.Type == ALL) {
    compound->All = true;
    nextToken();
  }
  // The right side must start with SELECT. Its parse can return another compound, which makes
  // "SELECT 1 UNION ALL SELECT 2 UNION SELECT 3" nest to the right with ALL only on the outer
  // node.
  if (curToken_.Type != SELECT) {
    return Fail("expected SELECT after " + name + ", got " + TypeName(curToken_));
  }
  auto right = parseSelectStatement();
  if (!right) return Fail("failed to parse right side of " + name + ": " + right.error());
  compound->Right = std::move(*right);
  return compound;
}

// Called with the current token on WITH. It returns with the current token on whatever follows the
// last CTE, leaving the main statement to the caller. At least one CTE is needed.
ParseResult<std::unique_ptr<WithClause>> Parser::parseWithClause() {
  auto with = MakeNode<WithClause>(curTokenPosition());
  attachCommentsToNode(*with);
  nextToken();
  if (curToken_.Type == RECURSIVE) {
    with->Recursive = true;
    nextToken();
  }
  while (true) {
    auto cte = parseCommonTableExpression();
    if (!cte) return Fail(cte.error());
    with->CTEs.push_back(std::move(*cte));
    if (curToken_.Type != COMMA) return with;
    nextToken();
  }
}

ParseResult<std::unique_ptr<CommonTableExpression>> Parser::parseCommonTableExpression() {
  if (curToken_.Type != IDENT) return Fail("expected CTE name, got " + TypeName(curToken_));
  auto cte = MakeNode<CommonTableExpression>(curTokenPosition());
  cte->Name = std::string(curToken_.Literal);
  nextToken();
  // PostgreSQL only: MATERIALIZED sets both flags, and NOT MATERIALIZED sets HasMaterialized
  // alone. Materialized false with HasMaterialized true therefore marks the NOT form.
  if (config_.Dialect == DialectPostgreSQL) {
    if (curToken_.Type == MATERIALIZED) {
      cte->Materialized = cte->HasMaterialized = true;
      nextToken();
    } else if (curToken_.Type == NOT) {
      nextToken();
      if (curToken_.Type == MATERIALIZED) {
        cte->HasMaterialized = true;
        nextToken();
      } else {
        // Only records the error and goes on parsing the CTE.
        addError("expected MATERIALIZED after NOT in CTE definition");
      }
    }
  }
  // The nextToken at the top of each pass steps over the '(' or the previous ','. So an empty list
  // "()" and a SELECT in place of the column list both fail with "expected column name".
  if (curToken_.Type == LPAREN) {
    while (true) {
      nextToken();
      if (curToken_.Type != IDENT) return Fail("expected column name in CTE definition");
      cte->ColumnNames.emplace_back(curToken_.Literal);
      nextToken();
      if (curToken_.Type == RPAREN) break;
      if (curToken_.Type != COMMA) {
        return Fail("expected comma between column names in CTE definition");
      }
    }
    nextToken();
  }
  if (curToken_.Type != AS) return Fail("expected AS after CTE name");
  nextToken();
  if (curToken_.Type != LPAREN) return Fail("expected opening parenthesis after AS");
  nextToken();
  if (curToken_.Type != SELECT) {
    return Fail("expected SELECT statement in CTE definition, got " + TypeName(curToken_));
  }
  auto query = parseSelectStatement();
  if (!query) return Fail("failed to parse SELECT statement in CTE definition: " + query.error());
  // Tokens the inner SELECT left before the closing parenthesis are stepped over one at a time and
  // passed to noteSkipped. Running into end of input fails instead.
  while (curToken_.Type != RPAREN && curToken_.Type != EOF_) {
    noteSkipped();
    nextToken();
  }
  if (curToken_.Type == EOF_) return Fail("expected closing parenthesis after CTE query");
  cte->Query = std::move(*query);
  nextToken();
  return cte;
}

}  // namespace talu::lang::parser
