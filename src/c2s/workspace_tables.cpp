// The workspace side of table pages, single objects, table schemas, schema-change previews,
// row edits, inserts, CSV exports and key scans: each request is registered on its session,
// handed to the session's adapter on a task of its own (previews run at once), and its result
// is routed to the broker. Table data is routed by the purpose of its request: pages go to the
// client, export reads go through the CSV exporter.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "c2s/pushes.h"
#include "c2s/workspace.h"
#include "core/log.h"
#include "exporters/csv_exporter.h"

namespace talu::c2s {
namespace {

// The label of a request that reads a whole table; adapters build their own SQL.
constexpr std::string_view kSelectFrom = "SELECT * FROM ";
// The label of requests that have no text of their own.
constexpr std::string_view kNoContent = "?";
constexpr std::string_view kExportFileType = "csv";
constexpr auto kExportProgressInterval = std::chrono::milliseconds(250);
constexpr std::string_view kCannotScanKeys = "keys cannot be rescanned on a {} session";
constexpr std::string_view kInsertNotReported =
    "adding new records is not supported on a {} session";

// Forwards an adapter's action result and remembers that it came, so that an adapter that
// returns without reporting can be answered for.
class ReportedAction final : public DatabaseActionResultHandler {
 public:
  explicit ReportedAction(DatabaseActionResultHandler& target) : target_(target) {}
  void OnActionResult(const std::string& actionType, const Status& result,
                      const std::string& sourceMessageId, const std::string& queryId) override {
    reported_ = true;
    target_.OnActionResult(actionType, result, sourceMessageId, queryId);
  }
  bool reported() const { return reported_; }

