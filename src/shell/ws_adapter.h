// WsAdapter: the transport of the server run mode. One HTTP listener answers "/healthcheck",
// carries the message protocol over WebSocket connections on "/ws" and serves the web client's
// files; any number of pages may be connected at once, and every server message goes to every
// one of them (each page picks its own replies by `sourceMessageId`).
//
// Owned by the run mode for the life of the process. SendToClient may be called from any
// thread; each page's messages are dispatched in arrival order on a small set of threads that
// serve every page (no thread belongs to a page).
// Writes never block the caller: each page has an outgoing queue of bounded size, and a page
// that falls that far behind is dropped, so a slow page cannot hold up the others.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/embedded_fs.h"
#include "core/result.h"
#include "shell/shell_adapter.h"
#include "shell/ws_auth.h"

namespace talu::shell {

namespace detail {
class WsServer;
}

struct WsOptions {
  std::string bindAddr = "127.0.0.1";
  int serverPort = 4575;
  std::optional<BasicAuthOptions> basicAuthOptions;  // absent: no authentication
  // A page with this many messages, or this many bytes, waiting to be written is dropped. A
  // single message is always accepted into an empty queue, however large.
  size_t maxQueuedMessages = 8192;
  size_t maxQueuedBytes = size_t{512} << 20;
  // SIGINT and SIGTERM end Start as Shutdown does (for the process's own server; off in tests
  // that run a server inside another program). A second signal while the process is ending
  // takes the default action.
  bool stopOnTerminationSignals = false;
};

// Receives one client message and the function that writes a reply to that page only.
using WsReplyFunction = std::function<void(const std::string&)>;
using WsDispatchFunction = std::function<void(std::string_view, const WsReplyFunction&)>;

class WsAdapter final : public ShellAdapter {
 public:
  WsAdapter(WsOptions options, embedded::FS staticFiles);
  ~WsAdapter() override;
  WsAdapter(const WsAdapter&) = delete;
  WsAdapter& operator=(const WsAdapter&) = delete;

  // Queues `text` as one text frame for every connected page, in registry order.
  void SendToClient(const std::string& text) override;
  // Client messages go to the broker's DispatchMsg; its broadcasts come back to SendToClient.
  void SetMessageBroker(c2s::MessageBroker* broker) override;
  // Closes every page's connection and stops the listener; Start then returns 0.
  void Shutdown() override;
  // Listens (a listen error is fatal) and serves until Shutdown.
  int Start() override;

  void SetBindAddr(std::string address);
  // Installs the receiver of client messages directly (SetMessageBroker installs the broker).
  // Must be called before Start.
  void SetDispatchFunction(WsDispatchFunction dispatch);

  // Binds and listens without serving yet; Start calls it when it was not called before.
  Status Listen();
  // The port actually bound (useful when listening on port 0); 0 before Listen.
  int BoundPort() const;
  // The number of registered page connections.
  size_t ConnectionCount() const;

 private:
  std::unique_ptr<detail::WsServer> server_;
};

}  // namespace talu::shell
