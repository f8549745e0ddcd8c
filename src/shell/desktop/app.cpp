#include "shell/desktop/app.h"

#include <boost/json.hpp>
#include <cstdlib>

#include "c2s/message_broker.h"
#include "c2s/workspace.h"
#include "core/log.h"
#include "shell/desktop/dropped_files.h"

namespace talu::shell::desktop {
namespace {

// Window commands the page sends through ShellMsg.
constexpr std::string_view kCmdExit = "exit";
constexpr std::string_view kCmdSetupMenu = "setupMenu";
constexpr std::string_view kCmdHideMenu = "hideMenu";
constexpr std::string_view kCmdEnableMenu = "enableMenu";
constexpr std::string_view kCmdDisableMenu = "disableMenu";

// The two numbers of a stored size, when it holds exactly two numbers.
std::optional<std::pair<int64_t, int64_t>> StoredSize(const json::List<int64_t>& size) {
  if (!size || size->size() != 2) return std::nullopt;
  return std::make_pair((*size)[0], (*size)[1]);
}

int ClampToInt(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int>(v);
}

}  // namespace

App::App() {
  // The geometry of this run is deliberately not saved, and the log needs no closing: every
  // record is flushed as it is written.
  exitProcess = [] { std::_Exit(0); };
}

std::string App::Msg(const std::string& message) {
  if (cb) cb(message);
  return "";
}

std::string App::ShellMsg(std::string_view command) {
  boost::system::error_code ec;
  boost::json::value tree = boost::json::parse(command, ec);
  if (ec || !tree.is_object()) return "";
  const auto& obj = tree.as_object();
  const auto* type = obj.if_contains("type");
  if (!type || !type->is_string()) return "";
  const std::string_view name = type->as_string();

  if (name == kCmdExit) {
    exitProcess();
  } else if (name == kCmdSetupMenu) {
    const auto* data = obj.if_contains("data");
    const auto* items =
        data && data->is_object() ? data->as_object().if_contains("items") : nullptr;
    if (items && items->is_string()) SetupMenu(buildMenuFromFeData(items->as_string()));
  } else if (name == kCmdHideMenu) {
    HideMenu();
  } else if (name == kCmdEnableMenu) {
    SetMenuDisabled(false);
  } else if (name == kCmdDisableMenu) {
    SetMenuDisabled(true);
  }
  // Any other command ("maximize_window", "minimize_window", ...) does nothing.
  return "";
}

std::pair<int, int> App::GetSavedWindowSize() {
  if (!workspace) return {kFallbackWidth, kFallbackHeight};
  auto config = workspace->GetSystemConfig();
  if (!config) {
    LOG_ERROR("{}", config.error().Message());
    return {kFallbackWidth, kFallbackHeight};
  }
  auto size = StoredSize(config->WindowWidthAndHeight);
  if (!size) {
    LOG_ERROR("Invalid window size in config");
    return {kFallbackWidth, kFallbackHeight};
  }
  return {ClampToInt(std::max<int64_t>(size->first, kMinWidth)),
          ClampToInt(std::max<int64_t>(size->second, kMinHeight))};
}

void App::Shutdown() {
  if (!ctx || !workspace) return;
  const WindowGeometry g = ctx->Geometry();
  LOG_INFO("app shutdown:: window size: {}, {} pos: {}, {}", g.width, g.height, g.left, g.top);
  // Read, changed and written under the configuration's one lock, so that an extension toggle
  // at the same moment is not lost.
  // The change runs only once the configuration was read: a failure before it is the read's.
  bool read = false;
  auto st = workspace->UpdateSystemConfig([&](SystemConfig& config) -> Status {
    read = true;
    config.WindowWidthAndHeight = std::vector<int64_t>{g.width, g.height};
    config.LeftAndTop = std::vector<int64_t>{g.left, g.top};
    return Ok();
  });
  if (!st) {
    LOG_ERROR("cannot {} system config: {}", read ? "set" : "get", st.error().Message());
  }
}

void App::OnFileDrop(int x, int y, const std::vector<std::string>& paths) {
  std::string list = "[";
  for (size_t i = 0; i < paths.size(); ++i) list += (i ? " " : "") + paths[i];
  LOG_INFO("File dropped: {}]", list);
  // The drop point is not used: the page opens every dropped file wherever it was dropped.
  if (broker) c2s::PushFilesDropped(*broker, DroppedFileInfos(paths));
}

void App::SetupMenu(const Menu& menu) {
  appMenu_ = menu;
  menuHidden_ = false;
  RefreshMenu();
}

void App::HideMenu() {
  menuHidden_ = true;
  RefreshMenu();
}

void App::SetMenuDisabled(bool disabled) {
  if (!appMenu_) {
    LOG_WARN("AppMenu is nil");
    return;
  }
  SetSubmenuEntriesDisabled(*appMenu_, disabled);
  RefreshMenu();
}

void App::RefreshMenu() {
  if (!ctx) return;
  ctx->SetApplicationMenu(menuHidden_ || !appMenu_ ? Menu{} : *appMenu_);
}

}  // namespace talu::shell::desktop
