// MessageBroker takes one client message text from a transport, decodes its envelope, routes
// it by type to its handler and sends every server message through the one broadcast function
// the transport installed. It is the push sink of the workspace and the client sink of the
// subsystems below the message layer: their pushes leave through the same broadcast function.
//
// Its members are set once during assembly, before any message arrives, and only read
// afterwards, except the broadcast function, which the transport may remove at its end
// (`broadcastMu_`); DispatchMsg and the push operations may run on many threads at once.
// Handlers that wait start their work on the task runner that assembly handed in; the broker
// never starts a thread of its own.
#pragma once

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "c2s/messages.h"
#include "c2s/pushes.h"
#include "core/client_sink.h"
#include "core/json_codec.h"
#include "core/shared_text.h"
#include "core/task_runner.h"

namespace talu::terminal {
class PtyHost;
}
namespace talu::extensions {
class ExtensionHost;
}

namespace talu::c2s {

class Workspace;

using DispatchCallback = std::function<void(const std::string&)>;
// A transport's delivery of a text it only reads while the call lasts.
using DispatchViewCallback = std::function<void(std::string_view)>;
// A transport's delivery of a text whose owner it may keep for a later write: a transport that
// queues its messages keeps the owner instead of copying the text.
using DispatchSharedCallback = std::function<void(const SharedText&)>;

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

class MessageBroker final : public PushSink {
 public:
  explicit MessageBroker(std::shared_ptr<TaskRunner> runner);

  void SetWorkspace(Workspace* workspace);
  // Installs the transport's delivery. An empty function removes it: the call returns once no
  // send is using the old one, and later sends are dropped.
  void SetBroadcastCallback(DispatchCallback callback);
  // Installs, beside the broadcast function, a delivery that writes a text while the call lasts
  // without copying it (a transport that writes at once). Removed with the broadcast function;
  // without it such texts go to the shared delivery or are copied into the broadcast function's
  // string.
  void SetBroadcastViewCallback(DispatchViewCallback callback);
  // Installs, beside the broadcast function, a delivery that keeps a text's owner instead of
  // copying the text: the texts the broker encodes itself and the query results handed over by
  // their encoder go there. Removed with the broadcast function.
  void SetBroadcastSharedCallback(DispatchSharedCallback callback);
  void SetPtyHost(terminal::PtyHost* host) { ptyHost_ = host; }
  void SetExtensionHost(extensions::ExtensionHost* host) { extensionHost_ = host; }

  // Handles one client message. Every server message leaves through the broadcast function.
  void DispatchMsg(std::string_view text);

  // ---- for handlers ----
  Workspace& workspace() { return *workspace_; }
  // The terminal host, or null when the assembly made none.
  terminal::PtyHost* ptyHost() { return ptyHost_; }
  // The extension host, or null when the assembly made none.
  extensions::ExtensionHost* extensionHost() { return extensionHost_; }

  // Serialises a server record and broadcasts it.
  template <class T>
  void Send(const T& message) {
    Broadcast(json::Encode(message));
  }
  void Broadcast(const std::string& text) const;
  // A text made for this send only: handed over to the transport when it can take it.
  void Broadcast(std::string&& text) const;
  // ClientSink: pushes of the subsystems below the message layer.
  void Send(std::string_view messageType, std::string_view sourceMessageId, const Status& status,
            std::string_view body) override {
    Broadcast(EncodeServerMessage(messageType, sourceMessageId, status, body));
  }
  // PushSink: pushes and late replies of the workspace.
  void SendMessage(const std::string& text) override { Broadcast(text); }
  void SendMessageView(std::string_view text) override;
  void SendMessageShared(const SharedText& text) override;

  // Runs work on a background task of the runner; false (and nothing runs) once the runner is
  // shutting down.
  bool RunTask(Task work) { return runner_->Start(std::move(work)); }

 private:
  Workspace* workspace_ = nullptr;
  mutable std::shared_mutex broadcastMu_;  // guards broadcast_: shared while sending
  DispatchCallback broadcast_;
  DispatchViewCallback broadcastView_;
  DispatchSharedCallback broadcastShared_;
  std::shared_ptr<TaskRunner> runner_;
  terminal::PtyHost* ptyHost_ = nullptr;
  extensions::ExtensionHost* extensionHost_ = nullptr;
};

// The envelope of a reply to `req`: type, the request's id as `sourceMessageId`, and the
// outcome of `status` (on failure its text as `errorMessage`).
ServerEnvelope Reply(std::string_view type, const std::string& sourceMessageId,
                     const Status& status = Ok());
inline ServerEnvelope Reply(std::string_view type, const Request& req,
                            const Status& status = Ok()) {
  return Reply(type, req.messageId, status);
}

using Handler = void (*)(MessageBroker&, const Request&);
// The handler of a client message type, or null for an unknown type.
Handler FindHandler(std::string_view type);

}  // namespace talu::c2s
