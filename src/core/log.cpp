/*
 * Implements the process logger on spdlog. Init builds one logger with one sink chosen by the
 * target string, and a formatter that turns each record into either a JSON line or a key=value
 * text line. Write and WriteFatal hand records to that logger along with their source location,
 * and Close stops the logger and drops it. Whenever no logger is set, Logger builds a
 * standard-error text logger on demand. The Seq sink passes finished JSON events through a
 * mutex-guarded queue to its own thread, which posts them in batches with libcurl.
 */
#include "core/log.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/json_writer.h"
#include "core/log_quiet.h"
#include "core/time_text.h"

namespace talu::log {
namespace {

constexpr mode_t kLogFileMode = 0644;

// Both formatters take their level field from here. Critical is shown as "fatal" to match
// Level::kFatal, and trace or any other level becomes "trace".
std::string_view LevelName(spdlog::level::level_enum l) {
  switch (l) {
    case spdlog::level::debug: return "debug";
    case spdlog::level::info: return "info";
    case spdlog::level::warn: return "warning";
    case spdlog::level::err: return "error";
    case spdlog::level::critical: return "fatal";
    default: return "trace";
  }
}

spdlog::level::level_enum ToSpd(Level l) {
  switch (l) {
    case Level::kDebug: return spdlog::level::debug;
    case Level::kInfo: return spdlog::level::info;
    case Level::kWarning: return spdlog::level::warn;
    case Level::kError: return spdlog::level::err;
    case Level::kFatal: return spdlog::level::critical;
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer; such a
  // record is logged at info.
  return spdlog::level::info;
}

std::string RecordTime(const spdlog::details::log_msg& msg) {
  return time_text::Rfc3339Local(msg.time, time_text::Precision::kSeconds);
}

// A null file name leaves the file part empty, so the result looks like ":42".
std::string Caller(const spdlog::source_loc& loc) {
  return fmt::format("{}:{}", loc.filename ? loc.filename : "", loc.line);
}

// One JSON object per line: file, func, level, msg, time (keys in ascending order).
class JsonFormatter final : public spdlog::formatter {
 public:
  explicit JsonFormatter(bool caller) : caller_(caller) {}
  // Builds the record in a local string and copies it into spdlog's buffer with one append. Keys
  // are written in sorted order whether or not the caller fields are present.
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    std::string out;
    json::Writer w(out);
    w.BeginObject();
    if (caller_ && !msg.source.empty()) {
      w.Key("file");
      w.String(Caller(msg.source));
      w.Key("func");
      w.String(msg.source.funcname ? msg.source.funcname : "");
    }
    w.Key("level");
    w.String(LevelName(msg.level));
    w.Key("msg");
    w.String(std::string_view(msg.payload.data(), msg.payload.size()));
    w.Key("time");
    w.String(RecordTime(msg));
    w.EndObject();
    // The writer is compact and escapes any newline inside the message, so this newline is the
    // only one and each record stays on one line.
    out += '\n';
    dest.append(out.data(), out.data() + out.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<JsonFormatter>(caller_);
  }

 private:
  bool caller_;
};

// Human-readable records on standard error: time="..." level=info msg="..."
class TextFormatter final : public spdlog::formatter {
 public:
  explicit TextFormatter(bool caller) : caller_(caller) {}
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    // Time and level are written bare. The message and the caller fields are JSON string literals,
    // so a message such as a"b becomes msg="a\"b" and cannot break the line.
    std::string out =
        fmt::format("time=\"{}\" level={} msg=", RecordTime(msg), LevelName(msg.level));
    json::AppendEscaped(out, std::string_view(msg.payload.data(), msg.payload.size()));
    if (caller_ && !msg.source.empty()) {
      out += " func=";
      json::AppendEscaped(out, msg.source.funcname ? msg.source.funcname : "");
      out += " file=";
      json::AppendEscaped(out, Caller(msg.source));
    }
    out += '\n';
    dest.append(out.data(), out.data() + out.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<TextFormatter>(caller_);
  }

 private:
  bool caller_;
};

std::string_view SeqLevel(spdlog::level::level_enum l) {
  switch (l) {
    case spdlog::level::debug: return "Debug";
    case spdlog::level::info: return "Information";
    case spdlog::level::warn: return "Warning";
    case spdlog::level::err: return "Error";
    case spdlog::level::critical: return "Fatal";
    default: return "Verbose";
  }
}

// Ships records to a Seq server's raw-event endpoint from a background thread, in batches.
// The queue is bounded so an unreachable server cannot grow memory without limit.
class SeqSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // Trailing slashes are removed before the raw-event path is appended, so a base with or without
  // a final "/" gives the same endpoint.
  SeqSink(std::string base, bool caller)
      : url_(TrimSlash(std::move(base)) + "/api/events/raw"), caller_(caller) {
    // The thread reads url_ and the queue, so it is started in the constructor body, after every
    // member has been constructed.
    thread_ = std::thread([this] { Run(); });
  }
  ~SeqSink() override { Stop(); }

  // Only the first call does anything; later calls see stopping_ and return. The join waits for
  // Run to empty the queue and finish its last post.
  void Stop() {
    {
      std::lock_guard lk(queue_mu_);
      if (stopping_) return;
      stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 protected:
  // Builds the Seq event itself and only queues it, so a log call never waits on the network.
  // queue_mu_ is a separate lock from base_sink's own mutex, and it is shared with Run.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string ev;
    json::Writer w(ev);
    w.BeginObject();
    w.Key("Timestamp");
    w.String(time_text::Rfc3339Local(msg.time, time_text::Precision::kNanoseconds));
    w.Key("Level");
    w.String(SeqLevel(msg.level));
    w.Key("MessageTemplate");
    // Braces would read as template holes; double them so the text stays literal.
    std::string text(msg.payload.data(), msg.payload.size());
    // Example: the message "a{b}" becomes the template "a{{b}}".
    std::string escaped;
    for (char c : text) {
      escaped += c;
      if (c == '{' || c == '}') escaped += c;
    }
    w.String(escaped);
    w.Key("Properties");
    w.BeginObject();
    if (caller_ && !msg.source.empty()) {
      w.Key("file");
      w.String(Caller(msg.source));
      w.Key("func");
      w.String(msg.source.funcname ? msg.source.funcname : "");
    }
    w.EndObject();
    w.EndObject();
    {
      std::lock_guard lk(queue_mu_);
      // Once 10000 events are waiting, new ones are dropped, not the oldest. The count starts over
      // each time Run takes the queue.
      if (queue_.size() < 10000) queue_.push_back(std::move(ev));
    }
    cv_.notify_one();
  }
  void flush_() override {}

 private:
  static std::string TrimSlash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
  }

  // Each pass swaps the whole queue into a batch under the lock, then builds and posts the body
  // outside the lock so logging can continue. The loop exits only when stopping_ is set and the
  // queue is empty, so events queued before Stop are still sent. If curl_easy_init failed, batches
  // are taken and discarded.
  void Run() {
    CURL* curl = curl_easy_init();
    for (;;) {
      std::deque<std::string> batch;
      {
        std::unique_lock lk(queue_mu_);
        cv_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty() && stopping_) break;
        batch.swap(queue_);
      }
      // Two events e1 and e2 give {"Events":[e1,e2]}.
      std::string body = "{\"Events\":[";
      for (size_t i = 0; i < batch.size(); ++i) {
        if (i) body += ',';
        body += batch[i];
      }
      body += "]}";
      if (curl) Post(curl, body);
    }
    if (curl) curl_easy_cleanup(curl);
  }

