// Statement boundaries of a SQL script: where each statement begins, where the parser stopped
// reading it and its text, so that a client can find the statement under the cursor. Pure
// functions; safe to call from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lang/parser/ast.h"
#include "lang/parser/parser.h"

namespace talu::lang::parser {

// One statement of a script. Index values are byte offsets into the whole script; Line and
// Column are counted within the statement's own trimmed text (Start is always line 1,
// column 1).
struct StatementBoundary {
  Position Start;
  Position End;
  std::string SQL;  // the statement's trimmed text with ";" appended

  bool ContainsIndex(int i) const { return Start.Index <= i && i <= End.Index; }
  bool ContainsPosition(const Position& p) const { return ContainsIndex(p.Index); }
};

// Byte offsets of the semicolons that separate statements: semicolon tokens of the generic
// dialect, so that a semicolon inside a string, quoted name or comment does not split.
std::vector<std::size_t> SeparatorOffsets(std::string_view script);

// Splits `script` at its separators and parses each statement on its own. The first statement
// that does not parse fails the whole request.
ParseResult<std::vector<StatementBoundary>> ParseStatementBoundaries(std::string_view script);

}  // namespace talu::lang::parser
