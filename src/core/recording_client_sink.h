// RecordingClientSink: a ClientSink for tests of the subsystems that push (terminal host,
// extension host, update loop). It keeps every message as the client would receive it, in the
// order sent. Safe to call from any thread.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/client_sink.h"

namespace talu {

class RecordingClientSink final : public ClientSink {
 public:
  void Send(std::string_view messageType, std::string_view sourceMessageId, const Status& status,
            std::string_view body) override {
    std::lock_guard lock(mu_);
    messages_.push_back(EncodeServerMessage(messageType, sourceMessageId, status, body));
  }
  // The message texts sent so far.
  std::vector<std::string> Messages() const {
    std::lock_guard lock(mu_);
    return messages_;
  }

 private:
  mutable std::mutex mu_;  // guards messages_
  std::vector<std::string> messages_;
};

}  // namespace talu
