// TdsConn: one SQL Server connection on FreeTDS db-lib, and the process-wide set-up the library
// needs.
//
// Where a server is found and how its certificate is checked is never taken from the
// environment or the user's FreeTDS files: every endpoint gets a section of its own in a
// private configuration file (owner-only, in a 0700 runtime folder) that names the host, port,
// protocol version, required encryption and the trusted certificates, and db-lib reads only that
// file. User name, password and database go into the login record as separate fields.
//
// db-lib reports errors through process-wide handlers. Ours never end the process: they record
// the text for the call in progress on the calling thread (every db-lib call on a connection
// runs on the thread that makes it) and tell the library to give up the call.
//
// A TdsConn is used by one request at a time (the pool hands it to one lease).
#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

struct tds_dblib_dbprocess;

namespace talu::mssql {

struct TdsCapture;

// Removes the variables through which FreeTDS would let the environment redirect connections
// or dump their traffic (TDSHOST, TDSPORT, TDSVER, TDSDUMP, ...). Call before threads start.
void ClearTdsEnvironment();

// "" when `host` may be written into the configuration file, otherwise the reason.
std::string CheckHost(std::string_view host);
// The port number of a connection's port text: 1433 when empty, otherwise 1..65535.
Result<int> ParsePort(std::string_view port);

// The certificates an encrypted connection is verified against: the file named by
// SSL_CERT_FILE when set, otherwise the system's trust store.
std::string TrustedCertificatesFile();

struct TdsEndpoint {
  std::string host;
  int port = 1433;
  std::string caFile;
};

// A section of the private configuration file, removed when the last copy ends.
class TdsSection {
 public:
  static Result<std::shared_ptr<TdsSection>> Register(const TdsEndpoint& endpoint);
  ~TdsSection();
  const std::string& Name() const { return name_; }
  // "host:port", for messages.
  const std::string& Address() const { return address_; }

 private:
  TdsSection(std::string name, std::string address)
      : name_(std::move(name)), address_(std::move(address)) {}
  std::string name_;
  std::string address_;
};

// The text of one configuration section (exposed for tests).
std::string SectionText(const std::string& name, const TdsEndpoint& endpoint);

struct TdsLogin {
  std::string user;
  std::string password;
  std::string database;
};

// What one value of the current row is.
enum class ValueKind { kNull, kText, kBytes, kOther };

class TdsConn {
 public:
  // Connects and logs in. Fails with the server's or the library's text.
  static Result<std::unique_ptr<TdsConn>> Open(const TdsSection& section, const TdsLogin& login);
  ~TdsConn();
  TdsConn(const TdsConn&) = delete;
  TdsConn& operator=(const TdsConn&) = delete;

  // Sends a batch and waits until the server starts answering. A stop request while waiting
  // sends the server an attention and the call fails.
  Status Send(std::string_view sql, std::stop_token ctx);
  // Advances to the next result of the batch: true when there is one, false at the end.
  // A server error in the batch fails here.
  Result<bool> NextResult(std::stop_token ctx);
  int Columns() const;
  std::string ColumnName(int column) const;
  // The server's type name in upper case ("NVARCHAR", "DECIMAL").
  std::string ColumnType(int column) const;
  // The row count the server reported for the current result, -1 when none.
  int64_t Count() const;
  // Reads the next row of the current result: false after the last.
  Result<bool> NextRow(std::stop_token ctx);

  // Column `column` (1-based) of the current row.
  ValueKind Kind(int column) const;
  // Appends the value's raw bytes (text in UTF-8, byte strings as they are).
  void AppendRaw(int column, std::string& out) const;
  // Appends the value's generic value text (integers, reals, booleans, date-times, numbers).
  void AppendGeneric(int column, std::string& out) const;
  // The value's raw bytes as a byte list ("[1 2 255]").
  void AppendByteList(int column, std::string& out) const;

  // Asks the server to stop the batch and discards what is left of its answer.
  void Cancel();
  // True once the connection is lost or its state is unknown; the pool then closes it.
  bool Broken() const;
  // True when every result of the last batch was read.
  bool Idle() const { return idle_; }

 private:
  explicit TdsConn(tds_dblib_dbprocess* proc) : proc_(proc) {}
  // The error of a failed call, marking the connection broken when it is lost.
  Error failureOf(const TdsCapture& capture);
  void drain();

  tds_dblib_dbprocess* proc_;
  bool broken_ = false;
  bool idle_ = true;
  std::vector<ValueKind> kinds_;  // of the current result's columns
};

}  // namespace talu::mssql
