// The SQL formatter: re-writes a script in a fixed layout (one clause per line, configurable
// indentation, keyword case and comma placement) by parsing each statement and printing its
// syntax tree. Formatting is all or nothing: a statement that does not parse, a node kind
// without a layout, or text the parser could not take fails the whole script.
//
// A Formatter keeps its output buffer between calls and is used by one thread at a time;
// create one per request.
#pragma once

#include <string>
#include <string_view>

#include "lang/expected.h"
#include "lang/parser/ast.h"

namespace talu::lang::formatter {

enum class IndentStyle : int { IndentSpaces = 0, IndentTabs = 1 };
enum class CaseStyle : int { UpperCase = 0, LowerCase = 1, PreserveCase = 2 };
enum class CommaStyle : int { CommaInline = 0, CommaLeading = 1 };

struct Config {
  formatter::IndentStyle IndentStyle = IndentStyle::IndentSpaces;
  int IndentSize = 2;
  // Carried in the configuration; no layout rule reads it, lines are never broken by length.
  int MaxLineLength = 80;
  CaseStyle KeywordCase = CaseStyle::UpperCase;
  formatter::CommaStyle CommaStyle = CommaStyle::CommaInline;
};

// The configuration of a formatter created without one.
inline constexpr Config kDefaultConfig{};

class Formatter {
 public:
  explicit Formatter(const Config& config = kDefaultConfig) : config_(config) {}

  // Formats every statement of `text`; statements are joined with ";" and a newline.
  Expected<std::string, std::string> FormatSQL(std::string_view text);

  // Writes one node in the configured layout.
  Expected<std::string, std::string> Format(const parser::Node& node);

 private:
  Config config_;
  std::string buffer_;
  int level_ = 0;
};

}  // namespace talu::lang::formatter
