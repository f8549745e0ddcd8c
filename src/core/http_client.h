// The HTTP requests the back end makes itself: reading an address for the file views and
// posting JSON (feedback). Every request has a connect and a total time-out, because callers
// run on threads that other work waits for. Stateless and thread-safe.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talu::http {

struct Timeouts {
  std::chrono::milliseconds connect{30000};
  std::chrono::milliseconds total{30000};
};

// The body of a GET of `url`, whatever the status code. A transport failure, a time-out
// included, is the error.
Result<std::string> Get(const std::string& url, const Timeouts& timeouts = {});

// POSTs `json` with "Content-Type: application/json" and returns the status code; the answer's
// body is not read.
Result<long> PostJson(const std::string& url, std::string_view json, const Timeouts& timeouts = {});

// The address "scheme://host[:port]" + `path` on the server of `url`; empty when `url` has no
// "scheme://" or no host.
std::string SameServer(std::string_view url, std::string_view path);

}  // namespace talu::http
