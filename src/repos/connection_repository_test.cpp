/*
 * Tests drive the connection store through its interface against a real temporary data directory.
 * Each test opens the store either on the owner-only credential file (Open) or on a FakeKeyring
 * whose `refusing`, `entries` and `sets` it can flip and inspect (OpenWith). It then checks
 * connections.json, the credential file, the keyring or captured stderr. The secret tests share
 * fixed marker strings that must never reach the connection file or the log.
 */
#include "repos/connection_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/json_codec.h"
#include "repos/fake_credential_store.h"
#include "repos/file_credential_store.h"
#include "repos/test_dir.h"

namespace talu {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The store file readOrCreate writes for a missing file, tab-indented. It differs from what later
// writes produce, so it is compared byte for byte.
constexpr char kEmptyStoreFile[] =
    "{\n\t\"connections\": {},\n\t\"resource_groups\": [],\n\t\"version\": \"1\"\n}";

class ConnectionRepositoryTest : public ::testing::Test {
 protected:
  // On failure the EXPECT records the error message and nullptr is returned, so the caller's
  // ASSERT_TRUE ends the test instead of dereferencing a failed result.
  std::shared_ptr<IConnectionRepository> Open() {
    auto repo = NewConnectionRepo(
        dir_.Path(), std::make_shared<FileCredentialStore>(dir_.File(kCredentialsFileName)));
    EXPECT_TRUE(repo) << repo.error().Message();
    return repo ? *repo : nullptr;
  }
  // The store with its secrets in `keyring`, as the Secret Service would hold them.
  std::shared_ptr<IConnectionRepository> OpenWith(talu::testing::FakeKeyring& keyring) {
    auto repo = NewConnectionRepo(dir_.Path(),
                                  std::make_shared<talu::testing::FakeCredentialStore>(keyring));
    EXPECT_TRUE(repo) << repo.error().Message();
    return repo ? *repo : nullptr;
  }
  // A linear search over the copies GetConnections returns; the result is a copy, unaffected by
  // later calls on the store.
  static std::optional<Connection> Find(IConnectionRepository& repo, const std::string& id) {
    for (auto& c : repo.GetConnections())
      if (c.Id == id) return c;
    return std::nullopt;
  }
  json::JsonAny FileTree() {
    auto tree = json::Parse(dir_.Read("connections.json"));
    EXPECT_TRUE(tree);
    return tree ? *tree : json::JsonAny();
  }

  talu::testing::TestDir dir_;
};

// A missing file is created from kEmptyFile, with no resource groups and no connections.
TEST_F(ConnectionRepositoryTest, MissingFileBecomesTheExactEmptyFile) {
  auto repo = Open();
  ASSERT_TRUE(repo);
  EXPECT_TRUE(repo->GetConnections().empty());
  ASSERT_TRUE(repo->GetResourceGroups().has_value());
  EXPECT_TRUE(repo->GetResourceGroups()->empty());
  std::string content = dir_.Read("connections.json");
  EXPECT_EQ(content.size(), 63u);
  EXPECT_EQ(content, kEmptyStoreFile);
  // Allows fewer permission bits than 0644 but none beyond them.
  EXPECT_EQ(dir_.Mode("connections.json") & ~0644u, 0u);

  // Written files are indented with one space per level.
  repo->SaveConnections();
  EXPECT_EQ(dir_.Read("connections.json"),
            "{\n \"connections\": {},\n \"resource_groups\": [],\n \"version\": \"1\"\n}");
}

TEST_F(ConnectionRepositoryTest, BadFilesFailAndAreNeverOverwritten) {
  struct Case {
    const char* name;
    const char* content;
  };
  // Each file exists, so stat succeeds and readOrCreate returns the content without writing; the
  // failure comes from Parse or Decode. The empty file is read as empty content, which also fails
  // to decode.
  for (const Case& c : {Case{"syntax error", "{\"connections\": "}, Case{"not an object", "[1]"},
                        Case{"empty", ""}}) {
    dir_.Write("connections.json", c.content);
    auto repo = NewConnectionRepo(
        dir_.Path(), std::make_shared<FileCredentialStore>(dir_.File(kCredentialsFileName)));
    EXPECT_FALSE(repo) << c.name;
    EXPECT_EQ(dir_.Read("connections.json"), c.content) << c.name;
  }
  // A file that cannot be read (here a folder) is an error too, not a reason to create one.
  std::filesystem::remove(dir_.File("connections.json"));
  // With a folder at the path, ReadAll fails while stat succeeds, so readOrCreate returns that
  // error rather than creating a file.
  std::filesystem::create_directory(dir_.File("connections.json"));
  EXPECT_FALSE(NewConnectionRepo(
      dir_.Path(), std::make_shared<FileCredentialStore>(dir_.File(kCredentialsFileName))));
}

// No "version" key, so Open falls back to parseOlderLayout: "broken" is not a record and is
// skipped, the record id "x" gives way to its key "a", and the groups become an empty list rather
// than null.
TEST_F(ConnectionRepositoryTest, OlderLayoutLoadsAndIsSavedVersioned) {
  dir_.Write("connections.json",
             R"({"a": {"id": "x", "database_type": "postgres", "name": "pg", "port": "5432"},
                 "broken": 7})");
  auto repo = Open();
  ASSERT_TRUE(repo);
  auto all = repo->GetConnections();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Id, "a");
  EXPECT_EQ(all[0].DatabaseType, "postgres");
  EXPECT_EQ(all[0].Port, "5432");
  ASSERT_TRUE(repo->GetResourceGroups());
  EXPECT_TRUE(repo->GetResourceGroups()->empty());

  repo->SaveConnections();
  auto tree = FileTree();
  EXPECT_EQ(tree.at("version"), "1");
  EXPECT_TRUE(tree.at("resource_groups").as_array().empty());
  EXPECT_EQ(tree.at("connections").at("a").at("id"), "a");
  EXPECT_EQ(tree.at("connections").as_object().size(), 1u);
}

