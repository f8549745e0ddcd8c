// Helpers shared by the desktop window tests: a private folder per test, the log written into a
// file that tests can read, and a workspace over a settings folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "c2s/pushes.h"
#include "c2s/workspace.h"
#include "config/config_manager.h"
#include "config/config_repository.h"
#include "core/log.h"

namespace talu::shell::desktop::testing {

inline std::string FreshDir(const std::string& tag) {
  static int counter = 0;
  auto path =
      std::filesystem::temp_directory_path() /
      ("talu-desktop-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path.string();
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The process's log goes to a file of its own for the whole test run.
inline const std::string& LogFile() {
  static const std::string path = [] {
    std::string dir = FreshDir("log");
    auto st = log::Init({dir, false});
    EXPECT_TRUE(st.has_value());
    return dir + "/talu.log";
  }();
  return path;
}

// The log lines written since `mark`, a size of the log file taken earlier.
inline std::string LogSince(size_t mark) {
  return ReadText(LogFile()).substr(mark);
}
inline size_t LogMark() {
  return ReadText(LogFile()).size();
}

// A configuration repository that fails every operation.
class FailingConfigRepo final : public IConfigRepository {
 public:
  Result<UserConfig> GetConfig() override { return Fail("config broken"); }
  Status WriteConfig(const UserConfig&) override { return Fail("config broken"); }
  Result<SystemConfig> GetSystemConfig() override { return Fail("disk on fire"); }
  Status WriteSystemConfig(const SystemConfig&) override { return Fail("read-only disk"); }
};

// Drops every push: the tests of the window's settings send none.
class DiscardingPushSink final : public c2s::PushSink {
 public:
  void Send(std::string_view, std::string_view, const Status&, std::string_view) override {}
  void SendMessage(const std::string&) override {}
};

inline std::unique_ptr<c2s::Workspace> NewTestWorkspace(std::shared_ptr<IConfigRepository> repo,
                                                        const std::string& dataDir) {
  static DiscardingPushSink sink;
  return std::make_unique<c2s::Workspace>(nullptr, nullptr,
                                          std::make_shared<ConfigManager>(std::move(repo)), dataDir,
                                          NewInlineTaskRunner(), sink);
}

}  // namespace talu::shell::desktop::testing
