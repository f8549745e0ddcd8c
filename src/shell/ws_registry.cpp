/*
 * Keeps the list of open WebSocket pages under one mutex and sends text to all of them or to one.
 * A message is queued into each page while the lock is held; a page that refuses it is taken out
 * of the list there, then logged and aborted once the lock is released. Close marks the registry
 * closed, so later Register calls fail, then empties the list and aborts its pages.
 */
#include "shell/ws_registry.h"

#include <algorithm>

#include "core/log.h"

namespace talu::shell {

bool WsRegistry::Register(std::shared_ptr<WsPage> page) {
  std::lock_guard lock(writeMu_);
  if (closed_) return false;
  conns_.push_back(std::move(page));
  return true;
}

void WsRegistry::Unregister(const WsPage* page) {
  std::lock_guard lock(writeMu_);
  // Pages are matched by address, so a page already removed by a full queue or by Close is simply
  // not found.
  std::erase_if(conns_, [&](const auto& c) { return c.get() == page; });
}

size_t WsRegistry::Count() const {
  std::lock_guard lock(writeMu_);
  return conns_.size();
}

std::vector<std::shared_ptr<WsPage>> WsRegistry::QueueLocked(
    const std::vector<std::shared_ptr<WsPage>>& targets, const SharedText& message) {
  // Requires writeMu_ to be held. A page whose Enqueue returns false is removed from conns_ at
  // once, so no later message is queued to it, and is returned to the caller for Drop.
  std::vector<std::shared_ptr<WsPage>> full;
  for (const auto& page : targets)
    if (!page->Enqueue(message)) full.push_back(page);
  for (const auto& page : full) std::erase(conns_, page);
  return full;
}

// Called after writeMu_ is released, so the logging and Abort of each page run outside the lock.
void WsRegistry::Drop(const std::vector<std::shared_ptr<WsPage>>& pages) {
  for (const auto& page : pages) {
    LOG_WARN("[WSADP] Dropping client {}: {} messages still waiting to be sent", page->Peer(),
             page->Queued());
    page->Abort();
  }
}

void WsRegistry::Broadcast(const std::string& text) {
  // The text is copied once, and that one SharedText is queued to every page.
  Broadcast(SharedText::Copy(text));
}

void WsRegistry::Broadcast(const SharedText& message) {
  std::vector<std::shared_ptr<WsPage>> full;
  {
    std::lock_guard lock(writeMu_);
    full = QueueLocked(conns_, message);
  }
  Drop(full);
}

void WsRegistry::SendTo(const WsPage* page, const std::string& text) {
  const SharedText message = SharedText::Copy(text);
  std::vector<std::shared_ptr<WsPage>> full;
  {
    std::lock_guard lock(writeMu_);
    auto it =
        std::find_if(conns_.begin(), conns_.end(), [&](const auto& c) { return c.get() == page; });
    if (it == conns_.end()) return;  // the page has gone
    // The one-element list holds its own copy of the pointer, so the page stays alive while
    // QueueLocked erases it from conns_.
    full = QueueLocked({*it}, message);
  }
  Drop(full);
}

std::vector<std::shared_ptr<WsPage>> WsRegistry::Close() {
  std::vector<std::shared_ptr<WsPage>> pages;
  {
    std::lock_guard lock(writeMu_);
    closed_ = true;
    // After the swap conns_ is empty, so later broadcasts reach no page; the pages are aborted
    // outside the lock and handed to the caller.
    pages.swap(conns_);
  }
  for (const auto& page : pages) page->Abort();
  return pages;
}

}  // namespace talu::shell
