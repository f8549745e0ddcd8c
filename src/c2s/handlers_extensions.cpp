// Extensions: the list, the enable toggle, configurations, the web script, running a script
// and messages to it. Scripts answer through "SCExtensionMessage" pushes of the extension host.
#include "c2s/handlers.h"
#include "core/log.h"
#include "extensions/extension_host.h"

namespace talu::c2s::handlers {
namespace {

// The text the client receives as the script's path; it does not use it.
constexpr std::string_view kScriptPathPlaceholder = "TODO:return_extension_path?";
constexpr std::string_view kNoHost = "Extensions are not available in this process";

}  // namespace

void GetExtensionList(MessageBroker& b, const Request& r) {
  std::vector<Extension> list;
  if (auto* host = b.extensionHost()) list = host->Extensions();
  b.Send(SCGetExtensionListResponseMsg{Reply("SCGetExtensionListResult", r), std::move(list)});
}

void ToggleExtension(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSExtensionIdMsg>();
  auto* host = b.extensionHost();
  Status st = host ? host->DisableExtension(msg.ExtensionId) : Fail("{}", kNoHost);
  b.Send(SCBase{Reply("BaseServerMessage", r, st)});
}

void SetExtensionConfiguration(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSSetExtensionConfigurationMsg>();
  auto* host = b.extensionHost();
  if (!host) {
    LOG_ERROR("{}", kNoHost);
    return;
  }
  // Errors are logged by the host; the message has no reply.
  (void)host->SetExtensionConfiguration(
      msg.ExtensionId, msg.Configuration.value_or(std::map<std::string, std::string>{}));
}

void GetExtensionScript(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSExtensionIdMsg>();
  auto* host = b.extensionHost();
  Result<std::string> script = host ? host->GetWebScript(msg.ExtensionId) : Fail("{}", kNoHost);
  if (!script) {
    b.Send(SCOpenStaticFileResult{
        Reply("SCOpenStaticFileResult", r, std::unexpected(script.error())), "", ""});
    return;
  }
  b.Send(SCOpenStaticFileResult{Reply("SCOpenStaticFileResult", r),
                                std::string(kScriptPathPlaceholder), std::move(*script)});
}

void RunExtensionScript(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSExtensionIdMsg>();
  auto* host = b.extensionHost();
  if (!host) {
    LOG_ERROR("{}", kNoHost);
    return;
  }
  // Only queues the run: the script runs on a worker of its own.
  if (auto st = host->RunScript(msg.ExtensionId); !st) LOG_ERROR("{}", st.error().Message());
}

void ExtensionMessage(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSExtensionMessage>();
  if (auto* host = b.extensionHost()) host->SendMessage(msg.ExtensionId, msg.Data);
}

}  // namespace talu::c2s::handlers
