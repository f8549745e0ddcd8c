// SharedText: a message text read by several holders without copying it, as a view and the
// owner that keeps its bytes alive. Transports that write asynchronously keep the owner until
// the last write of the text has finished.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace talu {

struct SharedText {
  std::shared_ptr<const void> owner;
  std::string_view text;

  // Takes `text` over without copying its bytes.
  static SharedText Take(std::string&& text) {
    auto held = std::make_shared<const std::string>(std::move(text));
    std::string_view view(*held);
    return {std::move(held), view};
  }
  // A text owning a copy of `text`.
  static SharedText Copy(std::string_view text) { return Take(std::string(text)); }
};

}  // namespace talu
