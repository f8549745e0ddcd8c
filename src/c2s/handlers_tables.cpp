// Table pages, objects, schemas, schema-change previews, row edits, inserts, exports and key
// scans.
#include "c2s/handlers.h"
#include "c2s/workspace.h"

namespace talu::c2s::handlers {

void GetTableData(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSGetTableDataMsg>();
  auto queryId = b.workspace().GetTableData(msg.SessionId, msg.TableName, msg.SortInfo, msg.Offset,
                                            msg.Limit, msg.Filter);
  // A read that could not start is signalled only by an empty id; the error is logged.
  b.Send(SCQueryIdMsg{Reply("SCTableDataResponse", r), queryId.value_or("")});
}

void GetTableSchema(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSTableNameMsg>();
  auto queryId = b.workspace().GetTableSchema(msg.SessionId, msg.TableName);
  b.Send(SCQueryIdMsg{Reply("SCTableSchemaResponse", r), queryId.value_or("")});
}

void GetObject(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSGetObjectMsg>();
  auto queryId = b.workspace().GetObject(msg.SessionId, msg.Key);
  Status status = queryId ? Ok() : Status(std::unexpected(queryId.error()));
  b.Send(SCQueryIdMsg{Reply("SCObjectResponseMsg", r, status), queryId.value_or("")});
}

void GetSchemaChangeSQLPreview(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSGetSchemaChangeSQLPreviewMsg>();
  auto sql = b.workspace().GetSchemaChangeSQLPreview(msg.SessionId, msg.TableName, msg.Schema,
                                                     msg.NewSchema);
  if (!sql) {
    b.Send(SCBase{Reply("BaseServerMessage", r, std::unexpected(sql.error()))});
    return;
  }
  b.Send(SCQueryTextMsg{Reply("SCGetSchemaChangeSQLPreviewResponse", r), *sql});
}

ChangeMode ModeOf(bool showSQL) {
  return showSQL ? ChangeMode::kPreview : ChangeMode::kApply;
}

// The reply to a row-change or insert request: the SQL of a preview now, a failure now, or
// nothing now when the changes are being applied.
void AnswerChanges(MessageBroker& b, const Request& r, bool preview,
                   const Result<std::string>& sql) {
  if (!sql) {
    b.Send(SCBase{Reply("BaseServerMessage", r, std::unexpected(sql.error()))});
    return;
  }
  if (preview) b.Send(SCTextResultMsg{Reply("SCTextResultMsg", r), *sql});
}

void SaveTableChanges(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSSaveTableChangesMsg>();
  std::vector<KeyValues> deleted;
  for (auto& keys :
       msg.RowIdsToBeDeleted.value_or(std::vector<std::map<std::string, std::string>>{}))
    deleted.push_back(std::move(keys));
  auto sql = b.workspace().saveTableChanges(
      msg.SessionId, r.messageId, msg.TableName, ModeOf(msg.ShowSQL),
      msg.Columns.value_or(std::vector<std::string>{}), msg.Records.value_or(Rows{}),
      msg.UpdatedRows.value_or(std::vector<UpdateRowInfo>{}), deleted);
  AnswerChanges(b, r, msg.ShowSQL, sql);
}

void AddNewRecordsToTable(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSAddNewRecordsToTableMsg>();
  auto sql = b.workspace().addNewRecordsToTable(msg.SessionId, r.messageId, msg.TableName,
                                                msg.Columns.value_or(std::vector<std::string>{}),
                                                ModeOf(msg.ShowSQL), msg.Records.value_or(Rows{}));
  AnswerChanges(b, r, msg.ShowSQL, sql);
}

void ExportTableData(MessageBroker& b, const Request& r) {
  // `fileFormat` and `showInFileExplorerAfterExport` are not used: exports are CSV files.
  auto msg = r.Read<CSExportTableDataMsg>();
  auto queryId = b.workspace().ExportTableData(msg.SessionId, msg.TableName, msg.FilePath);
  // A failure carries no text; the workspace has logged it.
  ServerEnvelope reply = Reply("SCExportTableDataResponse", r);
  reply.Success = queryId.has_value();
  b.Send(SCQueryIdMsg{reply, queryId.value_or("")});
}

void RescanSessionKeys(MessageBroker& b, const Request& r) {
  auto scan = b.workspace().RescanSessionKeys(r.Read<CSSessionIdMsg>().SessionId);
  Status status = scan ? Ok() : Status(std::unexpected(scan.error()));
  b.Send(SCBase{Reply("SCBaseServerMessage", r, status)});
}

}  // namespace talu::c2s::handlers
