// Results too large to hold twice: a query over a 5,000,000-row generated SQLite table is cut
// at the row limit of the user's settings and marked so, in memory bounded by its message;
// with no limit the whole table arrives; a whole-table CSV export writes every row without
// the back end's memory growing with the table.
//
// The frames here are tens to hundreds of megabytes, so this test reads them as text instead
// of through the harness, which parses every message.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Five times the row limit in kLimit, so a cut at the limit is plain to see.
constexpr int64_t kTableRows = 5000000;
constexpr int64_t kLimit = 1000000;
// Each row is its own object starting with this text, so counting it counts rows without parsing
// frames of hundreds of megabytes.
constexpr std::string_view kRowOpen = R"({"row":[)";

// The talu process spoken to in frames, its messages read whole as text.
class Backend {
 public:
  // Starts talu as a server reading frames on stdin and writing them on stdout, with stderr sent
  // to /dev/null. in carries requests to the child and out carries its frames back.
  explicit Backend(const fs::path& dataDir) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      close(in[1]);
      close(out[0]);
      std::string exe = TaluBinary();
      execl(exe.c_str(), exe.c_str(), "-data-dir", dataDir.c_str(), "-log-dir", "tty", "-log-level",
            "error", "server", "-adapter", "stdin", nullptr);
      _exit(127);
    }
    // The parent closes the child's pipe ends, so reading out_ reaches EOF once talu exits instead
    // of blocking forever.
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = fdopen(out[0], "rb");
  }
  // Closing the input pipe first lets the server see the end of its input. SIGTERM and waitpid
  // then end the process and reap it.
  ~Backend() {
    close(in_);
    fclose(out_);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

  std::string Send(const std::string& type, json::object fields) {
    std::string id = std::to_string(++counter_);
    fields["type"] = type;
    fields["messageId"] = id;
    std::string payload = json::serialize(fields);
    // A frame is the payload's decimal byte length, a '$', then the JSON itself; a 20-byte payload
    // goes out as "20$" followed by those bytes.
    std::string frame = std::to_string(payload.size()) + "$" + payload;
    // write may take only part of the frame, so the loop resumes where it stopped and throws on
    // zero or error.
    for (size_t done = 0; done < frame.size();) {
      ssize_t n = write(in_, frame.data() + done, frame.size() - done);
      if (n <= 0) throw std::runtime_error("write to talu failed");
      done += static_cast<size_t>(n);
    }
    return id;
  }

  // The text of the next message of `type`; earlier messages of other types are skipped.
  std::string Next(std::string_view type) {
    std::string wanted = R"("messageType":")" + std::string(type) + "\"";
    for (;;) {
      std::string length;
      int c;
      while ((c = fgetc(out_)) != EOF && c != '$') length.push_back(static_cast<char>(c));
      if (c == EOF) throw std::runtime_error("talu ended while waiting for " + wanted);
      std::string payload(std::stoull(length), '\0');
      if (fread(payload.data(), 1, payload.size(), out_) != payload.size()) {
        throw std::runtime_error("short frame");
      }
      // Only the first 200 characters are searched, relying on messageType sitting near the start,
      // so huge frames are never scanned whole.
      if (std::string_view(payload).substr(0, 200).find(wanted) != std::string_view::npos) {
        return payload;
      }
    }
  }
  json::object NextObject(std::string_view type) { return json::parse(Next(type)).as_object(); }

  // Peak resident memory since the start or the last ResetPeak, in bytes.
  int64_t PeakBytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      // VmHWM is given in kB, so "VmHWM: 1200 kB" yields 1,228,800 bytes. -1 means the line was
      // not found.
      if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
  }
  // Writing 5 to clear_refs resets the kernel's peak resident size, so the next PeakBytes measures
  // only what follows.
  void ResetPeak() const { std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5"; }

 private:
  int pid_ = -1;
  int in_ = -1;
  FILE* out_ = nullptr;
  int counter_ = 0;
};