// A version-1 file whose groups are null: they load as an empty optional and, since nothing
// replaced them, are written back as null.
TEST_F(ConnectionRepositoryTest, KeyWinsOverTheRecordId) {
  dir_.Write("connections.json", R"({"connections": {"k": {"id": "other", "name": "n"}},
                                     "resource_groups": null, "version": "1"})");
  auto repo = Open();
  ASSERT_TRUE(repo);
  ASSERT_TRUE(Find(*repo, "k"));
  EXPECT_FALSE(Find(*repo, "other"));
  EXPECT_FALSE(repo->GetResourceGroups().has_value());

  repo->SaveConnections();
  auto tree = FileTree();
  EXPECT_EQ(tree.at("connections").at("k").at("id"), "k");
  EXPECT_TRUE(tree.at("resource_groups").is_null());  // never set, still null
}

// A generated id is 36 characters, and the stored copy's LastConnectedAt is reset to 0 even when
// the caller passed 99. When the time is 0, the saved record has no last_connected_at key at all.
TEST_F(ConnectionRepositoryTest, AddAssignsIdsAndResetsLastConnectedAt) {
  auto repo = Open();
  ASSERT_TRUE(repo);
  Connection c;
  c.Name = "local";
  c.SSLMode = "verify-full";
  c.LastConnectedAt = 99;
  std::string id = repo->AddConnection(c);
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(c.Id, id);
  EXPECT_EQ(Find(*repo, id)->LastConnectedAt, 0);
  EXPECT_EQ(Find(*repo, id)->SSLMode, "verify-full");

  repo->SetConnectedAt(id, 1700000000);
  EXPECT_EQ(Find(*repo, id)->LastConnectedAt, 1700000000);
  auto tree = FileTree();
  EXPECT_EQ(tree.at("connections").at(id).at("last_connected_at"), 1700000000);
  EXPECT_EQ(tree.at("connections").at(id).at("ssl_mode"), "verify-full");

  c.LastConnectedAt = 1700000000;
  repo->AddConnection(c);  // re-adding under the same id
  EXPECT_EQ(Find(*repo, id)->LastConnectedAt, 0);
  repo->SaveConnections();
  EXPECT_FALSE(FileTree().at("connections").at(id).as_object().contains("last_connected_at"));
  EXPECT_EQ(repo->GetConnections().size(), 1u);
}

