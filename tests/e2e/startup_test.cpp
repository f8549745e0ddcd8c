// Start-up: flags, directories, logging targets, default files and the first-run marker.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>
#include <regex>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

namespace fs = std::filesystem;

// Each call makes a new directory under the system temp folder, named with a random number. The
// test removes it at its end.
fs::path TempDir() {
  std::random_device rd;
  auto d = fs::temp_directory_path() / ("talu-start-" + std::to_string(rd()));
  fs::create_directories(d);
  return d;
}

// Reads the whole file. A file that cannot be opened reads as an empty string.
std::string Read(const fs::path& p) {
  std::ifstream f(p);
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// The files start-up writes into the data directory when they are absent.
const char* kDefaults[] = {"config.json",  "system.json", "workspace.json",
                           "keymap.json5", "mime.json5",  "sample.sqlite"};

TEST(StartupTest, VersionLineTouchesNothing) {
  auto home = TempDir();
  auto r = RunTalu(
      {"-version"},
      {{"HOME", home.string()}, {"APPDATA", "-"}, {"XDG_CONFIG_HOME", (home / "cfg").string()}});
  EXPECT_EQ(r.status, 0);
  // The version line must name amd64 and linux and end with a 36-character release id made of hex
  // digits and dashes.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("version: \\S+ arch: amd64 os: linux releaseId: "
                                                 "[0-9a-f-]{36}\n")))
      << r.out;
  // Printing the version must not create the settings or log files under XDG_CONFIG_HOME.
  EXPECT_FALSE(fs::exists(home / "cfg" / "orvo" / "config.json"));
  EXPECT_FALSE(fs::exists(home / "cfg" / "orvo" / "logs" / "talu.log"));
  fs::remove_all(home);
}

TEST(StartupTest, FlagErrorsAndSubcommands) {
  auto dir = TempDir();
  auto base = std::vector<std::string>{"-data-dir", dir.string(), "-log-dir", "tty"};
  auto bad = RunTalu({"-nope"});
  // An undefined top-level flag exits with 2 and prints the usage. -h exits with 0 and prints the
  // help to standard error.
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("flag provided but not defined: -nope"), std::string::npos);
  EXPECT_NE(bad.err.find("Usage of talu:"), std::string::npos);
  auto help = RunTalu({"-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.err.find("  -log-level string\n    \tLog level (default \"exceptions\")"),
            std::string::npos);
  auto args = base;
  args.push_back("frobnicate");
  auto unknown = RunTalu(args);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("Unknown subcommand"), std::string::npos);
  args = base;
  // A value that is not a number for the server's -port fails the server's own flag parsing, with
  // exit 2 and the server usage.
  for (const char* a : {"server", "-port", "x"}) args.push_back(a);
  auto badServer = RunTalu(args);
  EXPECT_EQ(badServer.status, 2);
  EXPECT_NE(badServer.err.find("Usage of server:"), std::string::npos);
  fs::remove_all(dir);
}

