// Result and Error: how operations report failure across module boundaries.
//
// Nothing is thrown across modules. An operation returns Result<T>; an Error carries the text
// the user sees and, when it wraps another error ("session not found: %w"), that cause.
// Values are immutable after construction and safe to share between threads.
#pragma once

#include <fmt/format.h>

#include <expected>
#include <memory>
#include <string>
#include <utility>

namespace talu {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The full text: for a wrapped error, the prefix followed by the cause's text.
  const std::string& Message() const { return message_; }
  // The wrapped error, or null when this error wraps nothing.
  const std::shared_ptr<const Error>& Cause() const { return cause_; }

  // Wrap builds "<prefix><cause text>" and keeps `cause` attached, as "%w" does.
  static Error Wrap(std::string_view prefix, const Error& cause) {
    Error e(std::string(prefix) + cause.Message());
    e.cause_ = std::make_shared<const Error>(cause);
    return e;
  }

  // Innermost error of a chain of wrapped errors.
  const Error& Root() const { return cause_ ? cause_->Root() : *this; }

 private:
  std::string message_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;

// Status is the result of an operation that has nothing to return.
using Status = std::expected<void, Error>;

template <class... Args>
std::unexpected<Error> Fail(fmt::format_string<Args...> format, Args&&... args) {
  return std::unexpected<Error>(Error(fmt::format(format, std::forward<Args>(args)...)));
}

inline std::unexpected<Error> Fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}

inline Status Ok() {
  return {};
}

}  // namespace talu
