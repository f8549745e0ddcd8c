// Arbitrary bytes on the frame stream: the reader and DispatchMsg must never crash, whatever
// lengths, payloads and message shapes arrive.
#include <boost/json.hpp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

#include "c2s/message_broker.h"
#include "c2s/workspace.h"
#include "config/config_manager.h"
#include "core/log_quiet.h"
#include "repos/connection_repository.h"
#include "repos/history_repository.h"
#include "shell/tty_adapter.h"

namespace {

struct Backend {
  // Requests run at once on the fuzzing thread: no background work outlives an input.
  std::shared_ptr<talu::TaskRunner> runner = talu::NewInlineTaskRunner();
  std::unique_ptr<talu::c2s::Workspace> workspace;
  std::unique_ptr<talu::c2s::MessageBroker> broker;
  Backend() {
    // Malformed input is the point here: the broker's error records would only flood stderr.
    talu::log::Quiet();
    auto dir = std::filesystem::temp_directory_path() / ("talu-fuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    auto config = std::make_shared<talu::ConfigManager>(
        std::make_shared<talu::ConfigRepository>(dir.string()));
    auto connections = talu::NewConnectionRepo(dir.string());
    broker = std::make_unique<talu::c2s::MessageBroker>(runner);
    workspace = std::make_unique<talu::c2s::Workspace>(
        connections ? *connections : nullptr,
        talu::NewHistoryRepo(dir.string(), 10000, 1000000, 512, 0), config, dir.string(), runner,
        *broker);
    broker->SetWorkspace(workspace.get());
    broker->SetBroadcastCallback([](const std::string&) {});
  }
};

// Only messages whose effects stay inside the fuzz data directory are dispatched: running shell
// commands, writing arbitrary files or opening database files named by the input are left out.
bool Allowed(std::string_view payload) {
  static const std::set<std::string, std::less<>> kAllowed = {"CSHandShakeMsg",
                                                              "CSGetUserConfigMsg",
                                                              "CSSaveUserConfigMsg",
                                                              "CSGetConnectionsMsg",
                                                              "CSSaveConnectionMsg",
                                                              "CSDeleteConnectionMsg",
                                                              "CSSaveResourceGroupsMsg",
                                                              "CSCloseSessionMsg",
                                                              "CSGetSessionsMsg",
                                                              "CSGetServerInfoMsg",
                                                              "CSRunQueryMsg",
                                                              "CSCancelQueryMsg",
                                                              "CSGetSQLHistoryOfConnectionMsg",
                                                              "CSToggleHistoryItemStarMsg",
                                                              "CSSearchSQLHistoryMsg",
                                                              "CSGetHistoryItemTextMsg",
                                                              "CSGetTableDataMsg",
                                                              "CSGetTableSchemaMsg",
                                                              "CSGetObjectMsg",
                                                              "CSFormatSQL",
                                                              "CSGetQueryBoundaries",
                                                              "CSGetSchemaChangeSQLPreviewMsg",
                                                              "CSRescanSessionKeys"};
  boost::system::error_code ec;
  auto v = boost::json::parse(payload, ec);
  if (ec || !v.is_object()) return true;  // dropped by the broker, safe to send
  for (const auto& kv : v.get_object()) {
    if (!talu::json::KeyEqualsFold(kv.key(), "type")) continue;
    if (kv.value().is_string() && !kAllowed.contains(std::string_view(kv.value().get_string())))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Backend backend;
  if (size == 0) return 0;
  std::FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!in) return 0;
  talu::shell::ReadFrameStream(in, [](const std::string& payload) {
    if (Allowed(payload)) backend.broker->DispatchMsg(payload);
  });
  std::fclose(in);
  // Every payload is also dispatched directly, so message shapes are explored without frames.
  std::string_view whole(reinterpret_cast<const char*>(data), size);
  if (Allowed(whole)) backend.broker->DispatchMsg(whole);
  return 0;
}
