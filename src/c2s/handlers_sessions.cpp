// Saved connections, resource groups and sessions.
#include "c2s/handlers.h"
#include "c2s/workspace.h"
#include "core/log.h"

namespace talu::c2s::handlers {

// Both lists are read while the request is handled and go out together in one success reply.
void GetConnections(MessageBroker& b, const Request& r) {
  auto& ws = b.workspace();
  b.Send(SCGetConnectionsResultMsg{Reply("SCGetConnectionsResult", r), ws.GetConnections(),
                                   ws.GetResourceGroups()});
}

void SaveConnection(MessageBroker& b, const Request& r) {
  auto msg = r.Read<CSSaveConnectionMsg>();
  auto id = b.workspace().SaveConnection(msg.Connection);
  // A failed save answers with the error and an empty connection id.
  if (!id) {
    b.Send(SCSaveConnectionResponse{
        Reply("SCSaveConnectionResponse", r, std::unexpected(id.error())), ""});
    return;
  }
  b.Send(SCSaveConnectionResponse{Reply("SCSaveConnectionResponse", r), *id});
}

// Sends no reply, whatever the delete's outcome.
void DeleteConnection(MessageBroker& b, const Request& r) {
  b.workspace().DeleteConnection(r.Read<CSConnectionIdMsg>().ConnectionId);
}

// Answered only when the groups could not be written: a save that worked has no reply.
void SaveResourceGroups(MessageBroker& b, const Request& r) {
  // The Status from the save becomes the reply's success and errorMessage when it is sent.
  auto saved = b.workspace().SaveResourceGroups(r.Read<CSSaveResourceGroupsMsg>().ResourceGroups);
  if (!saved) b.Send(SCBase{Reply("BaseServerMessage", r, saved)});
}

void TestConnection(MessageBroker& b, const Request& r) {
  // The request's parts are copied into the task because the Request refers to a tree that lives
  // only while DispatchMsg runs; only b is held by reference.
  b.RunTask([&b, conn = r.Read<CSTestConnectionMsg>().Connection, id = r.messageId](
                std::stop_token stop) { b.workspace().TestConnection(stop, conn, id); });
}

void OpenConnection(MessageBroker& b, const Request& r) {
  b.RunTask([&b, conn = r.Read<CSConnectionIdMsg>().ConnectionId,
             id = r.messageId](std::stop_token stop) {
    // CreateSession gets the task's stop token; on failure the reply carries the error and an
    // empty session id under the captured request id.
    auto session = b.workspace().CreateSession(conn, stop);
    if (!session) {
      b.Send(SCOpenConnectionResultMsg{
          Reply("SCOpenConnectionResultMsg", id, std::unexpected(session.error())), ""});
      return;
    }
    b.Send(SCOpenConnectionResultMsg{Reply("SCOpenConnectionResultMsg", id), *session});
  });
}

void CloseSession(MessageBroker& b, const Request& r) {
  // The close's Status is the whole reply, a BaseServerMessage under the request's id; the stop
  // token is not passed on.
  b.RunTask([&b, session = r.Read<CSSessionIdMsg>().SessionId, id = r.messageId](std::stop_token) {
    b.Send(SCBase{Reply("BaseServerMessage", id, b.workspace().CloseSessionById(session))});
  });
}

void GetSessions(MessageBroker& b, const Request& r) {
  b.RunTask([&b, id = r.messageId](std::stop_token) {
    // The list goes out first; each session's server info is then requested under the same id, and
    // a session whose info fails is only logged.
    auto sessions = b.workspace().GetSessionIds();
    b.Send(SCSessionListMsg{Reply("SCSessionListMsg", id), sessions});
    for (const auto& s : sessions) {
      if (auto ok = b.workspace().GetServerInfo(s.SessionId, id, true, false); !ok)
        LOG_ERROR("{}", ok.error().Message());
    }
  });
}

void GetServerInfo(MessageBroker& b, const Request& r) {
  // The whole request record is captured so that WithFields reaches the task.
  b.RunTask([&b, msg = r.Read<CSGetServerInfoMsg>(), id = r.messageId](std::stop_token) {
    // An unknown session is logged by the workspace and answered with nothing.
    (void)b.workspace().GetServerInfo(msg.SessionId, id, true, msg.WithFields);
  });
}

}  // namespace talu::c2s::handlers
