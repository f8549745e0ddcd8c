/*
 * Drives one libpq connection through its non-blocking interface: Open steps the connect
 * handshake, Send and SendParams queue a query and flush it, Next reads results one at a time, and
 * Exec and QueryOne gather a whole exchange. Every wait goes through waitFor, which polls the
 * server socket alongside the connection's eventfd; a stop on the token writes to that eventfd and
 * ends the poll. Two flags are shared state: client-side failures, COPY results and cancellations
 * set broken_, while a successful send sets exchanging_ and only a null result from Next clears
 * it. Column type names come from the built-in table, else from a per-connection cache filled by a
 * catalog query.
 */
#include "adapters/postgres/pg_conn.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "adapters/postgres/pg_types.h"
#include "core/log.h"

namespace talu::pg {

namespace {

constexpr std::string_view kDeadlineExceeded = "context deadline exceeded";

// A null pointer becomes empty, and trailing newlines and spaces are stripped because libpq error
// texts usually end with a newline, so "no connection\n" becomes "no connection".
std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// An absent field comes back as null and is mapped to empty, so callers test emptiness instead of
// null.
std::string field(const PGresult* r, int code) {
  const char* v = PQresultErrorField(r, code);
  return v ? v : "";
}

// Open registers this with the raw PGconn as arg, so server notices and warnings are logged with
// the backend pid instead of going to libpq's default stderr printer.
void noticeReceiver(void* arg, const PGresult* res) {
  auto* conn = static_cast<PGconn*>(arg);
  LOG_INFO("pid: {} message: {}", PQbackendPID(conn), field(res, PG_DIAG_MESSAGE_PRIMARY));
}

enum class Wait { kReady, kStopped, kTimedOut, kFailed };

// Polls `fd` for the given events together with the wake-up descriptor that `ctx` signals.
Wait waitFor(int fd, short events, int wakeFd, std::stop_token ctx, Deadline deadline) {
  // Returning before the stop_callback is registered matters: with the token already stopped, its
  // constructor would run the callback at once and leave a count in the eventfd.
  if (ctx.stop_requested()) return Wait::kStopped;
  // The callback runs on whichever thread requests the stop; writing 1 makes the eventfd readable
  // so the poll below returns. It is unregistered when onStop leaves scope.
  std::stop_callback onStop(ctx, [wakeFd] {
    uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd, &one, sizeof one);
  });
  for (;;) {
    int timeout = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Wait::kTimedOut;
      // One millisecond is added so truncation cannot wake the poll just before the deadline, e.g.
      // 2500.4 ms left truncates to 2500 and polls 2501. The 60 s cap keeps the value in int
      // range; a longer deadline just loops.
      timeout = static_cast<int>(std::min<int64_t>(left.count() + 1, 60'000));
    }
    pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    int n = poll(fds, 2, timeout);
    // A signal is not a failure: the loop recomputes the time left and polls again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Wait::kFailed;
    // Checked before the descriptors, so a stop wins even when the socket is also ready.
    if (ctx.stop_requested()) return Wait::kStopped;
    if (fds[1].revents & POLLIN) {
      // A stop of an earlier request whose callback fired late: drain and keep waiting.
      uint64_t drained;
      // EFD_NONBLOCK keeps this read from blocking, and one read resets the counter to zero
      // however many writes piled up.
      [[maybe_unused]] auto r = read(wakeFd, &drained, sizeof drained);
    }
    // Any revents on the socket, POLLERR or POLLHUP included, counts as ready; the caller's next
    // libpq call reports the condition.
    if (fds[0].revents != 0) return Wait::kReady;
  }
}

}  // namespace

std::string PgError::Text() const {
  // Cancellations and client errors have no severity or SQLSTATE, so only the message is shown.
  if (kind != Kind::kServer) return message;
  return fmt::format("{}: {} (SQLSTATE {})", severity, message, sqlState);
}

PgError ErrorOfResult(const PGresult* result) {
  PgError e;
  e.kind = PgError::Kind::kServer;
  e.message = field(result, PG_DIAG_MESSAGE_PRIMARY);
  if (e.message.empty()) e.message = trimmed(PQresultErrorMessage(result));
  e.hint = field(result, PG_DIAG_MESSAGE_HINT);
  // The nonlocalized severity stays in English whatever the server's message language; servers
  // that do not send it leave it empty, hence the fallback.
  e.severity = field(result, PG_DIAG_SEVERITY_NONLOCALIZED);
  if (e.severity.empty()) e.severity = field(result, PG_DIAG_SEVERITY);
  e.sqlState = field(result, PG_DIAG_SQLSTATE);
  std::string pos = field(result, PG_DIAG_STATEMENT_POSITION);
  // atoi yields 0 for a non-numeric field, the same value that means absent.
  if (!pos.empty()) e.position = std::atoi(pos.c_str());
  return e;
}

// eventfd returns -1 on failure; the constructor does not fail, so Open checks wakeFd_ and the
// destructor closes only a valid descriptor.
PgConn::PgConn(PGconn* conn) : conn_(conn), wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PgConn::~PgConn() {
  // Every failed Open also ends here: the unique_ptr destroys the half-open PgConn and PQfinish
  // frees the unfinished connection.
  if (conn_) PQfinish(conn_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

Result<std::unique_ptr<PgConn>> PgConn::Open(const std::string& conninfo, std::stop_token ctx,
                                             Deadline deadline) {
  PGconn* raw = PQconnectStart(conninfo.c_str());
  if (!raw) return Fail("out of memory");
  std::unique_ptr<PgConn> conn(new PgConn(raw));
  if (conn->wakeFd_ < 0) return Fail("cannot create a wake-up descriptor");
  if (PQstatus(raw) == CONNECTION_BAD) return Fail(Error(trimmed(PQerrorMessage(raw))));
  // libpq's connect protocol starts as if PQconnectPoll had returned PGRES_POLLING_WRITING, so the
  // first wait is for writability.
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  while (state != PGRES_POLLING_OK) {
    if (state == PGRES_POLLING_FAILED) return Fail(Error(trimmed(PQerrorMessage(raw))));
    short events = state == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    switch (waitFor(PQsocket(raw), events, conn->wakeFd_, ctx, deadline)) {
      case Wait::kReady: break;
      case Wait::kStopped: return Fail(Error(std::string(kContextCanceled)));
      case Wait::kTimedOut: return Fail(Error(std::string(kDeadlineExceeded)));
      case Wait::kFailed: return Fail("poll failed while connecting");
    }
    // Each call advances the handshake as far as the socket now allows and says which readiness to
    // wait for next.
    state = PQconnectPoll(raw);
  }
  // Non-blocking mode makes sends and PQflush return instead of blocking on a full buffer; flush
  // then waits through waitFor.
  PQsetnonblocking(raw, 1);
  PQsetNoticeReceiver(raw, noticeReceiver, raw);
  return conn;
}

bool PgConn::Broken() const {
  // A connection whose results are not all read counts as broken: it cannot start another
  // exchange.
  return broken_ || exchanging_ || PQstatus(conn_) != CONNECTION_OK;
}

bool PgConn::StillUsable() {
  if (Broken()) return false;
  pollfd fd{PQsocket(conn_), POLLIN, 0};
  // An idle connection has nothing to read unless the server is ending it (an administrator's
  // termination, an idle timeout, a shutdown): its last words may come before the close, so
  // anything readable at all retires the connection.
  return poll(&fd, 1, 0) == 0;
}

PgError PgConn::clientError() const {
  PgError e;
  e.message = trimmed(PQerrorMessage(conn_));
  if (e.message.empty()) e.message = "connection to the server was lost";
  return e;
}

// Every cancellation goes through CancelExchange, so a cancelled request always leaves the
// connection broken.
PgError PgConn::cancelled() {
  CancelExchange();
  PgError e;
  e.kind = PgError::Kind::kCancelled;
  e.message = std::string(kContextCanceled);
  return e;
}

void PgConn::CancelExchange() {
  // Ask the server to stop the statement before the connection is dropped: closing the
  // connection alone leaves the statement running until the server notices.
  if (exchanging_) {
    if (PGcancel* cancel = PQgetCancel(conn_)) {
      char reason[256] = {0};
      // PQcancel sends the request over a separate connection and writes any failure text into
      // reason; a failed cancel is only logged since broken_ is set regardless.
      if (!PQcancel(cancel, reason, sizeof reason)) {
        LOG_WARN("cancel request failed: {}", reason);
      }
      PQfreeCancel(cancel);
    }
  }
  broken_ = true;
}

PgResult<void> PgConn::waitSocket(bool forRead, bool forWrite, std::stop_token ctx) {
  short events = static_cast<short>((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0));
  switch (waitFor(PQsocket(conn_), events, wakeFd_, ctx, std::nullopt)) {
    case Wait::kReady: return {};
    case Wait::kStopped: return std::unexpected(cancelled());
    // No deadline is passed, so the default case is a poll failure.
    default: broken_ = true; return std::unexpected(clientError());
  }
}

// PQflush returns 0 when the output buffer is empty, 1 when data remains, -1 on failure. While
// data remains, input is also consumed: a server blocked sending results to a full buffer would
// otherwise never read the rest.
PgResult<void> PgConn::flush(std::stop_token ctx) {
  for (;;) {
    int rc = PQflush(conn_);
    if (rc == 0) return {};
    if (rc < 0) {
      broken_ = true;
      return std::unexpected(clientError());
    }
    if (auto w = waitSocket(true, true, ctx); !w) return w;
    if (!PQconsumeInput(conn_)) {
      broken_ = true;
      return std::unexpected(clientError());
    }
  }
}

PgResult<void> PgConn::Send(std::string_view sql, std::stop_token ctx) {
  if (ctx.stop_requested()) return std::unexpected(cancelled());
  // A string_view need not be null-terminated, so a terminated copy goes to libpq.
  std::string text(sql);
  if (!PQsendQuery(conn_, text.c_str())) {
    broken_ = true;
    return std::unexpected(clientError());
  }
  // Set only after a successful send, so Broken and CancelExchange know results are outstanding
  // until Next returns null.
  exchanging_ = true;
  return flush(ctx);
}

PgResult<void> PgConn::SendParams(const std::string& sql, std::span<const std::string> params,
                                  std::stop_token ctx) {
  if (ctx.stop_requested()) return std::unexpected(cancelled());
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const auto& p : params) values.push_back(p.c_str());
  // Null types let the server infer each parameter's type; null lengths and formats mean
  // null-terminated text values, and the final 0 asks for text results.
  if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                         values.data(), nullptr, nullptr, 0)) {
    broken_ = true;
    return std::unexpected(clientError());
  }
  exchanging_ = true;
  return flush(ctx);
}

