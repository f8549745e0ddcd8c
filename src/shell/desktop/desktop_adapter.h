// DesktopAdapter is the transport of the desktop app: the native window (DesktopWindow) whose
// page talks to the broker through the bound calls of App. Client messages from the page are
// dispatched one at a time, in arrival order, on a call thread of their own; server messages
// from any thread are queued and delivered to the page as "msg" events on the window's main
// loop, in order and each whole.
//
// Owned by the desktop module's run function until the window has closed. SendToClient may
// be called from any thread; everything else runs on the main thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/shared_text.h"
#include "shell/desktop/app.h"
#include "shell/shell_adapter.h"

namespace talu::shell::desktop {

class CallThread;
class DesktopWindow;

class DesktopAdapter final : public ShellAdapter {
 public:
  DesktopAdapter();
  ~DesktopAdapter() override;

  // Queues one server message for the page.
  void SendToClient(const std::string& text) override;
  // The same for a text whose owner is kept until the page has it: no copy before the script.
  void SendShared(const SharedText& text);
  // Wires the broker both ways: its broadcast function becomes SendToClient, and the page's
  // messages go to its DispatchMsg; the workspace serves the window's settings.
  void SetMessageBroker(c2s::MessageBroker* broker) override;
  // Closes the window as the user would.
  void Shutdown() override;
  // Opens the window unless OpenWindow did, and runs the main loop until it closes; returns the
  // exit status, 0. Requires InitToolkit.
  int Start() override;

  App& app() { return app_; }
  // Builds and shows the window, its page starting to load, without running the main loop. The
  // broker may be wired after it, as long as that happens before the main loop runs: the page's
  // calls reach App only from the loop.
  DesktopWindow& OpenWindow();

  // The queue of server messages waiting for the main loop. Shared with the functions posted
  // to the loop, which may run after the adapter is gone.
  struct Outbox;

 private:
  App app_;
  c2s::MessageBroker* mb_ = nullptr;
  std::shared_ptr<Outbox> outbox_;
  std::unique_ptr<CallThread> calls_;      // before window_: the window posts to it
  std::unique_ptr<DesktopWindow> window_;  // main thread only
};

}  // namespace talu::shell::desktop