  // The handle is reused for every batch, and reset clears the previous post's options.
  void Post(CURL* curl, const std::string& body) {
    curl_easy_reset(curl);
    struct curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer rather than a copy; body lives in Run until Post returns.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    // These timeouts cap each post at about ten seconds, which also limits how long Stop can be
    // held up by an unreachable server.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 5L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Without a write callback, libcurl prints the response to standard output; this callback
    // discards it.
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    curl_easy_perform(curl);  // a lost record cannot be reported anywhere else
    curl_slist_free_all(headers);
  }

  std::string url_;
  bool caller_;
  std::mutex queue_mu_;  // guards queue_ and stopping_
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

// The process's logger. Replaced only by Init and Close, which run on the main thread before
// and after every other thread uses it.
std::shared_ptr<spdlog::logger> g_logger;
std::shared_ptr<SeqSink> g_seq;
bool g_toStderr = true;            // records go to standard error
std::atomic<bool> g_quiet{false};  // Quiet was called since the last Init

// When no logger is set, before Init or after Close, this builds one: text on standard error, no
// caller fields, info threshold.
std::shared_ptr<spdlog::logger> Logger() {
  if (!g_logger) {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_formatter(std::make_unique<TextFormatter>(false));
    g_logger = std::make_shared<spdlog::logger>("talu", sink);
    g_logger->set_level(spdlog::level::info);
  }
  return g_logger;
}

}  // namespace

// The new logger is built completely before it is stored, so a failed file open returns an error
// and leaves g_logger unchanged.
Status Init(const Options& options) {
  std::shared_ptr<spdlog::sinks::sink> sink;
  g_toStderr = options.target == "tty";
  g_quiet = false;
  if (options.target == "tty") {
    sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    sink->set_formatter(std::make_unique<TextFormatter>(options.reportCaller));
  } else if (options.target.starts_with("http")) {
    g_seq = std::make_shared<SeqSink>(options.target, options.reportCaller);
    sink = g_seq;
    sink->set_formatter(std::make_unique<JsonFormatter>(options.reportCaller));
  } else {
    // An empty target means talu.log in the working directory. Any other target is a folder, so
    // "logs" gives "logs/talu.log".
    std::string path =
        options.target.empty() ? std::string("talu.log") : options.target + "/talu.log";
    // Created here with the owner-only mode; the sink then opens the existing file to append.
    if (int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kLogFileMode);
        fd >= 0)
      ::close(fd);
    try {
      auto file = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path);
      sink = file;
    } catch (const spdlog::spdlog_ex& e) {
      return Fail("{}", e.what());
    }
    sink->set_formatter(std::make_unique<JsonFormatter>(options.reportCaller));
  }
  auto logger = std::make_shared<spdlog::logger>("talu", sink);
  logger->set_level(spdlog::level::info);
  // Every record at info or above is flushed as soon as it is written, which with this threshold
  // means every record.
  logger->flush_on(spdlog::level::info);
  g_logger = logger;
  return Ok();
}