 private:
  DatabaseActionResultHandler& target_;
  std::atomic<bool> reported_{false};
};

}  // namespace

Result<std::shared_ptr<Session>> Workspace::sessionForRequest(const std::string& sessionId) {
  auto session = findSessionById(sessionId);
  if (!session) {
    LOG_ERROR("{}", session.error().Message());
    return Fail(Error::Wrap("session not found: ", session.error()));
  }
  return session;
}

Result<std::string> Workspace::GetTableData(const std::string& sessionId, const std::string& table,
                                            const TableDataSortInfo& sort, int64_t offset,
                                            int64_t limit, const std::string& filter) {
  return StartRequest(sessionId, QueryPurpose::kTableData, std::string(kSelectFrom) + table,
                      [=, this](Session& s, const Query& q) {
                        s.adapter->GetFilteredTableData(q.Context, table, sort, filter, offset,
                                                        limit, *this, q.SessionId, q.Id);
                      });
}

Result<std::string> Workspace::GetObject(const std::string& sessionId, const std::string& key) {
  return StartRequest(
      sessionId, QueryPurpose::kTableData, key,
      [this, key](Session& s, const Query& q) {
        s.adapter->GetObject(q.Context, key, *this, q.SessionId, q.Id);
      },
      [this, key](const Query& q, const Error& error) {
        MarkFinished(q.SessionId, q.Id);
        ObjectResult result;
        result.SessionId = q.SessionId;
        result.QueryId = q.Id;
        result.Key = key;
        result.ErrorMessage = error.Message();
        PushObjectResult(sink_, result);
      });
}

Result<std::string> Workspace::GetTableSchema(const std::string& sessionId,
                                              const std::string& table) {
  return StartRequest(sessionId, QueryPurpose::kTableSchema, std::string(kSelectFrom) + table,
                      [this, table](Session& s, const Query& q) {
                        s.adapter->GetTableSchema(q.Context, table, *this, q.SessionId, q.Id);
                      });
}

Result<std::string> Workspace::GetSchemaChangeSQLPreview(const std::string& sessionId,
                                                         const std::string& table,
                                                         const TableSchema& current,
                                                         const TableSchema& edited) {
  auto session = sessionForRequest(sessionId);
  if (!session) return std::unexpected(session.error());
  return (*session)->adapter->GetSchemaChangeSQLPreview(table, current, edited);
}

Result<std::string> Workspace::saveTableChanges(
    const std::string& sessionId, const std::string& sourceMessageId, const std::string& table,
    ChangeMode mode, const std::vector<std::string>& columns, const Rows& rows,
    const std::vector<UpdateRowInfo>& updated, const std::vector<KeyValues>& deleted) {
  if (mode == ChangeMode::kPreview) {
    auto session = sessionForRequest(sessionId);
    if (!session) return std::unexpected(session.error());
    return (*session)->adapter->GetSaveTableChangesSQL(std::stop_token{}, table, columns, rows,
                                                       updated, deleted);
  }
  auto started = StartRequest(
      sessionId, QueryPurpose::kExport, std::string(kNoContent),
      [=, this](Session& s, const Query& q) {
        s.adapter->SaveTableChanges(q.Context, table, columns, rows, updated, deleted, *this, q.Id,
                                    sourceMessageId);
        MarkFinished(q.SessionId, q.Id);
      },
      actionFailure(sourceMessageId));
  if (!started) return std::unexpected(started.error());
  return std::string();
}

Result<std::string> Workspace::addNewRecordsToTable(const std::string& sessionId,
                                                    const std::string& sourceMessageId,
                                                    const std::string& table,
                                                    const std::vector<std::string>& columns,
                                                    ChangeMode mode, const Rows& rows) {
  if (mode == ChangeMode::kPreview) {
    auto session = sessionForRequest(sessionId);
    if (!session) return std::unexpected(session.error());
    return (*session)->adapter->ShowNewRecordsSQL(std::stop_token{}, table, columns, rows);
  }
  auto started = StartRequest(
      sessionId, QueryPurpose::kExport, std::string(kNoContent),
      [=, this](Session& s, const Query& q) {
        // The client waits for an outcome of every insert. Adapters report it through the
        // action handler; one that cannot insert returns without a word, and the client hears
        // why.
        ReportedAction action(*this);
        s.adapter->AddNewRecordsToTable(q.Context, table, columns, rows, action, q.Id,
                                        sourceMessageId);
        if (!action.reported()) {
          std::string error = fmt::format(fmt::runtime(kInsertNotReported), s.databaseType);
          LOG_ERROR("{}", error);
          ReplyTableChangesSaved(sink_, Fail(Error(error)), q.Id, sourceMessageId);
        }
        MarkFinished(q.SessionId, q.Id);
      },
      actionFailure(sourceMessageId));
  if (!started) return std::unexpected(started.error());
  return std::string();
}

Workspace::RequestFailure Workspace::actionFailure(const std::string& sourceMessageId) {
  return [this, sourceMessageId](const Query& q, const Error& error) {
    MarkFinished(q.SessionId, q.Id);
    ReplyTableChangesSaved(sink_, Fail(error), q.Id, sourceMessageId);
  };
}

Result<std::string> Workspace::ExportTableData(const std::string& sessionId,
                                               const std::string& table,
                                               const std::string& filePath) {
  auto session = sessionForRequest(sessionId);
  if (!session) return std::unexpected(session.error());
  Query q = StartQuery(**session, QueryPurpose::kExport, std::string(kSelectFrom) + table);
  {
    // Registered before the read starts, so that its result finds where it goes.
    std::lock_guard lk(mu_);
    (*session)->activeExports.push_back(ExportInfo{q.Id, "", filePath, std::string(kExportFileType),
                                                   std::map<std::string, std::string>{}});
  }
  // The whole table, unsorted: offset 0 and no limit.
  return launch(*session, q, [this, table](Session& s, const Query& query) {
    s.adapter->GetTableData(query.Context, table, TableDataSortInfo{}, 0, -1, *this,
                            query.SessionId, query.Id);
  });
}

Result<std::string> Workspace::RescanSessionKeys(const std::string& sessionId) {
  auto session = sessionForRequest(sessionId);
  if (!session) return std::unexpected(session.error());
  if (!dynamic_cast<NoSQLAdapter*>((*session)->adapter.get())) {
    auto error = Error(fmt::format(fmt::runtime(kCannotScanKeys), (*session)->databaseType));
    LOG_ERROR("{}", error.Message());
    return Fail(error);
  }
  return StartRequest(
      sessionId, QueryPurpose::kKeyScan, std::string(kNoContent),
      [this](Session& s, const Query& q) {
        dynamic_cast<NoSQLAdapter&>(*s.adapter).RescanKeys(q.Context, *this, q.SessionId, q.Id);
      });
}

Result<ExportInfo> Workspace::findExportByQueryId(const std::string& sessionId,
                                                  const std::string& queryId) {
  auto session = findSessionById(sessionId);
  if (!session) return std::unexpected(session.error());
  std::lock_guard lk(mu_);
  for (const auto& e : (*session)->activeExports)
    if (e.QueryId == queryId) return e;
  return Fail("export with query id not found: {}", queryId);
}

void Workspace::OnTableDataResult(TableData data) {
  // A result whose session or request is gone (the session was closed) is dropped.
  auto query = findQueryById(data.SessionId, data.QueryId);
  if (!query) {
    LOG_ERROR("{}", query.error().Message());
    return;
  }
  MarkFinished(data.SessionId, data.QueryId);
  if (query->Purpose != QueryPurpose::kExport) {
    PushTableData(sink_, data);
    return;
  }
  auto request = findExportByQueryId(data.SessionId, data.QueryId);
  if (!request) {
    LOG_ERROR("{}", request.error().Message());
    return;
  }
  if (auto session = findSessionById(data.SessionId)) {
    std::lock_guard lk(mu_);
    auto& list = (*session)->activeExports;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& e) { return e.QueryId == data.QueryId; }),
               list.end());
  }
  writeExport(*request, data);  // on the adapter's task, outside the lock
}

