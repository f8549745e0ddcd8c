// One-line SQL printing of the syntax tree and the printed names of its enumerations.

#include "lang/parser/ast.h"

#include <array>

namespace talu::lang::parser {
namespace {

// Picks how to print each item at compile time: strings are appended as they are, pointer-like
// items go through ->String() with a null item printed as nothing, and values such as
// OrderByExpression or Privilege go through .String(). The separator is still written around a
// null, so [a, null, null] gives "a, , ".
template <typename T>
std::string Join(const std::vector<T>& items, const char* sep = ", ") {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    if constexpr (std::is_same_v<T, std::string>) {
      out += items[i];
    } else if constexpr (requires { items[i]->String(); }) {
      if (items[i]) out += items[i]->String();
    } else {
      out += items[i].String();
    }
  }
  return out;
}

// Prints a missing child as an empty string, so a node with a null part leaves a gap instead of
// dereferencing null; for example, a SetStatement without Value prints "SET x = ".
std::string Str(const Node* n) {
  return n != nullptr ? n->String() : std::string();
}

// Each statement becomes a leading space, its text and a semicolon, so two statements give " A;
// B;". An empty body adds nothing, so a bare else prints just "ELSE".
std::string Body(const std::vector<StmtPtr>& body) {
  std::string out;
  for (const auto& s : body) out += " " + Str(s.get()) + ";";
  return out;
}

// Names are indexed by NodeKind's numeric value, so their order must match the enum declaration
// exactly.
constexpr std::array<const char*, 40> kTypeNames = {
    "Identifier",
    "Literal",
    "BinaryExpression",
    "UnaryExpression",
    "FunctionCall",
    "SubqueryExpression",
    "AssignmentExpression",
    "OrderByExpression",
    "WithClause",
    "CommonTableExpression",
    "ColumnDefinition",
    "ParameterDefinition",
    "SimpleTableReference",
    "DerivedTableReference",
    "JoinTableReference",
    "SelectStatement",
    "CompoundSelectStatement",
    "InsertStatement",
    "UpdateStatement",
    "DeleteStatement",
    "CreateTableStatement",
    "CreateProcedureStatement",
    "CreateFunctionStatement",
    "DropStatement",
    "ExplainStatement",
    "BeginStatement",
    "CommitStatement",
    "RollbackStatement",
    "DeclareStatement",
    "SetStatement",
    "IfStatement",
    "CallStatement",
    "DeclareCursorStatement",
    "OpenCursorStatement",
    "FetchCursorStatement",
    "CloseCursorStatement",
    "GrantStatement",
    "RevokeStatement",
    "ElseIfClause",
    "ElseClause",
};
// ElseClause is the last enumerator, so this stops compilation when a kind is added or removed
// without changing the table; it checks only the count, not the order.
static_assert(static_cast<int>(NodeKind::ElseClause) + 1 == kTypeNames.size());

}  // namespace

// The enum value is used as an index without a range check, so only declared kinds may be passed.
// InsertStatement has value 17 and gives "*parser.InsertStatement".
std::string QualifiedTypeName(NodeKind kind) {
  return std::string("*parser.") + kTypeNames[static_cast<std::size_t>(kind)];
}

// The bare Join value and any value outside the enumeration both reach the default case, so a
// plain join prints as "a JOIN b".
std::string JoinTypeName(JoinType t) {
  switch (t) {
    case JoinType::Inner: return "INNER JOIN";
    case JoinType::Left: return "LEFT JOIN";
    case JoinType::Right: return "RIGHT JOIN";
    case JoinType::Full: return "FULL JOIN";
    case JoinType::Cross: return "CROSS JOIN";
    default: return "JOIN";
  }
}

// There is no default case here, so a value outside the enumeration leaves the switch and prints
// "UNKNOWN"; DropTypeName and PrivilegeTypeName work the same way.
std::string SetOperationTypeName(SetOperationType t) {
  switch (t) {
    case SetOperationType::Union: return "UNION";
    case SetOperationType::Intersect: return "INTERSECT";
    case SetOperationType::Except: return "EXCEPT";
  }
  return "UNKNOWN";
}