// The Seq sender is stopped first so its queued events are posted; then the logger is flushed and
// dropped.
void Close() {
  if (g_seq) g_seq->Stop();
  g_seq.reset();
  if (g_logger) g_logger->flush();
  g_logger.reset();
  g_toStderr = true;
}

// Raises the threshold of the current logger, building the fallback logger if none exists. The
// logger from the next Init starts at info again.
void Quiet() {
  g_quiet = true;
  Logger()->set_level(spdlog::level::critical);
}

bool IsQuiet() {
  return g_quiet;
}

bool WritesToStderr() {
  return g_toStderr;
}

void Write(Level level, std::string_view message, const std::source_location& where) {
  Logger()->log(
      spdlog::source_loc{where.file_name(), static_cast<int>(where.line()), where.function_name()},
      ToSpd(level), message);
}

// When the log goes to a file or to Seq, the message is also written straight to standard error
// with a "talu: " prefix. Close then flushes the file or sends the queued events before exit(1).
void WriteFatal(std::string_view message, const std::source_location& where) {
  Write(Level::kFatal, message, where);
  if (!g_toStderr) {
    std::string line = fmt::format("talu: {}\n", message);
    (void)!::write(STDERR_FILENO, line.data(), line.size());
  }
  Close();
  std::exit(1);
}

}  // namespace talu::log
