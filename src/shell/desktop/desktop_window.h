// DesktopWindow is the native window of the desktop app: one GTK window titled "Talu" whose
// client area is an optional menu bar above a WebKit web view. The view shows the web client
// carried inside the executable under the address "talu://desktop/" and offers the page the
// bound calls of App through script message handlers; a small script injected before the
// page's own defines the object the page uses (see page_bridge.h).
//
// Safety: the view only ever shows pages of that origin (other navigations are refused; web
// addresses opened as new windows go to the default browser), and every bound call checks that
// the view still shows it, so no page from elsewhere can reach the back end.
//
// Threads: created, used and destroyed on the thread that runs the GTK main loop (the main
// thread); PostToMainLoop is the one way in from other threads. Msg calls and dropped files
// are handed to the CallThread; replies to the page's calls return on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/desktop/window_host.h"

namespace talu::shell::desktop {

class App;
class CallThread;

inline constexpr const char* kWindowTitle = "Talu";
inline constexpr int kInitialWidth = 1024;
inline constexpr int kInitialHeight = 768;
// The scheme, host and start page of the embedded client; the host name tells the client to
// use the desktop binding.
inline constexpr const char* kPageScheme = "talu";
inline constexpr const char* kPageOrigin = "talu://desktop";
inline constexpr const char* kStartPage = "talu://desktop/index.html";

// Initialises the toolkit once per process. False when no display can be opened.
bool InitToolkit();
// Runs the GTK main loop until QuitMainLoop.
void RunMainLoop();
void QuitMainLoop();
// Runs `fn` on the main loop, after every function posted before it.
void PostToMainLoop(std::function<void()> fn);

class DesktopWindow final : public WindowHost {
 public:
  // Builds the window; nothing is shown until Show. Requires InitToolkit.
  DesktopWindow(App& app, CallThread& calls);
  ~DesktopWindow() override;
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // Called once the window has closed and the geometry was saved.
  void SetOnClosed(std::function<void()> fn);
  // Loads the start page and shows the window.
  void Show();
  // Closes the window as the user does: the geometry is saved, then the window goes.
  void Close();
  bool IsClosed() const;

  // ---- WindowHost ----
  void EmitMsgEvent(const std::string& text) override;
  void SetApplicationMenu(const Menu& menu) override;
  WindowGeometry Geometry() override;

  // Emits one "msg" event per text, in order, in a single script.
  void EmitMsgEvents(const std::vector<std::string_view>& texts);

  // ---- for tests and benchmarks ----
  // Evaluates `script` in the page and returns its value as JSON, or nothing on failure or
  // when `timeoutMs` passes first. Runs the main loop while it waits.
  std::optional<std::string> EvaluateForTest(const std::string& script, int timeoutMs);
  // The menu bar as shown: one line per entry, submenu entries indented by two spaces,
  // separators as "-", insensitive entries suffixed with " (disabled)". Empty when hidden.
  std::string MenuBarTextForTest() const;
  // Activates entry `index` of the submenu of top-level entry `top`, as a click does.
  bool ActivateMenuEntryForTest(size_t top, size_t index);
  // The X window id, for tools that drive the window from outside.
  unsigned long XidForTest() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace talu::shell::desktop
