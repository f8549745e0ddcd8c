// WsRegistry: the connection registry of the WebSocket server, the pages connected right now
// in order of connection, and the one place where server messages are handed to them.
//
// Owned by the server; every operation may be called from any thread. One lock, writeMu_,
// guards the list: a broadcast queues its message on every page while holding it, so all pages
// receive the server's messages in the same order. Queuing never waits for the network, and
// nothing is sent, closed or logged while the lock is held.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/shared_text.h"

namespace talu::shell {

// One connected page, as the registry sees it.
class WsPage {
 public:
  virtual ~WsPage() = default;
  // Queues one message for writing; false when the page's queue is full.
  virtual bool Enqueue(const SharedText& message) = 0;
  // Closes the page's network connection.
  virtual void Abort() = 0;
  // Messages still waiting to be written.
  virtual size_t Queued() = 0;
  // The peer's address, for the log.
  virtual const std::string& Peer() const = 0;
};

class WsRegistry {
 public:
  // Adds a page; false once the registry has been closed.
  bool Register(std::shared_ptr<WsPage> page);
  void Unregister(const WsPage* page);
  // Queues `text` on every page, in registry order. A page whose queue is full has fallen too
  // far behind: it is removed, logged and closed.
  void Broadcast(const std::string& text);
  // The same for a text whose owner the pages keep until it is written: no copy is made (a text
  // the caller gives up is handed over as SharedText::Take(std::move(text))).
  void Broadcast(const SharedText& message);
  // Queues `text` on one page only, when it is still registered.
  void SendTo(const WsPage* page, const std::string& text);
  // Refuses further pages, closes every registered one and returns them.
  std::vector<std::shared_ptr<WsPage>> Close();
  size_t Count() const;

 private:
  // Queues on each of `targets`; removes and returns the pages that are full. Call with
  // writeMu_ held.
  std::vector<std::shared_ptr<WsPage>> QueueLocked(
      const std::vector<std::shared_ptr<WsPage>>& targets, const SharedText& message);
  static void Drop(const std::vector<std::shared_ptr<WsPage>>& pages);

  mutable std::mutex writeMu_;  // guards conns_ and closed_
  std::vector<std::shared_ptr<WsPage>> conns_;
  bool closed_ = false;
};

}  // namespace talu::shell
