// The SQL tokenizer: a single-pass scanner that turns one SQL text into tokens for the parser.
// It never fails: unreadable text becomes ILLEGAL tokens and the end of the text an endless run
// of EOF tokens. A Tokenizer is used by one thread; the built-in keyword table it consults is
// filled once on first use and only read afterwards, so tokenizers on different threads are
// independent.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lang/tokenizer/token.h"

namespace talu::lang::tokenizer {

// Hash that lets the keyword and operator maps be searched with a string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using TokenTypeMap = std::unordered_map<std::string, TokenType, TextHash, std::equal_to<>>;

// Per-instance adjustments of the tokenizer, set by a parser for its SQL dialect.
struct TokenizerConfig {
  TokenTypeMap CustomKeywords;       // lower-case word -> type, consulted before the built-in table
  TokenTypeMap CustomOperators;      // 1 to 3 ASCII characters -> type, tried before any other rule
  bool BracketedIdentifier = false;  // [ ... ] reads as one identifier
  bool DollarQuotedStrings = false;  // $tag$ ... $tag$ reads as one string
};

// Looks a word up in the built-in keyword table (ASCII case-insensitive); IDENT when absent.
TokenType LookupKeyword(std::string_view word);

class Tokenizer {
 public:
  // `input` must outlive the tokenizer and every token it returns. A null config means a
  // fresh one with no extras; otherwise the config must outlive the tokenizer.
  Tokenizer(std::string_view input, const TokenizerConfig* config);

  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  Token NextToken();

 private:
  struct State {
    std::size_t pos, readPos;
    char32_t ch;
    int line, column;
  };
  State save() const { return {pos_, readPos_, ch_, line_, column_}; }
  void restore(const State& s);

  void readChar();
  char32_t peekChar() const;
  void skipWhitespace();
  bool checkCustomOperators(Token& tok);
  Token readIdentifier(Token tok);
  TokenType lookupIdent(std::string_view word) const;
  Token readNumber(Token tok);
  Token readString(Token tok);
  Token readSingleLineComment(Token tok);
  Token readMultiLineComment(Token tok);
  Token readBracketedIdentifier(Token tok);
  Token readDollarQuotedString(Token tok);
  Token readOperator(Token tok);
  Token finish(Token tok, TokenType type, std::size_t start);

  std::string_view input_;
  std::size_t pos_ = 0;
  std::size_t readPos_ = 0;
  char32_t ch_ = 0;
  int line_ = 1;
  int column_ = 0;
  const TokenizerConfig* config_;
};

}  // namespace talu::lang::tokenizer
