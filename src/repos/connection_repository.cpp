#include "repos/connection_repository.h"

#include <sys/stat.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "core/files.h"
#include "core/json_codec.h"
#include "core/log.h"
#include "core/records_json.h"
#include "core/uuid.h"

namespace talu {
namespace {

constexpr std::string_view kFileName = "connections.json";
constexpr std::string_view kFileVersion = "1";
// A new store file, byte for byte (63 bytes, tab-indented, no final line feed).
constexpr std::string_view kEmptyFile =
    "{\n\t\"connections\": {},\n\t\"resource_groups\": [],\n\t\"version\": \"1\"\n}";
constexpr mode_t kFileMode = 0644;

// The content of "connections.json".
struct ConnectionFile {
  std::map<std::string, Connection> Connections;
  List<ResourceGroup> ResourceGroups;
  std::string Version;
};

// The fields of a connection that are kept in the credential store, by their JSON keys.
struct SecretField {
  std::string_view key;
  std::string& (*of)(Connection&);
};
constexpr SecretField kSecretFields[] = {
    {"password", [](Connection& c) -> std::string& { return c.Password; }},
    {"ssh_tunnel_info.password",
     [](Connection& c) -> std::string& { return c.SSHTunnelInfo.Password; }},
    {"ssh_tunnel_info.pass_phrase",
     [](Connection& c) -> std::string& { return c.SSHTunnelInfo.PassPhrase; }},
};

}  // namespace
}  // namespace talu

namespace talu::json {
template <>
struct JsonFields<ConnectionFile> {
  using T = ConnectionFile;
  static constexpr auto kFields =
      std::make_tuple(Field("connections", &T::Connections),
                      Field("resource_groups", &T::ResourceGroups), Field("version", &T::Version));
};
}  // namespace talu::json

namespace talu {
namespace {

// Reads the store file; a missing one is first created with the empty content. An existing
// file is never overwritten here.
Result<std::string> readOrCreate(const std::string& path) {
  auto content = files::ReadAll(path);
  if (content) return content;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return content;
  LOG_INFO("connections.json file is missing, trying to create an empty file");
  if (auto written = files::WriteAtomic(path, kEmptyFile, kFileMode); !written) {
    // The temporary file's creation is the step that makes the file.
    if (written.error().Message().starts_with("open ")) {
      LOG_ERROR("Cannot create connections.json file");
    } else {
      LOG_ERROR("Cannot write to connections.json file");
    }
    return std::unexpected(written.error());
  }
  return files::ReadAll(path);
}

// The older layout: the whole document maps connection ids to records. Entries that are not
// records cannot be connections and are left out.
Result<std::map<std::string, Connection>> parseOlderLayout(std::string_view content) {
  auto tree = json::Parse(content);
  if (!tree) return std::unexpected(tree.error());
  if (!tree->is_object()) return Fail("json: cannot read connections from a non-object value");
  std::map<std::string, Connection> out;
  for (const auto& kv : tree->get_object()) {
    std::string key(kv.key());
    if (!kv.value().is_object()) {
      LOG_WARN("Skipping entry {} of the connections file: not a connection record", key);
      continue;
    }
    out[key] = json::DecodeFrom<Connection>(kv.value());
  }
  return out;
}

class ConnectionRepository final : public IConnectionRepository {
 public:
  ConnectionRepository(std::string dataDirectory, std::shared_ptr<ICredentialStore> credentials)
      : path_(std::move(dataDirectory)), credentials_(std::move(credentials)) {}

  Status Open();

  std::vector<Connection> GetConnections() override;
  std::string AddConnection(Connection& connection) override;
  void DeleteConnectionWithId(const std::string& id) override;
  void SetConnectedAt(const std::string& id, int64_t unixSeconds) override;
  void SaveConnections() override;
  Result<std::string> PutConnection(Connection& connection) override;
  List<ResourceGroup> GetResourceGroups() override;
  Status SaveResourceGroups(List<ResourceGroup> groups) override;

 private:
  std::string filePath() const { return files::Join(path_, kFileName); }
  int fillSecretsLocked();
  Status storeSecretsLocked();
  Status writeFileLocked();
  Status writeRecordsLocked();

  const std::string path_;  // the data directory
  const std::shared_ptr<ICredentialStore> credentials_;