// The unknown id changes no record, but writeFileLocked still runs and recreates the deleted file.
TEST_F(ConnectionRepositoryTest, SetConnectedAtOfUnknownIdStillWrites) {
  auto repo = Open();
  ASSERT_TRUE(repo);
  std::filesystem::remove(dir_.File("connections.json"));
  repo->SetConnectedAt("nope", 5);
  EXPECT_TRUE(dir_.Has("connections.json"));
  EXPECT_TRUE(repo->GetConnections().empty());
}

// A second store on the same directory reads the same groups. An empty list is saved as [] and not
// as null, because the optional holds a value.
TEST_F(ConnectionRepositoryTest, ResourceGroupsAreSavedAsGiven) {
  auto repo = Open();
  ASSERT_TRUE(repo);
  ASSERT_TRUE(
      repo->SaveResourceGroups(std::vector<ResourceGroup>{{"g1", "Prod", ""}, {"g2", "EU", "g1"}}));
  ASSERT_EQ(repo->GetResourceGroups()->size(), 2u);
  auto reopened = Open();
  EXPECT_EQ(*reopened->GetResourceGroups(), *repo->GetResourceGroups());

  ASSERT_TRUE(repo->SaveResourceGroups(std::vector<ResourceGroup>{}));
  EXPECT_TRUE(FileTree().at("resource_groups").is_array());
  EXPECT_TRUE(FileTree().at("resource_groups").as_array().empty());
}

// With the directory gone, WriteAtomic fails; the error is logged with the file path and memory
// keeps c1. Once the directory exists again, the next save writes it.
TEST_F(ConnectionRepositoryTest, FailedWriteKeepsMemoryAndLogsThePath) {
  auto repo = Open();
  ASSERT_TRUE(repo);
  Connection c;
  c.Id = "c1";
  repo->AddConnection(c);
  std::filesystem::remove_all(dir_.Path());  // nothing can be written there now
  ::testing::internal::CaptureStderr();
  repo->SaveConnections();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr(dir_.File("connections.json")));
  EXPECT_THAT(log, HasSubstr("Cannot write connections file"));
  EXPECT_TRUE(Find(*repo, "c1"));

  std::filesystem::create_directories(dir_.Path());
  repo->SaveConnections();
  EXPECT_TRUE(FileTree().at("connections").as_object().contains("c1"));
}

// Secrets through the owner-only file that stands in for the keyring on headless machines.
Connection withSecrets(const std::string& id) {
  // Sets all three fields listed in kSecretFields, each to a distinct marker that expectNoSecrets
  // searches for.
  Connection c;
  c.Id = id;
  c.Name = "tunnelled";
  c.Password = "db-secret-1";
  c.EnableSSHTunnelling = true;
  c.SSHTunnelInfo.Hostname = "bastion";
  c.SSHTunnelInfo.Password = "ssh-secret-2";
  c.SSHTunnelInfo.PassPhrase = "phrase-secret-3";
  return c;
}

// "plain-secret" is the password that PlainPasswordsInTheFileAreUsedAndMovedOut writes into the
// file itself.
void expectNoSecrets(const std::string& text) {
  for (const char* secret : {"db-secret-1", "ssh-secret-2", "phrase-secret-3", "plain-secret"})
    EXPECT_THAT(text, Not(HasSubstr(secret)));
}

