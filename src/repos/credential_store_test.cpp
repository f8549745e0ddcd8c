/*
 * Exercises the three credential stores in temporary directories: the owner-only file store on its
 * own, the fallback store over an in-memory fake keyring that a test can switch to refusing, and
 * the Secret Service store against a live service. The Secret Service tests go through
 * REQUIRE_SECRET_SERVICE, which skips them when no service answers, or fails them when
 * TALU_REQUIRE_SECRET_SERVICE is "1". The last test runs NewCredentialStore in a child process
 * whose session bus address leads nowhere, so that it takes the file-only path. It then checks the
 * child's exit code and the warning on its stderr.
 */
#include "repos/credential_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/json_codec.h"
#include "core/uuid.h"
#include "repos/connection_repository.h"
#include "repos/fake_credential_store.h"
#include "repos/file_credential_store.h"
#include "repos/secret_service_store.h"
#include "repos/test_dir.h"

namespace talu {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Two store instances on one path: the second has read nothing yet, so its reads prove that the
// first one's writes reached the file.
TEST(FileCredentialStoreTest, EntriesLiveInAnOwnerOnlyFile) {
  talu::testing::TestDir dir;
  const std::string path = dir.File(kCredentialsFileName);
  {
    FileCredentialStore store(path);
    EXPECT_EQ(store.Get("c1", "password").value(), std::nullopt);
    // With no file, load starts from an empty map, and Delete returns before save when the entry
    // is missing, so this call writes nothing.
    EXPECT_TRUE(store.Delete("c1", "password"));  // nothing to remove
    EXPECT_FALSE(dir.Has(kCredentialsFileName));  // and nothing written for it
    // The embedded quotes check that a secret survives JSON encoding and decoding unchanged.
    ASSERT_TRUE(store.Set("c1", "password", "s3cret \"quoted\""));
    ASSERT_TRUE(store.Set("c1", "ssh_tunnel_info.pass_phrase", "p"));
    ASSERT_TRUE(store.Set("c2", "password", "other"));
    // The mode comes from the owner-only mode that save passes to the atomic write, not from the
    // process umask.
    EXPECT_EQ(dir.Mode(kCredentialsFileName), 0600u);
  }
  FileCredentialStore store(path);
  EXPECT_EQ(store.Get("c1", "password").value(), "s3cret \"quoted\"");
  EXPECT_EQ(store.Get("c1", "ssh_tunnel_info.pass_phrase").value(), "p");
  // Removing both fields of c1 leaves it with no fields, so Delete drops the whole connection and
  // the file has no "c1" key left.
  ASSERT_TRUE(store.Delete("c1", "password"));
  ASSERT_TRUE(store.Delete("c1", "ssh_tunnel_info.pass_phrase"));
  EXPECT_EQ(store.Get("c1", "password").value(), std::nullopt);
  auto tree = json::Parse(dir.Read(kCredentialsFileName));
  ASSERT_TRUE(tree);
  EXPECT_FALSE(tree->as_object().contains("c1"));
  EXPECT_EQ(tree->at("c2").at("password"), "other");
}

// A pre-existing 0644 file is narrowed by the first load, before it is read, so the mode is
// already 0600 after the Get and stays 0600 after the Set.
TEST(FileCredentialStoreTest, AFileOthersCouldReadIsNarrowedFirst) {
  talu::testing::TestDir dir;
  dir.Write(kCredentialsFileName, R"({"c1": {"password": "x"}})");
  ASSERT_EQ(::chmod(dir.File(kCredentialsFileName).c_str(), 0644), 0);
  FileCredentialStore store(dir.File(kCredentialsFileName));
  EXPECT_EQ(store.Get("c1", "password").value(), "x");
  EXPECT_EQ(dir.Mode(kCredentialsFileName), 0600u);
  ASSERT_TRUE(store.Set("c1", "password", "y"));
  EXPECT_EQ(dir.Mode(kCredentialsFileName), 0600u);
}

// load renames the undecodable file to "credentials.json.broken" and starts from an empty map, so
// the Set then writes a fresh file beside the kept one.
TEST(FileCredentialStoreTest, ABrokenFileIsKeptAsideNotOverwritten) {
  talu::testing::TestDir dir;
  dir.Write(kCredentialsFileName, "{not json");
  FileCredentialStore store(dir.File(kCredentialsFileName));
  ASSERT_TRUE(store.Set("c1", "password", "y"));
  EXPECT_EQ(dir.Read(std::string(kCredentialsFileName) + ".broken"), "{not json");
  EXPECT_EQ(store.Get("c1", "password").value(), "y");
}

// The fake shares its state with the test, so the test can make the keyring refuse between calls
// and can inspect its entries directly.
TEST(FallbackCredentialStoreTest, EntriesTheKeyringRefusesGoToTheFile) {
  talu::testing::TestDir dir;
  talu::testing::FakeKeyring keyring;
  auto store = NewFallbackCredentialStore(
      std::make_unique<talu::testing::FakeCredentialStore>(keyring),
      std::make_unique<FileCredentialStore>(dir.File(kCredentialsFileName)));

  ASSERT_TRUE(store->Set("c1", "password", "in-keyring"));
  // The keyring accepted the secret, so Set only asks the file to delete its copy; with no file
  // present, that delete writes nothing.
  EXPECT_FALSE(dir.Has(kCredentialsFileName));

  // While refusing, every call to the fake fails, so Set falls back to the file and Get falls back
  // to reading it.
  keyring.refusing = true;
  ASSERT_TRUE(store->Set("c1", "ssh_tunnel_info.password", "in-file"));
  EXPECT_EQ(dir.Mode(kCredentialsFileName), 0600u);
  EXPECT_EQ(store->Get("c1", "ssh_tunnel_info.password").value(), "in-file");
  // The keyring fails and the file has no such entry, so Get returns the keyring's error instead
  // of nullopt.
  EXPECT_FALSE(store->Get("c1", "password"));  // the keyring's failure, not "no secret"

  keyring.refusing = false;
  // The keyring holds "password", while it returns nullopt for the tunnel password, so that read
  // falls through to the file.
  EXPECT_EQ(store->Get("c1", "password").value(), "in-keyring");
  EXPECT_EQ(store->Get("c1", "ssh_tunnel_info.password").value(), "in-file");
  // The keyring accepts this Set, so the fallback store deletes the stale file copy; the next line
  // checks that "in-file" is gone from the file.
  ASSERT_TRUE(store->Set("c1", "ssh_tunnel_info.password", "moved"));  // file copy removed
  EXPECT_THAT(dir.Read(kCredentialsFileName), Not(HasSubstr("in-file")));
  EXPECT_EQ(store->Get("c1", "ssh_tunnel_info.password").value(), "moved");

  // Each Delete clears both stores; the file's delete of an entry it lacks also succeeds, so the
  // combined status is success.
  ASSERT_TRUE(store->Delete("c1", "password"));
  ASSERT_TRUE(store->Delete("c1", "ssh_tunnel_info.password"));
  EXPECT_TRUE(keyring.entries.empty());
}

// Whether the tests may use a Secret Service: the test command starts one in a private D-Bus
// session and sets TALU_REQUIRE_SECRET_SERVICE=1; elsewhere the tests skip without one.
#define REQUIRE_SECRET_SERVICE()                                                               \
  do {                                                                                         \
    if (auto probed = ProbeSecretService(); !probed) {                                         \
      const char* required = std::getenv("TALU_REQUIRE_SECRET_SERVICE");                       \
      if (required && std::string_view(required) == "1")                                       \
        FAIL() << "No Secret Service answers on the session bus (" << probed.error().Message() \
               << "); run the tests inside dbus-run-session with an unlocked "                 \
                  "gnome-keyring-daemon --components=secrets";                                 \
      GTEST_SKIP() << "no Secret Service: " << probed.error().Message();                       \
    }                                                                                          \
  } while (0)

// A fresh UUID in the id keeps these entries apart from those of earlier runs and other tests in
// the shared service.
TEST(SecretServiceStoreTest, EntriesRoundTripThroughTheService) {
  REQUIRE_SECRET_SERVICE();
  SecretServiceStore store;
  const std::string id = "test-" + NewUUID();
  EXPECT_EQ(store.Get(id, "password").value(), std::nullopt);
  ASSERT_TRUE(store.Set(id, "password", "pw-1"));
  ASSERT_TRUE(store.Set(id, "ssh_tunnel_info.password", "pw-2"));
  ASSERT_TRUE(store.Set(id, "password", "pw-3"));  // replaces, does not add
  EXPECT_EQ(store.Get(id, "password").value(), "pw-3");
  EXPECT_EQ(store.Get(id, "ssh_tunnel_info.password").value(), "pw-2");
  EXPECT_EQ(store.Get(id, "ssh_tunnel_info.pass_phrase").value(), std::nullopt);
  // The same key under another id finds nothing, so entries are kept apart by connection id as
  // well as by field.
  EXPECT_EQ(store.Get("other-" + id, "password").value(), std::nullopt);
  ASSERT_TRUE(store.Delete(id, "password"));
  // Deleting an entry that is already gone succeeds.
  ASSERT_TRUE(store.Delete(id, "password"));
  ASSERT_TRUE(store.Delete(id, "ssh_tunnel_info.password"));
  EXPECT_EQ(store.Get(id, "password").value(), std::nullopt);
}

// End-to-end through the connection repository: the secrets must reach the service and stay out of
// "connections.json", the fallback file and the log.
TEST(SecretServiceStoreTest, ConnectionSecretsLiveInTheServiceOnly) {
  REQUIRE_SECRET_SERVICE();
  talu::testing::TestDir dir;
  const std::string id = "test-" + NewUUID();
  ::testing::internal::CaptureStderr();
  {
    // The repository is created after stderr capture begins, so the log checks at the end cover
    // every call the repository makes.
    auto repo = NewConnectionRepo(dir.Path());
    ASSERT_TRUE(repo);
    Connection c;
    c.Id = id;
    c.Password = "db-secret-1";
    c.SSHTunnelInfo.PassPhrase = "phrase-secret-3";
    (*repo)->AddConnection(c);
    (*repo)->SaveConnections();
  }
  EXPECT_THAT(dir.Read("connections.json"), Not(HasSubstr("db-secret-1")));
  EXPECT_THAT(dir.Read("connections.json"), Not(HasSubstr("phrase-secret-3")));
  // No fallback file means that no entry was refused by the service.
  EXPECT_FALSE(dir.Has(kCredentialsFileName));
  SecretServiceStore service;
  EXPECT_EQ(service.Get(id, "password").value(), "db-secret-1");

  auto repo = NewConnectionRepo(dir.Path());
  ASSERT_TRUE(repo);
  auto all = (*repo)->GetConnections();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Password, "db-secret-1");
  EXPECT_EQ(all[0].SSHTunnelInfo.PassPhrase, "phrase-secret-3");
  // The tunnel password was never set, so it comes back as an empty string.
  EXPECT_EQ(all[0].SSHTunnelInfo.Password, "");

