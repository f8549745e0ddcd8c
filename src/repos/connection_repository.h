// The connection store: saved connections and the resource groups (folders) that organise
// them, kept in memory and written to "connections.json" in the data directory. Secrets
// (database password, tunnel password, pass phrase) live in the credential store, never in
// the file.
//
// Thread-safe: every operation is serialised by one lock, held across the file write.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/result.h"
#include "repos/credential_store.h"

namespace talu {

class IConnectionRepository {
 public:
  virtual ~IConnectionRepository() = default;
  // Copies of every stored record, secrets filled in.
  virtual std::vector<Connection> GetConnections() = 0;
  // Stores a copy under the record's id (a new UUID when empty, also set on `connection`) and
  // returns the id. `last_connected_at` of the stored copy starts at 0. Does not write.
  virtual std::string AddConnection(Connection& connection) = 0;
  // Removes the record and its secrets. Does not write the file.
  virtual void DeleteConnectionWithId(const std::string& id) = 0;
  // Sets the time of the last successful open and writes the file.
  virtual void SetConnectedAt(const std::string& id, int64_t unixSeconds) = 0;
  // Writes the file from the current state.
  virtual void SaveConnections() = 0;
  // AddConnection and the write as one step: when the secrets or the file cannot be written,
  // the store is left as it was before the call (memory, file and credential store agree) and
  // the write error is returned.
  virtual Result<std::string> PutConnection(Connection& connection) = 0;
  virtual List<ResourceGroup> GetResourceGroups() = 0;
  // Replaces the groups and writes the file. When the file cannot be written the groups stay
  // as they were before the call (memory and file agree) and the write error is returned.
  virtual Status SaveResourceGroups(List<ResourceGroup> groups) = 0;
};

// Opens the store of a data directory, creating an empty store file when there is none.
// Secrets go to the credential store of that directory (NewCredentialStore).
Result<std::shared_ptr<IConnectionRepository>> NewConnectionRepo(const std::string& dataDirectory);

// The same with a given credential store, which the connection store then owns.
Result<std::shared_ptr<IConnectionRepository>> NewConnectionRepo(
    const std::string& dataDirectory, std::shared_ptr<ICredentialStore> credentials);

}  // namespace talu
