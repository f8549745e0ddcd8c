#include "c2s/workspace.h"

#include <algorithm>
#include <chrono>
#include <new>

#include "c2s/pushes.h"
#include "c2s/result_encoder.h"
#include "config/config_repository.h"
#include "core/log.h"
#include "core/uuid.h"

namespace talu::c2s {
namespace {

// How many finished request ids a session remembers for late cancels.
constexpr size_t kFinishedIdsKept = 4096;
constexpr std::string_view kShuttingDown = "the back end is shutting down";
// The answer of a request whose result did not fit in memory; the process and every other
// request go on.
constexpr std::string_view kOutOfMemory = "result too large: out of memory";

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Workspace::Workspace(std::shared_ptr<IConnectionRepository> connections,
                     std::shared_ptr<IHistoryRepo> history, std::shared_ptr<ConfigManager> config,
                     std::string dataDirectory, std::shared_ptr<TaskRunner> runner, PushSink& sink)
    : sink_(sink),
      connections_(std::move(connections)),
      history_(std::move(history)),
      config_(std::move(config)),
      dataDirectory_(std::move(dataDirectory)),
      id_(NewUUID()),
      runner_(std::move(runner)) {
  auto ws = ReadWorkspaceConfig(dataDirectory_);
  favorites_ = ws.FavoriteFolders.value_or(std::vector<std::string>{});
}

std::vector<std::string> Workspace::FavoriteFolders() {
  std::lock_guard lk(mu_);
  return favorites_;
}

Status Workspace::SetFavoriteFolders(std::vector<std::string> folders) {
  std::lock_guard writing(favoritesWriteMu_);
  if (auto written = WriteWorkspaceConfig(dataDirectory_, WorkspaceConfig{folders}); !written)
    return written;
  std::lock_guard lk(mu_);
  favorites_ = std::move(folders);
  return Ok();
}

Result<std::string> Workspace::SaveConnection(Connection connection) {
  return connections_->PutConnection(connection);
}

void Workspace::DeleteConnection(const std::string& connectionId) {
  connections_->DeleteConnectionWithId(connectionId);
  connections_->SaveConnections();
}

Status Workspace::SaveResourceGroups(List<ResourceGroup> groups) {
  return connections_->SaveResourceGroups(std::move(groups));
}

Result<Connection> Workspace::findConnectionById(const std::string& connectionId) {
  for (auto& c : connections_->GetConnections())
    if (c.Id == connectionId) return c;
  return Fail("connection not found");
}

Result<std::shared_ptr<Session>> Workspace::findSessionById(const std::string& sessionId) {
  std::lock_guard lk(mu_);
  for (const auto& s : sessions_)
    if (s->id == sessionId) return s;
  return Fail("session not found: {}", sessionId);
}

Result<QueryEntry> Workspace::findQueryById(const std::string& sessionId,
                                            const std::string& queryId) {
  auto session = findSessionById(sessionId);
  if (!session) return std::unexpected(session.error());
  std::lock_guard lk(mu_);
  for (const auto& q : (*session)->activeQueries)
    if (q.Id == queryId) return q;
  for (const auto& id : (*session)->finishedIds) {
    if (id == queryId) {
      QueryEntry done;
      done.Id = id;
      done.SessionId = sessionId;
      done.Finished = true;
      return done;
    }
  }
  return Fail("query not found: {}", queryId);
}

Result<std::string> Workspace::CreateSession(const std::string& connectionId,
                                             std::stop_token stop) {
  auto connection = findConnectionById(connectionId);
  if (!connection) {
    LOG_ERROR("{}", connection.error().Message());
    return Fail(Error::Wrap("connection not found: ", connection.error()));
  }
  auto adapter = NewAdapter(connection->DatabaseType, dataDirectory_);
  if (!adapter) return std::unexpected(adapter.error());
  if (auto ok = (*adapter)->Connect(stop, *connection); !ok) {
    LOG_ERROR("{}", ok.error().Message());
    return Fail(Error::Wrap("db open failed: ", ok.error()));
  }
  connections_->SetConnectedAt(connection->Id, NowSeconds());
  LOG_INFO("Connected to: {} successfully", connection->Hostname);
  auto session = std::make_shared<Session>();
  session->id = NewUUID();
  session->connectionId = connectionId;
  session->sessionName = connection->Name;
  session->adapter = *adapter;
  session->databaseType = connection->DatabaseType;
  session->color = connection->Color;
  std::lock_guard lk(mu_);
  sessions_.push_back(session);
  return session->id;
}

Status Workspace::CloseSessionById(const std::string& sessionId) {
  std::vector<std::shared_ptr<Session>> closing;
  {
    std::lock_guard lk(mu_);
    auto it = std::stable_partition(sessions_.begin(), sessions_.end(),
                                    [&](const auto& s) { return s->id != sessionId; });
    closing.assign(it, sessions_.end());
    sessions_.erase(it, sessions_.end());
  }
  Status last = Ok();
  for (const auto& s : closing) {
    // The running requests are cancelled first (on the server too), so that closing the
    // connections does not wait for statements that may never end.
    std::vector<std::shared_ptr<std::stop_source>> cancels;
    {
      std::lock_guard lk(mu_);
      for (const auto& q : s->activeQueries) cancels.push_back(q.Cancel);
    }
    for (const auto& c : cancels)
      if (c) c->request_stop();
    if (auto ok = s->adapter->CloseConnection(); !ok) {
      last = ok;
      continue;
    }
    LOG_INFO("Closed db connection");
  }
  return last;
}

void Workspace::TestConnection(std::stop_token stop, const Connection& connection,
                               const std::string& sourceMessageId) {
  auto adapter = NewAdapter(connection.DatabaseType, dataDirectory_);
  if (!adapter) {
    ReplyTestConnection(sink_, std::unexpected(adapter.error()), sourceMessageId);
    return;
  }
  auto ok = (*adapter)->Connect(stop, connection);
  ReplyTestConnection(sink_, ok, sourceMessageId);
  (void)(*adapter)->CloseConnection();
}

Status Workspace::GetServerInfo(const std::string& sessionId, const std::string& sourceMessageId,
                                bool refresh) {
  auto session = findSessionById(sessionId);
  if (!session) {
    LOG_ERROR("{}", session.error().Message());
    return std::unexpected(session.error());
  }
  bool started = runner_->Start(
      [this, s = *session, sessionId, sourceMessageId, refresh](std::stop_token stop) {
        s->adapter->GetServerInfo(stop, *this, sessionId, sourceMessageId, refresh);
      });
  if (!started) return Fail("{}", kShuttingDown);
  return Ok();
}

std::vector<SessionInfo> Workspace::GetSessionIds() {
  std::lock_guard lk(mu_);
  std::vector<SessionInfo> out;
  for (const auto& s : sessions_)
    out.push_back({s->id, s->connectionId, s->sessionName, s->databaseType, s->color});
  return out;
}

Query Workspace::StartQuery(Session& session, QueryPurpose purpose, std::string content) {
  auto cancel = std::make_shared<std::stop_source>();
  Query q;
  q.Id = NewUUID();
  q.Content = std::move(content);
  q.Context = cancel->get_token();
  q.Status = QueryStatus::kRunning;
  q.Purpose = purpose;
  q.SessionId = session.id;
  q.CancelFn = [cancel] { cancel->request_stop(); };
  std::lock_guard lk(mu_);
  session.activeQueries.push_back(
      QueryEntry{q.Id, q.Content, q.Status, q.Purpose, q.SessionId, cancel, false});
  return q;
}

Result<std::string> Workspace::launch(std::shared_ptr<Session> session, const Query& query,
                                      RequestWork work, RequestFailure onFailure) {
  bool started = runner_->Start([this, s = session, q = query, w = std::move(work),
                                 fail = std::move(onFailure)](std::stop_token stop) {
    // A stop of the whole back end cancels the request like the user's cancel does.
    std::stop_callback onStop(stop, q.CancelFn);
    try {
      w(*s, q);
    } catch (const std::bad_alloc&) {
      // Whatever the request had read or encoded is gone with the unwinding, so the answer
      // below has the memory it needs.
      Error error{std::string(kOutOfMemory)};
      LOG_ERROR("query {}: {}", q.Id, error.Message());
      if (fail) {
        fail(q, error);
      } else {
        failRequest(q, error);
      }
    }
  });
  if (!started) {
    MarkFinished(query.SessionId, query.Id);
    return Fail("{}", kShuttingDown);
  }
  return query.Id;
}

Result<std::string> Workspace::StartRequest(const std::string& sessionId, QueryPurpose purpose,
                                            std::string content, RequestWork work,
                                            RequestFailure onFailure) {
  auto session = sessionForRequest(sessionId);
  if (!session) return std::unexpected(session.error());
  Query q = StartQuery(**session, purpose, std::move(content));
  return launch(*session, q, std::move(work), std::move(onFailure));
}

void Workspace::failRequest(const Query& q, const Error& error) {
  MarkFinished(q.SessionId, q.Id);
  switch (q.Purpose) {
    case QueryPurpose::kUserQuery: {
      QueryResult result;
      result.SessionId = q.SessionId;
      result.QueryId = q.Id;
      result.ErrorMessage = error.Message();
      PushQueryResult(sink_, result);
      return;
    }
    case QueryPurpose::kTableData: {
      TableData data;
      data.SessionId = q.SessionId;
      data.QueryId = q.Id;
      data.ErrorMessage = error.Message();
      PushTableData(sink_, data);
      return;
    }
    case QueryPurpose::kTableSchema: {
      TableSchema schema;
      schema.SessionId = q.SessionId;
      schema.QueryId = q.Id;
      schema.ErrorMessage = error.Message();
      PushTableSchema(sink_, schema);
      return;
    }
    case QueryPurpose::kKeyScan:
      PushServerKeys(sink_, q.SessionId, {}, KeyScanStatus{false, error.Message(), false});
      return;
    case QueryPurpose::kExport: {
      ExportResult result;
      result.QueryId = q.Id;
      result.Message = error.Message();
      if (auto session = findSessionById(q.SessionId)) {
        std::lock_guard lk(mu_);
        auto& list = (*session)->activeExports;
        for (auto it = list.begin(); it != list.end(); ++it) {
          if (it->QueryId != q.Id) continue;
          result.FilePath = it->FilePath;
          list.erase(it);
          break;
        }
      }
      PushExportResult(sink_, result);
      return;
    }
  }
}

void Workspace::MarkFinished(const std::string& sessionId, const std::string& queryId) {
  auto session = findSessionById(sessionId);
  if (!session) return;
  std::lock_guard lk(mu_);
  auto& list = (*session)->activeQueries;
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& q) { return q.Id == queryId; });
  if (it == list.end()) return;
  list.erase(it);
  auto& done = (*session)->finishedIds;
  done.push_back(queryId);
  if (done.size() > kFinishedIdsKept) done.pop_front();
}