TEST(StartupTest, BasicAuthFormat) {
  auto dir = TempDir();
  auto base = std::vector<std::string>{"-data-dir", dir.string(), "-log-dir", "tty",
                                       "server",    "-port",      "1"};
  struct Case {
    std::vector<std::string> extra;
    std::map<std::string, std::string> env;
  };
  // Flag values with three parts or no colon are rejected, and so are an empty variable and a
  // three-part variable. Each case exits with 1.
  const Case cases[] = {
      {{"-basic-auth", "a:b:c"}, {{"TALU_BASIC_AUTH", "-"}}},
      {{"-basic-auth", "nocolon"}, {{"TALU_BASIC_AUTH", "-"}}},
      {{}, {{"TALU_BASIC_AUTH", ""}}},
      {{}, {{"TALU_BASIC_AUTH", "u:p:w"}}},
  };
  for (const auto& c : cases) {
    auto args = base;
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    auto r = RunTalu(args, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Invalid basic auth format"), std::string::npos) << r.err;
  }
  fs::remove_all(dir);
}

TEST(StartupTest, DefaultFilesWrittenOnceAndRestored) {
  auto dir = TempDir();
  auto data = dir / "data";
  fs::create_directories(data);
  auto args =
      std::vector<std::string>{"-data-dir", data.string(), "-log-dir", (dir / "logs").string(),
                               "server",    "-adapter",    "stdin"};
  // The first start in an empty data directory writes every default, opens the log file in the
  // -log-dir folder and records the first run.
  auto first = RunTalu(args, {{"HOME", dir.string()}});
  ASSERT_EQ(first.status, 0) << first.err;
  for (const char* f : kDefaults) EXPECT_TRUE(fs::exists(data / f)) << f;
  EXPECT_TRUE(fs::exists(dir / "logs" / "talu.log"));
  std::string log = Read(dir / "logs" / "talu.log");
  EXPECT_NE(log.find(R"("msg":"First run detected, creating firstrun file")"), std::string::npos);
  EXPECT_NE(log.find(R"("level":"info")"), std::string::npos);
  // At the default level, log records are JSON without caller fields.
  EXPECT_EQ(log.find(R"("func")"), std::string::npos);  // callers only with -log-level debug
  auto marker = Read(data / "firstrun");
  // The marker holds exactly ten digits and nothing else.
  EXPECT_TRUE(std::regex_match(marker, std::regex("[0-9]{10}")));
  // On the first run the export directory is proposed from HOME.
  EXPECT_NE(Read(data / "config.json").find("\"defaultExportDirectory\": \"" + dir.string()),
            std::string::npos);
  // The first read of the system settings upgrades them.
  EXPECT_NE(Read(data / "system.json").find("\"version\": 1"), std::string::npos);

  // Edited and emptied defaults are kept; a deleted one comes back; the marker stays.
  std::ofstream(data / "keymap.json5") << "[]";
  std::ofstream(data / "mime.json5").close();
  fs::remove(data / "workspace.json");
  // A different HOME here shows the second start does not re-propose the export folder while the
  // marker exists.
  auto second = RunTalu(args, {{"HOME", (dir / "elsewhere").string()}});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(Read(data / "keymap.json5"), "[]");
  EXPECT_EQ(Read(data / "mime.json5"), "");
  EXPECT_EQ(Read(data / "workspace.json"), "{\"favoriteFolders\": []}\n");
  EXPECT_EQ(Read(data / "firstrun"), marker);
  // The log is appended to, so only text after the first run's length is searched. No new
  // first-run message may appear there.
  EXPECT_EQ(Read(dir / "logs" / "talu.log").find("First run detected", log.size()),
            std::string::npos);

  // Deleting the marker makes the next start propose the home folder again.
  fs::remove(data / "firstrun");
  auto third = RunTalu(args, {{"HOME", (dir / "home2").string()}});
  ASSERT_EQ(third.status, 0) << third.err;
  // With the marker gone, the new HOME is written into config.json as a first run would do.
  EXPECT_NE(Read(data / "config.json").find((dir / "home2").string()), std::string::npos);
  fs::remove_all(dir);
}

// Errors that end start-up are shown on the terminal too, not only in the log file.
TEST(StartupTest, FatalStartErrorsReachStandardError) {
  auto dir = TempDir();
  fs::create_directories(dir / "d");
  const std::string log = (dir / "l").string();
  struct Case {
    std::vector<std::string> args;
    std::string shown;
  };
  const Case cases[] = {
      {{"-data-dir", (dir / "missing").string(), "-log-dir", log, "server", "-adapter", "stdin"},
       "talu: Cannot write embedded file: open " + (dir / "missing").string()},
      {{"-data-dir", (dir / "d").string(), "-log-dir", log, "no-such-subcommand"},
       "talu: Unknown subcommand"},
      {{"-data-dir", (dir / "d").string(), "-log-dir", log, "server", "-basic-auth", "a:b:c"},
       "talu: Invalid basic auth format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // Each case must exit with 1 and show its message, prefixed "talu: ", on standard error.
    auto r = RunTalu(c.args, {{"HOME", dir.string()}, {"TALU_BASIC_AUTH", "-"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
  }
  fs::remove_all(dir);
}

// Whatever the umask allows, the log folder, the log file and the data files that start-up
// creates are writable by their owner only.
TEST(StartupTest, CreatedFilesAreWritableByTheOwnerOnly) {
  auto dir = TempDir();
  fs::create_directories(dir / "d");
  // A zero umask leaves every permission to the program itself. The old mask is restored right
  // after the run, before any assertion can return.
  mode_t old = ::umask(0);
  auto r = RunTalu({"-data-dir", (dir / "d").string(), "-log-dir",
                    (dir / "logs" / "nested").string(), "server", "-adapter", "stdin"},
                   {{"HOME", dir.string()}});
  ::umask(old);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<fs::path> paths = {dir / "logs", dir / "logs" / "nested",
                                 dir / "logs" / "nested" / "talu.log", dir / "d" / "firstrun"};
  for (const char* name : kDefaults) paths.push_back(dir / "d" / name);
  for (const auto& p : paths) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0) << p;
    // The group-write and other-write bits (022) must be clear. The full 0777 mode is printed on
    // failure.
    EXPECT_EQ(st.st_mode & 022, 0u) << p << " " << std::oct << (st.st_mode & 0777);
  }
  fs::remove_all(dir);
}

TEST(StartupTest, DirectoriesFromFlagsAndEnvironment) {
  auto dir = TempDir();
  // An empty -data-dir falls back to TALU_DATA_DIR; an empty -log-dir to TALU_LOG_DIR.
  auto r =
      RunTalu({"-data-dir=", "-log-dir=", "-log-level", "debug", "server", "-adapter", "stdin"},
              {{"TALU_DATA_DIR", (dir / "d").string()},
               {"TALU_LOG_DIR", (dir / "l").string()},
               {"HOME", dir.string()}});
  // The data directory is not created by start-up: the defaults cannot be written.
  EXPECT_EQ(r.status, 1);
  // The start-up failure is still written to the log under TALU_LOG_DIR, which proves the empty
  // -log-dir fell back to it.
  EXPECT_NE(Read(dir / "l" / "talu.log").find("Cannot write embedded file"), std::string::npos);
  fs::create_directories(dir / "d");
  r = RunTalu({"-data-dir=", "-log-dir=", "-log-level", "debug", "server", "-adapter", "stdin"},
              {{"TALU_DATA_DIR", (dir / "d").string()},
               {"TALU_LOG_DIR", (dir / "l").string()},
               {"HOME", dir.string()}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "d" / "sample.sqlite"));
  std::string log = Read(dir / "l" / "talu.log");
  EXPECT_NE(log.find(R"("func")"), std::string::npos);  // debug adds the caller
  EXPECT_NE(log.find(R"("file")"), std::string::npos);

  // Without flags or variables the settings folder under XDG_CONFIG_HOME is used, and the
  // data directory comes into being as the parent of the log folder.
  auto cfg = dir / "cfg";
  // With no directory flags, the settings come from XDG_CONFIG_HOME in its orvo folder, and the
  // log goes to a logs folder inside it.
  r = RunTalu({"server", "-adapter", "stdin"}, {{"TALU_DATA_DIR", "-"},
                                                {"TALU_LOG_DIR", "-"},
                                                {"APPDATA", "-"},
                                                {"XDG_CONFIG_HOME", cfg.string()},
                                                {"HOME", dir.string()}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(cfg / "orvo" / "config.json"));
  EXPECT_TRUE(fs::exists(cfg / "orvo" / "logs" / "talu.log"));

  // "tty" writes text records to standard error and no log file.
  auto tty = dir / "t";
  fs::create_directories(tty);
  r = RunTalu({"-data-dir", tty.string(), "-log-dir", "tty", "server", "-adapter", "stdin"},
              {{"HOME", dir.string()}});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("level=info msg=\"First run detected, creating firstrun file\""),
            std::string::npos)
      << r.err;
  // With tty, no log file appears in the data directory either.
  EXPECT_FALSE(fs::exists(tty / "talu.log"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace talu::e2e
