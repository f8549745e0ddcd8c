#include "c2s/pushes.h"

#include "adapters/adapter.h"
#include "core/json_writer.h"

namespace talu::c2s {
namespace {

// The size of the rows' JSON text ("{"row":[...]}," per row), so that the message for a result
// of millions of rows is allocated once instead of being copied as it grows.
size_t rowsJsonSize(const QueryResult& result) {
  size_t size = 0;
  if (!result.ResultSet) return size;
  for (const auto& item : *result.ResultSet) {
    if (!item.Data) continue;
    for (const auto& row : *item.Data) {
      size += sizeof(R"({"row":[]},)");
      for (std::string_view cell : row.Row) size += json::EscapedSize(cell) + 1;
    }
  }
  return size;
}

// The outcome a result record reports about itself.
Status OutcomeOf(bool success, const std::string& error) {
  if (success) return Ok();
  return Fail(Error(error));
}

}  // namespace

ServerEnvelope Push(std::string_view type, const Status& status) {
  ServerEnvelope e{std::string(type), {}, status.has_value(), {}};
  if (!status) e.ErrorMessage = status.error().Message();
  return e;
}

void PushQueryResult(PushSink& sink, const QueryResult& result) {
  sink.SendMessage(EncodeQueryResult(result));
}

std::string EncodeQueryResult(const QueryResult& result) {
  // The result is written in place rather than copied: it may hold millions of cells.
  std::string out;
  out.reserve(rowsJsonSize(result) + 4096 + result.ErrorMessage.size() * 6);
  json::Writer w(out);
  w.BeginObject();
  json::WriteMembers(w, Push("SCQueryResult", OutcomeOf(result.Success, result.ErrorMessage)));
  w.Key("data");
  json::WriteValue(w, result);
  w.Key("sessionId");
  w.String(result.SessionId);
  w.Key("queryId");
  w.String(result.QueryId);
  w.EndObject();
  return out;
}

void PushHistoryUpdate(PushSink& sink, const std::string& sessionId,
                       const std::string& connectionId, List<HistoryItem> items) {
  sink.SendRecord(SCSQLHistoryUpdatedMsg{Push("SCSQLHistoryUpdatedMsg"), sessionId, connectionId,
                                         std::move(items)});
}

void PushTableData(PushSink& sink, const TableData& data) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  json::WriteMembers(w, Push("SCTableDataMsg", OutcomeOf(data.Success, data.ErrorMessage)));
  w.Key("data");
  json::WriteValue(w, data);
  w.EndObject();
  sink.SendMessage(out);
}

void PushTableSchema(PushSink& sink, const TableSchema& schema) {
  sink.SendRecord(SCTableSchemaMsg{
      Push("SCTableSchemaMsg", OutcomeOf(schema.Success, schema.ErrorMessage)), schema});
}

void PushObjectResult(PushSink& sink, const ObjectResult& result) {
  sink.SendRecord(SCObjectResultMsg{
      Push("SCObjectResultMsg", OutcomeOf(result.Success, result.ErrorMessage)), result});
}

void PushServerKeys(PushSink& sink, const std::string& sessionId, const List<DbKeyGroup>& groups,
                    const KeyScanStatus& status) {
  sink.SendRecord(
      SCServerKeysResult{Push("SCServerKeysResult", OutcomeOf(status.Success, status.ErrorMessage)),
                         sessionId, groups, status.Truncated});
}

void PushFilesDropped(PushSink& sink, const List<FileInfo>& files) {
  sink.SendRecord(SCFileDroppedMsg{Push("SCFileDropped"), files ? files : std::vector<FileInfo>{}});
}

void PushWorkspaceAction(PushSink& sink, const WorkspaceAction& action) {
  sink.SendRecord(SCWorkspaceAction{Push("SCWorkspaceAction"), action});
}

void PushExportResult(PushSink& sink, const ExportResult& result) {
  // The exporter's message goes with the outcome whatever it is.
  ServerEnvelope envelope{"SCExportResultMsg", result.SourceMessageId, result.Success,
                          result.Message};
  sink.SendRecord(SCExportResultMsg{envelope, result});
}

void PushExportProgress(PushSink& sink, const std::string& sessionId, const std::string& queryId,
                        int64_t rowsWritten) {
  sink.SendRecord(
      SCExportProgressMsg{Push("SCExportProgressMsg"), sessionId, queryId, rowsWritten});
}

void ReplyTableChangesSaved(PushSink& sink, const Status& outcome, const std::string& queryId,
                            const std::string& sourceMessageId) {
  sink.SendRecord(SCSaveTableChangesResult{{"SCTableChangesResult", sourceMessageId},
                                           outcome.has_value(),
                                           outcome ? std::string() : outcome.error().Message(),
                                           queryId,
                                           ""});
}

void ReplyTestConnection(PushSink& sink, const Status& outcome,
                         const std::string& sourceMessageId) {
  sink.SendRecord(SCTestConnectionResult{{"SCTestConnectionResult", sourceMessageId},
                                         outcome.has_value(),
                                         outcome ? std::string() : outcome.error().Message()});
}

void ReplyServerInfo(PushSink& sink, const std::string& sourceMessageId,
                     const std::string& sessionId, const ServerInfo& info) {
  // The outcome is the record's own; its error text travels inside "serverInfo".
  ServerEnvelope e{"SCServerInfoMsg", sourceMessageId, info.Success, {}};
  sink.SendRecord(SCServerInfoMsg{e, sessionId, info});
}

}  // namespace talu::c2s
