// HTTP Basic authentication of the WebSocket server: the configured credentials and the check
// of a request's "Authorization" header against them.
//
// Plain values and pure functions; safe to use from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talu::shell {

// Credentials the server requires; an absent record means the server requires none.
struct BasicAuthOptions {
  std::string Username;
  std::string Password;
};

// The value of the "WWW-Authenticate" header and the body of the answer to a request that
// lacks the configured credentials.
inline constexpr std::string_view kAuthChallenge = "Basic realm=\"Restricted\"";
inline constexpr std::string_view kUnauthorizedBody = "Unauthorized\n";

// The user name and password carried by an "Authorization: Basic ..." header value, or nothing
// when the value is not well-formed Basic credentials.
std::optional<BasicAuthOptions> ParseBasicAuthorization(std::string_view header);

// True when `header` carries exactly the configured user name and password. Both are compared
// in time that does not depend on where the first differing byte is, so that the answer's
// timing tells nothing about how much of a guess was right.
bool IsAuthorized(std::string_view header, const BasicAuthOptions& expected);

// Byte-for-byte equality in time that depends only on the length of `expected`.
bool ConstantTimeEquals(std::string_view given, std::string_view expected);

}  // namespace talu::shell
