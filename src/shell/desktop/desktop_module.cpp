#include "shell/desktop/desktop_module.h"

#include "c2s/message_broker.h"
#include "shell/desktop/desktop_adapter.h"
#include "shell/desktop/desktop_window.h"

extern "C" {

__attribute__((visibility("default"))) bool talu_desktop_init_toolkit() {
  return talu::shell::desktop::InitToolkit();
}

__attribute__((visibility("default"))) int talu_desktop_run(
    const std::function<talu::c2s::MessageBroker*()>& assemble) {
  talu::shell::desktop::DesktopAdapter adapter;
  // The page's web and network processes take longer to start than the back end to assemble, so
  // the window comes first and the two overlap.
  adapter.OpenWindow();
  talu::c2s::MessageBroker* broker = assemble();
  adapter.SetMessageBroker(broker);
  int status = adapter.Start();
  // The window has closed: pushes from work still running have nowhere to go from here, and the
  // adapter (its call thread joined) ends with this call, before the back end it calls into.
  broker->SetBroadcastCallback({});
  return status;
}
}
