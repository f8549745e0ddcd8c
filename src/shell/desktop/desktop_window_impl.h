// The toolkit state behind DesktopWindow, shared by its implementation files only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>

#include "shell/desktop/desktop_window.h"

namespace talu::shell::desktop {

struct MenuClick {
  DesktopWindow::Impl* impl;
  int64_t id;
};

struct DesktopWindow::Impl {
  DesktopWindow* self = nullptr;
  App* app = nullptr;
  CallThread* calls = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
  GtkWidget* menuBar = nullptr;
  WebKitWebView* view = nullptr;
  bool shutdownDone = false;
  bool closed = false;
  std::function<void()> onClosed;
};

}  // namespace talu::shell::desktop
