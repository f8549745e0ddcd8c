#include "core/client_sink.h"

#include "core/json_writer.h"

namespace talu {

std::string EncodeServerMessage(std::string_view messageType, std::string_view sourceMessageId,
                                const Status& status, std::string_view body) {
  std::string out;
  out.reserve(96 + messageType.size() + sourceMessageId.size() + body.size());
  out += R"({"messageType":)";
  json::AppendEscaped(out, messageType);
  out += R"(,"sourceMessageId":)";
  json::AppendEscaped(out, sourceMessageId);
  out += status ? R"(,"success":true)" : R"(,"success":false)";
  // As in every envelope, an empty error text is left out.
  if (!status && !status.error().Message().empty()) {
    out += R"(,"errorMessage":)";
    json::AppendEscaped(out, status.error().Message());
  }
  // The body's members follow the envelope's; an empty object adds nothing.
  if (body.size() > 2 && body.front() == '{') {
    out += ',';
    out.append(body.substr(1));
  } else {
    out += '}';
  }
  return out;
}

}  // namespace talu
