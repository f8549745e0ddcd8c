// Layouts of definition, transaction and procedural statements.

#include "lang/formatter/format_visitor.h"

namespace talu::lang::formatter {

using namespace parser;

// Writes each statement of a block on its own line, one indentation level deeper than the keyword
// that opens it, and ends each with a semicolon; the caller then breaks back to its own level for
// the closing keyword, e.g. at level 0 with four-space indents, a body holding one SET gives "\n
// SET x = 1;".
Status FormatVisitor::writeBody(const std::vector<StmtPtr>& body) {
  ++level_;
  for (const StmtPtr& stmt : body) {
    lineBreak();
    // On error level_ is lowered before returning, so the level stays balanced on every path; the
    // text already written stays in out_.
    if (auto error = Visit(stmt.get())) {
      --level_;
      return error;
    }
    out_.push_back(';');
  }
  --level_;
  return std::nullopt;
}

// The result has the form "DROP <word from DropTypeName> [IF EXISTS] name [CASCADE]", and the type
// word is cased like any keyword.
Status FormatVisitor::visitDrop(const DropStatement& n) {
  writeKeyword("DROP");
  out_.push_back(' ');
  writeKeyword(DropTypeName(n.Type));
  out_.push_back(' ');
  if (n.IfExists) {
    writeKeyword("IF");
    out_.push_back(' ');
    writeKeyword("EXISTS");
    out_.push_back(' ');
  }
  // The name is copied as stored and not passed through writeKeyword, so the keyword case setting
  // never changes it.
  out_.append(n.Name);
  if (n.Cascade) {
    out_.push_back(' ');
    writeKeyword("CASCADE");
  }
  return std::nullopt;
}

// An empty Mode gives a bare BEGIN; any other mode expands to "BEGIN TRANSACTION ISOLATION LEVEL
// <mode>", with the mode cased as a keyword, e.g. "serializable" under upper case gives "... LEVEL
// SERIALIZABLE".
Status FormatVisitor::visitBegin(const BeginStatement& n) {
  writeKeyword("BEGIN");
  if (!n.Mode.empty()) {
    for (const char* word : {"TRANSACTION", "ISOLATION", "LEVEL"}) {
      out_.push_back(' ');
      writeKeyword(word);
    }
    out_.push_back(' ');
    writeKeyword(n.Mode);
  }
  return std::nullopt;
}

// Name and data type are copied as stored; only DECLARE and DEFAULT follow the case setting, and
// the default expression's status becomes the statement's status.
Status FormatVisitor::visitDeclare(const DeclareStatement& n) {
  writeKeyword("DECLARE");
  out_.append(" ").append(n.Name).append(" ").append(n.DataType);
  if (n.Default) {
    out_.push_back(' ');
    writeKeyword("DEFAULT");
    out_.push_back(' ');
    return Visit(n.Default.get());
  }
  return std::nullopt;
}

Status FormatVisitor::visitSet(const SetStatement& n) {
  writeKeyword("SET");
  out_.push_back(' ');
  if (auto error = Visit(n.Variable.get())) return error;
  out_.append(" = ");
  return Visit(n.Value.get());
}

// The condition is always parenthesised, even when it is a bare name, e.g. "IF (x > 0) THEN"; each
// ELSEIF and the ELSE begin on a new line at the IF's own level, because writeBody restores level_
// before returning.
Status FormatVisitor::visitIf(const IfStatement& n) {
  writeKeyword("IF");
  out_.append(" (");
  if (auto error = Visit(n.Condition.get())) return error;
  out_.append(") ");
  writeKeyword("THEN");
  if (auto error = writeBody(n.ThenBody)) return error;
  for (const auto& clause : n.ElseIfList) {
    lineBreak();
    if (auto error = Visit(clause.get())) return error;
  }
  if (n.ElseClause) {
    lineBreak();
    if (auto error = Visit(n.ElseClause.get())) return error;
  }
  lineBreak();
  // "END IF" is a single string, and writeKeyword changes case letter by letter, so the space
  // between the words is kept.
  writeKeyword("END IF");
  return std::nullopt;
}

// This clause is reached through Visit from visitIf, so comments attached to it are written right
// after visitIf's line break and before ELSEIF.
Status FormatVisitor::visitElseIf(const ElseIfClause& n) {
  writeKeyword("ELSEIF");
  out_.append(" (");
  if (auto error = Visit(n.Condition.get())) return error;
  out_.append(") ");
  writeKeyword("THEN");
  return writeBody(n.Body);
}

Status FormatVisitor::visitElse(const ElseClause& n) {
  writeKeyword("ELSE");
  return writeBody(n.Body);
}

// CREATE PROCEDURE and CREATE FUNCTION share their layout; a function adds RETURNS.
Status FormatVisitor::visitCreateRoutine(const char* kind, const Node& node) {
  // The node kind selects the cast: fn is null for a procedure and proc is null for a function,
  // and each is only dereferenced under the matching value of isFunction.
  const bool isFunction = node.Kind() == NodeKind::CreateFunctionStatement;
  const auto* fn = isFunction ? static_cast<const CreateFunctionStatement*>(&node) : nullptr;
  const auto* proc = isFunction ? nullptr : static_cast<const CreateProcedureStatement*>(&node);
  const bool ifNotExists = isFunction ? fn->IfNotExists : proc->IfNotExists;
  const std::string& name = isFunction ? fn->Name : proc->Name;
  const auto& params = isFunction ? fn->Parameters : proc->Parameters;
  const auto& body = isFunction ? fn->Body : proc->Body;

  writeKeyword("CREATE");
  out_.push_back(' ');
  writeKeyword(kind);
  out_.push_back(' ');
  if (ifNotExists) {
    for (const char* word : {"IF", "NOT", "EXISTS"}) {
      writeKeyword(word);
      out_.push_back(' ');
    }
  }
  // The parameter list follows the name with no space, e.g. "CREATE FUNCTION f(IN a INT) RETURNS
  // INT".
  out_.append(name).push_back('(');
  // An empty Direction writes neither a keyword nor a space, so a parameter without one comes out
  // as "a INT".
  auto writeParam = [this](const auto& p) -> Status {
    if (!p->Direction.empty()) {
      writeKeyword(p->Direction);
      out_.push_back(' ');
    }
    out_.append(p->Name).append(" ").append(p->DataType);
    return std::nullopt;
  };
  writeList(params, level_ + 1, writeParam);
  out_.push_back(')');
  if (isFunction) {
    out_.push_back(' ');
    writeKeyword("RETURNS");
    out_.append(" ").append(fn->ReturnType);
  }
  // A routine with no statements ends after its signature, with no BEGIN and END.
  if (body.empty()) return std::nullopt;
  out_.push_back(' ');
  writeKeyword("BEGIN");
  if (auto error = writeBody(body)) return error;
  lineBreak();
  writeKeyword("END");
  return std::nullopt;
}

// Arguments go to writeList one level deeper than the statement, and an error from it returns
// before the closing parenthesis is written.
Status FormatVisitor::visitCall(const CallStatement& n) {
  writeKeyword("CALL");
  out_.append(" ").append(n.ProcedureName).push_back('(');
  auto visit = [this](const auto& arg) { return Visit(arg.get()); };
  if (auto error = writeList(n.Arguments, level_ + 1, visit)) return error;
  out_.push_back(')');
  return std::nullopt;
}

// The query after FOR is written inline at the current level.
Status FormatVisitor::visitDeclareCursor(const DeclareCursorStatement& n) {
  writeKeyword("DECLARE");
  out_.append(" ").append(n.Name).push_back(' ');
  writeKeyword("CURSOR");
  out_.push_back(' ');
  writeKeyword("FOR");
  out_.push_back(' ');
  return Visit(n.SelectQuery.get());
}

// Output has the form "FETCH NEXT FROM c INTO v1, v2"; the variable list uses the current level,
// not one deeper as parameter lists do.
Status FormatVisitor::visitFetchCursor(const FetchCursorStatement& n) {
  for (const char* word : {"FETCH", "NEXT", "FROM"}) {
    writeKeyword(word);
    out_.push_back(' ');
  }
  out_.append(n.CursorName).push_back(' ');
  writeKeyword("INTO");
  out_.push_back(' ');
  return writeList(n.Variables, level_, [this](const auto& v) { return Visit(v.get()); });
}

// Each of IF, NOT and EXISTS carries a trailing space, so the table name follows directly.
Status FormatVisitor::visitCreateTable(const CreateTableStatement& n) {
  writeKeyword("CREATE");
  out_.push_back(' ');
  writeKeyword("TABLE");
  out_.push_back(' ');
  if (n.IfNotExists) {
    for (const char* word : {"IF", "NOT", "EXISTS"}) {
      writeKeyword(word);
      out_.push_back(' ');
    }
  }
  out_.append(n.Name).append(" (");
  // Column options are always written in the fixed order PRIMARY KEY, UNIQUE, NOT NULL, DEFAULT,
  // whatever their order in the source, e.g. "id INT PRIMARY KEY NOT NULL".
  auto writeColumn = [this](const auto& col) -> Status {
    out_.append(col->Name).append(" ").append(col->DataType);
    auto words = [this](std::initializer_list<const char*> list) {
      for (const char* word : list) {
        out_.push_back(' ');
        writeKeyword(word);
      }
    };
    if (col->PrimaryKey) words({"PRIMARY", "KEY"});
    if (col->Unique) words({"UNIQUE"});
    // A nullable column writes nothing; only Nullable false adds NOT NULL.
    if (!col->Nullable) words({"NOT", "NULL"});
    if (col->Default) {
      words({"DEFAULT"});
      out_.push_back(' ');
      return Visit(col->Default.get());
    }
    return std::nullopt;
  };
  if (auto error = writeList(n.Columns, level_ + 1, writeColumn)) return error;
  out_.push_back(')');
  return std::nullopt;
}

// The format is cased like a keyword and parenthesised, e.g. "EXPLAIN ANALYZE (JSON) SELECT ...";
// a null Query leaves only the keyword and options.
Status FormatVisitor::visitExplain(const ExplainStatement& n) {
  writeKeyword("EXPLAIN");
  if (n.Analyze) {
    out_.push_back(' ');
    writeKeyword("ANALYZE");
  }
  if (!n.Format.empty()) {
    out_.append(" (");
    writeKeyword(n.Format);
    out_.push_back(')');
  }
  if (n.Query) {
    out_.push_back(' ');
    return Visit(n.Query.get());
  }
  return std::nullopt;
}

}  // namespace talu::lang::formatter
