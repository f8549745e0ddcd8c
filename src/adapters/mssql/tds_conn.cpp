/*
 * Wraps the db-lib client library for SQL Server. TdsSection registers each endpoint as a named
 * section of a private configuration file the library reads, and TdsConn opens by that section
 * name, then runs batches through Send, NextResult and NextRow and reads columns through Kind and
 * the Append methods. Each library call runs inside a CaptureScope that points a thread-local
 * TdsCapture at a per-call record, so the process-wide handlers can store error texts and watch
 * the caller's stop token. The broken and idle flags tell the pool whether a connection may be
 * reused.
 */
#include "adapters/mssql/tds_conn.h"

// db-lib's headers; ODBC's sql.h must never share a file with them.
#include <sybfront.h>
// sybfront.h first.
#include <fcntl.h>
#include <sybdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "adapters/value_text.h"
#include "core/log.h"

namespace talu::mssql {

// The texts the library's handlers collected for the calls the current thread is making on
// one connection, and the stop token those calls observe.
struct TdsCapture {
  std::string serverError;
  std::string libraryError;
  int libraryErrorNumber = 0;
  std::stop_token ctx;
  bool interruptSent = false;
  // When the attention went out; a server that does not answer it in time loses the
  // connection instead.
  std::chrono::steady_clock::time_point attentionAt;
};

namespace {

using Capture = TdsCapture;
constexpr int kLoginTimeoutSeconds = 15;
constexpr auto kAttentionTimeout = std::chrono::seconds(10);
constexpr const char* kSystemTrustStore = "/etc/ssl/certs/ca-certificates.crt";

// Points at the capture of the innermost CaptureScope on this thread, so the process-wide handlers
// write only into the call running on their own thread. It is null outside any scope, which is why
// every handler checks it.
thread_local Capture* tCapture = nullptr;

class CaptureScope {
 public:
  // The previous pointer is saved and restored, so a nested scope (a connection closed during
  // another call) hands the outer capture back when it ends.
  explicit CaptureScope(Capture& c) : previous_(tCapture) { tCapture = &c; }
  ~CaptureScope() { tCapture = previous_; }

 private:
  Capture* previous_;
};

int onError(DBPROCESS*, int severity, int dberr, int oserr, char* dberrstr, char* oserrstr) {
  std::string text = dberrstr ? dberrstr : "SQL Server client error";
  // The operating system's text is appended only when a real OS error came with the library error.
  if (oserr != DBNOERR && oserr != 0 && oserrstr && *oserrstr) {
    text += " (";
    text += oserrstr;
    text += ")";
  }
  // A time-out after handleInterrupt marked the attention keeps waiting (INT_TIMEOUT) while under
  // kAttentionTimeout. Past it, the call is cancelled with its own error text.
  if (dberr == SYBETIME && tCapture && tCapture->interruptSent) {
    // The wait was interrupted because the request was cancelled: send the server an
    // attention and read on to its acknowledgement, unless it already failed to come.
    if (std::chrono::steady_clock::now() - tCapture->attentionAt < kAttentionTimeout) {
      return INT_TIMEOUT;
    }
    tCapture->libraryError = "the server did not acknowledge the cancellation";
    return INT_CANCEL;
  }
  // Only the first library error of a call is kept, so the message reported is the earliest one.
  if (tCapture && tCapture->libraryError.empty()) {
    tCapture->libraryError = text;
    tCapture->libraryErrorNumber = dberr;
  }
  LOG_WARN("db-lib error {} (severity {}): {}", dberr, severity, text);
  // Any answer but "cancel" would make the library end the process for most errors.
  return INT_CANCEL;
}

int onMessage(DBPROCESS*, DBINT msgno, int, int severity, char* msgtext, char*, char*, int) {
  std::string text = msgtext ? msgtext : "";
  // Messages of severity 10 or less are informational and are ignored. Only the first
  // higher-severity message is kept as the server error.
  if (severity > 10) {
    if (tCapture && tCapture->serverError.empty()) tCapture->serverError = text;
    LOG_WARN("SQL Server error {} (severity {}): {}", msgno, severity, text);
  }
  return 0;
}

// Consulted by the library about once a second while it waits for the server.
int checkInterrupt(void*) {
  // With no capture, or no stop requested, the library keeps waiting.
  if (!tCapture || !tCapture->ctx.stop_requested()) return FALSE;
  // Example: a stop at 0 s returns TRUE once and handleInterrupt stamps attentionAt. Later checks
  // return FALSE until 10 s have passed, then TRUE again, and onError gives the connection up.
  if (!tCapture->interruptSent) return TRUE;
  // The attention is out: interrupt again only when its acknowledgement is overdue.
  return std::chrono::steady_clock::now() - tCapture->attentionAt >= kAttentionTimeout ? TRUE
                                                                                       : FALSE;
}

// Ends the wait; the library then reports a time-out to onError, which decides.
int handleInterrupt(void*) {
  // Only the first interrupt stamps the time. A second one after the timeout keeps the old stamp,
  // so onError's elapsed check fails and it cancels.
  if (tCapture && !tCapture->interruptSent) {
    tCapture->interruptSent = true;
    tCapture->attentionAt = std::chrono::steady_clock::now();
  }
  return INT_CANCEL;
}

// Process-wide state of the library: initialised once; the configuration file and its sections.
struct Library {
  std::mutex mutex;  // guards everything below
  bool initialised = false;
  std::string folder;
  std::string file;
  std::map<std::string, std::string> sections;  // name -> text
  uint64_t next = 0;
};

Library& library() {
  static Library* lib = new Library();  // never destroyed: connections may outlive statics
  return *lib;
}

std::string runtimeParent() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute runtime directory that exists, is a directory and belongs to this user is
  // used; anything else falls back to /tmp.
  if (runtime && *runtime == '/') {
    struct stat st {};
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
      return runtime;
    }
  }
  return "/tmp";
}

