// The desktop window is built as a loadable module carried inside the executable, so that the
// other run modes never load the toolkit libraries (GTK, WebKit and the ~150 libraries behind
// them, most of the process's start-up time). The module's code refers to the rest of the
// program through the executable's exported symbols; these two functions are its entry points.
#pragma once

namespace talu::c2s {
class MessageBroker;
}

extern "C" {
// Opens the display connection of the toolkit; false when there is no usable display.
using TaluDesktopInitToolkitFn = bool();
// Opens the window with its page wired to the broker and runs the main loop until the window
// closes; returns the exit status. Requires the toolkit.
using TaluDesktopRunFn = int(talu::c2s::MessageBroker* broker);
}

#define TALU_DESKTOP_INIT_TOOLKIT_SYMBOL "talu_desktop_init_toolkit"
#define TALU_DESKTOP_RUN_SYMBOL "talu_desktop_run"
