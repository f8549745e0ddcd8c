#include "shell/desktop/desktop_module.h"

#include "shell/desktop/desktop_adapter.h"
#include "shell/desktop/desktop_window.h"

extern "C" {

__attribute__((visibility("default"))) bool talu_desktop_init_toolkit() {
  return talu::shell::desktop::InitToolkit();
}

__attribute__((visibility("default"))) int talu_desktop_run(talu::c2s::MessageBroker* broker) {
  // Kept for the rest of the process: the window's call thread and background work may still
  // use it after the window has closed.
  auto* adapter = new talu::shell::desktop::DesktopAdapter();
  adapter->SetMessageBroker(broker);
  return adapter->Start();
}
}