// Creates the private folder and points the library at the file in it. Called with the mutex.
Status initialise(Library& lib) {
  if (lib.initialised) return Ok();
  // mkdtemp replaces XXXXXX with a unique suffix and creates the folder readable only by this
  // user.
  std::string pattern = runtimeParent() + "/talu-tds-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    return Fail("cannot create a private folder for the SQL Server client: {}",
                std::strerror(errno));
  }
  lib.folder = pattern;
  lib.file = lib.folder + "/freetds.conf";
  // On any failure `initialised` stays false, so the next Register tries again and creates another
  // folder.
  if (dbinit() == FAIL) return Fail("cannot initialise the SQL Server client library");
  dberrhandle(onError);
  dbmsghandle(onMessage);
  // The handlers, the login timeout and the file path are process-wide library settings, so they
  // are set once here.
  dbsetlogintime(kLoginTimeoutSeconds);
  dbsetifile(lib.file.data());
  lib.initialised = true;
  return Ok();
}

// Rewrites the configuration file with the current sections; readers see the old or the new
// file whole.
Status writeFile(Library& lib) {
  std::string text = "[global]\n";
  // Sections are written in the map's name order after one [global] header; each section's text
  // ends with its own newline.
  for (const auto& [name, section] : lib.sections) text += section;
  // A leftover temporary file is removed first, since O_EXCL would refuse to create it. O_NOFOLLOW
  // refuses a symbolic link at that path, and mode 0600 keeps the file private.
  std::string temp = lib.file + ".new";
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return Fail("cannot write the SQL Server client configuration: {}", std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried; a write of zero bytes counts as a failure, so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ::close(fd);
      return Fail("cannot write the SQL Server client configuration: {}", std::strerror(errno));
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  if (::rename(temp.c_str(), lib.file.c_str()) != 0) {
    return Fail("cannot write the SQL Server client configuration: {}", std::strerror(errno));
  }
  return Ok();
}

std::string upper(std::string s) {
  for (auto& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

void ClearTdsEnvironment() {
  // FreeTDS reads these variables to override or locate its configuration. Unsetting them leaves
  // the private file's sections in charge.
  for (const char* name : {"TDSHOST", "TDSPORT", "TDSVER", "TDSDUMP", "TDSDUMPCONFIG", "TDSQUERY",
                           "DSQUERY", "FREETDSCONF", "FREETDS", "SYBASE", "INTERFACES"}) {
    ::unsetenv(name);
  }
}

std::string CheckHost(std::string_view host) {
  for (unsigned char c : host) {
    // Refused characters could end a line, open or close a section, start a comment or split a
    // value in the configuration file. For example, "evil\n[global]" would start a new section.
    if (c < 0x20 || c == 0x7f || c == '[' || c == ']' || c == ';' || c == '#' || c == ',') {
      return "the host may not contain control characters, line breaks, '[', ']', ';', ',' or "
             "'#'";
    }
  }
  return {};
}

Result<int> ParsePort(std::string_view port) {
  if (port.empty()) return 1433;
  // Five characters is the most allowed, so `n` stays at or below 99999 and cannot overflow.
  // "65536" parses to 65536 and is refused by the range check.
  if (port.size() > 5) return Fail("invalid port \"{}\": use a number from 1 to 65535", port);
  int n = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return Fail("invalid port \"{}\": use a number from 1 to 65535", port);
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 65535) return Fail("invalid port \"{}\": use a number from 1 to 65535", port);
  return n;
}

std::string TrustedCertificatesFile() {
  const char* override = std::getenv("SSL_CERT_FILE");
  // A non-empty SSL_CERT_FILE wins, then the system bundle if it exists; otherwise the literal
  // "system" is used.
  if (override && *override) return override;
  if (std::filesystem::exists(kSystemTrustStore)) return kSystemTrustStore;
  return "system";
}

std::string SectionText(const std::string& name, const TdsEndpoint& e) {
  // Every section fixes TDS 7.4, required encryption, certificate host name checking and UTF-8.
  // The text size is the largest signed 32-bit value, 2147483647.
  return fmt::format(
      "[{}]\n\thost = {}\n\tport = {}\n\ttds version = 7.4\n\tencryption = require\n"
      "\tca file = {}\n\tcheck certificate hostname = yes\n\tclient charset = UTF-8\n"
      "\ttext size = 2147483647\n",
      name, e.host, e.port, e.caFile);
}

Result<std::shared_ptr<TdsSection>> TdsSection::Register(const TdsEndpoint& endpoint) {
  if (auto why = CheckHost(endpoint.host); !why.empty()) return Fail("invalid host: {}", why);
  // The CA file path is written into the configuration file too, so it gets the same character
  // check as the host.
  if (auto why = CheckHost(endpoint.caFile); !why.empty()) {
    return Fail("invalid trusted certificates file: {}", why);
  }
  Library& lib = library();
  std::lock_guard lock(lib.mutex);
  if (auto ok = initialise(lib); !ok) return std::unexpected(ok.error());
  // Names count up from talu1 and are never reused, since `next` only grows, even across failed
  // writes.
  std::string name = fmt::format("talu{}", ++lib.next);
  lib.sections[name] = SectionText(name, endpoint);
  if (auto ok = writeFile(lib); !ok) {
    // If the file could not be written, the section leaves the map, so no later rewrite carries a
    // section nobody holds.
    lib.sections.erase(name);
    return std::unexpected(ok.error());
  }
  // The address, for example "db.example.org:1444", is what Open shows the user in place of the
  // section name.
  return std::shared_ptr<TdsSection>(
      new TdsSection(name, fmt::format("{}:{}", endpoint.host, endpoint.port)));
}

// The section leaves the configuration file when the last shared_ptr to it goes; a failed rewrite
// is only logged, since a destructor cannot report it.
TdsSection::~TdsSection() {
  Library& lib = library();
  std::lock_guard lock(lib.mutex);
  lib.sections.erase(name_);
  if (auto ok = writeFile(lib); !ok) LOG_WARN("{}", ok.error().Message());
}

// ---- TdsConn ----------------------------------------------------------------------------

namespace {
DBPROCESS* P(tds_dblib_dbprocess* p) {
  return p;
}

Error captured(const Capture& c, std::string_view fallback) {
  // A server message is preferred over a library error, and the fallback text is used only when
  // neither was captured.
  if (!c.serverError.empty()) return Error(c.serverError);
  if (!c.libraryError.empty()) return Error(c.libraryError);
  return Error(std::string(fallback));
}
}  // namespace

namespace {

bool isText(int type) {
  switch (type) {
    case SYBCHAR:
    case SYBVARCHAR:
    case SYBTEXT:
    case SYBNTEXT:
    case SYBNVARCHAR: return true;
    default: return false;
  }
}

bool isBytes(int type) {
  switch (type) {
    case SYBBINARY:
    case SYBVARBINARY:
    case SYBIMAGE: return true;
    default: return false;
  }
}

template <class T>
T load(const BYTE* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

Result<std::unique_ptr<TdsConn>> TdsConn::Open(const TdsSection& section, const TdsLogin& in) {
  Capture capture;
  CaptureScope scope(capture);
  LOGINREC* login = dblogin();
  if (!login) return Fail("cannot allocate a SQL Server login record");
  DBSETLUSER(login, in.user.c_str());
  DBSETLPWD(login, in.password.c_str());
  DBSETLAPP(login, "talu");
  DBSETLCHARSET(login, "UTF-8");
  if (!in.database.empty()) DBSETLDBNAME(login, in.database.c_str());
  // The library finds host, port and encryption settings by looking up this section name in the
  // private file.
  DBPROCESS* proc = dbopen(login, section.Name().c_str());
  // The login record is freed right after dbopen, whether or not the connection opened.
  dbloginfree(login);
  if (!proc) {
    // The library names the private section; the user knows the server by its address.
    std::string text = captured(capture, "cannot connect to the SQL Server").Message();
    std::string name = "(" + section.Name() + ")";
    // Only the first occurrence is replaced: "(talu3)" becomes "(db.example.org:1444)".
    if (auto at = text.find(name); at != std::string::npos) {
      text.replace(at, name.size(), "(" + section.Address() + ")");
    }
    // A connection failure with no server message gets a hint, because every section requires
    // encryption with a trusted certificate.
    if (capture.serverError.empty() && capture.libraryErrorNumber == SYBEFCON) {
      text +=
          ": the connection must be encrypted, with a server certificate trusted by this system";
    }
    return Fail("{}", text);
  }
  // The interrupt pair reads whichever capture is current when the library waits, so each call's
  // own stop token is observed.
  dbsetinterrupt(proc, checkInterrupt, handleInterrupt);
  return std::unique_ptr<TdsConn>(new TdsConn(proc));
}

TdsConn::~TdsConn() {
  // dbclose may invoke the handlers; a fresh capture gives them a place to write without touching
  // any outer call's capture.
  Capture capture;
  CaptureScope scope(capture);
  dbclose(P(proc_));
}

Status TdsConn::Send(std::string_view sql, std::stop_token ctx) {
  // dbcmd takes a C string, so an embedded NUL would silently cut the query short; it is refused
  // instead.
  if (sql.find('\0') != std::string_view::npos) {
    return Fail("the query text contains a NUL character");
  }
  Capture capture;
  capture.ctx = ctx;
  CaptureScope scope(capture);
  // The connection stays not idle until NextResult reaches NO_MORE_RESULTS, or until drain or
  // Cancel sets the flag.
  idle_ = false;
  // Clears any text left in the command buffer before dbcmd adds this batch.
  dbfreebuf(P(proc_));
  std::string text(sql);
  if (dbcmd(P(proc_), text.c_str()) == FAIL || dbsqlsend(P(proc_)) == FAIL ||
      dbsqlok(P(proc_)) == FAIL) {
    broken_ = true;
    return Fail(failureOf(capture));
  }
  // If the stop token fired, the connection is marked broken and the call fails, even though
  // sending succeeded.
  if (capture.interruptSent || ctx.stop_requested()) {
    broken_ = true;
    return Fail("context canceled");
  }
  return Ok();
}

Error TdsConn::failureOf(const Capture& c) {
  // Any failure on a dead connection marks it broken, so the pool will not reuse it.
  if (dbdead(P(proc_))) broken_ = true;
  return captured(c, "SQL Server request failed");
}

Result<bool> TdsConn::NextResult(std::stop_token ctx) {
  Capture capture;
  capture.ctx = ctx;
  CaptureScope scope(capture);
  RETCODE rc = dbresults(P(proc_));
  // End of the batch makes the connection idle again, but a server error raised while reaching the
  // end still fails the call.
  if (rc == NO_MORE_RESULTS) {
    idle_ = true;
    if (!capture.serverError.empty()) return Fail(failureOf(capture));
    return false;
  }
  // Cancellation is checked before FAIL, so a cancelled wait gives up the connection instead of
  // trying to drain it.
  if (capture.interruptSent || ctx.stop_requested()) {
    broken_ = true;
    return Fail(failureOf(capture));
  }
  // A failed statement: the error is captured first, then the rest of the batch is drained so the
  // connection may serve the next one.
  if (rc == FAIL || !capture.serverError.empty()) {
    Error e = failureOf(capture);
    drain();
    return Fail(e);
  }
  // Column kinds are cached once per result set, stored at index column - 1, and read by Kind for
  // every row.
  kinds_.clear();
  int columns = dbnumcols(P(proc_));
  for (int c = 1; c <= columns; ++c) {
    int type = dbcoltype(P(proc_), c);
    kinds_.push_back(isText(type)    ? ValueKind::kText
                     : isBytes(type) ? ValueKind::kBytes
                                     : ValueKind::kOther);
  }
  return true;
}

void TdsConn::drain() {
  // The rest of a batch after a failed statement, read so the connection can serve the next
  // one; a connection that does not come to the end of it is given up.
  for (int i = 0; i < 10000 && !broken_; ++i) {
    RETCODE rc = dbresults(P(proc_));
    if (dbdead(P(proc_))) break;
    if (rc == NO_MORE_RESULTS) {
      idle_ = true;
      return;
    }
    if (rc == SUCCEED) {
      STATUS s;
      while ((s = dbnextrow(P(proc_))) != NO_MORE_ROWS) {
        // FAIL or BUF_FULL ends this result's rows, and the outer loop asks for the next result.
        if (s == FAIL || s == BUF_FULL) break;
      }
    }
  }
  broken_ = true;
}

int TdsConn::Columns() const {
  return dbnumcols(P(proc_));
}

std::string TdsConn::ColumnName(int column) const {
  const char* name = dbcolname(P(proc_), column);
  return name ? name : "";
}

std::string TdsConn::ColumnType(int column) const {
  DBCOL2 info;
  std::memset(&info, 0, sizeof info);
  info.SizeOfStruct = sizeof info;
  // The server's declared type is preferred without its size: "decimal(10,2)" gives "DECIMAL".
  // Otherwise the library's name for the column type is used.
  if (dbtablecolinfo(P(proc_), column, reinterpret_cast<DBCOL*>(&info)) == SUCCEED &&
      info.ServerTypeDeclaration[0]) {
    std::string decl(info.ServerTypeDeclaration);
    return upper(decl.substr(0, decl.find('(')));
  }
  const char* name = dbprtype(dbcoltype(P(proc_), column));
  return upper(name ? name : "");
}

int64_t TdsConn::Count() const {
  return dbcount(P(proc_));
}

Result<bool> TdsConn::NextRow(std::stop_token ctx) {
  Capture capture;
  capture.ctx = ctx;
  CaptureScope scope(capture);
  for (;;) {
    STATUS s = dbnextrow(P(proc_));
    if (s == NO_MORE_ROWS) {
      // A server error or interrupt before the end of the rows means the result is incomplete, so
      // the connection is given up.
      if (!capture.serverError.empty() || capture.interruptSent) {
        broken_ = true;
        return Fail(failureOf(capture));
      }
      return false;
    }
    if (s == REG_ROW) return true;
    if (s == FAIL || s == BUF_FULL) {
      broken_ = true;
      return Fail(failureOf(capture));
    }
    // A compute row: not part of the result set's rows.
  }
}

ValueKind TdsConn::Kind(int column) const {
  // A null data pointer means SQL NULL. Columns are numbered from 1, and kinds_ comes from the
  // last NextResult.
  if (!dbdata(P(proc_), column)) return ValueKind::kNull;
  return kinds_[static_cast<size_t>(column - 1)];
}

void TdsConn::AppendRaw(int column, std::string& out) const {
  const BYTE* data = dbdata(P(proc_), column);
  if (!data) return;
  // The bytes are appended exactly as the library holds them, with the length taken from dbdatlen.
  out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(dbdatlen(P(proc_), column)));
}

void TdsConn::AppendByteList(int column, std::string& out) const {
  const BYTE* data = dbdata(P(proc_), column);
  size_t len = data ? static_cast<size_t>(dbdatlen(P(proc_), column)) : 0;
  value_text::AppendBytes(out, {data, len});
}

void TdsConn::AppendGeneric(int column, std::string& out) const {
  DBPROCESS* p = P(proc_);
  const BYTE* data = dbdata(p, column);
  if (!data) return;
  int type = dbcoltype(p, column);
  DBINT len = dbdatlen(p, column);
  switch (type) {
    // tinyint is unsigned (0 to 255), so its byte is read as uint8_t.
    case SYBINT1: return value_text::AppendInt(out, load<uint8_t>(data));
    case SYBINT2: return value_text::AppendInt(out, load<int16_t>(data));
    case SYBINT4: return value_text::AppendInt(out, load<int32_t>(data));
    case SYBINT8: return value_text::AppendInt(out, load<int64_t>(data));
    case SYBFLT8: return value_text::AppendReal64(out, load<double>(data));
    case SYBREAL: return value_text::AppendReal32(out, load<float>(data));
    case SYBBIT: return value_text::AppendBool(out, data[0] != 0);
    case SYBDATETIME:
    case SYBDATETIME4:
    case SYBMSDATE:
    case SYBMSTIME:
    case SYBMSDATETIME2:
    case SYBMSDATETIMEOFFSET: {
      DBDATEREC2 rec;
      std::memset(&rec, 0, sizeof rec);
      if (dbanydatecrack(p, &rec, type, data) == SUCCEED) {
        value_text::DateTime dt;
        dt.year = rec.dateyear;
        // The cracked month counts from 0, so January (0) becomes 1.
        dt.month = rec.datemonth + 1;
        dt.day = rec.datedmonth;
        dt.hour = rec.datehour;
        dt.minute = rec.dateminute;
        dt.second = rec.datesecond;
        dt.nanosecond = rec.datensecond;
        if (type == SYBMSDATETIMEOFFSET) {
          // The zone is in minutes; for example, +120 becomes an offset of 7200 seconds.
          dt.offsetSeconds = rec.datetzone * 60;
        } else {
          // Types without an offset are labelled UTC.
          dt.zoneName = "UTC";
        }
        return value_text::AppendDateTime(out, dt);
      }
      break;
    }
    default: break;
  }
  // Numbers, money, identifiers and anything else: the library's own text.
  char buffer[512];
  // Other types are converted by the library to character text in a 512-byte buffer, and the
  // returned length is clamped to the buffer.
  DBINT n = dbconvert(p, type, data, len, SYBCHAR, reinterpret_cast<BYTE*>(buffer), sizeof buffer);
  if (n >= 0) {
    size_t size = static_cast<size_t>(n);
    if (size > sizeof buffer) size = sizeof buffer;
    // Trailing spaces and NULs padding the converted text are trimmed.
    std::string_view text(buffer, size);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    out.append(text);
    return;
  }
  // If conversion fails (a negative length), the raw bytes are written as a byte list instead.
  value_text::AppendBytes(out, {data, static_cast<size_t>(len)});
}

void TdsConn::Cancel() {
  Capture capture;
  CaptureScope scope(capture);
  // After dbcancel the connection is marked broken as well as idle, so a lease's reuse test fails
  // and the connection is closed.
  dbcancel(P(proc_));
  broken_ = true;
  idle_ = true;
}

bool TdsConn::Broken() const {
  // A connection the library reports dead counts as broken even before any call has noticed.
  return broken_ || dbdead(P(proc_));
}

}  // namespace talu::mssql