std::string DropTypeName(DropType t) {
  switch (t) {
    case DropType::Table: return "TABLE";
    case DropType::View: return "VIEW";
    case DropType::Index: return "INDEX";
    case DropType::Procedure: return "PROCEDURE";
    case DropType::Function: return "FUNCTION";
  }
  return "UNKNOWN";
}

std::string PrivilegeTypeName(PrivilegeType t) {
  switch (t) {
    case PrivilegeType::Select: return "SELECT";
    case PrivilegeType::Insert: return "INSERT";
    case PrivilegeType::Update: return "UPDATE";
    case PrivilegeType::Delete: return "DELETE";
    case PrivilegeType::All: return "ALL";
  }
  return "UNKNOWN";
}

std::string Identifier::String() const {
  return Value;
}
std::string Identifier::TokenLiteral() const {
  return Value;
}

// Only literals typed "string" get quotes, and always single ones whatever Quote holds. Numbers
// keep their written form, so "1.50" stays "1.50".
std::string Literal::String() const {
  return Type == "string" ? "'" + Value + "'" : Value;
}
std::string Literal::TokenLiteral() const {
  return Value;
}

// Every binary expression is wrapped in parentheses, so (a = 1) AND b prints "((a = 1) AND b)". A
// missing operand prints a marker that names only the operator.
std::string BinaryExpression::String() const {
  if (!Left || !Right) return "(incomplete binary expression: " + Operator + ")";
  return "(" + Left->String() + " " + Operator + " " + Right->String() + ")";
}
std::string BinaryExpression::TokenLiteral() const {
  return Operator;
}

// The operator and operand are always separated by a space, even for a symbol, so "-" applied to x
// gives "(- x)".
std::string UnaryExpression::String() const {
  if (!Operand) return "(incomplete unary expression: " + Operator + ")";
  return "(" + Operator + " " + Operand->String() + ")";
}
std::string UnaryExpression::TokenLiteral() const {
  return Operator;
}

// Null arguments print as empty gaps through Join, and a call without arguments prints "f()".
std::string FunctionCall::String() const {
  return Name + "(" + Join(Arguments) + ")";
}
std::string FunctionCall::TokenLiteral() const {
  return Name;
}

std::string SubqueryExpression::String() const {
  return "(" + Str(Query.get()) + ")";
}
std::string SubqueryExpression::TokenLiteral() const {
  return "(";
}

std::string AssignmentExpression::String() const {
  return Str(Column.get()) + " = " + Str(Value.get());
}
std::string AssignmentExpression::TokenLiteral() const {
  return "=";
}

// The direction is always printed, so a default Ascending expression gets " ASC" even when the
// source did not write it.
std::string OrderByExpression::String() const {
  return Str(Expression.get()) + (Ascending ? " ASC" : " DESC");
}
// Delegates to the wrapped expression and gives an empty string when there is none.
std::string OrderByExpression::TokenLiteral() const {
  return Expression ? Expression->TokenLiteral() : std::string();
}

// An empty CTE list leaves "WITH " with a trailing space.
std::string WithClause::String() const {
  return (Recursive ? "WITH RECURSIVE " : "WITH ") + Join(CTEs);
}
std::string WithClause::TokenLiteral() const {
  return "WITH";
}

// HasMaterialized decides whether the hint prints at all, and Materialized only picks its form.
// Name "c" with Materialized set and columns [a, b] prints "c MATERIALIZED (a, b) AS (...)".
std::string CommonTableExpression::String() const {
  std::string out = Name;
  if (HasMaterialized) out += Materialized ? " MATERIALIZED" : " NOT MATERIALIZED";
  if (!ColumnNames.empty()) out += " (" + Join(ColumnNames) + ")";
  return out + " AS (" + Str(Query.get()) + ")";
}
std::string CommonTableExpression::TokenLiteral() const {
  return Name;
}

