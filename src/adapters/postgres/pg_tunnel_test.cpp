// PgAdapter through an SSH tunnel to the test sshd, which forwards to the test server.
#include <gtest/gtest.h>
#include <libssh/libssh.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "adapters/postgres/pg_adapter.h"
#include "adapters/postgres/pg_test_support.h"

namespace talu::pg {
namespace {

namespace fs = std::filesystem;
using testing::Recorder;

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh data directory per test.
struct DataDir {
  DataDir() {
    char tmpl[] = "/tmp/talu-pg-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~DataDir() { fs::remove_all(path); }
  fs::path path;
};

Connection tunnelled(const testing::PgServer& pg, const testing::SshServer& ssh) {
  // The server's host and port are as seen from the SSH host.
  Connection c = testing::DirectConnection(pg);
  c.Hostname = "127.0.0.1";
  c.Port = pg.port;
  c.EnableSSHTunnelling = true;
  c.SSHTunnelInfo.Hostname = ssh.host;
  c.SSHTunnelInfo.Port = ssh.port;
  c.SSHTunnelInfo.Username = ssh.user;
  c.SSHTunnelInfo.PrivateKey = ssh.keyFile;
  return c;
}

PgAdapterOptions options(const DataDir& dir, const testing::PgServer&) {
  return {dir.path.string()};
}

QueryResult run(PgAdapter& adapter, const std::string& sql) {
  Query q;
  q.Id = "q";
  q.Content = sql;
  Recorder r;
  adapter.RunQuery(q, r);
  return r.queries.empty() ? QueryResult{} : r.queries.front();
}

TEST(PgTunnel, QueriesRunThroughTheSshHostAndItsKeyIsRecorded) {
  TALU_PG_SERVER_OR_SKIP(pg);
  TALU_SSH_SERVER_OR_SKIP(ssh);
  DataDir dir;
  for (int round = 0; round < 2; ++round) {  // the second round finds the recorded key
    PgAdapter adapter(options(dir, pg));
    auto ok = adapter.Connect({}, tunnelled(pg, ssh));
    ASSERT_TRUE(ok.has_value()) << ok.error().Message();
    auto r = run(adapter, "SELECT 'through', current_user; SELECT generate_series(1, 20000)");
    ASSERT_TRUE(r.Success) << r.ErrorMessage;
    EXPECT_EQ(r.ResultSet->at(0).Data->at(0).Row, (std::vector<std::string>{"through", pg.user}));
    EXPECT_EQ(r.ResultSet->at(1).Data->size(), 20000u);
    // Large texts both ways exercise the channel windows.
    std::string big(600000, 'x');
    auto echo = run(adapter, "SELECT length('" + big + "'), repeat('y', 2000000)");
    ASSERT_TRUE(echo.Success) << echo.ErrorMessage;
    EXPECT_EQ(echo.ResultSet->at(0).Data->at(0).Row.at(0), "600000");
    EXPECT_EQ(echo.ResultSet->at(0).Data->at(0).Row.at(1), std::string(2000000, 'y'));
    Recorder rec;
    adapter.GetServerInfo({}, rec, "s", "m", true);
    ASSERT_EQ(rec.infos.size(), 1u);
    EXPECT_TRUE(rec.infos[0].Success) << rec.infos[0].ErrorMessage;
    EXPECT_TRUE(adapter.CloseConnection().has_value());
  }
  auto known = readFile(dir.path / "known_hosts");
  auto hostKey = readFile(ssh.hostKeyFile);
  std::istringstream fields(hostKey);
  std::string type, base64;
  fields >> type >> base64;
  EXPECT_NE(known.find(base64), std::string::npos) << known;
}

TEST(PgTunnel, ChangedHostKeyIsRefused) {
  TALU_PG_SERVER_OR_SKIP(pg);
  TALU_SSH_SERVER_OR_SKIP(ssh);
  DataDir dir;
  ssh_key other = nullptr;
  ASSERT_EQ(ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &other), SSH_OK);
  char* otherBase64 = nullptr;
  ASSERT_EQ(ssh_pki_export_pubkey_base64(other, &otherBase64), SSH_OK);
  {
    std::ofstream out(dir.path / "known_hosts");
    out << "[" << ssh.host << "]:" << ssh.port << " ssh-ed25519 " << otherBase64 << "\n";
  }
  ssh_string_free_char(otherBase64);
  ssh_key_free(other);
  PgAdapter adapter(options(dir, pg));
  auto ok = adapter.Connect({}, tunnelled(pg, ssh));
  ASSERT_FALSE(ok.has_value());
  EXPECT_NE(ok.error().Message().find("host key mismatch"), std::string::npos)
      << ok.error().Message();
  Recorder rec;
  Query q;
  adapter.RunQuery(q, rec);
  ASSERT_EQ(rec.queries.size(), 1u);
  EXPECT_FALSE(rec.queries[0].Success);
}

TEST(PgTunnel, MissingKeyFileAndMissingDataDirectoryFailClearly) {
  TALU_PG_SERVER_OR_SKIP(pg);
  TALU_SSH_SERVER_OR_SKIP(ssh);
  DataDir dir;
  auto c = tunnelled(pg, ssh);
  c.SSHTunnelInfo.PrivateKey = (dir.path / "absent_key").string();
  PgAdapter adapter(options(dir, pg));
  auto ok = adapter.Connect({}, c);
  ASSERT_FALSE(ok.has_value());
  EXPECT_NE(ok.error().Message().find("private key"), std::string::npos) << ok.error().Message();

  // The database behind the tunnel is named as the failing step.
  auto wrongDb = tunnelled(pg, ssh);
  wrongDb.Port = "1";
  PgAdapter behind(options(dir, pg));
  auto refused = behind.Connect({}, wrongDb);
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().Message().starts_with("database behind the SSH tunnel: "))
      << refused.error().Message();

  PgAdapter noData;
  auto failed = noData.Connect({}, tunnelled(pg, ssh));
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().Message().find("known_hosts"), std::string::npos);
}

}  // namespace
}  // namespace talu::pg
