// Terminals through the real executable over standard input: shells under pseudo-terminals,
// their output as pushes, the size rules of "resize", and a database's command-line client.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "tests/e2e/harness.h"

namespace talu::e2e {
namespace {

namespace json = boost::json;

// Options whose environment sets SHELL. The executable starts its terminals from it, as the
// missing-shell test shows by finding that path in the error log.
Options WithShell(const std::string& shell) {
  Options o;
  o.env["SHELL"] = shell;
  return o;
}

// Builds the CSTerminalCtl body. data defaults to an empty object for actions that take no
// arguments.
Json Ctl(const std::string& id, const std::string& action, json::object data = {}) {
  return {{"terminalId", id}, {"action", action}, {"data", data}};
}

// Collects the output pushed for `id` until it matches `re`; other pushes are dropped.
std::string OutputUntil(Talu& t, const std::string& id, const std::string& re) {
  // Output is gathered across pushes, so a match may span several chunks.
  std::string out;
  std::regex r(re);
  // The loop also stops once the test has any failure, including one from before this call. A
  // failed wait therefore ends the loop, and the check below reports the text gathered so far.
  while (!std::regex_search(out, r) && !::testing::Test::HasFailure()) {
    auto msg = t.ExpectPush("SCTerminalDataMessage");
    EXPECT_EQ(msg["success"], true);
    EXPECT_EQ(msg["sourceMessageId"], "");
    // Pushes for other terminals are still checked for success and an empty sourceMessageId before
    // they are skipped.
    if (msg["terminalId"] != json::value(id)) continue;
    out += json::value_to<std::string>(msg["data"]);
  }
  EXPECT_TRUE(std::regex_search(out, r)) << out;
  return out;
}

TEST(TerminalTest, AShellOverStandardInputEchoesResizesAndCloses) {
  Talu t(WithShell("/bin/bash"));
  // The message ids are kept to check below that neither request gets a reply. "\r" acts as Enter
  // in the terminal.
  auto open = t.Send("CSTerminalCtl", Ctl("term-1", "open"));
  auto type =
      t.Send("CSTerminalMessage", {{"terminalId", "term-1"}, {"message", "echo e2e-$((2+3)) é\r"}});
  // Matching "e2e-5" needs the shell to have expanded $((2+3)). The raw command line must also
  // show up, echoed back by the terminal.
  auto out = OutputUntil(t, "term-1", "e2e-5 é");
  EXPECT_NE(out.find("echo e2e-$((2+3)) é"), std::string::npos) << out;
  // Neither client message is answered.
  EXPECT_TRUE(t.NoReply(open, 100ms));
  EXPECT_TRUE(t.NoReply(type, 100ms));

  // Text that is no number counts as 0, a number above the range as 65535.
  t.Send("CSTerminalCtl", Ctl("term-1", "resize", {{"rows", "40"}, {"cols", "wide"}}));
  t.Send("CSTerminalMessage", {{"terminalId", "term-1"}, {"message", "stty size\r"}});
  // \b keeps the match from landing inside a larger number such as "140 0". stty prints rows and
  // then cols.
  OutputUntil(t, "term-1", "\\b40 0\r");
  t.Send("CSTerminalCtl", Ctl("term-1", "resize", {{"rows", "70000"}, {"cols", "120"}}));
  t.Send("CSTerminalMessage", {{"terminalId", "term-1"}, {"message", "stty size\r"}});
  OutputUntil(t, "term-1", "\\b65535 120\r");

  // $$ expands to the shell's process id. The "=" on both sides ensures all of its digits have
  // arrived before the match succeeds.
  t.Send("CSTerminalMessage", {{"terminalId", "term-1"}, {"message", "echo PID=$$=\r"}});
  std::smatch m;
  auto pidText = OutputUntil(t, "term-1", "PID=[0-9]+=");
  ASSERT_TRUE(std::regex_search(pidText, m, std::regex("PID=([0-9]+)=")));
  int pid = std::stoi(m[1]);
  t.Send("CSTerminalCtl", Ctl("term-1", "close"));
  // Closing a terminal that never opened and sending an unknown action must both leave the process
  // running. The handshake reply right after confirms it.
  t.Send("CSTerminalCtl", Ctl("never-opened", "close"));
  t.Send("CSTerminalCtl", Ctl("term-1", "jump"));     // unknown actions do nothing
  auto hs = t.ExpectReply(t.Send("CSHandShakeMsg"));  // the broker still answers
  EXPECT_EQ(hs["success"], true);
  // Polls for up to 500 × 10 ms = 5 s. kill with signal 0 only checks that the process still
  // exists.
  for (int i = 0; i < 500 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_NE(::kill(pid, 0), 0) << "the shell outlived close";
  // This message goes to the closed terminal. The stderr check below expects "Terminal term-1 not
  // found" for it.
  t.Send("CSTerminalMessage", {{"terminalId", "term-1"}, {"message", "echo late\r"}});
  t.CloseInput();
  EXPECT_EQ(t.Wait(), 0);
  auto err = t.Stderr();
  // The bad cols value "wide" was used as 0, as the stty output above shows, and was also logged.
  EXPECT_NE(err.find("Cannot parse cols as uint16: wide"), std::string::npos) << err;
  EXPECT_NE(err.find("[PTYHS] Stopping terminal term-1"), std::string::npos);
  EXPECT_NE(err.find("[PTYHS] Stopping terminal never-opened"), std::string::npos);
  EXPECT_NE(err.find("[PTYHS] Terminal term-1 not found"), std::string::npos);
}

TEST(TerminalTest, AMissingShellLogsAndSendsNothing) {
  Talu t(WithShell("/nonexistent/shell"));
  t.Send("CSTerminalCtl", Ctl("term-x", "open"));
  t.Send("CSTerminalMessage", {{"terminalId", "term-x"}, {"message", "echo hi\r"}});
  EXPECT_EQ(t.ExpectReply(t.Send("CSHandShakeMsg"))["success"], true);
  t.CloseInput();
  EXPECT_EQ(t.Wait(), 0);
  // Only messages left pending after exit are checked; none may be terminal output.
  for (auto& msg : t.Pending()) EXPECT_NE(msg["messageType"], "SCTerminalDataMessage");
  auto err = t.Stderr();
  EXPECT_NE(err.find("Error starting terminal"), std::string::npos) << err;
  EXPECT_NE(err.find("/nonexistent/shell"), std::string::npos) << err;
}

TEST(TerminalTest, TheCommandLineClientOfASqliteSessionRunsQueries) {
  Talu t;
  // connectAfterSave is false, so the session comes only from the explicit open below.
  auto saved = t.ExpectReply(t.Send(
      "CSSaveConnectionMsg",
      {{"connection", json::object{{"id", ""},
                                   {"database_type", "sqlite"},
                                   {"name", "cli"},
                                   {"initial_database", (t.DataDir() / "cli.sqlite").string()}}},
       {"connectAfterSave", false}}));
  ASSERT_EQ(saved["success"], true);
  auto session = t.ExpectReply(
      t.Send("CSOpenConnectionMsg", {{"connectionId", saved["connectionId"]}}))["sessionId"];
  t.Send("CSTerminalCtl", Ctl("cli-1", "openClient", {{"sessionId", session}}));
  t.Send("CSTerminalMessage",
         {{"terminalId", "cli-1"}, {"message", "select 'answer-' || (6*7);\r"}});
  // The typed line contains "(6*7)", not "42", so "answer-42" can only come from the client
  // running the query.
  OutputUntil(t, "cli-1", "answer-42");
  t.Send("CSTerminalCtl", Ctl("cli-1", "close"));
  // A session that does not exist is reported in the terminal.
  t.Send("CSTerminalCtl", Ctl("cli-2", "openClient", {{"sessionId", "nope"}}));
  EXPECT_NE(OutputUntil(t, "cli-2", "not found").find("session not found"), std::string::npos);
}

// The password reaches psql through its environment: the client connects without asking.
TEST(TerminalTest, TheCommandLineClientOfAPostgresSessionConnectsWithTheSavedCredentials) {
  // Unset variables become empty strings. Only the host is checked before the test skips.
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  if (env("TALU_TEST_PG_HOST").empty()) GTEST_SKIP() << "TALU_TEST_PG_* not set";
  Talu t;
  auto saved = t.ExpectReply(
      t.Send("CSSaveConnectionMsg",
             {{"connection", json::object{{"id", ""},
                                          {"database_type", "postgres"},
                                          {"name", "pg-cli"},
                                          {"hostname", env("TALU_TEST_PG_HOST")},
                                          {"port", env("TALU_TEST_PG_PORT")},
                                          {"username", env("TALU_TEST_PG_USER")},
                                          {"password", env("TALU_TEST_PG_PASSWORD")},
                                          {"initial_database", env("TALU_TEST_PG_DB")},
                                          {"ssl_mode", "disable"}}},
              {"connectAfterSave", false}}));
  ASSERT_EQ(saved["success"], true);
  auto session = t.ExpectReply(
      t.Send("CSOpenConnectionMsg", {{"connectionId", saved["connectionId"]}}))["sessionId"];
  t.Send("CSTerminalCtl", Ctl("pg-1", "openClient", {{"sessionId", session}}));
  t.Send("CSTerminalMessage",
         {{"terminalId", "pg-1"}, {"message", "select 'pg-' || (6*7) as x;\r"}});
  OutputUntil(t, "pg-1", "pg-42");
  t.Send("CSTerminalCtl", Ctl("pg-1", "close"));
}

}  // namespace
}  // namespace talu::e2e
