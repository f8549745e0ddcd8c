// The real talu executable run as a child process on its standard-input transport, spoken to in
// frames ("<decimal length>$<payload>"), for the benchmarks that measure a message's whole way
// through the process: a saved and opened connection, a query, the result frame, peak memory.
#pragma once

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace talu::bench {

[[noreturn]] inline void Die(const std::string& why) {
  std::fprintf(stderr, "benchmark: %s\n", why.c_str());
  std::exit(1);
}

// The talu process, spoken to in frames: "<decimal length>$<payload>".
class StdinTalu {
 public:
  StdinTalu(const std::string& exe, const std::string& dataDir) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) Die("pipe failed");
    pid_ = fork();
    if (pid_ < 0) Die("fork failed");
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      close(in[1]);
      close(out[0]);
      execl(exe.c_str(), exe.c_str(), "-data-dir", dataDir.c_str(), "-log-dir", "tty", "-log-level",
            "error", "server", "-adapter", "stdin", nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = fdopen(out[0], "rb");
  }
  ~StdinTalu() {
    close(in_);
    fclose(out_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  void Send(const boost::json::object& message) {
    std::string payload = boost::json::serialize(message);
    std::string frame = fmt::format("{}${}", payload.size(), payload);
    for (size_t done = 0; done < frame.size();) {
      ssize_t n = write(in_, frame.data() + done, frame.size() - done);
      if (n <= 0) Die("write to talu failed");
      done += static_cast<size_t>(n);
    }
  }

  // The next frame's payload, read into `payload` (kept between calls to reuse its memory).
  void Next(std::string& payload) {
    size_t length = 0;
    for (int c; (c = std::fgetc(out_)) != '$';) {
      if (c == EOF || c < '0' || c > '9') Die("talu ended or sent a malformed frame");
      length = length * 10 + static_cast<size_t>(c - '0');
    }
    payload.resize(length);
    if (length && std::fread(payload.data(), 1, length, out_) != length) Die("short frame");
  }

  // Reads frames until one of `type` arrives; returns it parsed (small frames only).
  boost::json::object Expect(const std::string& type) {
    std::string payload;
    for (;;) {
      Next(payload);
      auto v = boost::json::parse(payload).as_object();
      if (v["messageType"] == type.c_str()) return v;
    }
  }

  // Peak resident memory of the process so far, in bytes.
  size_t PeakRss() const {
    std::ifstream status(fmt::format("/proc/{}/status", pid_));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
  }

  // Saves `connection` (a "connection" record of CSSaveConnectionMsg) and opens it; the
  // session id of the opened connection.
  boost::json::value SaveAndOpen(boost::json::object connection) {
    connection["id"] = "";
    Send({{"type", "CSSaveConnectionMsg"},
          {"messageId", "save"},
          {"connection", std::move(connection)},
          {"connectAfterSave", false}});
    auto saved = Expect("SCSaveConnectionResponse");
    if (saved["success"] != true) Die("saving the connection failed");
    Send({{"type", "CSOpenConnectionMsg"},
          {"messageId", "open"},
          {"connectionId", saved["connectionId"]}});
    auto opened = Expect("SCOpenConnectionResultMsg");
    if (opened["success"] != true) Die("opening the connection failed");
    return opened["sessionId"];
  }

  // Runs `sql` in the session and reads frames up to its "SCQueryResult" into `payload`; the
  // benchmark ends when the query failed.
  void Query(const boost::json::value& sessionId, const std::string& sql, std::string& payload) {
    Send({{"type", "CSRunQueryMsg"},
          {"messageId", "run"},
          {"sessionId", sessionId},
          {"query", sql}});
    for (;;) {
      Next(payload);
      if (payload.starts_with(R"({"messageType":"SCQueryResult",)")) break;
    }
    if (payload.find(R"("success":true)") == std::string::npos)
      Die("the query failed: " + payload.substr(0, 400));
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  FILE* out_ = nullptr;
};

}  // namespace talu::bench
