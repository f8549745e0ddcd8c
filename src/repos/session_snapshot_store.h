// The session snapshot: what the client needs to bring its open tabs back after a restart or a
// crash. The client owns its shape; the store keeps it in the data directory as
// "workspace-state.json" (the layout, small) and "workspace-state/<key>.txt" (one file per
// long text, written only when the client sends it changed). Both are owner-only: they hold
// query texts and pending table edits.
//
// Thread-safe: every operation is serialised by one lock.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace talu {

struct SnapshotText {
  std::string Key;
  std::string Text;
};

struct SessionSnapshot {
  std::string State;  // the client's layout as JSON text; empty when none was saved
  std::vector<SnapshotText> Texts;
  std::string Notice;  // set when a saved layout could not be read and was set aside
};

class SessionSnapshotStore {
 public:
  explicit SessionSnapshotStore(std::string dataDirectory);

  // Writes the given texts, then the state (each replaced whole), then removes the text files
  // whose keys are neither in `keep` nor among `texts`. A crash between the steps leaves a
  // state whose texts all exist. `state` must be a JSON object; keys are 1 to 64 characters of
  // letters, digits, "-" and "_".
  Status Save(const std::string& state, const std::vector<SnapshotText>& texts,
              const std::vector<std::string>& keep);

  // The saved snapshot. A state that is not a JSON object is renamed to
  // "workspace-state.json.broken" and reported in the notice, with an empty state. With `keys`,
  // only the texts of those keys (the ones that exist) come with the state, so that a client
  // can read the texts it shows first and the others later.
  SessionSnapshot Load(const std::optional<std::vector<std::string>>& keys = std::nullopt);

  static bool ValidKey(const std::string& key);

  static constexpr std::size_t kMaxStateBytes = 8u << 20;
  static constexpr std::size_t kMaxTextBytes = 64u << 20;

 private:
  std::string StatePath() const;
  std::string TextsFolder() const;

  std::string dataDirectory_;
  std::mutex mu_;
};

}  // namespace talu
