// Start-up: directories, flags, logging, default files and the first-run marker, then the
// run mode chosen by the subcommand. Runs on the main thread.
#pragma once

#include <string>
#include <vector>

#include "config/config_manager.h"
#include "core/result.h"

namespace talu::app {

// The settings folder: "$APPDATA/orvo" where APPDATA is set, else "$XDG_CONFIG_HOME/orvo",
// else "~/.config/orvo".
std::string SettingsDirectory();
std::string LogDirectory();

// Writes every embedded default file that is missing from the data directory; existing files
// are never overwritten.
Status ExtractEmbeddedData(const std::string& dataDirectory);

// Extracts the defaults and, when "firstrun" is missing, records the first run and proposes
// the home folder for exports.
Status FirstRun(const std::string& dataDirectory, ConfigManager& config);

// The whole process: returns the exit status.
int Main(const std::vector<std::string>& args);

}  // namespace talu::app
