// Test doubles of the updater: a file system whose Nth operation of a kind fails, a fetcher
// that serves a table of addresses, and a client sink that records pushes.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/client_sink.h"
#include "updater/fetcher.h"
#include "updater/replacement.h"

namespace talu::updater::testing {

// Forwards each call to a real POSIX file system unless failOn names that operation, in which case
// every call of that kind fails, not only the first.
class FaultyFileSystem final : public FileSystem {
 public:
  std::string
      failOn;  // "create", "write", "sync", "close", "rename", "remove", "syncfolder", "writable"
  std::shared_ptr<FileSystem> real = NewPosixFileSystem();

  Result<int> Create(const std::string& p, mode_t m) override {
    if (failOn == "create") return Fail("injected create failure");
    return real->Create(p, m);
  }
  Status Write(int fd, std::string_view b) override {
    if (failOn == "write") return Fail("injected write failure");
    return real->Write(fd, b);
  }
  Status Sync(int fd) override {
    if (failOn == "sync") return Fail("injected sync failure");
    return real->Sync(fd);
  }
  Status Close(int fd) override {
    // The descriptor is still closed for real, so a test of a failed close leaks no file
    // descriptor.
    if (failOn == "close") {
      (void)real->Close(fd);
      return Fail("injected close failure");
    }
    return real->Close(fd);
  }
  Status Rename(const std::string& a, const std::string& b) override {
    if (failOn == "rename") return Fail("injected rename failure");
    return real->Rename(a, b);
  }
  Status Remove(const std::string& p) override {
    if (failOn == "remove") return Fail("injected remove failure");
    return real->Remove(p);
  }
  Status SyncFolder(const std::string& f) override {
    if (failOn == "syncfolder") return Fail("injected folder sync failure");
    return real->SyncFolder(f);
  }
  Status CheckWritable(const std::string& f) override {
    if (failOn == "writable") return Fail("cannot write the folder of the executable {}", f);
    return real->CheckWritable(f);
  }
};

struct FakeResponse {
  long status = 200;
  std::string body;
};

class FakeFetcher final : public Fetcher {
 public:
  // Keyed by the exact URL string and read without the lock, so it has to be filled before
  // requests run.
  std::map<std::string, FakeResponse> responses;

  Result<long> Get(const std::string& url, const FetchLimits& limits, const BodySink& sink,
                   std::stop_token) override {
    {
      std::lock_guard lock(mu);
      requests.push_back(url);
    }
    auto it = responses.find(url);
    // An address missing from the table fails like an unreachable server.
    if (it == responses.end()) return Fail("Get \"{}\": connection refused", url);
    // Status and size are checked on the whole answer before any piece reaches the sink, so a
    // refused answer delivers nothing.
    if (limits.requireOk && it->second.status != 200) return Fail("status {}", it->second.status);
    if (it->second.body.size() > limits.maxBytes) return Fail("too large");
    // In pieces, as a network delivers it.
    std::string_view body = it->second.body;
    // Pieces of 16384 bytes; an empty body never calls the sink.
    for (size_t at = 0; at < body.size(); at += 16384)
      if (!sink(body.substr(at, 16384))) return Fail("refused by the sink");
    return it->second.status;
  }
  // Returns a copy in request order, so a test can read it while other threads still fetch.
  std::vector<std::string> Requests() {
    std::lock_guard lock(mu);
    return requests;
  }

 private:
  // Guards only requests, not responses.
  std::mutex mu;
  std::vector<std::string> requests;
};

class RecordingSink final : public ClientSink {
 public:
  void Send(std::string_view type, std::string_view source, const Status& status,
            std::string_view body) override {
    std::lock_guard lock(mu);
    // Messages are stored encoded, in the order of the Send calls.
    messages.push_back(EncodeServerMessage(type, source, status, body));
  }
  std::vector<std::string> Messages() {
    std::lock_guard lock(mu);
    return messages;
  }

 private:
  std::mutex mu;
  std::vector<std::string> messages;
};

}  // namespace talu::updater::testing
