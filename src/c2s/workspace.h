// Workspace: the back end's single owner of live state — the open sessions (one adapter
// each), the stores of saved connections and history, the settings and the favourite folders.
// The broker calls it for everything that touches a database or the disk; adapters report to
// it through the result callbacks, and it sends every result to the client through the push
// sink it was given (pushes.h), without knowing the broker behind it.
//
// Every request that waits runs as a task of the runner handed in at assembly; at shutdown the
// runner's stop request cancels each running request through its context.
//
// Thread-safety: `mu_` guards the session list, each session's query and export lists and the
// favourite folders; it is held only while a list is read, searched or changed, never across a
// connect, close, store, adapter or send call. The stores guard themselves.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "adapters/adapter.h"
#include "config/config_manager.h"
#include "core/records.h"
#include "core/result.h"
#include "core/task_runner.h"
#include "exporters/exporter.h"
#include "repos/connection_repository.h"
#include "repos/history_repository.h"
#include "repos/session_snapshot_store.h"
#include "updater/update_manager.h"

namespace talu::extensions {
class ExtensionHost;
}

namespace talu::c2s {

class PushSink;

// One running or finished piece of database work, as the workspace keeps it.
struct QueryEntry {
  std::string Id;
  std::string Content;
  QueryStatus Status = QueryStatus::kRunning;
  QueryPurpose Purpose = QueryPurpose::kUserQuery;
  std::string SessionId;
  std::shared_ptr<std::stop_source> Cancel;  // cancels the request's context
  bool Finished = false;
};

struct Session {
  std::string id;
  std::string connectionId;
  std::string sessionName;
  std::shared_ptr<Adapter> adapter;
  std::string databaseType;
  std::string color;
  // Guarded by Workspace::mu_. Work still running; a finished entry moves to finishedIds.
  std::vector<QueryEntry> activeQueries;
  // Ids of the most recently finished requests (oldest first, bounded), so that cancelling a
  // finished query stays a harmless success without keeping every entry forever.
  std::deque<std::string> finishedIds;
  // Guarded by Workspace::mu_. Exports whose table read is still running.
  std::vector<ExportInfo> activeExports;
};

// Whether row changes are only shown as their SQL text or applied to the table.
enum class ChangeMode { kPreview, kApply };

// What a shell command left behind (workspace_files.cpp).
struct ShellCommandOutput {
  std::string Stdout;
  std::string Stderr;
  Status Run;  // the run error: a missing "bash" or "exit status N"
};

class Workspace final : public QueryResultHandler,
                        public ServerInfoResultHandler,
                        public KeyScanResultHandler,
                        public TableDataResultHandler,
                        public ObjectResultHandler,
                        public TableSchemaResultHandler,
                        public DatabaseActionResultHandler {
 public:
  Workspace(std::shared_ptr<IConnectionRepository> connections,
            std::shared_ptr<IHistoryRepo> history, std::shared_ptr<ConfigManager> config,
            std::string dataDirectory, std::shared_ptr<TaskRunner> runner, PushSink& sink);

  const std::string& Id() const { return id_; }
  const std::string& DataDirectory() const { return dataDirectory_; }
  // The version record of the running executable, as the handshake reports it.
  void SetVersionInfo(std::map<std::string, std::string> v) { versionInfo_ = std::move(v); }
  const std::map<std::string, std::string>& VersionInfo() const { return versionInfo_; }

  // ---- updates ----
  // The update manager and the runner of its tasks, set once during assembly.
  void SetUpdater(std::shared_ptr<updater::UpdateManager> manager,
                  std::shared_ptr<TaskRunner> tasks) {
    updater_ = std::move(manager);
    updaterTasks_ = std::move(tasks);
  }
  // Starts the periodic update check, which announces updates through `sink`.
  void StartUpdateLoop(ClientSink& sink);
  // Starts a self-update in the background; the error when none can start now.
  Status StartSelfUpdate(std::function<void()> onFinished,
                         std::function<void(const Error&)> onFailed);

  // ---- settings ----
  Result<UserConfig> GetUserConfig() { return config_->GetUserConfig(); }
  Status SaveUserConfig(const UserConfig& c) { return config_->SetUserConfig(c); }
  Result<SystemConfig> GetSystemConfig() { return config_->GetSystemConfig(); }
  Status SetSystemConfig(const SystemConfig& c) { return config_->SetSystemConfig(c); }
  // Reads, changes and writes "system.json" under the configuration manager's one lock.
  Status UpdateSystemConfig(const std::function<Status(SystemConfig&)>& change) {
    return config_->UpdateSystemConfig(change);
  }
  // The extension host that "res://" paths resolve through; set once during assembly.
  void SetExtensionHost(extensions::ExtensionHost* host) { extensions_ = host; }
  std::vector<std::string> FavoriteFolders();
  // Writes "workspace.json" first and takes the list into use only when that succeeded.
  Status SetFavoriteFolders(std::vector<std::string> folders);

  // ---- saved connections ----
  // The id, or the write error with the saved connections left as they were.
  Result<std::string> SaveConnection(Connection connection);
  void DeleteConnection(const std::string& connectionId);
  Status SaveResourceGroups(List<ResourceGroup> groups);
  std::vector<Connection> GetConnections() { return connections_->GetConnections(); }
  List<ResourceGroup> GetResourceGroups() { return connections_->GetResourceGroups(); }

  // ---- sessions ----
  Result<std::string> CreateSession(const std::string& connectionId, std::stop_token stop = {});
  Status CloseSessionById(const std::string& sessionId);
  void TestConnection(std::stop_token stop, const Connection& connection,
                      const std::string& sourceMessageId);
  Status GetServerInfo(const std::string& sessionId, const std::string& sourceMessageId,
                       bool refresh);
  std::vector<SessionInfo> GetSessionIds();

  // ---- queries ----
  Result<std::string> RunQuery(const std::string& sessionId, const std::string& sql);
  Status CancelQuery(const std::string& sessionId, const std::string& queryId);
  std::vector<HistoryItem> GetHistoryItems(const std::string& connectionId);
  ToggleStarResult ToggleHistoryItemStar(const std::string& connectionId,
                                         const std::string& itemId);
  HistoryPage SearchHistoryItems(const std::string& connectionId, const HistoryFilter& filter);
  Result<std::string> ReadHistoryItemText(const std::string& connectionId,
                                          const std::string& itemId);

  // ---- table pages, objects, schemas, row edits, exports (workspace_tables.cpp) ----
  // `filter` is an SQL condition the rows must meet (empty for every row).
  Result<std::string> GetTableData(const std::string& sessionId, const std::string& table,
                                   const TableDataSortInfo& sort, int64_t offset, int64_t limit,
                                   const std::string& filter = {});
  Result<std::string> GetObject(const std::string& sessionId, const std::string& key);
  Result<std::string> GetTableSchema(const std::string& sessionId, const std::string& table);
  Result<std::string> GetSchemaChangeSQLPreview(const std::string& sessionId,
                                                const std::string& table,
                                                const TableSchema& current,
                                                const TableSchema& edited);
  // Preview: the SQL text; apply: empty text, the outcome follows as "SCTableChangesResult".
  Result<std::string> saveTableChanges(const std::string& sessionId,
                                       const std::string& sourceMessageId, const std::string& table,
                                       ChangeMode mode, const std::vector<std::string>& columns,
                                       const Rows& rows, const std::vector<UpdateRowInfo>& updated,
                                       const std::vector<KeyValues>& deleted);
  Result<std::string> addNewRecordsToTable(const std::string& sessionId,
                                           const std::string& sourceMessageId,
                                           const std::string& table,
                                           const std::vector<std::string>& columns, ChangeMode mode,
                                           const Rows& rows);
  Result<std::string> ExportTableData(const std::string& sessionId, const std::string& table,
                                      const std::string& filePath);
  Result<std::string> RescanSessionKeys(const std::string& sessionId);
  Result<ExportInfo> findExportByQueryId(const std::string& sessionId, const std::string& queryId);

  // ---- local files, shell commands, sample database (workspace_files.cpp) ----
  Result<std::string> ReadStaticFile(const std::string& path);
  Result<std::string> ResolveExtensionPath(const std::string& path);
  Status WriteStaticFile(const std::string& path, const std::string& text);
  Result<FileInfo> GetStaticFileInfo(const std::string& path);
  Status ModifyWorkspaceConfig(std::vector<std::string> folders);
  // The client's session snapshot in the data directory (open tabs, unsaved texts).
  SessionSnapshotStore& SessionSnapshots() { return sessionSnapshots_; }
  ShellCommandOutput RunShellCommand(const std::string& command);
  void OpenDataDirectory();
  Status SetupSampleDb();

  // ---- lookups ----
  Result<Connection> findConnectionById(const std::string& connectionId);
  Result<std::shared_ptr<Session>> findSessionById(const std::string& sessionId);
  Result<QueryEntry> findQueryById(const std::string& sessionId, const std::string& queryId);

  // Registers a new piece of work on a session and returns the Query the adapter gets.
  Query StartQuery(Session& session, QueryPurpose purpose, std::string content);
  // The row limit of a query result set from the user's settings; 0 for none.
  int64_t maxResultRows() const;
  // Sends the refreshed history of the session's connection after a query's result.
  void pushHistoryAfterResult(const std::string& sessionId);

  // The work of one request, run on a task with its session and its registered Query.
  using RequestWork = std::function<void(Session& session, const Query& query)>;
  // How a request is answered when its work fails as a whole (memory ran out while reading or
  // encoding its result). Left empty, the request is answered by its purpose: a query result,
  // a table page, a table schema, a key scan or an export result with the error.
  using RequestFailure = std::function<void(const Query& query, const Error& error)>;
  // The common start of a request: looks up the session, registers the request, runs `work`
  // on the runner and returns the request id.
  Result<std::string> StartRequest(const std::string& sessionId, QueryPurpose purpose,
                                   std::string content, RequestWork work,
                                   RequestFailure onFailure = {});

  // ---- result callbacks ----
  void OnQueryResult(const std::string& queryId, QueryResult result) override;
  // Rows of user queries are written into their message as they are read.
  std::unique_ptr<ResultRowSink> OpenRowSink(const Query& query) override;
  void OnStreamedQueryResult(const std::string& queryId, QueryResult result,
                             std::unique_ptr<ResultRowSink> rows) override;
  void OnServerInfoResult(ServerInfo info, const std::string& sessionId,
                          const std::string& sourceMessageId) override;
  void OnServerKeysResult(List<DbKeyGroup> groups, const std::string& sessionId,
                          const std::string& queryId, const KeyScanStatus& status) override;
  void OnTableDataResult(TableData data) override;
  // A whole-table export writes its file while the table is read.
  std::unique_ptr<ResultRowSink> OpenTableRowSink(const std::string& sessionId,
                                                  const std::string& queryId) override;
  void OnStreamedTableData(TableData data, std::unique_ptr<ResultRowSink> rows) override;
  void OnObjectResult(ObjectResult result) override;
  void OnTableSchemaResult(TableSchema schema) override;
  void OnActionResult(const std::string& actionType, const Status& result,
                      const std::string& sourceMessageId, const std::string& queryId) override;

 private:
  void MarkFinished(const std::string& sessionId, const std::string& queryId);
  // Looks up a session for a started operation; logs and wraps the failure.
  Result<std::shared_ptr<Session>> sessionForRequest(const std::string& sessionId);
  // Runs `work` for the registered `query` on the runner; a stop of the runner cancels the
  // query. Returns the query id, or an error (and forgets the query) when the runner refuses.
  // Memory running out in `work` fails this request only (see RequestFailure).
  Result<std::string> launch(std::shared_ptr<Session> session, const Query& query, RequestWork work,
                             RequestFailure onFailure = {});
  // Answers a failed request by its purpose and forgets it.
  void failRequest(const Query& query, const Error& error);
  // Answers a failed row change or insert like the adapter's own failure.
  RequestFailure actionFailure(const std::string& sourceMessageId);
  void writeExport(const ExportInfo& request, const TableData& data);

  PushSink& sink_;
  std::shared_ptr<IConnectionRepository> connections_;
  std::shared_ptr<IHistoryRepo> history_;
  std::shared_ptr<ConfigManager> config_;
  std::string dataDirectory_;
  SessionSnapshotStore sessionSnapshots_{dataDirectory_};
  std::string id_;
  std::shared_ptr<TaskRunner> runner_;
  std::map<std::string, std::string> versionInfo_;   // set once during assembly
  std::shared_ptr<updater::UpdateManager> updater_;  // set once during assembly
  std::shared_ptr<TaskRunner> updaterTasks_;         // runs the update loop and self-updates
  extensions::ExtensionHost* extensions_ = nullptr;  // set once during assembly; may be null

  std::mutex mu_;  // guards sessions_, every Session::activeQueries and favorites_
  std::vector<std::shared_ptr<Session>> sessions_;
  std::vector<std::string> favorites_;
  // Held across the write of "workspace.json" and the change of favorites_, so that the list
  // in use is always the one last written.
  std::mutex favoritesWriteMu_;
};

}  // namespace talu::c2s