size_t Count(std::string_view text, std::string_view what) {
  size_t n = 0;
  // Advancing one character past each hit counts overlapping matches too.
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Rewrites config.json in the data folder. The no-limit test expects the running back end to
// honour the new value, with 0 meaning no limit.
void SetRowLimit(const fs::path& dataDir, int64_t limit) {
  fs::path file = dataDir / "config.json";
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json::object config = json::parse(text).as_object();
  config["maxResultRows"] = limit;
  std::ofstream(file, std::ios::trunc) << json::serialize(config);
}

class BigResultTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A heap path shared by every test in the suite, so the large table is generated once per
    // process.
    dir_ = new fs::path(fs::temp_directory_path() / ("talu-big-" + std::to_string(getpid())));
    fs::create_directories(*dir_);
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*dir_, ec);
    delete dir_;
  }

  // A session on the generated table, made once for the suite.
  std::string Open(Backend& b) {
    // An empty id saves a new connection. connectAfterSave is false, so the test opens it
    // explicitly to get a session id.
    b.Send("CSSaveConnectionMsg",
           {{"connection", json::object{{"id", ""},
                                        {"database_type", "sqlite"},
                                        {"name", "big"},
                                        {"initial_database", (*dir_ / "big.sqlite").string()}}},
            {"connectAfterSave", false}});
    auto saved = b.NextObject("SCSaveConnectionResponse");
    EXPECT_EQ(saved["success"], true) << json::serialize(saved);
    b.Send("CSOpenConnectionMsg", {{"connectionId", saved["connectionId"]}});
    auto opened = b.NextObject("SCOpenConnectionResultMsg");
    EXPECT_EQ(opened["success"], true) << json::serialize(opened);
    std::string session = json::value_to<std::string>(opened["sessionId"]);
    // The marker file records that the table exists, so only the first test pays for generating
    // it.
    if (!fs::exists(*dir_ / "generated")) {
      // The recursive CTE counts from 1 to kTableRows; row x holds id x, name "row-x" and v x *
      // 0.5.
      std::string made = Run(b, session,
                             "CREATE TABLE t(id INTEGER, name TEXT, v REAL);"
                             "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                             "WHERE x < " +
                                 std::to_string(kTableRows) +
                                 ") INSERT INTO t SELECT x, 'row-' || x, x * 0.5 FROM c");
      EXPECT_NE(made.find(R"("success":true)"), std::string::npos) << made.substr(0, 500);
      std::ofstream(*dir_ / "generated") << "yes";
    }
    return session;
  }

  std::string Run(Backend& b, const std::string& session, const std::string& sql) {
    b.Send("CSRunQueryMsg", {{"sessionId", session}, {"query", sql}});
    return b.Next("SCQueryResult");
  }

  static fs::path* dir_;
};

fs::path* BigResultTest::dir_ = nullptr;

TEST_F(BigResultTest, CutAtTheRowLimitInMemoryBoundedByTheMessage) {
  fs::path data = *dir_ / "cut";
  fs::create_directories(data);
  Backend b(data);
  std::string session = Open(b);  // the default settings: a limit of 1,000,000 rows
  // The peak is reset after the session is open, so only the query's memory is measured.
  b.ResetPeak();
  std::string text = Run(b, session, "SELECT * FROM t");
  int64_t peak = b.PeakBytes();
  EXPECT_EQ(Count(text, kRowOpen), static_cast<size_t>(kLimit));
  EXPECT_EQ(Count(text, R"("truncated":true)"), 1u);
  // Row 1,000,000 is the last one kept: id 1000000, name row-1000000 and v 500000 (1000000 * 0.5),
  // all sent as strings.
  EXPECT_NE(text.find(R"({"row":["1000000","row-1000000","500000"]})"), std::string::npos);
  // The peak must stay below three times the message, so the back end cannot be holding many
  // copies of the result besides it.
  EXPECT_LT(peak, 3 * static_cast<int64_t>(text.size()))
      << "peak " << peak << " bytes for a message of " << text.size();
}

TEST_F(BigResultTest, NoLimitReadsTheWholeTable) {
  fs::path data = *dir_ / "whole";
  fs::create_directories(data);
  Backend b(data);
  std::string session = Open(b);
  // 0 lifts the limit for the query that follows.
  SetRowLimit(data, 0);
  std::string text = Run(b, session, "SELECT id FROM t");
  // Selecting only id keeps the whole-table message smaller. All 5,000,000 rows must arrive, with
  // no truncation mark.
  EXPECT_EQ(Count(text, kRowOpen), static_cast<size_t>(kTableRows));
  EXPECT_EQ(text.find("truncated"), std::string::npos);
}

TEST_F(BigResultTest, ExportWritesEveryRowInMemoryThatDoesNotGrowWithTheTable) {
  fs::path data = *dir_ / "export";
  fs::create_directories(data);
  Backend b(data);
  std::string session = Open(b);
  auto exportTable = [&](const std::string& table, const fs::path& file) {
    b.ResetPeak();
    b.Send("CSExportTableDataMsg", {{"sessionId", session},
                                    {"tableName", table},
                                    {"filePath", file.string()},
                                    {"fileFormat", "csv"}});
    auto done = b.NextObject("SCExportResultMsg");
    EXPECT_EQ(done["success"], true) << json::serialize(done);
    return b.PeakBytes();
  };
  // A 1,000-row copy of t gives a baseline peak for the same export path.
  Run(b, session, "CREATE TABLE small AS SELECT * FROM t WHERE id <= 1000");
  int64_t smallPeak = exportTable("small", data / "small.csv");
  int64_t bigPeak = exportTable("t", data / "t.csv");

  std::ifstream csv(data / "t.csv");
  std::string line;
  int64_t lines = 0;
  std::getline(csv, line);
  EXPECT_EQ(line, "id,name,v");
  // lines starts at 1 to count the header already read, so it ends at kTableRows + 1.
  for (lines = 1; std::getline(csv, line); ++lines) {
  }
  EXPECT_EQ(lines, kTableRows + 1);
  // size_t{100} << 20 is 100 MiB.
  EXPECT_GT(fs::file_size(data / "t.csv"), size_t{100} << 20);
  // Exporting 5,000 times the rows may cost a few buffers more, never the table.
  EXPECT_LT(bigPeak - smallPeak, int64_t{16} << 20)
      << "peak " << bigPeak << " bytes against " << smallPeak << " for 1,000 rows";
}

}  // namespace
}  // namespace talu::e2e
