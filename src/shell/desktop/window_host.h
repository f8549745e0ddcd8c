// WindowHost: what the desktop App asks of the native window. The GTK window implements it;
// tests substitute a recording fake, so that the App's rules can be checked without a display.
//
// Every operation is called on the window's main thread only.
#pragma once

#include <string>

#include "shell/desktop/menu_model.h"

namespace talu::shell::desktop {

struct WindowGeometry {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Emits the window event "msg" with one text argument to the page.
  virtual void EmitMsgEvent(const std::string& text) = 0;
  // Shows `menu` as the application menu; an empty menu shows none.
  virtual void SetApplicationMenu(const Menu& menu) = 0;
  // The window's current size and position.
  virtual WindowGeometry Geometry() = 0;
};

}  // namespace talu::shell::desktop