// Stderr is captured across the whole test, so the final check covers every log line written while
// secrets were stored, read back, cleared and deleted.
TEST_F(ConnectionRepositoryTest, SecretsGoToTheOwnerOnlyFile) {
  ::testing::internal::CaptureStderr();
  {
    auto repo = Open();
    ASSERT_TRUE(repo);
    Connection c = withSecrets("c1");
    repo->AddConnection(c);
    repo->SaveConnections();
    EXPECT_EQ(*Find(*repo, "c1"), c);  // memory keeps the secrets

    auto conn = FileTree().at("connections").at("c1");
    EXPECT_EQ(conn.at("password"), "");
    EXPECT_EQ(conn.at("ssh_tunnel_info").at("password"), "");
    EXPECT_EQ(conn.at("ssh_tunnel_info").at("pass_phrase"), "");
    expectNoSecrets(dir_.Read("connections.json"));
    EXPECT_EQ(dir_.Mode(kCredentialsFileName), 0600u);
    EXPECT_THAT(dir_.Read(kCredentialsFileName), HasSubstr("phrase-secret-3"));
  }
  {
    auto repo = Open();
    // The file holds empty secret fields, so fillSecretsLocked fills all three from the credential
    // file.
    EXPECT_EQ(*Find(*repo, "c1"), withSecrets("c1"));  // read back from the credential store

    // A cleared secret leaves the store at the next save.
    Connection c = withSecrets("c1");
    // Clearing a secret that stored_ knows makes the next storeSecretsLocked delete that entry.
    c.SSHTunnelInfo.Password.clear();
    repo->AddConnection(c);
    repo->SaveConnections();
    EXPECT_THAT(dir_.Read(kCredentialsFileName), Not(HasSubstr("ssh-secret-2")));

    // DeleteConnectionWithId removes the secrets from the credential store at once, before any
    // file write.
    repo->DeleteConnectionWithId("c1");
    EXPECT_THAT(dir_.Read(kCredentialsFileName), Not(HasSubstr("db-secret-1")));
    repo->SaveConnections();
  }
  EXPECT_TRUE(Open()->GetConnections().empty());
  expectNoSecrets(::testing::internal::GetCapturedStderr());
}

// An older-layout file with two plain secrets: Open counts plain = 2, stores both and rewrites the
// file at once, in the version-1 layout.
TEST_F(ConnectionRepositoryTest, PlainPasswordsInTheFileAreUsedAndMovedOut) {
  dir_.Write("connections.json",
             R"({"old": {"name": "legacy", "password": "plain-secret",
                         "ssh_tunnel_info": {"pass_phrase": "phrase-secret-3"}}})");
  ::testing::internal::CaptureStderr();
  auto repo = Open();
  ASSERT_TRUE(repo);
  expectNoSecrets(::testing::internal::GetCapturedStderr());
  EXPECT_EQ(Find(*repo, "old")->Password, "plain-secret");
  EXPECT_EQ(Find(*repo, "old")->SSHTunnelInfo.PassPhrase, "phrase-secret-3");
  // Not left readable in the 0644 file until some later save.
  expectNoSecrets(dir_.Read("connections.json"));
  EXPECT_EQ(FileTree().at("version"), "1");

  auto reopened = Open();
  EXPECT_EQ(Find(*reopened, "old")->Password, "plain-secret");
  EXPECT_EQ(Find(*reopened, "old")->SSHTunnelInfo.PassPhrase, "phrase-secret-3");
}

// While the keyring refuses, the save logs the failure using the store's Describe text, writes the
// file without secrets and keeps them in memory.
TEST_F(ConnectionRepositoryTest, SecretsTheStoreRefusesAreKeptAndRetried) {
  talu::testing::FakeKeyring keyring;
  auto repo = OpenWith(keyring);
  ASSERT_TRUE(repo);
  keyring.refusing = true;
  Connection c = withSecrets("c1");
  repo->AddConnection(c);
  ::testing::internal::CaptureStderr();
  repo->SaveConnections();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("Cannot store password of connection c1 in fake keyring"));
  expectNoSecrets(log);
  expectNoSecrets(dir_.Read("connections.json"));
  EXPECT_EQ(Find(*repo, "c1")->Password, "db-secret-1");

  keyring.refusing = false;
  repo->SetConnectedAt("c1", 10);
  // SetConnectedAt writes, and storeSecretsLocked finds none of the three secrets in stored_, so
  // it sets all three: password, tunnel password and pass phrase.
  EXPECT_EQ(keyring.entries.size(), 3u);
  int sets = keyring.sets;
  repo->SaveConnections();  // unchanged secrets are not written again
  // Now stored_ matches every secret, so no Set is made.
  EXPECT_EQ(keyring.sets, sets);

  repo->DeleteConnectionWithId("c1");
  EXPECT_TRUE(keyring.entries.empty());
}

