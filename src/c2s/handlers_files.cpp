// Local files and pseudo files, folder listings, favourite folders, shell commands, the data
// directory, the sample database and feedback.
#include "c2s/handlers.h"
#include "c2s/workspace.h"
#include "core/file_info.h"
#include "core/http_client.h"
#include "core/json_writer.h"
#include "core/log.h"
#include "core/version.h"

namespace talu::c2s::handlers {
namespace {

using namespace std::chrono_literals;

// Files opened as Base64 are cut to this many bytes.
constexpr size_t kBase64ReadLimit = 65536;
// Within the client's wait for a reply, so that a slow endpoint is reported, not timed out.
constexpr http::Timeouts kFeedbackTimeouts{10s, 20s};

// Feedback goes to the update server's host; the built-in address serves when there is none.
std::string FeedbackUrl(const std::string& updateUrl) {
  std::string url = http::SameServer(updateUrl, "/feedback");
  return url.empty() ? std::string(version::FeedbackURL()) : url;
}

// Standard Base64 with padding.
std::string Base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (size_t left = bytes.size() - i; left > 0) {
    unsigned v = at(i) << 16;
    if (left == 2) v |= at(i + 1) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

void OpenStaticFile(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSOpenStaticFileMsg>();
  auto bytes = b.workspace().ReadStaticFile(msg.FilePath);
  if (!bytes) {
    b.Send(SCOpenStaticFileResult{
        Reply("SCOpenStaticFileResult", r, std::unexpected(bytes.error())), msg.FilePath, ""});
    return;
  }
  // Without Base64 the bytes go out as text; the writer replaces what is not UTF-8. The text is
  // handed on, not copied: a large file is held once and escaped once into the message.
  std::string contents = msg.ReadBase64
                             ? Base64(std::string_view(*bytes).substr(0, kBase64ReadLimit))
                             : std::move(*bytes);
  b.Send(SCOpenStaticFileResult{Reply("SCOpenStaticFileResult", r), std::move(msg.FilePath),
                                std::move(contents)});
}

void SaveStaticFile(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSSaveStaticFileMsg>();
  b.Send(SCBase{Reply("BaseServerMessage", r,
                      b.workspace().WriteStaticFile(msg.FilePath, msg.FileContents))});
}

void GetStaticFileInfo(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSFilePathMsg>();
  auto info = b.workspace().GetStaticFileInfo(msg.FilePath);
  Status status = info ? Ok() : Status(std::unexpected(info.error()));
  b.Send(SCStaticFileInfo{Reply("SCStaticFileInfo", r, status), msg.FilePath,
                          info.value_or(FileInfo{})});
}

void GetFilesInFolder(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSGetFilesInFolder>();
  auto hidden = msg.IncludeHidden ? files::HiddenEntries::kInclude : files::HiddenEntries::kSkip;
  auto kinds = msg.OnlyFolders ? files::EntryKinds::kFoldersOnly : files::EntryKinds::kAll;
  b.Send(
      SCFolderInfo{Reply("FolderInfo", r), files::GetFilesInDirectory(msg.Folder, hidden, kinds)});
}

void ModifyWorkspaceConfig(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSModifyWorkspaceConfig>();
  auto saved =
      b.workspace().ModifyWorkspaceConfig(msg.FavoriteFolders.value_or(std::vector<std::string>{}));
  b.Send(SCBase{Reply("BaseServerMessage", r, saved)});
}

void SaveSessionSnapshot(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSSaveSessionSnapshotMsg>();
  auto saved = b.workspace().SessionSnapshots().Save(
      msg.State, msg.Texts.value_or(std::vector<SnapshotText>{}),
      msg.Keep.value_or(std::vector<std::string>{}));
  b.Send(SCBase{Reply("BaseServerMessage", r, saved)});
}

void GetSessionSnapshot(MessageBroker& b, const Request& r) {
  auto snap = b.workspace().SessionSnapshots().Load();
  b.Send(SCSessionSnapshotMsg{Reply("SCSessionSnapshotMsg", r), std::move(snap.State),
                              std::move(snap.Texts), std::move(snap.Notice)});
}

void ShellExecute(MessageBroker& b, const Request& r) {
  auto out = b.workspace().RunShellCommand(r.Read<CSShellExecute>().Command);
  if (!out.Run) {
    // A failed command answers with its error only; its output is dropped.
    b.Send(SCBase{Reply("BaseServerMessage", r, out.Run)});
    return;
  }
  b.Send(SCShellExecuteResponse{Reply("SCShellExecuteResponse", r), out.Stdout, out.Stderr});
}

void OpenDataDirectory(MessageBroker& b, const Request& r) {
  b.workspace().OpenDataDirectory();
}

void SetupSampleDatabase(MessageBroker& b, const Request& r) {
  b.Send(SCBase{Reply("SCBaseServerMessage", r, b.workspace().SetupSampleDb())});
}

void SendFeedback(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSSendFeedbackMsg>();
  std::string payload;
  json::Writer w(payload);
  w.BeginObject();
  w.Key("feedbackType");
  w.String(msg.FeedbackType);
  w.Key("message");
  w.String(msg.Message);
  w.EndObject();
  LOG_INFO("Payload: map[feedbackType:{} message:{}]", msg.FeedbackType, msg.Message);
  auto system = b.workspace().GetSystemConfig();
  std::string url = FeedbackUrl(system ? system->UpdateURL : std::string());
  // Posting may take seconds: it runs on a task of its own, and every outcome is answered.
  bool started =
      b.RunTask([&b, url, payload = std::move(payload), id = r.messageId](std::stop_token) {
        auto posted = http::PostJson(url, payload, kFeedbackTimeouts);
        if (!posted) {
          LOG_WARN("{}", posted.error().Message());
          b.Send(SCBase{Reply("SCBaseServerMessage", id, Fail(posted.error()))});
          return;
        }
        if (*posted < 200 || *posted >= 300) {
          auto error = Error(fmt::format("the feedback server answered with status {}", *posted));
          LOG_WARN("{}", error.Message());
          b.Send(SCBase{Reply("SCBaseServerMessage", id, Fail(error))});
          return;
        }
        b.Send(SCBase{Reply("SCBaseServerMessage", id)});
      });
  if (!started) b.Send(SCBase{Reply("SCBaseServerMessage", r, Fail(Error("shutting down")))});
}

// The update runs in the background; the client hears of its end only. A failure is told as well
// (the user pressed "Update" and would otherwise hear nothing), as the action "SelfUpdateFailed"
// with the error's text.
void SelfUpdate(MessageBroker& b, const Request&) {
  MessageBroker* broker = &b;
  auto failed = [broker](const Error& e) {
    std::map<std::string, JsonAny> data{{"errorMessage", JsonAny(e.Message())}};
    PushWorkspaceAction(*broker, WorkspaceAction{"SelfUpdateFailed", std::move(data)});
  };
  Status started = b.workspace().StartSelfUpdate(
      [broker] {
        PushWorkspaceAction(
            *broker, WorkspaceAction{"SelfUpdateFinished", std::map<std::string, JsonAny>{}});
      },
      failed);
  if (!started) failed(started.error());
}

}  // namespace talu::c2s::handlers
