/*
 * Scans SQL text once, keeping the current character decoded in ch_, its byte offset in pos_ and
 * the next character's offset in readPos_. NextToken skips white space, stamps the token with the
 * position of its first character and picks one reader by that character. Each reader moves on
 * with readChar and ends with finish, which cuts the literal out of the input. save and restore
 * let identifier and dollar-quote scanning look ahead and back out, and a NUL character reads as
 * the end of the text.
 */
#include "lang/tokenizer/tokenizer.h"

#include "lang/tokenizer/unicode.h"

namespace talu::lang::tokenizer {
namespace {

using enum TokenType;

// One process-wide default, so config_ stays valid when the caller passes null.
const TokenizerConfig& EmptyConfig() {
  static const TokenizerConfig config;
  return config;
}

std::string AsciiLower(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

Tokenizer::Tokenizer(std::string_view input, const TokenizerConfig* config)
    : input_(input), config_(config != nullptr ? config : &EmptyConfig()) {
  readChar();
}

void Tokenizer::restore(const State& s) {
  pos_ = s.pos;
  readPos_ = s.readPos;
  ch_ = s.ch;
  line_ = s.line;
  column_ = s.column;
}

void Tokenizer::readChar() {
  if (readPos_ >= input_.size()) {
    ch_ = 0;
    pos_ = readPos_;
    return;
  }
  pos_ = readPos_;
  const auto byte = static_cast<unsigned char>(input_[readPos_]);
  if (byte < 0x80) {
    ch_ = byte;
    ++readPos_;
  } else {
    // A bad byte decodes as U+FFFD one byte wide, so each call advances at least one byte.
    const DecodedChar d = DecodeUTF8(input_, readPos_);
    ch_ = d.ch;
    readPos_ += d.width;
  }
  // Columns count characters from 1, not bytes; a newline moves to the next line at column 0, so
  // the character after it gets column 1.
  if (ch_ == '\n') {
    ++line_;
    column_ = 0;
  } else if (pos_ == 0 || input_[pos_ - 1] == '\n') {
    column_ = 1;
  } else {
    ++column_;
  }
}

char32_t Tokenizer::peekChar() const {
  if (readPos_ >= input_.size()) return 0;
  const auto byte = static_cast<unsigned char>(input_[readPos_]);
  return byte < 0x80 ? byte : DecodeUTF8(input_, readPos_).ch;
}

void Tokenizer::skipWhitespace() {
  while (ch_ != 0 && IsSpace(ch_)) readChar();
}

// The literal stops before the current character, so readers call this after stepping past their
// last one; the position set by NextToken is kept.
Token Tokenizer::finish(Token tok, TokenType type, std::size_t start) {
  tok.Type = type;
  tok.Literal = input_.substr(start, pos_ - start);
  return tok;
}

Token Tokenizer::NextToken() {
  skipWhitespace();
  Token tok;
  tok.Line = line_;
  tok.Column = column_;
  tok.Index = static_cast<int>(pos_);
  // Custom operators are tried before every built-in rule, so "::" is read before ':' could become
  // ILLEGAL.
  if (!config_->CustomOperators.empty() && checkCustomOperators(tok)) return tok;
  if (ch_ == 0) {
    tok.Type = EOF_;
    // The end sits one column past the last character, "SELECT 1" ending at column 9, or at column
    // 0 for empty text.
    tok.Column = input_.empty() ? 0 : column_ + 1;
    return tok;
  }
  if (ch_ < 0x80) return readOperator(tok);
  if (IsLetter(ch_)) return readIdentifier(tok);
  if (IsDigit(ch_)) return readNumber(tok);
  // A non-ASCII character that is neither letter nor digit, U+FFFD included, becomes one ILLEGAL
  // character.
  const std::size_t start = pos_;
  readChar();
  return finish(tok, ILLEGAL, start);
}

bool Tokenizer::checkCustomOperators(Token& tok) {
  // Longest first, so "->>" beats "->"; lengths running past the end are skipped.
  for (std::size_t len = 3; len >= 1; --len) {
    if (pos_ + len > input_.size()) continue;
    const auto it = config_->CustomOperators.find(input_.substr(pos_, len));
    if (it == config_->CustomOperators.end()) continue;
    const std::size_t start = pos_;
    for (std::size_t i = 0; i < len; ++i) readChar();
    tok = finish(tok, it->second, start);
    return true;
  }
  return false;
}

// Tokens that start with an ASCII character.
Token Tokenizer::readOperator(Token tok) {
  const std::size_t start = pos_;
  const char32_t next = peekChar();
  auto single = [&](TokenType type) {
    readChar();
    return finish(tok, type, start);
  };
  auto pair = [&](TokenType type) {
    readChar();
    readChar();
    return finish(tok, type, start);
  };
  switch (ch_) {
    case '!': return next == '=' ? pair(NEQ) : single(ILLEGAL);
    case '\'':
    case '"': return readString(tok);
    case '$': return config_->DollarQuotedStrings ? readDollarQuotedString(tok) : single(ILLEGAL);
    case '%': return single(PERCENT);
    case '(': return single(LPAREN);
    case ')': return single(RPAREN);
    case '*': return single(ASTERISK);
    case '+': return single(PLUS);
    case ',': return single(COMMA);
    case '-': return next == '-' ? readSingleLineComment(tok) : single(MINUS);
    case '.': return single(DOT);
    case '/': return next == '*' ? readMultiLineComment(tok) : single(SLASH);
    case ';': return single(SEMICOLON);
    case '<':
      if (next == '=') return pair(LTE);
      if (next == '>') return pair(NEQ);
      return single(LT);
    case '=': return single(EQ);
    case '>': return next == '=' ? pair(GTE) : single(GT);
    case '[': return config_->BracketedIdentifier ? readBracketedIdentifier(tok) : single(LBRACKET);
    // In bracket mode readBracketedIdentifier consumes the matching ']', so one reaching here has
    // no opening bracket.
    case ']': return single(config_->BracketedIdentifier ? ILLEGAL : RBRACKET);
    default: break;
  }
  if (IsLetter(ch_)) return readIdentifier(tok);
  if (IsDigit(ch_)) return readNumber(tok);
  return single(ILLEGAL);
}

Token Tokenizer::readIdentifier(Token tok) {
  const std::size_t start = pos_;
  while (IsLetter(ch_) || IsDigit(ch_)) {
    readChar();
    // A dot joins the name only when a letter follows it: "a.b.c" is one IDENT, while for "t.*" or
    // "a..b" the scan backs up to the dot, which then reads as DOT.
    if (ch_ == '.') {
      const State atDot = save();
      readChar();
      if (!IsLetter(ch_)) {
        restore(atDot);
        break;
      }
    }
  }
  tok = finish(tok, IDENT, start);
  tok.Type = lookupIdent(tok.Literal);
  return tok;
}

TokenType Tokenizer::lookupIdent(std::string_view word) const {
  // A custom entry wins even when it maps to IDENT, turning a built-in keyword back into a plain
  // word.
  if (!config_->CustomKeywords.empty()) {
    const auto it = config_->CustomKeywords.find(AsciiLower(word));
    if (it != config_->CustomKeywords.end()) return it->second;
  }
  return LookupKeyword(word);
}

Token Tokenizer::readNumber(Token tok) {
  const std::size_t start = pos_;
  while (IsDigit(ch_)) readChar();
  // Fraction and exponent may have no digits: "1." and "1e" are numbers, and "1..2" reads as "1.",
  // DOT, "2".
  if (ch_ == '.') {
    readChar();
    while (IsDigit(ch_)) readChar();
  }
  if (ch_ == 'e' || ch_ == 'E') {
    readChar();
    if (ch_ == '+' || ch_ == '-') readChar();
    while (IsDigit(ch_)) readChar();
  }
  return finish(tok, NUMBER, start);
}

// A quote written twice inside a string stands for one quote character and does not end the
// string, as SQL escapes quotes; a backslash also escapes the character after it.
Token Tokenizer::readString(Token tok) {
  const std::size_t start = pos_;
  const char32_t quote = ch_;
  readChar();
  while (ch_ != 0) {
    if (ch_ == '\\') {
      readChar();
      if (ch_ != 0) readChar();
    } else if (ch_ == quote) {
      readChar();
      if (ch_ != quote) return finish(tok, STRING, start);
      readChar();
    } else {
      readChar();
    }
  }
  // An unterminated string, "'a''" included, is ILLEGAL from the opening quote to the end.
  return finish(tok, ILLEGAL, start);
}

Token Tokenizer::readSingleLineComment(Token tok) {
  const std::size_t start = pos_;
  while (ch_ != '\n' && ch_ != 0) readChar();
  return finish(tok, COMMENT_SINGLE, start);
}

Token Tokenizer::readMultiLineComment(Token tok) {
  const std::size_t start = pos_;
  readChar();
  readChar();
  while (ch_ != 0) {
    if (ch_ == '*' && peekChar() == '/') {
      readChar();
      readChar();
      if (ch_ == '\n') readChar();
      return finish(tok, COMMENT_MULTI, start);
    }
    readChar();
  }
  return finish(tok, ILLEGAL, start);
}

Token Tokenizer::readBracketedIdentifier(Token tok) {
  const std::size_t start = pos_;
  readChar();
  // The literal excludes the brackets while the token's position stays at '['; the name is not
  // looked up as a keyword.
  const std::size_t contentStart = pos_;
  while (ch_ != ']' && ch_ != 0) readChar();
  if (ch_ == 0) return finish(tok, ILLEGAL, start);
  tok = finish(tok, IDENT, contentStart);
  readChar();
  return tok;
}

Token Tokenizer::readDollarQuotedString(Token tok) {
  const std::size_t start = pos_;
  readChar();
  const std::size_t tagStart = pos_;
  while (ch_ != '$' && ch_ != 0) readChar();
  // Without a second '$' there is no tag, and the rest of the text becomes one STRING.
  if (ch_ == 0) return finish(tok, STRING, start);
  const std::string_view tag = input_.substr(tagStart, pos_ - tagStart);
  readChar();
  while (ch_ != 0) {
    if (ch_ != '$') {
      readChar();
      continue;
    }
    // On a mismatch the scan returns to this '$' and steps one character, so the candidate's
    // closing '$' can open the next try: with an empty tag, "$$ a $x$$" ends at its last two
    // dollars.
    const State opener = save();
    readChar();
    const std::size_t candidateStart = pos_;
    while (ch_ != '$' && ch_ != 0) readChar();
    if (ch_ == '$' && input_.substr(candidateStart, pos_ - candidateStart) == tag) {
      readChar();
      return finish(tok, STRING, start);
    }
    restore(opener);
    readChar();
  }
  return finish(tok, STRING, start);
}

}  // namespace talu::lang::tokenizer
