// The page side of the desktop window: the script injected into the page before any of its
// own scripts, which defines `window.taluDesktop`, and the script texts that deliver window
// events to it.
//
// The object the page sees (the web client's desktop connector uses it):
//   taluDesktop.Msg(text)             one client message; resolves to "" once dispatched
//   taluDesktop.ShellMsg(text)        one window command ({"type":..., "data":{...}}); resolves
//                                     to ""
//   taluDesktop.GetSavedWindowSize()  resolves to [width, height]
//   taluDesktop.EventsOn(name, fn)    calls fn(text) for every window event `name`; server
//                                     messages arrive as "msg"; returns a function that
//                                     unsubscribes
//   taluDesktop.EventsOff(name)       removes every subscriber of `name`
//   taluDesktop.OnFileDrop(fn, useDropTarget)  accepted and ignored: the window itself takes
//                                     dropped files and reports them as "SCFileDropped"
//
// Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talu::shell::desktop {

// Names of the page-to-process calls, as registered with the web view.
inline constexpr const char* kMsgHandler = "Msg";
inline constexpr const char* kShellMsgHandler = "ShellMsg";
inline constexpr const char* kSavedSizeHandler = "GetSavedWindowSize";

// The event that carries server messages.
inline constexpr std::string_view kMsgEvent = "msg";

// The injected script.
const char* PageBridgeScript();

// A script that delivers the event `name` once for each text, in order.
std::string EventScript(std::string_view name, const std::vector<std::string_view>& texts);

}  // namespace talu::shell::desktop
