// ConfigRepository reads and writes the two settings files the back end owns, "config.json"
// (the user configuration) and "system.json" (the system configuration), in the data
// directory. Nothing is cached: every read goes to the file and every write replaces it whole.
// No lock: concurrent writers race and the last one wins; each write is atomic, so readers
// never see a partial file.
#pragma once

#include <string>

#include "core/records.h"
#include "core/result.h"

namespace talu {

class IConfigRepository {
 public:
  virtual ~IConfigRepository() = default;
  virtual Result<UserConfig> GetConfig() = 0;
  virtual Status WriteConfig(const UserConfig& config) = 0;
  virtual Result<SystemConfig> GetSystemConfig() = 0;
  virtual Status WriteSystemConfig(const SystemConfig& config) = 0;
};

class ConfigRepository final : public IConfigRepository {
 public:
  explicit ConfigRepository(const std::string& dataDirectory);

  Result<UserConfig> GetConfig() override;
  Status WriteConfig(const UserConfig& config) override;
  // Never fails: an unreadable or invalid file yields the fallback configuration, and a file
  // older than version 1 is upgraded and written back.
  Result<SystemConfig> GetSystemConfig() override;
  Status WriteSystemConfig(const SystemConfig& config) override;

  const std::string& Path() const { return path_; }
  const std::string& SystemPath() const { return systemPath_; }

 private:
  std::string path_;
  std::string systemPath_;
};

// The workspace settings file, "workspace.json": the favourite folders.
WorkspaceConfig ReadWorkspaceConfig(const std::string& dataDirectory);
// A failed write is logged at warning level and returned.
Status WriteWorkspaceConfig(const std::string& dataDirectory, const WorkspaceConfig& config);

}  // namespace talu
