// Test support shared by the adapter tests: a handler that records every result an adapter
// reports, whichever thread reports it (one recorder per request when requests run at once).
// With `streamRows` it takes the rows of queries and table pages through a sink of its own,
// as the transports and exports do, and keeps them in `streamed`.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/records.h"

namespace talu::testing {

struct Recorder : QueryResultHandler,
                  TableDataResultHandler,
                  TableSchemaResultHandler,
                  ServerInfoResultHandler,
                  DatabaseActionResultHandler,
                  ObjectResultHandler {
  std::vector<QueryResult> queries;
  std::vector<TableData> pages;
  std::vector<TableSchema> schemas;
  std::vector<ServerInfo> infos;
  std::vector<ObjectResult> objects;
  struct Action {
    std::string type;
    bool success;
    std::string error, sourceMessageId, queryId;
  };
  std::vector<Action> actions;
  // The ids the last server information came with.
  std::string infoSessionId, infoSourceMessageId;
  // The first query result, for a test that waits for a query running on another thread.
  std::promise<QueryResult> firstQuery;
  bool streamRows = false;
  std::vector<QueryResultItem> streamed;

  void OnQueryResult(const std::string& queryId, QueryResult r) override {
    EXPECT_EQ(queryId, r.QueryId);
    queries.push_back(std::move(r));
    if (queries.size() == 1) firstQuery.set_value(queries.front());
  }
  void OnTableDataResult(TableData d) override { pages.push_back(std::move(d)); }
  std::unique_ptr<ResultRowSink> OpenRowSink(const Query&) override { return sink(); }
  void OnStreamedQueryResult(const std::string& queryId, QueryResult r,
                             std::unique_ptr<ResultRowSink> rows) override {
    keep(std::move(rows));
    OnQueryResult(queryId, std::move(r));
  }
  std::unique_ptr<ResultRowSink> OpenTableRowSink(const std::string&, const std::string&) override {
    return sink();
  }
  void OnStreamedTableData(TableData d, std::unique_ptr<ResultRowSink> rows) override {
    keep(std::move(rows));
    OnTableDataResult(std::move(d));
  }
  void OnTableSchemaResult(TableSchema s) override { schemas.push_back(std::move(s)); }
  void OnServerInfoResult(ServerInfo i, const std::string& sessionId,
                          const std::string& sourceMessageId) override {
    infoSessionId = sessionId;
    infoSourceMessageId = sourceMessageId;
    infos.push_back(std::move(i));
  }
  void OnObjectResult(ObjectResult o) override { objects.push_back(std::move(o)); }
  void OnActionResult(const std::string& type, const Status& result,
                      const std::string& sourceMessageId, const std::string& queryId) override {
    actions.push_back({type, result.has_value(), result ? std::string() : result.error().Message(),
                       sourceMessageId, queryId});
  }

 private:
  std::unique_ptr<ResultRowSink> sink() {
    return streamRows ? std::make_unique<CollectingRowSink>() : nullptr;
  }
  void keep(std::unique_ptr<ResultRowSink> rows) {
    ASSERT_TRUE(rows);
    streamed = static_cast<CollectingRowSink&>(*rows).Take();
  }
};

}  // namespace talu::testing