  (*repo)->DeleteConnectionWithId(id);
  EXPECT_EQ(service.Get(id, "password").value(), std::nullopt);
  EXPECT_EQ(service.Get(id, "ssh_tunnel_info.pass_phrase").value(), std::nullopt);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, Not(HasSubstr("db-secret-1")));
  // This warning would mean that the store fell back to the file.
  EXPECT_THAT(log, Not(HasSubstr("keyring is unavailable")));
}

// Without any session bus the store falls back to the owner-only file and says so once. Run in
// a child process so that this process's bus connection is not involved.
TEST(CredentialStoreDeathTest, WithoutASessionBusSecretsGoToTheFallbackFile) {
  // The threadsafe style re-executes the test binary for the child instead of only forking this
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  talu::testing::TestDir dir;
  // This lambda runs only in the child; its exit code reports which check failed.
  auto child = [&] {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talu-test-bus", 1);
    ::unsetenv("DISPLAY");
    auto store = NewCredentialStore(dir.Path());
    // The first call has already set the process-wide warned flag, so this second store logs
    // nothing more.
    auto again = NewCredentialStore(dir.Path());  // no second warning
    int code = 0;
    // Without a bus, NewCredentialStore returns the file store itself, whose Describe is its path,
    // not the keyring's name.
    if (store->Describe() != dir.File(kCredentialsFileName)) {
      code = 2;
    } else if (!store->Set("c1", "password", "pw")) {
      code = 3;
    } else if (dir.Mode(kCredentialsFileName) != 0600) {
      code = 4;
    } else if (again->Get("c1", "password").value_or(std::nullopt) != "pw") {
      code = 5;
    }
    std::filesystem::remove_all(dir.Path());  // the child's own folder; exit skips destructors
    std::exit(code);
  };
  // Exit code 0 means every check passed; the pattern requires the keyring warning line in the
  // child's stderr.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
              "System keyring is unavailable[^\n]*\n(.|\n)*$");
}

}  // namespace
}  // namespace talu