PgResult<ResultPtr> PgConn::Next(std::stop_token ctx) {
  // Once PQisBusy is false, PQgetResult will not block.
  while (PQisBusy(conn_)) {
    if (auto w = waitSocket(true, false, ctx); !w) return std::unexpected(w.error());
    if (!PQconsumeInput(conn_)) {
      broken_ = true;
      return std::unexpected(clientError());
    }
  }
  ResultPtr result(PQgetResult(conn_));
  // The only place exchanging_ is cleared: a null result ends the exchange.
  if (!result) exchanging_ = false;
  return result;
}

PgResult<std::vector<ResultPtr>> PgConn::Exec(const std::string& sql,
                                              std::span<const std::string> params,
                                              std::stop_token ctx) {
  // Without parameters the simple protocol runs, allowing several statements; any parameter forces
  // the extended protocol and one statement.
  auto sent = params.empty() ? Send(sql, ctx) : SendParams(sql, params, ctx);
  if (!sent) return std::unexpected(sent.error());
  std::vector<ResultPtr> results;
  std::optional<PgError> failure;
  // Reading continues to the null result even after an error so the connection ends between
  // exchanges.
  for (;;) {
    auto next = Next(ctx);
    if (!next) return std::unexpected(next.error());
    if (!*next) break;
    auto status = PQresultStatus(next->get());
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE ||
        status == PGRES_NONFATAL_ERROR) {
      // Only the first error is kept; later results are read and discarded.
      if (!failure) failure = ErrorOfResult(next->get());
      continue;
    }
    // Next alone cannot drain an exchange once COPY starts, so it is abandoned and the connection
    // marked broken.
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
      broken_ = true;
      PgError e;
      e.message = std::string(kCopyUnsupported);
      return std::unexpected(e);
    }
    if (!failure) results.push_back(std::move(*next));
  }
  if (failure) return std::unexpected(*failure);
  return results;
}

