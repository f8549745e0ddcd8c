// Loads the desktop window module carried inside the executable (see
// shell/desktop/desktop_module.h) on first use.
#pragma once

#include <expected>
#include <string>

#include "shell/desktop/desktop_module.h"

namespace talu::app {

struct DesktopModule {
  TaluDesktopInitToolkitFn* initToolkit = nullptr;
  TaluDesktopRunFn* run = nullptr;
};

// The module's entry points, or the reason it could not be loaded.
std::expected<DesktopModule, std::string> LoadDesktopModule();

}  // namespace talu::app
