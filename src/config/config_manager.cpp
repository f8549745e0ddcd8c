#include "config/config_manager.h"

#include "core/version.h"

namespace talu {

SystemConfig ConfigManager::TryGetSystemConfig() {
  auto config = repo_->GetSystemConfig();
  if (config) return *config;
  SystemConfig fallback;
  fallback.DisabledExtensions.emplace();
  fallback.UpdateURL = std::string(version::DefaultUpdateURL());
  return fallback;
}

}  // namespace talu
