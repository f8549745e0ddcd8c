/*
 * Checks the tokenizer and the Unicode helpers against tables of input text and expected results.
 * All collects tokens up to and including the first EOF, and Kinds drops that EOF and keeps only
 * type and literal. Tok prints as name and literal, so a failing comparison shows readable tokens.
 * DialectConfig builds the two configurations used by the dialect cases; any other dialect number
 * gets an empty config.
 */
#include "lang/tokenizer/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lang/tokenizer/unicode.h"

namespace talu::lang::tokenizer {
namespace {

using enum TokenType;

struct Tok {
  TokenType type;
  std::string literal;
  friend bool operator==(const Tok&, const Tok&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Tok& t) {
    return os << TokenTypeName(t.type) << " «" << t.literal << "»";
  }
};

// Stops at the first EOF, since the tokenizer keeps returning EOF after the end.
std::vector<Token> All(std::string_view text, const TokenizerConfig* config = nullptr) {
  Tokenizer tok(text, config);
  std::vector<Token> out;
  for (Token t = tok.NextToken();; t = tok.NextToken()) {
    out.push_back(t);
    if (t.Type == EOF_) return out;
  }
}

// Tokens without the final EOF, as type and literal.
std::vector<Tok> Kinds(std::string_view text, const TokenizerConfig* config = nullptr) {
  std::vector<Tok> out;
  for (const Token& t : All(text, config)) {
    if (t.Type != EOF_) out.push_back({t.Type, std::string(t.Literal)});
  }
  return out;
}

// The tokenizer configuration a parser builds for a dialect.
TokenizerConfig DialectConfig(int dialect) {
  TokenizerConfig config;
  if (dialect == 1) {
    config.CustomKeywords["top"] = TOP;
    config.BracketedIdentifier = true;
  } else if (dialect == 2) {
    // "->" and "->>" share one type, so only the tokenizer's longest-first matching keeps "->>" a
    // single token.
    config.CustomOperators = {{"@>", JSONB_CONTAINS}, {"<@", JSONB_IN},     {"->", JSON_EXTRACT},
                              {"->>", JSON_EXTRACT},  {"#>", JSON_EXTRACT}, {"#>>", JSON_EXTRACT},
                              {"::", TYPECAST}};
    config.DollarQuotedStrings = true;
  }
  return config;
}

// Fixed numbers pin the enumeration's order; 115, the count, is the first value out of range.
TEST(TokenTypeName, NamesFollowValueOrder) {
  EXPECT_EQ(TokenTypeName(static_cast<TokenType>(0)), "ILLEGAL");
  EXPECT_EQ(TokenTypeName(EOF_), "EOF");
  EXPECT_EQ(TokenTypeName(static_cast<TokenType>(26)), "SEMICOLON");
  EXPECT_EQ(TokenTypeName(static_cast<TokenType>(32)), "SELECT");
  EXPECT_EQ(TokenTypeName(static_cast<TokenType>(56)), "DELETE");
  EXPECT_EQ(TokenTypeName(static_cast<TokenType>(84)), "OUT_PARAM");
  EXPECT_EQ(TokenTypeName(static_cast<TokenType>(96)), "TOP");
  EXPECT_EQ(TokenTypeName(static_cast<TokenType>(114)), "NOT_MATERIALIZED");
  EXPECT_EQ(TokenTypeName(static_cast<TokenType>(115)), "UNKNOWN(115)");
  EXPECT_EQ(TokenTypeName(static_cast<TokenType>(-1)), "UNKNOWN(-1)");
}

// Empty text takes the column-0 branch of NextToken, and repeated calls keep returning the same
// EOF.
TEST(Tokenizer, EmptyTextGivesEndlessEof) {
  Tokenizer tok("", nullptr);
  for (int i = 0; i < 3; ++i) {
    const Token t = tok.NextToken();
    EXPECT_EQ(t.Type, EOF_);
    EXPECT_EQ(t.Literal, "");
    EXPECT_EQ(t.Line, 1);
    EXPECT_EQ(t.Column, 0);
    EXPECT_EQ(t.Index, 0);
  }
}

TEST(Tokenizer, PositionsInLinesCharactersAndBytes) {
  struct Case {
    std::string text;
    std::vector<std::vector<int>> positions;  // line, column, index per token, EOF included
  };
  const std::vector<Case> cases = {
      {"SELECT 1", {{1, 1, 0}, {1, 8, 7}, {1, 9, 8}}},
      {"é x", {{1, 1, 0}, {1, 3, 3}, {1, 4, 4}}},
      {"a\n  b\n", {{1, 1, 0}, {2, 3, 4}, {3, 1, 6}}},
      {"'a\nb' c", {{1, 1, 0}, {2, 4, 6}, {2, 5, 7}}},
      {"/* c */\nSELECT", {{1, 1, 0}, {2, 1, 8}, {2, 7, 14}}},
      {"t.1", {{1, 1, 0}, {1, 2, 1}, {1, 3, 2}, {1, 4, 3}}},
  };
  for (const Case& c : cases) {
    const std::vector<Token> tokens = All(c.text);
    ASSERT_EQ(tokens.size(), c.positions.size()) << c.text;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ((std::vector<int>{tokens[i].Line, tokens[i].Column, tokens[i].Index}),
                c.positions[i])
          << c.text << " token " << i;
    }
  }
}

TEST(Tokenizer, TokenKindsAndLiterals) {
  struct Case {
    std::string text;
    std::vector<Tok> tokens;
  };
  // Cases cover keyword case folding with the original spelling kept, dotted names, table words
  // such as count that map to IDENT, words absent from the table, literals kept with quotes and
  // escapes, unterminated strings and comments as ILLEGAL, numbers with empty fraction or
  // exponent, characters no rule reads, an invalid byte, and non-ASCII letters and digits.
  const std::vector<Case> cases = {
      {"select SeLeCt", {{SELECT, "select"}, {SELECT, "SeLeCt"}}},
      {"a.b.c", {{IDENT, "a.b.c"}}},
      {"t.*", {{IDENT, "t"}, {DOT, "."}, {ASTERISK, "*"}}},
      {"x.select", {{IDENT, "x.select"}}},
      {"a..b", {{IDENT, "a"}, {DOT, "."}, {DOT, "."}, {IDENT, "b"}}},
      {"count sum autoincrement out inout",
       {{IDENT, "count"},
        {IDENT, "sum"},
        {IDENT, "autoincrement"},
        {OUT_PARAM, "out"},
        {INOUT_PARAM, "inout"}}},
      {"ASC CASE between", {{IDENT, "ASC"}, {IDENT, "CASE"}, {IDENT, "between"}}},
      // A doubled quote stands for one quote character inside the string.
      {"'it''s'", {{STRING, "'it''s'"}}},
      {"'it\\'s'", {{STRING, "'it\\'s'"}}},
      {"\"a\"\"b\" 'x'", {{STRING, "\"a\"\"b\""}, {STRING, "'x'"}}},
      {"'a' 'b'", {{STRING, "'a'"}, {STRING, "'b'"}}},
      {"'abc", {{ILLEGAL, "'abc"}}},
      {"'a''", {{ILLEGAL, "'a''"}}},
      {"1e 1.e5 1..2",
       {{NUMBER, "1e"}, {NUMBER, "1.e5"}, {NUMBER, "1."}, {DOT, "."}, {NUMBER, "2"}}},
      {"1abc 2E-3", {{NUMBER, "1"}, {IDENT, "abc"}, {NUMBER, "2E-3"}}},
      {"--", {{COMMENT_SINGLE, "--"}}},
      {"-- a\nb", {{COMMENT_SINGLE, "-- a"}, {IDENT, "b"}}},
      {"/* c */\nx", {{COMMENT_MULTI, "/* c */\n"}, {IDENT, "x"}}},
      {"/*/", {{ILLEGAL, "/*/"}}},
      {"a||b", {{IDENT, "a"}, {ILLEGAL, "|"}, {ILLEGAL, "|"}, {IDENT, "b"}}},
      {"!= ! <> <= >= < > = -",
       {{NEQ, "!="},
        {ILLEGAL, "!"},
        {NEQ, "<>"},
        {LTE, "<="},
        {GTE, ">="},
        {LT, "<"},
        {GT, ">"},
        {EQ, "="},
        {MINUS, "-"}}},
      {"[x] $1 @ :",
       {{LBRACKET, "["},
        {IDENT, "x"},
        {RBRACKET, "]"},
        {ILLEGAL, "$"},
        {NUMBER, "1"},
        {ILLEGAL, "@"},
        {ILLEGAL, ":"}}},
      {"a\xff b", {{IDENT, "a"}, {ILLEGAL, "\xff"}, {IDENT, "b"}}},
      {"日本 ١٢", {{IDENT, "日本"}, {NUMBER, "١٢"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Kinds(c.text), c.tokens) << c.text;
}

TEST(Tokenizer, TextAfterNulCharacterIsNotRead) {
  // The five bytes include a NUL, which reads as the end, so the EOF has Index 2 and "cd" is never
  // read.
  const std::string text("ab\0cd", 5);
  const std::vector<Token> tokens = All(text);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[1].Type, EOF_);
  EXPECT_EQ(tokens[1].Index, 2);
}

TEST(Tokenizer, DialectFeatures) {
  const TokenizerConfig sqlServer = DialectConfig(1);
  const TokenizerConfig postgres = DialectConfig(2);
  struct Case {
    const TokenizerConfig* config;
    std::string text;
    std::vector<Tok> tokens;
  };
  // Bracket mode turns "[order id]" into one IDENT without its brackets and makes an unmatched
  // bracket ILLEGAL; dollar quoting needs a matching tag, so the inner $x$ does not close $fn$,
  // and "$1" becomes one STRING.
  const std::vector<Case> cases = {
      {&sqlServer, "[order id] top", {{IDENT, "order id"}, {TOP, "top"}}},
      {&sqlServer, "[a", {{ILLEGAL, "[a"}}},
      {&sqlServer, "]", {{ILLEGAL, "]"}}},
      {&postgres, "$fn$ a $x$ b $fn$", {{STRING, "$fn$ a $x$ b $fn$"}}},
      {&postgres, "$$ a $x$$ b", {{STRING, "$$ a $x$$"}, {IDENT, "b"}}},
      {&postgres, "$1", {{STRING, "$1"}}},
      {&postgres, "a->>'k'", {{IDENT, "a"}, {JSON_EXTRACT, "->>"}, {STRING, "'k'"}}},
      {&postgres, "x::int", {{IDENT, "x"}, {TYPECAST, "::"}, {IDENT, "int"}}},
      {&postgres,
       "a @> b <@ c #>> d",
       {{IDENT, "a"},
        {JSONB_CONTAINS, "@>"},
        {IDENT, "b"},
        {JSONB_IN, "<@"},
        {IDENT, "c"},
        {JSON_EXTRACT, "#>>"},
        {IDENT, "d"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Kinds(c.text, c.config), c.tokens) << c.text;
}

TEST(Tokenizer, DollarQuotedStringKeepsPositionOfOpeningDollar) {
  const TokenizerConfig postgres = DialectConfig(2);
  const std::vector<Token> tokens = All("x $a$\nb$a$ y", &postgres);
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ((std::vector<int>{tokens[1].Line, tokens[1].Column, tokens[1].Index}),
            (std::vector<int>{1, 3, 2}));
  EXPECT_EQ((std::vector<int>{tokens[2].Line, tokens[2].Column}), (std::vector<int>{2, 6}));
}

TEST(Tokenizer, CustomKeywordsComeBeforeBuiltInOnes) {
  TokenizerConfig config;
  // Mapping "select" to IDENT shows the custom table is consulted first; the key "a.b" matches the
  // whole dotted identifier.
  config.CustomKeywords["select"] = IDENT;
  config.CustomKeywords["a.b"] = TABLE;
  EXPECT_EQ(Kinds("SELECT a.b", &config), (std::vector<Tok>{{IDENT, "SELECT"}, {TABLE, "a.b"}}));
}

TEST(Unicode, TrimSpaceDecodesCharacters) {
  struct Case {
    std::string text, trimmed;
    std::size_t leading;
  };
  // Leading is a byte count: a no-break space (2 bytes) and an ideographic space (3 bytes) give 5.
  // A stray continuation byte decodes as U+FFFD, which is not white space, so it is kept.
  const std::vector<Case> cases = {
      {"  a b \n", "a b", 2},
      {"\u00a0\u3000x\u2028", "x", 5},
      {"x\u00a0 \t", "x", 0},
      {"é\xa0", "é\xa0", 0},  // a stray continuation byte is not white space
      {" \f\v ", "", 4},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    // Starts at 99 so the test shows TrimSpace writes the count even when it is 0.
    std::size_t leading = 99;
    EXPECT_EQ(TrimSpace(c.text, &leading), c.trimmed) << c.text;
    EXPECT_EQ(leading, c.leading) << c.text;
  }
}

TEST(Unicode, DecodeRejectsMalformedSequences) {
  // Each malformed input yields U+FFFD one byte wide: a lead byte cut off by the end, a lead byte
  // outside the accepted ranges, a surrogate, and a value above U+10FFFF.
  const std::vector<std::pair<std::string, DecodedChar>> cases = {
      {"é", {0xE9, 2}},
      {"\xc3", {kReplacementChar, 1}},
      {"\xc0\x80", {kReplacementChar, 1}},
      {"\xed\xa0\x80", {kReplacementChar, 1}},
      {"\xf4\x90\x80\x80", {kReplacementChar, 1}},
      {"\U0001F600", {0x1F600, 4}},
  };
  for (const auto& [text, want] : cases) {
    const DecodedChar got = DecodeUTF8(text, 0);
    EXPECT_EQ(got.ch, want.ch) << text;
    EXPECT_EQ(got.width, want.width) << text;
  }
}

}  // namespace
}  // namespace talu::lang::tokenizer
