// Handshake and user configuration.
#include "c2s/handlers.h"
#include "c2s/workspace.h"
#include "core/files.h"
#include "core/log.h"
#include "core/version.h"

namespace talu::c2s::handlers {

void HandShake(MessageBroker& b, const Request& r) {
  auto& ws = b.workspace();
  WorkspaceInfo info;
  info.GitCommit = std::string(version::GitCommit());
  info.BuildDate = std::string(version::BuildDate());
  info.ConfigDirectory = ws.DataDirectory();
  info.FavoriteFolders = ws.FavoriteFolders();
  info.UserHomeDirectory = files::HomeDirectory().value_or("");
  info.VersionInfo = ws.VersionInfo();
  info.WorkspaceId = ws.Id();
  info.OperatingSystem = std::string(version::OperatingSystem());
  b.Send(SCHandShakeResponseMsg{Reply("SCHandShakeResponse", r), info});
}

void GetUserConfig(MessageBroker& b, const Request& r) {
  auto config = b.workspace().GetUserConfig();
  if (!config) {
    // Answered, so that the client can say why its settings are missing and keep from
    // saving defaults over a file it could not read.
    LOG_ERROR("{}", config.error().Message());
    b.Send(SCUserConfigResultMsg{Reply("SCUserConfigResult", r, std::unexpected(config.error())),
                                 UserConfig{}});
    return;
  }
  b.Send(SCUserConfigResultMsg{Reply("SCUserConfigResult", r), *config});
}

void SaveUserConfig(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSSaveUserConfigMsg>();
  auto saved = b.workspace().SaveUserConfig(msg.UserConfig);
  if (!saved) {
    b.Send(SCBase{Reply("BaseServerMessage", r, saved)});
    return;
  }
  b.Send(SCBase{Reply("SCSaveUserConfigResult", r)});
}

}  // namespace talu::c2s::handlers