// Constraints print in the fixed order PRIMARY KEY, UNIQUE, NOT NULL, DEFAULT whatever the source
// order was. Nullable starts true, so NOT NULL appears only when it has been cleared.
std::string ColumnDefinition::String() const {
  std::string out = Name + " " + DataType;
  if (PrimaryKey) out += " PRIMARY KEY";
  if (Unique) out += " UNIQUE";
  if (!Nullable) out += " NOT NULL";
  if (Default) out += " DEFAULT " + Default->String();
  return out;
}
std::string ColumnDefinition::TokenLiteral() const {
  return Name;
}

// Direction and its space print only when set, giving "OUT n INT" or just "n INT".
std::string ParameterDefinition::String() const {
  return (Direction.empty() ? "" : Direction + " ") + Name + " " + DataType;
}
std::string ParameterDefinition::TokenLiteral() const {
  return Name;
}

// ExplicitAS only chooses between " AS " and a single space before the alias. Without an alias the
// flag has no effect.
std::string SimpleTableReference::String() const {
  if (Alias.empty()) return Table;
  return Table + (ExplicitAS ? " AS " : " ") + Alias;
}
std::string SimpleTableReference::TokenLiteral() const {
  return Table;
}

// The subquery is always parenthesised; the alias rules match those of SimpleTableReference.
std::string DerivedTableReference::String() const {
  const std::string inner = "(" + Str(Subquery.get()) + ")";
  if (Alias.empty()) return inner;
  return inner + (ExplicitAS ? " AS " : " ") + Alias;
}
std::string DerivedTableReference::TokenLiteral() const {
  return "(";
}

// ON prints only when On is present, so a cross join prints "a CROSS JOIN b".
std::string JoinTableReference::String() const {
  std::string out = Str(Left.get()) + " " + JoinTypeName(JoinType) + " " + Str(Right.get());
  if (On) out += " ON " + On->String();
  return out;
}
std::string JoinTableReference::TokenLiteral() const {
  return JoinTypeName(JoinType);
}

// Clauses come out in the fixed order WITH, SELECT, TOP, DISTINCT, projections, FROM, WHERE, GROUP
// BY, ORDER BY, LIMIT, OFFSET. An empty projection list leaves "SELECT " with a trailing space.
std::string SelectStatement::String() const {
  std::string out;
  if (With) out += With->String() + " ";
  out += "SELECT ";
  if (Top) out += "TOP " + Top->String() + " ";
  if (Distinct) out += "DISTINCT ";
  out += Join(Projections);
  if (From) out += " FROM " + From->String();
  if (Where) out += " WHERE " + Where->String();
  if (!GroupBy.empty()) {
    out += " GROUP BY " + Join(GroupBy);
    // HAVING prints only inside the GROUP BY branch, so a Having without GroupBy does not appear
    // in the output.
    if (Having) out += " HAVING " + Having->String();
  }
  if (!OrderBy.empty()) out += " ORDER BY " + Join(OrderBy);
  if (Limit) out += " LIMIT " + Limit->String();
  if (Offset) out += " OFFSET " + Offset->String();
  return out;
}
std::string SelectStatement::TokenLiteral() const {
  return "SELECT";
}

// Both sides print flat without parentheses, so a nested compound on the left reads as one chain
// such as "A UNION ALL B EXCEPT C".
std::string CompoundSelectStatement::String() const {
  return Str(Left.get()) + " " + SetOperationTypeName(Operator) + (All ? " ALL" : "") + " " +
         Str(Right.get());
}
std::string CompoundSelectStatement::TokenLiteral() const {
  return SetOperationTypeName(Operator);
}