std::unique_ptr<ResultRowSink> Workspace::OpenTableRowSink(const std::string& sessionId,
                                                           const std::string& queryId) {
  auto query = findQueryById(sessionId, queryId);
  if (!query || query->Purpose != QueryPurpose::kExport) return nullptr;
  auto request = findExportByQueryId(sessionId, queryId);
  if (!request) return nullptr;
  // The rows go to the file as they are read; progress goes out at most a few times a second.
  auto last = std::chrono::steady_clock::now();
  return std::make_unique<CsvExportStream>(*request,
                                           [this, sessionId, queryId, last](int64_t rows) mutable {
                                             auto now = std::chrono::steady_clock::now();
                                             if (now - last < kExportProgressInterval) return;
                                             last = now;
                                             PushExportProgress(sink_, sessionId, queryId, rows);
                                           });
}

void Workspace::OnStreamedTableData(TableData data, std::unique_ptr<ResultRowSink> rows) {
  auto* stream = dynamic_cast<CsvExportStream*>(rows.get());
  if (!stream) {
    OnTableDataResult(std::move(data));
    return;
  }
  MarkFinished(data.SessionId, data.QueryId);
  if (auto session = findSessionById(data.SessionId)) {
    std::lock_guard lk(mu_);
    auto& list = (*session)->activeExports;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const auto& e) { return e.QueryId == data.QueryId; }),
               list.end());
  }
  std::optional<std::string> readError;
  if (!data.Success) {
    LOG_ERROR("{}", data.ErrorMessage);
    readError = data.ErrorMessage;
  }
  PushExportResult(sink_, stream->Finish(data.TotalRows, readError));
}

void Workspace::writeExport(const ExportInfo& request, const TableData& data) {
  ExportResult result;
  if (!data.Success) {
    // A table that could not be read is not exported as an empty file.
    result.Message = data.ErrorMessage;
    result.QueryId = request.QueryId;
    result.FilePath = request.FilePath;
    LOG_ERROR("{}", data.ErrorMessage);
  } else {
    // Progress goes out at most a few times a second, however fast the rows are written.
    auto last = std::chrono::steady_clock::now();
    CSVExporter exporter([&](int64_t rows) {
      auto now = std::chrono::steady_clock::now();
      if (now - last < kExportProgressInterval) return;
      last = now;
      PushExportProgress(sink_, data.SessionId, request.QueryId, rows);
    });
    result = exporter.Export(request, data);
  }
  PushExportResult(sink_, result);
}

}  // namespace talu::c2s
