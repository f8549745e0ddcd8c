// The syntax tree built by the SQL parser and walked by the formatter. Every node carries the
// position of the token that starts it and the comments attached to it, and prints itself back
// as one line of SQL through String(). A tree is built by one parser, owns all its children
// and is not changed afterwards, so it may be read from several threads.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace talu::lang::parser {

// A place in SQL text: 1-based line, 1-based column counted in characters, 0-based byte offset.
struct Position {
  int Line = 0;
  int Column = 0;
  int Index = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// A comment recorded by the parser, with its markers ("--", "/* */") kept in Text.
struct Comment {
  Position Pos;
  std::string Text;
  bool MultiLine = false;
  std::string String() const { return Text; }
};

enum class NodeKind {
  Identifier,
  Literal,
  BinaryExpression,
  UnaryExpression,
  FunctionCall,
  SubqueryExpression,
  AssignmentExpression,
  OrderByExpression,
  WithClause,
  CommonTableExpression,
  ColumnDefinition,
  ParameterDefinition,
  SimpleTableReference,
  DerivedTableReference,
  JoinTableReference,
  SelectStatement,
  CompoundSelectStatement,
  InsertStatement,
  UpdateStatement,
  DeleteStatement,
  CreateTableStatement,
  CreateProcedureStatement,
  CreateFunctionStatement,
  DropStatement,
  ExplainStatement,
  BeginStatement,
  CommitStatement,
  RollbackStatement,
  DeclareStatement,
  SetStatement,
  IfStatement,
  CallStatement,
  DeclareCursorStatement,
  OpenCursorStatement,
  FetchCursorStatement,
  CloseCursorStatement,
  GrantStatement,
  RevokeStatement,
  ElseIfClause,
  ElseClause,
};

// The qualified type name of a node kind as error messages print it, e.g.
// "*parser.InsertStatement".
std::string QualifiedTypeName(NodeKind kind);

class Node {
 public:
  virtual ~Node() = default;
  virtual NodeKind Kind() const = 0;
  virtual std::string String() const = 0;
  virtual std::string TokenLiteral() const = 0;

  const Position& Pos() const { return position_; }
  void SetPos(const Position& p) { position_ = p; }
  const std::vector<Comment>& GetComments() const { return comments_; }
  void AddComment(Comment c) { comments_.push_back(std::move(c)); }

