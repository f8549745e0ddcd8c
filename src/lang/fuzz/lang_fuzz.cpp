// Fuzz target over the whole language library: tokenizer, parser in every dialect, one-line
// printing, statement boundaries and the formatter. Any input must end without a crash, a
// sanitizer report or a hang.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lang/lang.h"
#include "lang/parser/parser.h"

namespace {

using talu::lang::parser::Parser;
using talu::lang::parser::ParserConfig;
using talu::lang::tokenizer::TokenType;

// Parses statement after statement, stepping over one token after a failure, until the end.
void ParseAll(std::string_view text, int dialect) {
  ParserConfig config;
  config.Dialect = dialect;
  Parser parser(text, &config);
  while (parser.CurToken().Type != TokenType::EOF_) {
    const int before = parser.CurToken().Index;
    auto stmt = parser.ParseStatement();
    if (stmt) {
      (void)(*stmt)->String();
    }
    if (parser.CurToken().Type != TokenType::EOF_ && parser.CurToken().Index == before) {
      parser.NextToken();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (int dialect : {0, 1, 2, 4}) ParseAll(text, dialect);
  (void)talu::lang::ParseStatementBoundaries(text);
  (void)talu::lang::FormatSQL(text);
  (void)talu::lang::FormatSQL(text, talu::lang::formatter::kDefaultConfig);
  return 0;
}