Result<std::string> Workspace::RunQuery(const std::string& sessionId, const std::string& sql) {
  auto session = sessionForRequest(sessionId);
  if (!session) return std::unexpected(session.error());
  Query q = StartQuery(**session, QueryPurpose::kUserQuery, sql);
  q.MaxRows = maxResultRows();
  (void)history_->Add((*session)->connectionId, sql);  // recording is best effort
  return launch(*session, q,
                [this](Session& s, const Query& query) { s.adapter->RunQuery(query, *this); });
}

Status Workspace::CancelQuery(const std::string& sessionId, const std::string& queryId) {
  auto query = findQueryById(sessionId, queryId);
  if (!query) return std::unexpected(query.error());
  if (query->Cancel) query->Cancel->request_stop();
  return Ok();
}

std::vector<HistoryItem> Workspace::GetHistoryItems(const std::string& connectionId) {
  return history_->GetQueriesOfConnection(connectionId);
}

ToggleStarResult Workspace::ToggleHistoryItemStar(const std::string& connectionId,
                                                  const std::string& itemId) {
  return history_->ToggleItemStarred(connectionId, itemId);
}

HistoryPage Workspace::SearchHistoryItems(const std::string& connectionId,
                                          const HistoryFilter& filter) {
  return history_->FindQueriesOfConnection(connectionId, filter);
}

