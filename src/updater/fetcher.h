// The update server's HTTP requests: one GET whose body is handed on in pieces as it arrives.
//
// Every request has a connect time-out, a low-speed limit (a server that stalls is left), a
// cap on the body and a stop token; redirects never go from https to plain http. Tests replace
// the Fetcher with a double. Implementations are stateless and thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/result.h"

namespace talu::updater {

struct FetchLimits {
  uint64_t maxBytes = 1 << 20;
  // Refuse any status but 200 before a byte of the body is handed on.
  bool requireOk = true;
  std::chrono::milliseconds connect{15000};
  // The transfer is abandoned when it stays below this rate for `lowSpeedTime`.
  long lowSpeedBytesPerSecond = 1024;
  std::chrono::seconds lowSpeedTime{30};
};

// Receives the body in pieces; false abandons the request.
using BodySink = std::function<bool(std::string_view)>;

class Fetcher {
 public:
  virtual ~Fetcher() = default;
  // Returns the HTTP status. A transport failure, a refused status, a body over the cap, a
  // refusal of the sink or a stop is the error.
  virtual Result<long> Get(const std::string& url, const FetchLimits& limits, const BodySink& sink,
                           std::stop_token stop) = 0;
};

std::shared_ptr<Fetcher> NewCurlFetcher();

// The body as text (requests whose answers are small).
Result<std::string> FetchText(Fetcher& fetcher, const std::string& url, const FetchLimits& limits,
                              std::stop_token stop);

}  // namespace talu::updater