 private:
  Position position_;
  std::vector<Comment> comments_;
};

class Expression : public Node {};
class Statement : public Node {};
class TableReference : public Node {};

using ExprPtr = std::unique_ptr<Expression>;
using StmtPtr = std::unique_ptr<Statement>;
using TableRefPtr = std::unique_ptr<TableReference>;

enum class JoinType { Join = 0, Inner = 1, Left = 2, Right = 3, Full = 4, Cross = 5 };
enum class SetOperationType { Union = 0, Intersect = 1, Except = 2 };
enum class DropType { Table = 0, View = 1, Index = 2, Procedure = 3, Function = 4 };
enum class PrivilegeType { Select = 0, Insert = 1, Update = 2, Delete = 3, All = 4 };

std::string JoinTypeName(JoinType t);
std::string SetOperationTypeName(SetOperationType t);
std::string DropTypeName(DropType t);
std::string PrivilegeTypeName(PrivilegeType t);

#define TALU_NODE_KIND(Name)           \
  NodeKind Kind() const override {     \
    return NodeKind::Name;             \
  }                                    \
  std::string String() const override; \
  std::string TokenLiteral() const override;

struct Identifier final : Expression {
  TALU_NODE_KIND(Identifier)
  std::string Value;
};

struct Literal final : Expression {
  TALU_NODE_KIND(Literal)
  std::string Type;  // "string", "number", "null" or "wildcard"
  std::string Value;
  // The quote character a string was written with ('\'' or '"'); 0 when it had none (a
  // dollar-quoted string). String() always prints single quotes; the formatter keeps this one,
  // since a double-quoted text is a name to most databases, not a string.
  char Quote = 0;
};

struct BinaryExpression final : Expression {
  TALU_NODE_KIND(BinaryExpression)
  ExprPtr Left;
  std::string Operator;
  ExprPtr Right;  // absent after an error in the right operand
};

struct UnaryExpression final : Expression {
  TALU_NODE_KIND(UnaryExpression)
  std::string Operator;
  ExprPtr Operand;  // absent after an error in the operand
};

struct FunctionCall final : Expression {
  TALU_NODE_KIND(FunctionCall)
  std::string Name;
  std::vector<ExprPtr> Arguments;
};

struct SubqueryExpression final : Expression {
  TALU_NODE_KIND(SubqueryExpression)
  StmtPtr Query;
};

struct AssignmentExpression final : Expression {
  TALU_NODE_KIND(AssignmentExpression)
  ExprPtr Column;
  ExprPtr Value;
};

struct OrderByExpression final : Expression {
  TALU_NODE_KIND(OrderByExpression)
  ExprPtr Expression;
  bool Ascending = true;
};

struct CommonTableExpression final : Expression {
  TALU_NODE_KIND(CommonTableExpression)
  std::string Name;
  std::vector<std::string> ColumnNames;
  StmtPtr Query;
  bool Materialized = false;
  bool HasMaterialized = false;
};

struct WithClause final : Expression {
  TALU_NODE_KIND(WithClause)
  bool Recursive = false;
  std::vector<std::unique_ptr<CommonTableExpression>> CTEs;
};

struct ColumnDefinition final : Expression {
  TALU_NODE_KIND(ColumnDefinition)
  std::string Name;
  std::string DataType;
  bool Nullable = true;
  bool PrimaryKey = false;
  bool Unique = false;
  ExprPtr Default;
};

struct ParameterDefinition final : Expression {
  TALU_NODE_KIND(ParameterDefinition)
  std::string Name;
  std::string DataType;
  std::string Direction;  // "IN", "OUT", "INOUT" or empty
};

struct SimpleTableReference final : TableReference {
  TALU_NODE_KIND(SimpleTableReference)
  std::string Table;
  std::string Alias;
  bool ExplicitAS = false;
};

struct DerivedTableReference final : TableReference {
  TALU_NODE_KIND(DerivedTableReference)
  StmtPtr Subquery;
  std::string Alias;
  bool ExplicitAS = false;
};

struct JoinTableReference final : TableReference {
  TALU_NODE_KIND(JoinTableReference)
  TableRefPtr Left;
  TableRefPtr Right;
  parser::JoinType JoinType = parser::JoinType::Join;
  ExprPtr On;  // absent for CROSS JOIN
};

struct SelectStatement final : Statement {
  TALU_NODE_KIND(SelectStatement)
  std::unique_ptr<WithClause> With;
  ExprPtr Top;
  bool Distinct = false;
  std::vector<ExprPtr> Projections;
  TableRefPtr From;
  ExprPtr Where;
  std::vector<ExprPtr> GroupBy;
  ExprPtr Having;
  std::vector<OrderByExpression> OrderBy;
  ExprPtr Limit;
  ExprPtr Offset;
};

struct CompoundSelectStatement final : Statement {
  TALU_NODE_KIND(CompoundSelectStatement)
  StmtPtr Left;
  StmtPtr Right;
  SetOperationType Operator = SetOperationType::Union;
  bool All = false;
};

struct InsertStatement final : Statement {
  TALU_NODE_KIND(InsertStatement)
  std::string Table;
  std::vector<std::string> Columns;
  std::vector<std::vector<ExprPtr>> Values;
  bool Default = false;
};

struct UpdateStatement final : Statement {
  TALU_NODE_KIND(UpdateStatement)
  std::string Table;
  std::vector<AssignmentExpression> Assignments;
  ExprPtr Where;
};

struct DeleteStatement final : Statement {
  TALU_NODE_KIND(DeleteStatement)
  std::string Table;
  ExprPtr Where;
};

struct CreateTableStatement final : Statement {
  TALU_NODE_KIND(CreateTableStatement)
  std::string Name;
  bool IfNotExists = false;
  std::vector<std::unique_ptr<ColumnDefinition>> Columns;
};

struct CreateProcedureStatement final : Statement {
  TALU_NODE_KIND(CreateProcedureStatement)
  std::string Name;
  bool IfNotExists = false;
  std::vector<std::unique_ptr<ParameterDefinition>> Parameters;
  std::vector<StmtPtr> Body;
};

struct CreateFunctionStatement final : Statement {
  TALU_NODE_KIND(CreateFunctionStatement)
  std::string Name;
  bool IfNotExists = false;
  std::vector<std::unique_ptr<ParameterDefinition>> Parameters;
  std::string ReturnType;
  std::vector<StmtPtr> Body;
};

struct DropStatement final : Statement {
  TALU_NODE_KIND(DropStatement)
  DropType Type = DropType::Table;
  std::string Name;
  bool IfExists = false;
  bool Cascade = false;
};

struct ExplainStatement final : Statement {
  TALU_NODE_KIND(ExplainStatement)
  bool Analyze = false;
  std::string Format;  // "JSON", "TEXT", "YAML", "XML" or empty
  StmtPtr Query;
};

struct BeginStatement final : Statement {
  TALU_NODE_KIND(BeginStatement)
  std::string Mode;  // "READ COMMITTED", ..., or empty
};

struct CommitStatement final : Statement {
  TALU_NODE_KIND(CommitStatement)
};

struct RollbackStatement final : Statement {
  TALU_NODE_KIND(RollbackStatement)
};

struct DeclareStatement final : Statement {
  TALU_NODE_KIND(DeclareStatement)
  std::string Name;
  std::string DataType;
  ExprPtr Default;
};

struct SetStatement final : Statement {
  TALU_NODE_KIND(SetStatement)
  ExprPtr Variable;
  ExprPtr Value;
};

struct ElseIfClause final : Node {
  TALU_NODE_KIND(ElseIfClause)
  ExprPtr Condition;
  std::vector<StmtPtr> Body;
};

struct ElseClause final : Node {
  TALU_NODE_KIND(ElseClause)
  std::vector<StmtPtr> Body;
};

struct IfStatement final : Statement {
  TALU_NODE_KIND(IfStatement)
  ExprPtr Condition;
  std::vector<StmtPtr> ThenBody;
  std::vector<std::unique_ptr<parser::ElseIfClause>> ElseIfList;
  std::unique_ptr<parser::ElseClause> ElseClause;
};

struct CallStatement final : Statement {
  TALU_NODE_KIND(CallStatement)
  std::string ProcedureName;
  std::vector<ExprPtr> Arguments;
};

struct DeclareCursorStatement final : Statement {
  TALU_NODE_KIND(DeclareCursorStatement)
  std::string Name;
  StmtPtr SelectQuery;
};

struct OpenCursorStatement final : Statement {
  TALU_NODE_KIND(OpenCursorStatement)
  std::string CursorName;
};

struct FetchCursorStatement final : Statement {
  TALU_NODE_KIND(FetchCursorStatement)
  std::string CursorName;
  std::vector<ExprPtr> Variables;
};

struct CloseCursorStatement final : Statement {
  TALU_NODE_KIND(CloseCursorStatement)
  std::string CursorName;
};

// One privilege of a GRANT or REVOKE; a record, not a node.
struct Privilege {
  Position Pos;
  PrivilegeType Type = PrivilegeType::Select;
  std::vector<std::string> ColumnNames;
  std::string String() const;
};

struct GrantStatement final : Statement {
  TALU_NODE_KIND(GrantStatement)
  std::vector<Privilege> Privileges;
  std::string OnTable;
  std::vector<std::string> ToUsers;
};

struct RevokeStatement final : Statement {
  TALU_NODE_KIND(RevokeStatement)
  std::vector<Privilege> Privileges;
  std::string OnTable;
  std::vector<std::string> FromUsers;
};

#undef TALU_NODE_KIND

}  // namespace talu::lang::parser
