// The desktop window is built as a loadable module carried inside the executable, so that the
// other run modes never load the toolkit libraries (GTK, WebKit and the ~150 libraries behind
// them, most of the process's start-up time). The module's code refers to the rest of the
// program through the executable's exported symbols; these two functions are its entry points.
#pragma once

#include <functional>

namespace talu::c2s {
class MessageBroker;
}

extern "C" {
// Opens the display connection of the toolkit; false when there is no usable display.
using TaluDesktopInitToolkitFn = bool();
// Opens the window and starts loading its page, then calls `assemble` for the back end while the
// toolkit starts the page's own processes, wires the page to the broker it returns and runs the
// main loop until the window closes; returns the exit status. The page reaches the broker only
// from the main loop, so no message of it can come before the broker is wired. Requires the
// toolkit.
using TaluDesktopRunFn = int(const std::function<talu::c2s::MessageBroker*()>& assemble);
}

#define TALU_DESKTOP_INIT_TOOLKIT_SYMBOL "talu_desktop_init_toolkit"
#define TALU_DESKTOP_RUN_SYMBOL "talu_desktop_run"
