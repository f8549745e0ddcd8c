// Running and cancelling queries, and the query history.
#include "c2s/handlers.h"
#include "c2s/workspace.h"

namespace talu::c2s::handlers {

void RunQuery(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSRunQueryMsg>();
  auto queryId = b.workspace().RunQuery(msg.SessionId, msg.Query);
  // A query that could not start is signalled only by an empty id; the error is logged.
  b.Send(SCQueryIdMsg{Reply("SCRunQueryResponse", r), queryId.value_or("")});
}

// The cancel's Status becomes the envelope's success and errorMessage, and the query id is echoed
// from the request, so a failed cancel still names its query.
void CancelQuery(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSCancelQueryMsg>();
  b.Send(SCQueryIdMsg{
      Reply("SCCancelQueryResponse", r, b.workspace().CancelQuery(msg.SessionId, msg.QueryId)),
      msg.QueryId});
}

// One reply with the connection's history items; this handler has no failure path of its own.
void GetSQLHistoryOfConnection(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSConnectionIdMsg>();
  b.Send(SCGetSQLHistoryResultMsg{Reply("SCGetSQLHistoryResult", r),
                                  b.workspace().GetHistoryItems(msg.ConnectionId)});
}

void SearchSQLHistory(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSSearchSQLHistoryMsg>();
  // The search text, starred flag and limit reach the workspace as one filter; Items is moved into
  // the reply, so page must not be read after this send.
  auto page = b.workspace().SearchHistoryItems(
      msg.ConnectionId, HistoryFilter{msg.Search, msg.StarredOnly, msg.Limit});
  b.Send(SCSearchSQLHistoryResultMsg{Reply("SCSearchSQLHistoryResult", r), std::move(page.Items),
                                     page.Total});
}

void GetHistoryItemText(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSHistoryItemMsg>();
  auto text = b.workspace().ReadHistoryItemText(msg.ConnectionId, msg.HistoryItemId);
  // A failed read turns its error into the reply's Status, so success is false, errorMessage
  // carries the text and QueryContents is empty.
  Status status = text ? Ok() : Status(std::unexpected(text.error()));
  b.Send(SCHistoryItemTextMsg{Reply("SCHistoryItemTextResult", r, status), msg.HistoryItemId,
                              text ? std::move(*text) : std::string()});
}

void ToggleHistoryItemStar(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSToggleHistoryItemStarMsg>();
  // success follows result.written, and IsStarred is sent as false whenever the write failed,
  // whatever the item's stored star.
  auto result = b.workspace().ToggleHistoryItemStar(msg.ConnectionId, msg.HistoryItemId);
  // The client passes its correlation id under `sourceMessageId`.
  SCGetHistoryItemStarStatusResult reply{
      Reply("SCGetHistoryItemStarStatusResult", msg.SourceMessageId, result.written),
      msg.ConnectionId, msg.HistoryItemId, result.written ? result.isStarred : false};
  b.Send(reply);
}

}  // namespace talu::c2s::handlers