Result<std::string> Workspace::ReadHistoryItemText(const std::string& connectionId,
                                                   const std::string& itemId) {
  return history_->ReadItemText(connectionId, itemId);
}

int64_t Workspace::maxResultRows() const {
  if (!config_) return kDefaultMaxResultRows;
  auto config = config_->GetUserConfig();
  if (!config) return kDefaultMaxResultRows;
  return std::max<int64_t>(config->MaxResultRows, 0);
}

void Workspace::OnQueryResult(const std::string& queryId, QueryResult result) {
  result.QueryId = queryId;
  MarkFinished(result.SessionId, queryId);
  PushQueryResult(sink_, result);
  pushHistoryAfterResult(result.SessionId);
}

std::unique_ptr<ResultRowSink> Workspace::OpenRowSink(const Query& query) {
  return std::make_unique<QueryResultEncoder>(query.SessionId, query.Id);
}

void Workspace::OnStreamedQueryResult(const std::string& queryId, QueryResult result,
                                      std::unique_ptr<ResultRowSink> rows) {
  result.QueryId = queryId;
  MarkFinished(result.SessionId, queryId);
  auto* encoder = dynamic_cast<QueryResultEncoder*>(rows.get());
  if (result.Success && encoder) {
    sink_.SendMessageShared(encoder->FinishShared(result));
  } else {
    PushQueryResult(sink_, result);  // a failure carries no result sets
  }
  rows.reset();
  pushHistoryAfterResult(result.SessionId);
}

void Workspace::pushHistoryAfterResult(const std::string& sessionId) {
  auto session = findSessionById(sessionId);
  if (!session) {
    LOG_ERROR("{}", session.error().Message());
    return;
  }
  PushHistoryUpdate(sink_, sessionId, (*session)->connectionId,
                    GetHistoryItems((*session)->connectionId));
}

void Workspace::OnServerInfoResult(ServerInfo info, const std::string& sessionId,
                                   const std::string& sourceMessageId) {
  ReplyServerInfo(sink_, sourceMessageId, sessionId, info);
}

void Workspace::OnServerKeysResult(List<DbKeyGroup> groups, const std::string& sessionId,
                                   const std::string& queryId, const KeyScanStatus& status) {
  MarkFinished(sessionId, queryId);
  PushServerKeys(sink_, sessionId, groups, status);
}

// OnTableDataResult routes by the request's purpose: workspace_tables.cpp.

void Workspace::OnObjectResult(ObjectResult result) {
  MarkFinished(result.SessionId, result.QueryId);
  PushObjectResult(sink_, result);
}

void Workspace::OnTableSchemaResult(TableSchema schema) {
  MarkFinished(schema.SessionId, schema.QueryId);
  PushTableSchema(sink_, schema);
}

void Workspace::OnActionResult(const std::string& actionType, const Status& result,
                               const std::string& sourceMessageId, const std::string& queryId) {
  ReplyTableChangesSaved(sink_, result, queryId, sourceMessageId);
}

}  // namespace talu::c2s
