// Test support shared by the adapter tests: a handler that records every result an adapter
// reports, whichever thread reports it (one recorder per request when requests run at once).
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "core/records.h"

namespace talu::testing {

struct Recorder : QueryResultHandler,
                  TableDataResultHandler,
                  TableSchemaResultHandler,
                  ServerInfoResultHandler,
                  DatabaseActionResultHandler {
  std::vector<QueryResult> queries;
  std::vector<TableData> pages;
  std::vector<TableSchema> schemas;
  std::vector<ServerInfo> infos;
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

  void OnQueryResult(const std::string& queryId, QueryResult r) override {
    EXPECT_EQ(queryId, r.QueryId);
    queries.push_back(std::move(r));
    if (queries.size() == 1) firstQuery.set_value(queries.front());
  }
  void OnTableDataResult(TableData d) override { pages.push_back(std::move(d)); }
  void OnTableSchemaResult(TableSchema s) override { schemas.push_back(std::move(s)); }
  void OnServerInfoResult(ServerInfo i, const std::string& sessionId,
                          const std::string& sourceMessageId) override {
    infoSessionId = sessionId;
    infoSourceMessageId = sourceMessageId;
    infos.push_back(std::move(i));
  }
  void OnActionResult(const std::string& type, const Status& result,
                      const std::string& sourceMessageId, const std::string& queryId) override {
    actions.push_back({type, result.has_value(), result ? std::string() : result.error().Message(),
                       sourceMessageId, queryId});
  }
};

}  // namespace talu::testing
