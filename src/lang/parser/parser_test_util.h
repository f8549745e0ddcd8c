// Helpers for the parser's tests: parse one statement and describe the outcome as text.
#pragma once

#include <string>
#include <vector>

#include "lang/parser/parser.h"

namespace talu::lang::parser::testing {

struct Outcome {
  bool ok = false;
  std::string text;  // String() of the statement, or the error
  std::vector<std::string> errors;
  StmtPtr stmt;
  Token stop;  // the first token the statement did not take
};

inline Outcome Parse(std::string_view sql, int dialect = DialectGeneric) {
  ParserConfig config;
  config.Dialect = dialect;
  Parser p(sql, &config);
  auto r = p.ParseStatement();
  Outcome out;
  out.ok = r.has_value();
  out.text = r ? (*r)->String() : r.error();
  out.errors = p.Errors();
  if (r) out.stmt = std::move(*r);
  out.stop = p.CurToken();
  return out;
}

template <typename T>
const T& As(const StmtPtr& stmt) {
  return static_cast<const T&>(*stmt);
}

}  // namespace talu::lang::parser::testing