// When Default is set the text ends after DEFAULT VALUES, and Columns and Values are ignored.
std::string InsertStatement::String() const {
  std::string out = "INSERT INTO " + Table;
  if (Default) return out + " DEFAULT VALUES";
  if (!Columns.empty()) out += " (" + Join(Columns) + ")";
  // Without value rows the text stops after the optional column list, for example "INSERT INTO t
  // (a)".
  if (Values.empty()) return out;
  out += " VALUES ";
  // Each row is parenthesised and rows are separated by commas, so rows [1, 2] and [3, 4] give
  // "VALUES (1, 2), (3, 4)".
  for (std::size_t i = 0; i < Values.size(); ++i) {
    if (i > 0) out += ", ";
    out += "(" + Join(Values[i]) + ")";
  }
  return out;
}
std::string InsertStatement::TokenLiteral() const {
  return "INSERT";
}

std::string UpdateStatement::String() const {
  std::string out = "UPDATE " + Table + " SET " + Join(Assignments);
  if (Where) out += " WHERE " + Where->String();
  return out;
}
std::string UpdateStatement::TokenLiteral() const {
  return "UPDATE";
}

std::string DeleteStatement::String() const {
  std::string out = "DELETE FROM " + Table;
  if (Where) out += " WHERE " + Where->String();
  return out;
}
std::string DeleteStatement::TokenLiteral() const {
  return "DELETE";
}

// The column list is always parenthesised, so a table without columns prints "CREATE TABLE t ()".
std::string CreateTableStatement::String() const {
  return "CREATE TABLE " + std::string(IfNotExists ? "IF NOT EXISTS " : "") + Name + " (" +
         Join(Columns) + ")";
}
std::string CreateTableStatement::TokenLiteral() const {
  return "CREATE";
}

// Unlike the Body helper, each statement here is followed by "; ", so one statement gives " BEGIN
// S; END". An empty body leaves out BEGIN and END entirely.
std::string CreateProcedureStatement::String() const {
  std::string out = "CREATE PROCEDURE " + std::string(IfNotExists ? "IF NOT EXISTS " : "") + Name +
                    "(" + Join(Parameters) + ")";
  if (!Body.empty()) {
    out += " BEGIN ";
    for (const auto& s : Body) out += Str(s.get()) + "; ";
    out += "END";
  }
  return out;
}
std::string CreateProcedureStatement::TokenLiteral() const {
  return "CREATE";
}

// RETURNS is always printed, so an empty ReturnType leaves "RETURNS " with nothing after it.
std::string CreateFunctionStatement::String() const {
  std::string out = "CREATE FUNCTION " + std::string(IfNotExists ? "IF NOT EXISTS " : "") + Name +
                    "(" + Join(Parameters) + ") RETURNS " + ReturnType;
  if (!Body.empty()) {
    out += " BEGIN ";
    for (const auto& s : Body) out += Str(s.get()) + "; ";
    out += "END";
  }
  return out;
}
std::string CreateFunctionStatement::TokenLiteral() const {
  return "CREATE";
}

// IF EXISTS comes after the object type, so a View with IfExists and Cascade prints "DROP VIEW IF
// EXISTS v CASCADE".
std::string DropStatement::String() const {
  return "DROP " + DropTypeName(Type) + " " + (IfExists ? "IF EXISTS " : "") + Name +
         (Cascade ? " CASCADE" : "");
}
std::string DropStatement::TokenLiteral() const {
  return "DROP";
}

// Format goes in parentheses after the keywords, as in "EXPLAIN ANALYZE (JSON) SELECT 1". Without
// a query only the keywords remain.
std::string ExplainStatement::String() const {
  std::string out = Analyze ? "EXPLAIN ANALYZE" : "EXPLAIN";
  if (!Format.empty()) out += " (" + Format + ")";
  if (Query) out += " " + Query->String();
  return out;
}
std::string ExplainStatement::TokenLiteral() const {
  return "EXPLAIN";
}

// Any non-empty Mode prints as an isolation level after "BEGIN TRANSACTION"; an empty Mode prints
// the bare "BEGIN".
std::string BeginStatement::String() const {
  return Mode.empty() ? "BEGIN" : "BEGIN TRANSACTION ISOLATION LEVEL " + Mode;
}
std::string BeginStatement::TokenLiteral() const {
  return "BEGIN";
}

