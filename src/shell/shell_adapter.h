// ShellAdapter: the interface of every transport that carries message texts between one client
// and the MessageBroker (standard input and output, the WebSocket server, the desktop window).
#pragma once

#include <string>

namespace talu::c2s {
class MessageBroker;
}

namespace talu::shell {

class ShellAdapter {
 public:
  virtual ~ShellAdapter() = default;
  // Delivers one server message text to the client.
  virtual void SendToClient(const std::string& text) = 0;
  // Remembers the broker and installs this transport's delivery as its broadcast function.
  virtual void SetMessageBroker(c2s::MessageBroker* broker) = 0;
  virtual void Shutdown() = 0;
  // Runs the transport; returns only when it ends.
  virtual int Start() = 0;
};

}  // namespace talu::shell
