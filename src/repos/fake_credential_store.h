// An in-memory credential store for tests, whose state the test keeps and which can be told
// to refuse every call, as a locked or vanished keyring does.
#pragma once

#include <map>
#include <utility>

#include "repos/credential_store.h"

namespace talu::testing {

struct FakeKeyring {
  std::map<std::pair<std::string, std::string>, std::string> entries;
  bool refusing = false;
  int sets = 0;
};

class FakeCredentialStore final : public ICredentialStore {
 public:
  explicit FakeCredentialStore(FakeKeyring& state) : state_(state) {}

  Result<std::optional<std::string>> Get(const std::string& id, std::string_view key) override {
    if (state_.refusing) return Fail("keyring refused");
    auto it = state_.entries.find({id, std::string(key)});
    if (it == state_.entries.end()) return std::nullopt;
    return it->second;
  }
  Status Set(const std::string& id, std::string_view key, const std::string& secret) override {
    if (state_.refusing) return Fail("keyring refused");
    ++state_.sets;
    state_.entries[{id, std::string(key)}] = secret;
    return Ok();
  }
  Status Delete(const std::string& id, std::string_view key) override {
    if (state_.refusing) return Fail("keyring refused");
    state_.entries.erase({id, std::string(key)});
    return Ok();
  }
  std::string Describe() const override { return "fake keyring"; }

 private:
  FakeKeyring& state_;
};

}  // namespace talu::testing