  // Guards everything below; held across credential-store calls and file writes so that the
  // file and the credential store always follow the order of the operations.
  std::mutex mu_;
  std::map<std::string, Connection> connections_;  // by id, secrets filled in
  List<ResourceGroup> resourceGroups_;
  // The secrets as the credential store holds them, by connection id and field key; a save
  // writes only the entries that differ.
  std::map<std::pair<std::string, std::string>, std::string> stored_;
};

Status ConnectionRepository::Open() {
  std::lock_guard lock(mu_);
  const std::string file = filePath();
  LOG_INFO("Reading connections file {}", file);
  auto content = readOrCreate(file);
  if (!content) return std::unexpected(content.error());
  auto parsed = json::Decode<ConnectionFile>(*content);
  if (!parsed) return std::unexpected(parsed.error());
  if (parsed->Version == kFileVersion) {
    connections_ = std::move(parsed->Connections);
    resourceGroups_ = std::move(parsed->ResourceGroups);
  } else {
    auto older = parseOlderLayout(*content);
    if (!older) return std::unexpected(older.error());
    connections_ = std::move(*older);
    resourceGroups_.emplace();
  }
  LOG_INFO("Connections repo read {} connection(s)", connections_.size());
  for (auto& [id, connection] : connections_) connection.Id = id;  // the key wins

  // Secrets still written in the file are used, and moved out of it at once rather than left
  // readable until some later save.
  if (int plain = fillSecretsLocked(); plain > 0) {
    LOG_INFO("Moving {} secret(s) from {} into the credential store", plain, file);
    (void)writeFileLocked();  // logged; the secrets are in the credential store already
  }
  return Ok();
}

// Fills the secrets that the file leaves empty from the credential store and returns how many
// non-empty secrets the file itself held.
int ConnectionRepository::fillSecretsLocked() {
  int plain = 0;
  for (auto& [id, connection] : connections_) {
    for (const auto& field : kSecretFields) {
      std::string& value = field.of(connection);
      if (!value.empty()) {
        ++plain;
        continue;
      }
      auto stored = credentials_->Get(id, field.key);
      if (!stored) {
        LOG_ERROR("Cannot read {} of connection {} from {}: {}", field.key, id,
                  credentials_->Describe(), stored.error().Message());
      } else if (*stored) {
        value = **stored;
        stored_[{id, std::string(field.key)}] = value;
      }
    }
  }
  return plain;
}

// Brings the credential store in line with the records. A secret that cannot be stored stays
// in memory and is tried again at the next write; the first failure is returned.
Status ConnectionRepository::storeSecretsLocked() {
  Status first = Ok();
  for (auto& [id, connection] : connections_) {
    for (const auto& field : kSecretFields) {
      const std::string& value = field.of(connection);
      auto slot = std::make_pair(id, std::string(field.key));
      auto known = stored_.find(slot);
      if (value.empty()) {
        if (known == stored_.end()) continue;
        if (auto removed = credentials_->Delete(id, field.key); removed) {
          stored_.erase(known);
        } else {
          LOG_ERROR("Cannot remove {} of connection {} from {}: {}", field.key, id,
                    credentials_->Describe(), removed.error().Message());
        }
        continue;
      }
      if (known != stored_.end() && known->second == value) continue;
      if (auto set = credentials_->Set(id, field.key, value); set) {
        stored_[slot] = value;
      } else {
        LOG_ERROR("Cannot store {} of connection {} in {}: {}", field.key, id,
                  credentials_->Describe(), set.error().Message());
        if (first) first = set;
      }
    }
  }
  return first;
}

// Writes the whole file from memory, secrets left empty. A failed write is logged and
// returned (the file's error first, else the first secret that could not be stored); memory
// keeps the change and the next successful write carries it.
Status ConnectionRepository::writeFileLocked() {
  Status secrets = storeSecretsLocked();
  auto written = writeRecordsLocked();
  return written ? secrets : written;
}

// The file alone: the records without their secrets and the groups, replaced whole or not at all.
Status ConnectionRepository::writeRecordsLocked() {
  ConnectionFile out;
  for (const auto& [id, connection] : connections_) {
    Connection record = connection;
    record.Id = id;
    for (const auto& field : kSecretFields) field.of(record).clear();
    out.Connections.emplace(id, std::move(record));
  }
  out.ResourceGroups = resourceGroups_;
  out.Version = kFileVersion;
  const std::string file = filePath();
  auto written = files::WriteAtomic(file, json::EncodeIndented(out), kFileMode);
  if (!written) LOG_ERROR("Cannot write connections file {}: {}", file, written.error().Message());
  return written;
}

std::vector<Connection> ConnectionRepository::GetConnections() {
  std::lock_guard lock(mu_);
  std::vector<Connection> out;
  out.reserve(connections_.size());
  for (const auto& [id, connection] : connections_) out.push_back(connection);
  return out;
}

std::string ConnectionRepository::AddConnection(Connection& connection) {
  std::lock_guard lock(mu_);
  if (connection.Id.empty()) connection.Id = NewUUID();
  Connection copy = connection;
  copy.LastConnectedAt = 0;
  connections_[copy.Id] = std::move(copy);
  return connection.Id;
}

void ConnectionRepository::DeleteConnectionWithId(const std::string& id) {
  std::lock_guard lock(mu_);
  connections_.erase(id);
  for (const auto& field : kSecretFields) {
    if (auto removed = credentials_->Delete(id, field.key); !removed) {
      LOG_ERROR("Cannot remove {} of connection {} from {}: {}", field.key, id,
                credentials_->Describe(), removed.error().Message());
      continue;  // still known as stored, so a later save of the same id tries again
    }
    stored_.erase({id, std::string(field.key)});
  }
}

void ConnectionRepository::SetConnectedAt(const std::string& id, int64_t unixSeconds) {
  std::lock_guard lock(mu_);
  if (auto it = connections_.find(id); it != connections_.end())
    it->second.LastConnectedAt = unixSeconds;
  (void)writeFileLocked();  // logged; the time is only a convenience
}

void ConnectionRepository::SaveConnections() {
  std::lock_guard lock(mu_);
  (void)writeFileLocked();  // logged; the next write carries the change
}

Result<std::string> ConnectionRepository::PutConnection(Connection& connection) {
  std::lock_guard lock(mu_);
  if (connection.Id.empty()) connection.Id = NewUUID();
  std::optional<Connection> previous;
  if (auto it = connections_.find(connection.Id); it != connections_.end()) previous = it->second;
  Connection copy = connection;
  copy.LastConnectedAt = 0;
  connections_[copy.Id] = std::move(copy);
  auto written = writeFileLocked();
  if (written) return connection.Id;
  // Undo, so that what the client is shown is what the next start reads.
  if (previous) {
    connections_[connection.Id] = *previous;
  } else {
    connections_.erase(connection.Id);
  }
  for (const auto& field : kSecretFields) {
    auto slot = std::make_pair(connection.Id, std::string(field.key));
    auto known = stored_.find(slot);
    if (known == stored_.end()) continue;
    const std::string want = previous ? field.of(*previous) : std::string();
    if (known->second == want) continue;
    // The secret of the failed save went in; put back what was there before.
    auto undone = want.empty() ? credentials_->Delete(connection.Id, field.key)
                               : credentials_->Set(connection.Id, field.key, want);
    if (!undone) continue;  // still known as stored, tried again at the next write
    if (want.empty()) {
      stored_.erase(known);
    } else {
      known->second = want;
    }
  }
  // When only a secret failed, the file did take the record: write it back as it was.
  (void)writeFileLocked();
  return std::unexpected(written.error());
}

List<ResourceGroup> ConnectionRepository::GetResourceGroups() {
  std::lock_guard lock(mu_);
  return resourceGroups_;
}

Status ConnectionRepository::SaveResourceGroups(List<ResourceGroup> groups) {
  std::lock_guard lock(mu_);
  auto previous = std::exchange(resourceGroups_, std::move(groups));
  // Secrets that an earlier write could not store are tried again (and logged), but only the
  // file holds the groups: its write alone decides this save.
  (void)storeSecretsLocked();
  auto written = writeRecordsLocked();
  // Undone, so that what the client is shown is what the next start reads, and a later write
  // does not carry a change that was answered as failed.
  if (!written) resourceGroups_ = std::move(previous);
  return written;
}

}  // namespace

Result<std::shared_ptr<IConnectionRepository>> NewConnectionRepo(const std::string& dataDirectory) {
  return NewConnectionRepo(dataDirectory, NewCredentialStore(dataDirectory));
}

Result<std::shared_ptr<IConnectionRepository>> NewConnectionRepo(
    const std::string& dataDirectory, std::shared_ptr<ICredentialStore> credentials) {
  auto repo = std::make_shared<ConnectionRepository>(dataDirectory, std::move(credentials));
  if (auto opened = repo->Open(); !opened) return std::unexpected(opened.error());
  return repo;
}

}  // namespace talu
