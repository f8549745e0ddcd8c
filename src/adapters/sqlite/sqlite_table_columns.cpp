/*
 * Extracts the column list of a CREATE TABLE text: each column's name, declared type and
 * foreign-key target. Any text outside the shapes it understands yields nullopt. A tokenizer first
 * splits the text into words, quoted names, strings, numbers and single punctuation bytes,
 * dropping blanks and comments. A reader then walks these tokens with one cursor. Definitions are
 * read as columns until the first table-constraint word, and every later definition is read as a
 * table constraint. Foreign keys from both column and table constraints are collected and applied
 * to the columns only after the closing parenthesis.
 */
#include "adapters/sqlite/sqlite_table_columns.h"

#include <cstddef>

namespace talu::sqlite {
namespace {

enum class Kind { kWord, kQuoted, kString, kNumber, kPunct };

struct Token {
  Kind kind;
  std::string_view raw;
};

// Bytes at or above 0x80 count as word bytes, so a UTF-8 name stays one word token.
bool isWordByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The tokens of `sql` without blanks and comments into `tokens`; false for an unterminated quote.
bool tokenize(std::string_view sql, std::vector<Token>& tokens) {
  tokens.clear();
  size_t i = 0;
  const size_t n = sql.size();
  while (i < n) {
    char c = sql[i];
    if (isSpace(c)) {
      ++i;
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      // An unterminated block comment runs to the end of the text, whereas an unterminated quote
      // fails.
      size_t end = sql.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (c == '"' || c == '`' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      for (;;) {
        if (j >= n) return false;
        if (sql[j] == close) {
          // A doubled quote stands for itself, except inside brackets.
          if (close != ']' && j + 1 < n && sql[j + 1] == close) {
            // For example, 'it''s' steps over both quotes and keeps scanning the same token.
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // The raw text keeps its quotes, and dequote strips them later. A single-quoted token is a
      // string, but isName still accepts it as a name.
      tokens.push_back({c == '\'' ? Kind::kString : Kind::kQuoted, sql.substr(i, j + 1 - i)});
      i = j + 1;
    } else if (c >= '0' && c <= '9') {
      size_t j = i;
      // A sign is taken only right after e or E, so "1.5e-3" is one token while "3-4" splits into
      // 3, -, 4.
      while (j < n &&
             (isWordByte(sql[j]) || sql[j] == '.' ||
              ((sql[j] == '+' || sql[j] == '-') && (sql[j - 1] == 'e' || sql[j - 1] == 'E'))))
        ++j;
      tokens.push_back({Kind::kNumber, sql.substr(i, j - i)});
      i = j;
    } else if (isWordByte(c)) {
      size_t j = i;
      while (j < n && isWordByte(sql[j])) ++j;
      tokens.push_back({Kind::kWord, sql.substr(i, j - i)});
      i = j;
    } else {
      tokens.push_back({Kind::kPunct, sql.substr(i, 1)});
      ++i;
    }
  }
  return true;
}

// Case folding covers ASCII A to Z only; every other byte must match exactly.
bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool isWord(const Token& t, std::string_view word) {
  return t.kind == Kind::kWord && sameWord(t.raw, word);
}

template <class Words>
bool isAnyWord(const Token& t, const Words& words) {
  for (auto w : words) {
    if (isWord(t, w)) return true;
  }
  return false;
}

bool isPunct(const Token& t, char c) {
  return t.kind == Kind::kPunct && t.raw[0] == c;
}

bool isName(const Token& t) {
  return t.kind == Kind::kWord || t.kind == Kind::kQuoted || t.kind == Kind::kString;
}

// A name's text without its quotes.
std::string dequote(const Token& t) {
  if (t.kind == Kind::kWord) return std::string(t.raw);
  char open = t.raw.front();
  char close = open == '[' ? ']' : open;
  // A quoted token always holds both of its quote bytes, so the body is at least empty and never
  // underflows.
  std::string_view body = t.raw.substr(1, t.raw.size() - 2);
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    out.push_back(body[i]);
    // The second byte of a doubled quote is skipped: a body of a""b gives a"b.
    if (open != '[' && body[i] == close) ++i;  // the doubled quote
  }
  return out;
}

// Words that end a column's type and start a column constraint.
constexpr std::string_view kColumnConstraintStart[] = {
    "CONSTRAINT", "PRIMARY", "NOT",        "NULL",      "UNIQUE", "CHECK",
    "DEFAULT",    "COLLATE", "REFERENCES", "GENERATED", "AS"};
// Words that start the table constraints, which follow the last column.
constexpr std::string_view kTableConstraintStart[] = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK",
                                                      "FOREIGN"};

struct ForeignKey {
  std::vector<std::string> from;
  std::string table;
  std::vector<std::string> to;
};

class Reader {
 public:
  explicit Reader(const std::vector<Token>& tokens) : t_(tokens) {}

  std::optional<std::vector<DeclaredColumn>> Read() {
    // The header accepted is CREATE [TEMP|TEMPORARY] TABLE [IF NOT EXISTS] [schema.]name "(". Any
    // other form yields nullopt.
    if (!word("CREATE")) return std::nullopt;
    if (!word("TEMP")) word("TEMPORARY");
    if (!word("TABLE")) return std::nullopt;
    if (word("IF") && !(word("NOT") && word("EXISTS"))) return std::nullopt;
    if (!name()) return std::nullopt;
    if (punct('.') && !name()) return std::nullopt;
    if (!punct('(')) return std::nullopt;
    std::vector<DeclaredColumn> columns;
    std::vector<ForeignKey> keys;
    bool constraints = false;
    for (;;) {
      if (at_ >= t_.size()) return std::nullopt;
      // The switch is one-way: after the first table constraint, no definition is read as a
      // column.
      if (!constraints && isAnyWord(t_[at_], kTableConstraintStart)) constraints = true;
      bool ok = constraints ? tableConstraint(keys) : column(columns, keys);
      // Running out of tokens before the closing parenthesis fails the read.
      if (!ok || at_ >= t_.size()) return std::nullopt;
      if (punct(')')) break;
      if (!punct(',')) return std::nullopt;
    }
    // A definition made only of table constraints fails.
    if (columns.empty()) return std::nullopt;
    // In declaration order, so that a column's last declared key is the one it keeps.
    for (const auto& key : keys) {
      // A key with a target list must name as many targets as sources. A key with no target list
      // leaves FkField empty.
      if (!key.to.empty() && key.to.size() != key.from.size()) return std::nullopt;
      for (size_t i = 0; i < key.from.size(); ++i) {
        DeclaredColumn* target = nullptr;
        for (auto& c : columns) {
          // The loop has no break, so the last column whose name matches, ignoring case, receives
          // the key.
          if (sameWord(c.Name, key.from[i])) target = &c;
        }
        // A key that names an undeclared column fails the whole read.
        if (!target) return std::nullopt;
        target->FkTable = key.table;
        target->FkField = key.to.empty() ? std::string() : key.to[i];
      }
    }
    return columns;
  }

 private:
  bool word(std::string_view w) {
    if (at_ < t_.size() && isWord(t_[at_], w)) return ++at_, true;
    return false;
  }
  bool punct(char c) {
    if (at_ < t_.size() && isPunct(t_[at_], c)) return ++at_, true;
    return false;
  }
  bool name() {
    if (at_ < t_.size() && isName(t_[at_])) return ++at_, true;
    return false;
  }

  // "(" name, ... ")" into `names`.
  bool nameList(std::vector<std::string>& names) {
    // The list needs at least one name, so "()" fails.
    if (!punct('(')) return false;
    do {
      if (at_ >= t_.size() || !isName(t_[at_])) return false;
      names.push_back(dequote(t_[at_++]));
    } while (punct(','));
    return punct(')');
  }

  // REFERENCES name ["(" names ")"], after the word.
  bool references(ForeignKey& key) {
    if (at_ >= t_.size() || !isName(t_[at_])) return false;
    key.table = dequote(t_[at_++]);
    // The target column list is optional.
    if (at_ < t_.size() && isPunct(t_[at_], '(')) return nameList(key.to);
    return true;
  }

  // Skips to the "," or ")" that ends the current definition, through nested parentheses.
  // Fails on words that would make the column hidden from the engine's column list.
  bool skipToEnd(std::vector<ForeignKey>* keys, DeclaredColumn* column) {
    // Depth counting keeps commas inside parentheses, as in CHECK (a IN (1, 2)), from ending the
    // definition.
    int depth = 0;
    while (at_ < t_.size()) {
      const Token& t = t_[at_];
      // The closing ',' or ')' is left unconsumed for Read to inspect.
      if (depth == 0 && (isPunct(t, ',') || isPunct(t, ')'))) return true;
      if (isPunct(t, '(')) ++depth;
      if (isPunct(t, ')')) --depth;
      ++at_;
      // Words inside parentheses are not inspected, and neither are any words of a table
      // constraint, whose column is null.
      if (depth != 0 || !column) continue;
      if (isWord(t, "GENERATED") || isWord(t, "AS")) return false;
      if (isWord(t, "REFERENCES")) {
        ForeignKey key;
        key.from.push_back(column->Name);
        // A column constraint has one source column, so it may name at most one target column.
        if (!references(key) || key.to.size() > 1) return false;
        keys->push_back(std::move(key));
      }
    }
    // Reaching the end of the tokens without a ',' or ')' fails.
    return false;
  }

  bool column(std::vector<DeclaredColumn>& columns, std::vector<ForeignKey>& keys) {
    // Read has already checked that at_ is within the tokens.
    if (!isName(t_[at_])) return false;
    DeclaredColumn c;
    c.Name = dequote(t_[at_++]);
    size_t typeStart = at_, typeEnd = at_;
    // The type is the run of bare words up to a constraint word, so "UNSIGNED BIG INT NOT NULL"
    // gives three type words.
    while (at_ < t_.size() && t_[at_].kind == Kind::kWord &&
           !isAnyWord(t_[at_], kColumnConstraintStart))
      typeEnd = ++at_;
    // A size in parentheses is read only after at least one type word.
    if (typeEnd > typeStart && at_ < t_.size() && isPunct(t_[at_], '(')) {
      // The size in parentheses: one or two signed numbers.
      ++at_;
      while (at_ < t_.size() && !isPunct(t_[at_], ')')) {
        const Token& t = t_[at_++];
        // Only numbers, signs and commas may appear inside, so "DECIMAL(10, 2)" passes and
        // "VARCHAR(MAX)" fails.
        if (t.kind != Kind::kNumber && !isPunct(t, '+') && !isPunct(t, '-') && !isPunct(t, ','))
          return false;
      }
      if (!punct(')')) return false;
      typeEnd = at_;
    }
    if (at_ < t_.size() && (t_[at_].kind == Kind::kQuoted || t_[at_].kind == Kind::kString))
      return false;  // a quoted type word: left to the engine
    if (typeEnd > typeStart) {
      const char* begin = t_[typeStart].raw.data();
      const Token& last = t_[typeEnd - 1];
      // The type text runs from the first type token to the end of the last one and keeps the
      // original spacing and case, so "decimal ( 10,2 )" is kept as written.
      c.Type.assign(begin, last.raw.data() + last.raw.size());
    }
    columns.push_back(std::move(c));
    // The column is passed as stored, so a REFERENCES clause in its constraints records its
    // dequoted name as the key's source.
    return skipToEnd(&keys, &columns.back());
  }

  bool tableConstraint(std::vector<ForeignKey>& keys) {
    // An optional CONSTRAINT prefix must be followed by a name.
    if (word("CONSTRAINT") && !name()) return false;
    if (word("FOREIGN")) {
      ForeignKey key;
      if (!word("KEY") || !nameList(key.from) || !word("REFERENCES") || !references(key))
        return false;
      keys.push_back(std::move(key));
    }
    // PRIMARY KEY, UNIQUE and CHECK bodies, and whatever follows a FOREIGN KEY target, are skipped
    // unread.
    return skipToEnd(nullptr, nullptr);
  }

  const std::vector<Token>& t_;
  size_t at_ = 0;
};

}  // namespace

std::optional<std::vector<DeclaredColumn>> ColumnsOfCreateTable(std::string_view sql) {
  // Reused from call to call: a listing reads thousands of definitions in a row.
  thread_local std::vector<Token> tokens;
  // An unterminated quote yields nullopt.
  if (!tokenize(sql, tokens)) return std::nullopt;
  // The Reader holds a reference to the thread's token vector, and it finishes before any later
  // call on this thread refills that vector.
  return Reader(tokens).Read();
}

}  // namespace talu::sqlite
