#include "c2s/message_broker.h"

#include <thread>

#include "c2s/workspace.h"
#include "core/log.h"

namespace talu::c2s {

MessageBroker::MessageBroker(std::string dataDirectory)
    : dataDirectory_(std::move(dataDirectory)) {}

void MessageBroker::SetWorkspace(Workspace* workspace) {
  workspace_ = workspace;
  workspace->SetMsgBroker(this);
}

void MessageBroker::RunTask(std::function<void()> work) {
  std::thread([w = std::move(work)] { w(); }).detach();
}

void MessageBroker::DispatchMsg(std::string_view text, const DispatchCallback&) {
  auto tree = json::Parse(text);
  if (!tree) {
    LOG_ERROR("[MSGBR] cannot decode message: {}", tree.error().Message());
    return;
  }
  const json::JsonAny* type = nullptr;
  const json::JsonAny* id = nullptr;
  if (tree->is_object()) {
    const auto& obj = tree->get_object();
    auto find = [&](std::string_view key) -> const json::JsonAny* {
      if (auto it = obj.find(key); it != obj.end()) return &it->value();
      for (const auto& kv : obj)
        if (json::KeyEqualsFold(kv.key(), key)) return &kv.value();
      return nullptr;
    };
    type = find("type");
    id = find("messageId");
  }
  // A missing member reads as empty text; one of another type makes the envelope unreadable.
  if (!tree->is_object() || (type && !type->is_string() && !type->is_null()) ||
      (id && !id->is_string() && !id->is_null())) {
    LOG_ERROR("[MSGBR] cannot decode message: not a message envelope");
    return;
  }
  Request req{type && type->is_string() ? std::string(type->get_string()) : std::string(),
              id && id->is_string() ? std::string(id->get_string()) : std::string(), *tree};
  Handler handler = FindHandler(req.type);
  if (!handler) {
    LOG_WARN("[MSGBR] Unknown message type: {}", req.type);
    return;
  }
  handler(*this, req);
}

ServerEnvelope Reply(std::string_view type, const std::string& sourceMessageId,
                     const Status& status) {
  ServerEnvelope e{std::string(type), sourceMessageId, status.has_value(), {}};
  if (!status) e.ErrorMessage = status.error().Message();
  return e;
}

ServerEnvelope Push(std::string_view type, bool success, std::string error) {
  return ServerEnvelope{std::string(type), {}, success, std::move(error)};
}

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

}  // namespace

void MessageBroker::OnQueryResult(const QueryResult& result) {
  SCQueryResultMsg m{Push("SCQueryResult", result.Success, result.ErrorMessage),
                     {},
                     result.SessionId,
                     result.QueryId};
  // The result is written in place rather than copied: it may hold millions of cells.
  std::string out;
  out.reserve(rowsJsonSize(result) + 4096 + result.ErrorMessage.size() * 6);
  json::Writer w(out);
  w.BeginObject();
  json::WriteMembers(w, m.base);
  w.Key("data");
  json::WriteValue(w, result);
  w.Key("sessionId");
  w.String(result.SessionId);
  w.Key("queryId");
  w.String(result.QueryId);
  w.EndObject();
  Broadcast(out);
}

void MessageBroker::OnHistoryUpdate(const std::string& sessionId, const std::string& connectionId) {
  Send(SCSQLHistoryUpdatedMsg{Push("SCSQLHistoryUpdatedMsg"), sessionId, connectionId,
                              workspace_->GetHistoryItems(connectionId)});
}

void MessageBroker::OnTableDataResult(const TableData& data) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  json::WriteMembers(w, Push("SCTableDataMsg", data.Success, data.ErrorMessage));
  w.Key("data");
  json::WriteValue(w, data);
  w.EndObject();
  Broadcast(out);
}

void MessageBroker::OnTableSchemaResult(const TableSchema& schema) {
  Send(SCTableSchemaMsg{Push("SCTableSchemaMsg", schema.Success, schema.ErrorMessage), schema});
}

void MessageBroker::OnObjectResult(const ObjectResult& result) {
  Send(SCObjectResultMsg{Push("SCObjectResultMsg", result.Success, result.ErrorMessage), result});
}

void MessageBroker::OnTableChangesSaved(bool success, const std::string& error,
                                        const std::string& queryId,
                                        const std::string& sourceMessageId) {
  Send(SCSaveTableChangesResult{
      {"SCTableChangesResult", sourceMessageId}, success, error, queryId, ""});
}

void MessageBroker::OnTestConnectionResult(bool success, const std::string& error,
                                           const std::string& sourceMessageId) {
  Send(SCTestConnectionResult{{"SCTestConnectionResult", sourceMessageId}, success, error});
}

void MessageBroker::SendServerInfo(bool success, const std::string& sourceMessageId,
                                   const std::string& sessionId, const ServerInfo& info) {
  ServerEnvelope e{"SCServerInfoMsg", sourceMessageId, success, {}};
  Send(SCServerInfoMsg{e, sessionId, info});
}

void MessageBroker::OnServerKeysResult(const List<DbKeyGroup>& groups, const std::string& sessionId,
                                       const std::string&, const KeyScanStatus& status) {
  Send(SCServerKeysResult{Push("SCServerKeysResult", status.Success, status.ErrorMessage),
                          sessionId, groups, status.Truncated});
}

void MessageBroker::OnFileDropped(const List<FileInfo>& files) {
  Send(SCFileDroppedMsg{Push("SCFileDropped"), files ? files : std::vector<FileInfo>{}});
}

void MessageBroker::OnWorkspaceAction(const WorkspaceAction& action) {
  Send(SCWorkspaceAction{Push("SCWorkspaceAction"), action});
}

}  // namespace talu::c2s