std::string CommitStatement::String() const {
  return "COMMIT";
}
std::string CommitStatement::TokenLiteral() const {
  return "COMMIT";
}
std::string RollbackStatement::String() const {
  return "ROLLBACK";
}
std::string RollbackStatement::TokenLiteral() const {
  return "ROLLBACK";
}

std::string DeclareStatement::String() const {
  std::string out = "DECLARE " + Name + " " + DataType;
  if (Default) out += " DEFAULT " + Default->String();
  return out;
}
std::string DeclareStatement::TokenLiteral() const {
  return "DECLARE";
}

std::string SetStatement::String() const {
  return "SET " + Str(Variable.get()) + " = " + Str(Value.get());
}
std::string SetStatement::TokenLiteral() const {
  return "SET";
}

// The helper is called as parser::Body because the member named Body hides it inside this method.
std::string ElseIfClause::String() const {
  return "ELSEIF (" + Str(Condition.get()) + ") THEN" + parser::Body(Body);
}
std::string ElseIfClause::TokenLiteral() const {
  return "ELSEIF";
}

std::string ElseClause::String() const {
  return "ELSE" + parser::Body(Body);
}
std::string ElseClause::TokenLiteral() const {
  return "ELSE";
}

// The branch nodes print themselves, so condition c, then-body [A] and else-body [B] give "IF (c)
// THEN A; ELSE B; END IF".
std::string IfStatement::String() const {
  std::string out = "IF (" + Str(Condition.get()) + ") THEN" + parser::Body(ThenBody);
  for (const auto& c : ElseIfList) out += " " + c->String();
  if (ElseClause) out += " " + ElseClause->String();
  return out + " END IF";
}
std::string IfStatement::TokenLiteral() const {
  return "IF";
}

std::string CallStatement::String() const {
  return "CALL " + ProcedureName + "(" + Join(Arguments) + ")";
}
std::string CallStatement::TokenLiteral() const {
  return "CALL";
}

// The query prints through Str, so a missing query leaves "DECLARE c CURSOR FOR " with a trailing
// space.
std::string DeclareCursorStatement::String() const {
  return "DECLARE " + Name + " CURSOR FOR " + Str(SelectQuery.get());
}
std::string DeclareCursorStatement::TokenLiteral() const {
  return "DECLARE CURSOR";
}

std::string OpenCursorStatement::String() const {
  return "OPEN " + CursorName;
}
std::string OpenCursorStatement::TokenLiteral() const {
  return "OPEN";
}

// NEXT is fixed text because the node holds no fetch direction.
std::string FetchCursorStatement::String() const {
  return "FETCH NEXT FROM " + CursorName + " INTO " + Join(Variables);
}
std::string FetchCursorStatement::TokenLiteral() const {
  return "FETCH";
}

std::string CloseCursorStatement::String() const {
  return "CLOSE " + CursorName;
}
std::string CloseCursorStatement::TokenLiteral() const {
  return "CLOSE";
}

// Column names follow in parentheses only when there are some, as in "UPDATE (a, b)".
std::string Privilege::String() const {
  if (ColumnNames.empty()) return PrivilegeTypeName(Type);
  return PrivilegeTypeName(Type) + " (" + Join(ColumnNames) + ")";
}

// Privileges are records printed by value through Join, and user names are plain strings joined as
// they are.
std::string GrantStatement::String() const {
  return "GRANT " + Join(Privileges) + " ON " + OnTable + " TO " + Join(ToUsers);
}
std::string GrantStatement::TokenLiteral() const {
  return "GRANT";
}

std::string RevokeStatement::String() const {
  return "REVOKE " + Join(Privileges) + " ON " + OnTable + " FROM " + Join(FromUsers);
}
std::string RevokeStatement::TokenLiteral() const {
  return "REVOKE";
}

}  // namespace talu::lang::parser
