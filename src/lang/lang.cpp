/*
 * Each FormatSQL call builds its own Formatter from the given config; boundary requests go
 * straight to the parser.
 */
#include "lang/lang.h"

namespace talu::lang {

Expected<std::string, std::string> FormatSQL(std::string_view sql, const Config& config) {
  formatter::Formatter f(config);
  return f.FormatSQL(sql);
}

Expected<std::vector<StatementBoundary>, std::string> ParseStatementBoundaries(
    std::string_view sql) {
  return parser::ParseStatementBoundaries(sql);
}

}  // namespace talu::lang
