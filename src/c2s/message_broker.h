// MessageBroker takes one client message text from a transport, decodes its envelope, routes
// it by type to its handler and sends every server message through the one broadcast function
// the transport installed. Results of background work come back through the push operations.
//
// Its members are set once during assembly, before any message arrives, and only read
// afterwards; DispatchMsg and the push operations may run on many threads at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "c2s/messages.h"
#include "core/client_sink.h"
#include "core/json_codec.h"

namespace talu::terminal {
class PtyHost;
}

namespace talu::c2s {

class Workspace;

using DispatchCallback = std::function<void(const std::string&)>;

// One decoded client message, as handlers see it.
struct Request {
  std::string type;
  std::string messageId;
  const json::JsonAny& tree;

  // The message read as a handler's record; values of the wrong type are left empty.
  template <class T>
  T Read() const {
    return json::DecodeFrom<T>(tree);
  }
};

class MessageBroker final : public ClientSink {
 public:
  explicit MessageBroker(std::string dataDirectory);

  void SetWorkspace(Workspace* workspace);
  void SetPtyHost(terminal::PtyHost* host) { ptyHost_ = host; }
  void SetBroadcastCallback(DispatchCallback callback) { broadcast_ = std::move(callback); }

  // Handles one client message. The reply function is not used: every server message leaves
  // through the broadcast function.
  void DispatchMsg(std::string_view text, const DispatchCallback& reply = {});

  // ---- pushes and late replies ----
  void OnQueryResult(const QueryResult& result);
  void OnHistoryUpdate(const std::string& sessionId, const std::string& connectionId);
  void OnTableDataResult(const TableData& data);
  void OnTableSchemaResult(const TableSchema& schema);
  void OnObjectResult(const ObjectResult& result);
  void OnTableChangesSaved(bool success, const std::string& error, const std::string& queryId,
                           const std::string& sourceMessageId);
  void OnTestConnectionResult(bool success, const std::string& error,
                              const std::string& sourceMessageId);
  void SendServerInfo(bool success, const std::string& sourceMessageId,
                      const std::string& sessionId, const ServerInfo& info);
  void OnServerKeysResult(const List<DbKeyGroup>& groups, const std::string& sessionId,
                          const std::string& queryId);
  void OnFileDropped(const List<FileInfo>& files);
  void OnWorkspaceAction(const WorkspaceAction& action);

  // ---- for handlers ----
  Workspace& workspace() { return *workspace_; }
  // The terminal host, or null when the assembly made none.
  terminal::PtyHost* ptyHost() { return ptyHost_; }
  const std::string& dataDirectory() const { return dataDirectory_; }

  // Serialises a server record and broadcasts it.
  template <class T>
  void Send(const T& message) {
    Broadcast(json::Encode(message));
  }
  void Broadcast(const std::string& text) const {
    if (broadcast_) broadcast_(text);
  }
  // ClientSink: pushes of the subsystems below the message layer.
  void Send(std::string_view messageType, std::string_view sourceMessageId, const Status& status,
            std::string_view body) override {
    Broadcast(EncodeServerMessage(messageType, sourceMessageId, status, body));
  }

  // Runs work on a background task of its own.
  static void RunTask(std::function<void()> work);

 private:
  Workspace* workspace_ = nullptr;
  DispatchCallback broadcast_;
  std::string dataDirectory_;
  terminal::PtyHost* ptyHost_ = nullptr;
};

// The envelope of a reply to `req`: type, the request's id as `sourceMessageId`, and the
// outcome of `status` (on failure its text as `errorMessage`).
ServerEnvelope Reply(std::string_view type, const std::string& sourceMessageId,
                     const Status& status = Ok());
inline ServerEnvelope Reply(std::string_view type, const Request& req,
                            const Status& status = Ok()) {
  return Reply(type, req.messageId, status);
}
// The envelope of a push that answers no request.
ServerEnvelope Push(std::string_view type, bool success = true, std::string error = {});

using Handler = void (*)(MessageBroker&, const Request&);
// The handler of a client message type, or null for an unknown type.
Handler FindHandler(std::string_view type);

}  // namespace talu::c2s