Result<ResultPtr> PgConn::QueryOne(const std::string& sql, std::span<const std::string> params,
                                   std::stop_token ctx) {
  auto results = Exec(sql, params, ctx);
  if (!results) return Fail(results.error().AsError());
  if (results->empty()) return Fail("the server returned no result");
  // With several statements, the last result is returned.
  return std::move(results->back());
}

void PgConn::lookUpTypes(const std::vector<uint32_t>& oids, std::stop_token ctx) {
  // Builds an array literal such as {1,2,3}, passed as one text parameter and cast to oid[].
  std::string list = "{";
  for (size_t i = 0; i < oids.size(); ++i) list += (i ? "," : "") + std::to_string(oids[i]);
  list += "}";
  const std::string params[] = {list};
  auto result =
      QueryOne("select oid::int8, typname::text from pg_catalog.pg_type where oid = any($1::oid[])",
               params, ctx);
  if (!result) {
    // A failure is only logged; the oids stay uncached, so ColumnTypeNames reports them as unknown
    // and a later call asks again.
    LOG_ERROR("looking up column types failed: {}", result.error().Message());
    return;
  }
  for (int row = 0; row < PQntuples(result->get()); ++row) {
    auto oid = static_cast<uint32_t>(std::strtoul(PQgetvalue(result->get(), row, 0), nullptr, 10));
    typeNames_[oid] = PQgetvalue(result->get(), row, 1);
  }
}

