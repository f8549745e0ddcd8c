// ClientSink: the one way for work below the message layer (terminal host, extension host,
// update loop, workspace) to send a server message to the client.
//
// The message broker implements it during assembly and hands it to each subsystem that pushes;
// subsystems therefore never include anything of the message layer. A push is the envelope
// ("messageType", "sourceMessageId", "success", "errorMessage") followed by the members of a
// record the caller encoded with the JSON codec.
//
// Implementations are safe to call from any thread at any time after assembly.
#pragma once

#include <string>
#include <string_view>

#include "core/json_codec.h"
#include "core/result.h"

namespace talu {

class ClientSink {
 public:
  virtual ~ClientSink() = default;

  // Sends a server message of `messageType`. `sourceMessageId` is empty for a push that answers
  // no request. `body` is a JSON object text ("{...}", or empty for none) whose members follow
  // the envelope in their order.
  virtual void Send(std::string_view messageType, std::string_view sourceMessageId,
                    const Status& status, std::string_view body) = 0;

  // A push that answers no request, with `record`'s fields after the envelope.
  template <class T>
  void PushRecord(std::string_view messageType, const Status& status, const T& record) {
    Send(messageType, {}, status, json::Encode(record));
  }
  // A late reply to the request `sourceMessageId`.
  template <class T>
  void ReplyRecord(std::string_view messageType, std::string_view sourceMessageId,
                   const Status& status, const T& record) {
    Send(messageType, sourceMessageId, status, json::Encode(record));
  }
};

// Writes the envelope and the members of `body` as one message text; the broker and the test
// doubles share it so that every push has the same form.
std::string EncodeServerMessage(std::string_view messageType, std::string_view sourceMessageId,
                                const Status& status, std::string_view body);

}  // namespace talu
