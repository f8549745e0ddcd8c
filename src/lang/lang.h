// The SQL language tools as the message broker uses them: formatting a script and finding the
// statement boundaries of a script. The results are plain records; the message layer encodes
// them.
// Every function here is pure and may be called from any thread at the same time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lang/expected.h"
#include "lang/formatter/formatter.h"
#include "lang/parser/boundaries.h"

namespace talu::lang {

using formatter::Config;
using parser::Position;
using parser::StatementBoundary;

// The layout of the format request: spaces, 2 per level, 80, lower-case keywords, leading
// commas.
inline constexpr Config kFormatRequestConfig{formatter::IndentStyle::IndentSpaces, 2, 80,
                                             formatter::CaseStyle::LowerCase,
                                             formatter::CommaStyle::CommaLeading};

// Formats every statement of `sql`; the error is the text to show the user.
Expected<std::string, std::string> FormatSQL(std::string_view sql,
                                             const Config& config = kFormatRequestConfig);

// The statements of `sql` with their positions, parsed with the generic dialect.
Expected<std::vector<StatementBoundary>, std::string> ParseStatementBoundaries(
    std::string_view sql);

}  // namespace talu::lang
