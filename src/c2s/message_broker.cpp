/*
 * Decodes one client message's envelope, finds the handler for its type and runs it, and delivers
 * server texts through whichever of three transport callbacks is installed. All three callbacks
 * share one shared_mutex: installing one takes it exclusively and every send takes it shared, so
 * removing the delivery waits for sends already in progress. Clearing the plain broadcast callback
 * clears the view and shared callbacks too, so that call alone detaches a transport. Running out
 * of memory while parsing or inside a handler is caught here and becomes a log line or an error
 * reply.
 */
#include "c2s/message_broker.h"

#include <new>

#include "core/log.h"

namespace talu::c2s {
namespace {

// Used both for a parse and for a handler that runs out of memory.
constexpr std::string_view kOutOfMemory = "result too large: out of memory";

}  // namespace

MessageBroker::MessageBroker(std::shared_ptr<TaskRunner> runner) : runner_(std::move(runner)) {}

void MessageBroker::SetWorkspace(Workspace* workspace) {
  workspace_ = workspace;
}

void MessageBroker::SetBroadcastCallback(DispatchCallback callback) {
  std::unique_lock lock(broadcastMu_);
  broadcast_ = std::move(callback);
  // Removing the plain delivery removes the other two with it, so no later send finds part of a
  // detached transport.
  if (!broadcast_) {
    broadcastView_ = nullptr;
    broadcastShared_ = nullptr;
  }
}

void MessageBroker::SetBroadcastViewCallback(DispatchViewCallback callback) {
  std::unique_lock lock(broadcastMu_);
  broadcastView_ = std::move(callback);
}

void MessageBroker::SetBroadcastSharedCallback(DispatchSharedCallback callback) {
  std::unique_lock lock(broadcastMu_);
  broadcastShared_ = std::move(callback);
}

// Shared locks below: sends run concurrently; the transport's own write lock orders them. Only
// replacing a delivery waits for them.

void MessageBroker::SendMessageView(std::string_view text) {
  std::shared_lock lock(broadcastMu_);
  // Preference order: the view callback needs no copy, the shared one a copy it can own, and the
  // plain one a std::string copy.
  if (broadcastView_) {
    broadcastView_(text);
  } else if (broadcastShared_) {
    broadcastShared_(SharedText::Copy(text));
  } else if (broadcast_) {
    broadcast_(std::string(text));
  }
}

void MessageBroker::SendMessageShared(const SharedText& text) {
  std::shared_lock lock(broadcastMu_);
  // Here the shared callback comes first because the text already has an owner to hand over.
  if (broadcastShared_) {
    broadcastShared_(text);
  } else if (broadcastView_) {
    broadcastView_(text.text);
  } else if (broadcast_) {
    broadcast_(std::string(text.text));
  }
}

void MessageBroker::Broadcast(const std::string& text) const {
  std::shared_lock lock(broadcastMu_);
  // Only the plain callback is tried; the view and shared deliveries are not consulted for a const
  // lvalue.
  if (broadcast_) broadcast_(text);
}

void MessageBroker::Broadcast(std::string&& text) const {
  std::shared_lock lock(broadcastMu_);
  // The rvalue goes to SharedText::Take, so a queueing transport keeps it without copying; the
  // plain callback receives it as an lvalue reference.
  if (broadcastShared_) {
    broadcastShared_(SharedText::Take(std::move(text)));
  } else if (broadcast_) {
    broadcast_(text);
  }
}

void MessageBroker::DispatchMsg(std::string_view text) {
  // Parsing runs in a lambda so that bad_alloc becomes an ordinary failed Result and takes the
  // same log-and-drop path as malformed JSON.
  auto tree = [&]() -> Result<json::JsonAny> {
    try {
      return json::Parse(text);
    } catch (const std::bad_alloc&) {
      return Fail("{}", kOutOfMemory);
    }
  }();
  if (!tree) {
    LOG_ERROR("[MSGBR] cannot decode message: {}", tree.error().Message());
    return;
  }
  const json::JsonAny* type = nullptr;
  const json::JsonAny* id = nullptr;
  if (tree->is_object()) {
    const auto& obj = tree->get_object();
    // An exact key match wins; otherwise the first key that equals it ignoring case, so "Type" is
    // used when "type" is absent.
    auto find = [&](std::string_view key) -> const json::JsonAny* {
      if (auto it = obj.find(key); it != obj.end()) return &it->value();
      for (const auto& kv : obj)
        if (json::KeyEqualsFold(kv.key(), key)) return &kv.value();
      return nullptr;
    };
    type = find("type");
    id = find("messageId");
  }
  // A missing member reads as empty text; one of another type makes the envelope unreadable.
  if (!tree->is_object() || (type && !type->is_string() && !type->is_null()) ||
      (id && !id->is_string() && !id->is_null())) {
    LOG_ERROR("[MSGBR] cannot decode message: not a message envelope");
    return;
  }
  // A missing or null type or messageId becomes empty text.
  Request req{type && type->is_string() ? std::string(type->get_string()) : std::string(),
              id && id->is_string() ? std::string(id->get_string()) : std::string(), *tree};
  Handler handler = FindHandler(req.type);
  if (!handler) {
    LOG_WARN("[MSGBR] Unknown message type: {}", req.type);
    return;
  }
  // Only bad_alloc is caught; any other exception leaves DispatchMsg.
  try {
    handler(*this, req);
  } catch (const std::bad_alloc&) {
    // A request that answers at once (a large file, a huge message) ran out of memory: it fails
    // alone, with its memory already given back by the unwinding.
    LOG_ERROR("[MSGBR] {} {}: {}", req.type, req.messageId, kOutOfMemory);
    // The failure reply is sent outside the try, so running out of memory again here propagates.
    Send(SCBase{Reply("BaseServerMessage", req, Fail("{}", kOutOfMemory))});
  }
}

ServerEnvelope Reply(std::string_view type, const std::string& sourceMessageId,
                     const Status& status) {
  // errorMessage is filled only on failure, and FieldOmitEmpty then leaves it out of a success
  // reply.
  ServerEnvelope e{std::string(type), sourceMessageId, status.has_value(), {}};
  if (!status) e.ErrorMessage = status.error().Message();
  return e;
}

}  // namespace talu::c2s
