// App is the object the desktop window binds into the page and whose methods serve as the
// window's lifecycle hooks: the bound calls Msg, ShellMsg and GetSavedWindowSize, the native
// application menu built from the page's description, dropped files, and the window geometry
// saved into the system configuration when the window closes.
//
// Owned by the DesktopAdapter. Msg runs on the window's call thread (never the main thread);
// everything else runs on the window's main thread. Msg touches no state of App besides `cb`,
// which is set once before the window opens.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/desktop/menu_model.h"
#include "shell/desktop/window_host.h"

namespace talu::c2s {
class MessageBroker;
class Workspace;
}  // namespace talu::c2s

namespace talu::shell::desktop {

// The size answered when the stored one cannot be used.
inline constexpr int kFallbackWidth = 1200;
inline constexpr int kFallbackHeight = 700;
// The smallest size answered from a stored one.
inline constexpr int kMinWidth = 600;
inline constexpr int kMinHeight = 400;

class App {
 public:
  // Ends the process with status 0 at once; replaceable so that tests can observe "exit".
  using ExitFunction = std::function<void()>;

  App();

  // ---- wiring, before the window opens ----
  ExitFunction exitProcess;
  // The inbound route: hands one client message to the broker.
  std::function<void(const std::string&)> cb;
  c2s::Workspace* workspace = nullptr;
  c2s::MessageBroker* broker = nullptr;

  // ---- bound calls ----
  // Hands one client message to `cb`; returns "" once it has been dispatched.
  std::string Msg(const std::string& message);
  // Performs one window command given as a ShellMsg JSON text; returns "". Malformed text and
  // unknown commands do nothing.
  std::string ShellMsg(std::string_view command);
  // Width and height to open the window with, by the rules of the stored configuration.
  std::pair<int, int> GetSavedWindowSize();

  // ---- lifecycle hooks ----
  void Startup(WindowHost* context) { ctx = context; }
  void OnDomReady() {}
  // Saves the window geometry into the system configuration.
  void Shutdown();
  // Files dropped at (x, y): their details reach the page as "SCFileDropped".
  void OnFileDrop(int x, int y, const std::vector<std::string>& paths);

  // The menu last built from the page's description, absent until the first "setupMenu".
  const std::optional<Menu>& AppMenu() const { return appMenu_; }

 private:
  void SetupMenu(const Menu& menu);
  void HideMenu();
  void SetMenuDisabled(bool disabled);
  void RefreshMenu();

  WindowHost* ctx = nullptr;  // set by Startup; used on the main thread only
  std::optional<Menu> appMenu_;
  // Whether "hideMenu" came after the last "setupMenu": the window then shows an empty menu.
  bool menuHidden_ = false;
};

}  // namespace talu::shell::desktop
