// The pushes and late replies of the workspace: each result of background work written as its
// server record (messages.h) and sent through a PushSink. The workspace knows only the sink, never
// the broker; the broker implements the sink during assembly.
//
// Pushes carry a Status: a failure is sent with "success": false and its text as
// "errorMessage". Every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "c2s/messages.h"
#include "core/client_sink.h"
#include "core/json_codec.h"
#include "core/shared_text.h"

namespace talu {
struct KeyScanStatus;
}  // namespace talu

namespace talu::c2s {

// A ClientSink that also takes whole server records of messages.h, already encoded.
class PushSink : public ClientSink {
 public:
  // Sends one server message text as it is.
  virtual void SendMessage(const std::string& text) = 0;
  // The same for a text the caller keeps; a sink whose transport writes from a view sends it
  // without copying it first.
  virtual void SendMessageView(std::string_view text) { SendMessage(std::string(text)); }
  // The same for a text handed over with its owner: a transport that writes later keeps it
  // instead of copying it.
  virtual void SendMessageShared(const SharedText& text) { SendMessageView(text.text); }

  // Encodes a server record of messages.h and sends it.
  template <class T>
  void SendRecord(const T& message) {
    SendMessage(json::Encode(message));
  }
};

// The envelope of a push that answers no request.
ServerEnvelope Push(std::string_view type, const Status& status = Ok());

void PushQueryResult(PushSink& sink, const QueryResult& result);
// The text of the "SCQueryResult" message of `result`.
std::string EncodeQueryResult(const QueryResult& result);
void PushHistoryUpdate(PushSink& sink, const std::string& sessionId,
                       const std::string& connectionId, List<HistoryItem> items);
void PushTableData(PushSink& sink, const TableData& data);
void PushTableSchema(PushSink& sink, const TableSchema& schema);
void PushObjectResult(PushSink& sink, const ObjectResult& result);
void PushServerKeys(PushSink& sink, const std::string& sessionId, const List<DbKeyGroup>& groups,
                    const KeyScanStatus& status);
void PushFilesDropped(PushSink& sink, const List<FileInfo>& files);
void PushWorkspaceAction(PushSink& sink, const WorkspaceAction& action);
void PushExportResult(PushSink& sink, const ExportResult& result);
void PushExportProgress(PushSink& sink, const std::string& sessionId, const std::string& queryId,
                        int64_t rowsWritten);

// Late replies to the request `sourceMessageId`.
void ReplyTableChangesSaved(PushSink& sink, const Status& outcome, const std::string& queryId,
                            const std::string& sourceMessageId);
void ReplyTestConnection(PushSink& sink, const Status& outcome, const std::string& sourceMessageId);
void ReplyServerInfo(PushSink& sink, const std::string& sourceMessageId,
                     const std::string& sessionId, const ServerInfo& info);

}  // namespace talu::c2s
