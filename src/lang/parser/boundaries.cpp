/*
 * Splits a script at the semicolon tokens the tokenizer finds, trims each piece and parses each
 * non-empty piece with its own Parser. Token positions are relative to the trimmed piece, so
 * offsets are shifted by where the piece starts in the script while lines and columns stay local.
 * The first piece that fails to parse ends the call with an error naming its first token's place.
 */
#include "lang/parser/boundaries.h"

#include "lang/tokenizer/unicode.h"

namespace talu::lang::parser {

std::vector<std::size_t> SeparatorOffsets(std::string_view script) {
  std::vector<std::size_t> offsets;
  tokenizer::Tokenizer tok(script, nullptr);
  for (Token t = tok.NextToken(); t.Type != TokenType::EOF_; t = tok.NextToken()) {
    if (t.Type == TokenType::SEMICOLON) offsets.push_back(static_cast<std::size_t>(t.Index));
  }
  return offsets;
}

ParseResult<std::vector<StatementBoundary>> ParseStatementBoundaries(std::string_view script) {
  std::vector<StatementBoundary> boundaries;
  const std::vector<std::size_t> separators = SeparatorOffsets(script);
  std::size_t partStart = 0;
  // The loop runs once more after the last separator to take the trailing text. A final semicolon
  // makes that piece empty, so it is skipped.
  for (std::size_t i = 0; i <= separators.size(); ++i) {
    const std::size_t partEnd = i < separators.size() ? separators[i] : script.size();
    std::size_t lead = 0;
    const std::string_view statement =
        tokenizer::TrimSpace(script.substr(partStart, partEnd - partStart), &lead);
    const std::size_t start = partStart + lead;
    // Steps over the one-byte separator.
    partStart = partEnd + 1;
    if (statement.empty()) continue;

    Parser parser(statement);
    const Token first = parser.CurToken();
    auto parsed = parser.ParseStatement();
    if (!parsed) {
      return Unexpected<std::string>("error parsing statement at line " +
                                     std::to_string(first.Line) + ", column " +
                                     std::to_string(first.Column) + ": " + parsed.error());
    }
    const Token& stop = parser.CurToken();
    StatementBoundary b;
    // first.Index is relative to the trimmed text, so adding start gives the script offset; a
    // piece starting at byte 10 gets Start.Index 10.
    b.Start = Position{first.Line, first.Column, static_cast<int>(start) + first.Index};
    b.End = Position{stop.Line, stop.Column, static_cast<int>(start) + stop.Index};
    b.SQL.reserve(statement.size() + 1);
    b.SQL.append(statement).push_back(';');
    boundaries.push_back(std::move(b));
  }
  return boundaries;
}

}  // namespace talu::lang::parser
