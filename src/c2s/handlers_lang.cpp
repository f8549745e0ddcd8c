// Formatting SQL and splitting a script into statements.
#include "c2s/handlers.h"
#include "lang/lang.h"

namespace talu::c2s::handlers {

void FormatSQL(MessageBroker& b, const Request& r) {
  // Formats the request's SQL with the settings kept for client requests; a failure replies with
  // the error and empty text.
  auto formatted = lang::FormatSQL(r.Read<CSSqlMsg>().Sql, lang::kFormatRequestConfig);
  if (!formatted) {
    b.Send(SCTextResultMsg{Reply("SCTextResultMsg", r, Fail("{}", formatted.error())), ""});
    return;
  }
  b.Send(SCTextResultMsg{Reply("SCTextResultMsg", r), *formatted});
}

void GetQueryBoundaries(MessageBroker& b, const Request& r) {
  auto boundaries = lang::ParseStatementBoundaries(r.Read<CSSqlMsg>().Sql);
  if (!boundaries) {
    b.Send(SCBase{Reply("SCGetQueryBoundariesResponse", r, Fail("{}", boundaries.error()))});
    return;
  }
  // Boundaries starts absent, and it stays absent when the SQL yields no statements, so an empty
  // list is never sent.
  SCQueryBoundariesMsg reply{Reply("SCGetQueryBoundariesResponse", r), std::nullopt};
  if (!boundaries->empty()) reply.Boundaries = std::move(*boundaries);
  b.Send(reply);
}

}  // namespace talu::c2s::handlers