// A save that cannot be written (a full disk, a refused secret) answers the error and leaves
// the store as it was: what the client is shown is what the next start reads.
TEST_F(ConnectionRepositoryTest, FailedPutLeavesTheStoreAsItWas) {
  // For "changed", only Password differs from stored_, so only its Set fails. The file still takes
  // the renamed record, and the undo then rewrites it as before, which is why the bytes match
  // fileBefore. For "added", all three Sets fail and the record is erased.
  talu::testing::FakeKeyring keyring;
  auto repo = OpenWith(keyring);
  ASSERT_TRUE(repo);
  Connection first = withSecrets("c1");
  ASSERT_TRUE(repo->PutConnection(first));
  std::string fileBefore = dir_.Read("connections.json");

  keyring.refusing = true;
  Connection changed = withSecrets("c1");
  changed.Name = "renamed";
  changed.Password = "other";
  Connection added = withSecrets("");
  for (Connection* c : {&changed, &added}) {
    auto put = repo->PutConnection(*c);
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().Message(), "keyring refused");
  }
  keyring.refusing = false;
  ASSERT_EQ(repo->GetConnections().size(), 1u);
  EXPECT_EQ(Find(*repo, "c1")->Name, "tunnelled");
  EXPECT_EQ(Find(*repo, "c1")->Password, "db-secret-1");
  EXPECT_EQ(dir_.Read("connections.json"), fileBefore);
  EXPECT_EQ(keyring.entries.size(), 3u);

  // The file itself cannot be written: the same.
  std::filesystem::remove_all(dir_.Path());
  Connection third = withSecrets("");
  auto put = repo->PutConnection(third);
  ASSERT_FALSE(put);
  EXPECT_THAT(put.error().Message(), HasSubstr("no such file or directory"));
  EXPECT_EQ(repo->GetConnections().size(), 1u);
  EXPECT_FALSE(keyring.entries.contains({third.Id, "password"}));
  std::filesystem::create_directories(dir_.Path());
}

// A group save whose file cannot be written answers the error and changes nothing, so that a
// later write does not carry it after all; a secret the store refuses is not the groups' error.
TEST_F(ConnectionRepositoryTest, FailedGroupSaveLeavesTheGroupsAsTheyWere) {
  // A failed group save restores the previous groups, so the later SaveConnections writes g1
  // rather than the lost g2.
  talu::testing::FakeKeyring keyring;
  auto repo = OpenWith(keyring);
  ASSERT_TRUE(repo);
  const std::vector<ResourceGroup> before{{"g1", "Prod", ""}};
  ASSERT_TRUE(repo->SaveResourceGroups(before));

  std::filesystem::remove_all(dir_.Path());  // nothing can be written there now
  ::testing::internal::CaptureStderr();
  auto failed = repo->SaveResourceGroups(std::vector<ResourceGroup>{{"g2", "Lost", ""}});
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Message(), "");
  EXPECT_EQ(*repo->GetResourceGroups(), before);
  std::filesystem::create_directories(dir_.Path());
  repo->SaveConnections();
  ASSERT_EQ(FileTree().at("resource_groups").as_array().size(), 1u);
  EXPECT_EQ(FileTree().at("resource_groups").as_array()[0].at("id"), "g1");

  // A refused secret is logged by storeSecretsLocked, but only writeRecordsLocked decides the
  // group save, so it succeeds and g3 is written.
  keyring.refusing = true;
  Connection c = withSecrets("c1");
  repo->AddConnection(c);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(repo->SaveResourceGroups(std::vector<ResourceGroup>{{"g3", "Kept", ""}}));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Cannot store password"));
  EXPECT_EQ(FileTree().at("resource_groups").as_array()[0].at("id"), "g3");
}

// Four threads with ten distinct ids each make 40 records. Only Password is set on them, so each
// record has exactly one keyring entry: 40 entries in all.
TEST_F(ConnectionRepositoryTest, ConcurrentCallsAreSerialised) {
  talu::testing::FakeKeyring keyring;
  auto repo = OpenWith(keyring);
  ASSERT_TRUE(repo);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        Connection c;
        c.Id = fmt::format("c{}-{}", t, i);
        c.Password = "pw";
        repo->AddConnection(c);
        repo->SaveConnections();
        repo->SetConnectedAt(c.Id, i + 1);
        (void)repo->GetConnections();
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(repo->GetConnections().size(), 40u);
  EXPECT_EQ(FileTree().at("connections").as_object().size(), 40u);
  EXPECT_EQ(keyring.entries.size(), 40u);
}

}  // namespace
}  // namespace talu
