// PgConn: one server connection on libpq's asynchronous interface. Every wait for the server
// (connecting, sending, reading results) polls the connection's socket together with a wake-up
// descriptor that the request's stop token signals, so a cancelled request stops waiting at
// once. A cancelled exchange also sends a cancel request to the server, so that the statement
// stops there too, and leaves the connection broken: its owner closes it.
//
// A PgConn is used by one request at a time (the pool hands it to one lease); it is not safe
// for concurrent use. Its type-name cache belongs to it alone.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"

namespace talu::pg {

inline constexpr std::string_view kContextCanceled = "context canceled";
// Copying to or from the client has no place in a query view or a table operation.
inline constexpr std::string_view kCopyUnsupported =
    "COPY FROM STDIN and COPY TO STDOUT are not supported";

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// Why an exchange with the server failed.
struct PgError {
  enum class Kind { kServer, kCancelled, kOther };
  Kind kind = Kind::kOther;
  std::string message;   // the server's primary message, or the client library's text
  std::string hint;      // the server's hint, possibly empty
  std::string severity;  // "ERROR", "FATAL", ...
  std::string sqlState;
  int position = 0;  // 1-based character index into the statement text, 0 when absent

  // One line for logs and for errors outside the query view: "ERROR: msg (SQLSTATE 42601)".
  std::string Text() const;
  Error AsError() const { return Error(Text()); }
};

template <class T>
using PgResult = std::expected<T, PgError>;

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

class PgConn {
 public:
  // Opens a connection described by a libpq connection URL or key=value text. Fails with the
  // client library's text, or "context canceled" / "context deadline exceeded".
  static Result<std::unique_ptr<PgConn>> Open(const std::string& conninfo, std::stop_token ctx,
                                              Deadline deadline = std::nullopt);
  ~PgConn();
  PgConn(const PgConn&) = delete;
  PgConn& operator=(const PgConn&) = delete;

  // Sends `sql` with the simple query protocol (several statements allowed) and returns once
  // the whole text has been written.
  PgResult<void> Send(std::string_view sql, std::stop_token ctx);
  // Sends one statement with text parameters ($1, $2, ...) over the extended protocol.
  PgResult<void> SendParams(const std::string& sql, std::span<const std::string> params,
                            std::stop_token ctx);
  // The next result of the exchange in progress; null once the exchange has ended.
  PgResult<ResultPtr> Next(std::stop_token ctx);

  // One whole exchange: every result in order. A result carrying a server error ends the
  // exchange (the rest is drained) and is returned as the error.
  PgResult<std::vector<ResultPtr>> Exec(const std::string& sql, std::span<const std::string> params,
                                        std::stop_token ctx);
  // Exec of a statement that must yield exactly one result with rows or a command status.
  Result<ResultPtr> QueryOne(const std::string& sql, std::span<const std::string> params,
                             std::stop_token ctx);

  // Catalog names of the types of `result`'s columns. Types created in the database are
  // looked up once per connection; a type that cannot be found is "UNKNOWN" (logged). The
  // look-up runs on `lookUpOn` when given (this connection may be in the middle of reading a
  // result), else on this connection.
  std::vector<std::string> ColumnTypeNames(const PGresult* result, std::stop_token ctx,
                                           PgConn* lookUpOn = nullptr);
  // Whether ColumnTypeNames of `result` would have to ask the server.
  bool HasUnknownTypes(const PGresult* result) const;

  // Switches the exchange just sent to one result per row (PGRES_SINGLE_TUPLE), so rows can be
  // handled while the server is still sending; false when the mode cannot be set.
  bool SetSingleRowMode() { return PQsetSingleRowMode(conn_) == 1; }
  // Asks the server to stop the statement of the exchange in progress and leaves the
  // connection broken: its owner closes it instead of reading the rest.
  void CancelExchange();

  bool Broken() const;
  // True when no transaction is open on the connection: a connection left inside a
  // transaction (one a query text began, or one an error aborted) must not serve the next
  // request.
  bool Idle() const { return PQtransactionStatus(conn_) == PQTRANS_IDLE; }
  // False when the server closed this idle connection or is closing it: checked without
  // waiting before the pool hands the connection out again.
  bool StillUsable();
  int BackendPid() const { return PQbackendPID(conn_); }

 private:
  explicit PgConn(PGconn* conn);
  PgResult<void> flush(std::stop_token ctx);
  PgResult<void> waitSocket(bool forRead, bool forWrite, std::stop_token ctx);
  PgError cancelled();
  PgError clientError() const;
  void lookUpTypes(const std::vector<uint32_t>& oids, std::stop_token ctx);

  PGconn* conn_;
  int wakeFd_ = -1;          // eventfd signalled by the stop token of the current wait
  bool broken_ = false;      // set after a cancellation or a lost connection
  bool exchanging_ = false;  // a query was sent and its results are not all read
  std::unordered_map<uint32_t, std::string> typeNames_;  // types created in the database
};

// The error fields of a failed result.
PgError ErrorOfResult(const PGresult* result);

}  // namespace talu::pg