bool PgConn::HasUnknownTypes(const PGresult* result) const {
  for (int c = 0; c < PQnfields(result); ++c) {
    uint32_t oid = PQftype(result, c);
    // Same filter as the first loop of ColumnTypeNames, so true here means that call would query
    // the catalog.
    if (oid != kVoidOid && !BuiltinTypeName(oid) && !typeNames_.contains(oid)) return true;
  }
  return false;
}

std::vector<std::string> PgConn::ColumnTypeNames(const PGresult* result, std::stop_token ctx,
                                                 PgConn* lookUpOn) {
  int columns = PQnfields(result);
  std::vector<uint32_t> missing;
  for (int c = 0; c < columns; ++c) {
    uint32_t oid = PQftype(result, c);
    if (oid == kVoidOid || BuiltinTypeName(oid) || typeNames_.contains(oid)) continue;
    // Each unresolved oid is collected once: columns of oids A, A, B, with B built in, give
    // missing = {A}.
    if (std::ranges::find(missing, oid) == missing.end()) missing.push_back(oid);
  }
  PgConn& via = lookUpOn ? *lookUpOn : *this;
  // A broken connection skips the query, leaving those columns unknown.
  if (!missing.empty() && !via.Broken()) {
    via.lookUpTypes(missing, ctx);
    // Names found on the other connection are copied into this one's cache so later results here
    // need no look-up.
    if (&via != this) {
      for (uint32_t oid : missing) {
        if (auto it = via.typeNames_.find(oid); it != via.typeNames_.end()) {
          typeNames_[oid] = it->second;
        }
      }
    }
  }
  std::vector<std::string> names;
  names.reserve(columns);
  for (int c = 0; c < columns; ++c) {
    uint32_t oid = PQftype(result, c);
    if (oid == kVoidOid) {
      names.emplace_back(kVoidTypeName);
    } else if (auto builtin = BuiltinTypeName(oid)) {
      names.emplace_back(*builtin);
    } else if (auto it = typeNames_.find(oid); it != typeNames_.end()) {
      names.push_back(it->second);
    } else {
      LOG_ERROR("Could not find type for oid {}", oid);
      names.emplace_back(kUnknownTypeName);
    }
  }
  return names;
}

}  // namespace talu::pg
