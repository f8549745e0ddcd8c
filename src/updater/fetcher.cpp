/*
 * Fetches over HTTP with libcurl. Each Get builds one easy handle, points both callbacks at a
 * Transfer on its stack and runs the transfer to its end. OnBody checks the status on the first
 * piece, counts bytes against the cap and passes them to the sink. Any refusal returns 0, which
 * makes curl abort, and the flag left in the Transfer tells Get which error to report. FetchText
 * gathers the pieces into one string.
 */
#include "updater/fetcher.h"

#include <curl/curl.h>

#include <mutex>

namespace talu::updater {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// What the callbacks of one transfer share.
struct Transfer {
  CURL* curl = nullptr;
  const FetchLimits* limits = nullptr;
  const BodySink* sink = nullptr;
  std::stop_token stop;
  uint64_t received = 0;
  // Set to the status when the first piece arrives with a status other than 200.
  long refusedStatus = 0;
  bool tooLarge = false;
  bool sinkRefused = false;
};

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Only on the first piece: the status is known by then, and a refused answer hands nothing to
  // the sink.
  if (t->limits->requireOk && t->received == 0) {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      t->refusedStatus = status;
      return 0;
    }
  }
  // received never exceeds maxBytes, so the subtraction cannot wrap. Example: with a cap of
  // 1048576 and 1048000 received, a piece of 1000 exceeds the 576 left.
  if (n > t->limits->maxBytes - t->received) {
    t->tooLarge = true;
    return 0;
  }
  t->received += n;
  if (!(*t->sink)(std::string_view(data, n))) {
    t->sinkRefused = true;
    return 0;
  }
  return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A nonzero return makes curl stop with CURLE_ABORTED_BY_CALLBACK.
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

class CurlFetcher final : public Fetcher {
 public:
  Result<long> Get(const std::string& url, const FetchLimits& limits, const BodySink& sink,
                   std::stop_token stop) override {
    static std::once_flag once;
    // curl_global_init is not thread-safe, so it runs once for the process.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return Fail("Get \"{}\": cannot create a request", url);
    CURL* c = easy.get();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Transfer t{c, &limits, &sink, std::move(stop)};
    const bool https = url.starts_with("https://");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for its time-outs, since Get can run on several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    // Once on TLS, a redirect may not leave it.
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    // Lets curl refuse an answer whose announced length is over the cap before any body arrives;
    // OnBody still counts bytes for answers that announce none.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // The callbacks' flags are checked first, because after a refusal in OnBody curl reports only
    // a generic write error.
    if (t.refusedStatus) return Fail("Get \"{}\": the server answered {}", url, t.refusedStatus);
    if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
      return Fail("Get \"{}\": the answer is larger than {} bytes", url, limits.maxBytes);
    if (t.sinkRefused) return Fail("Get \"{}\": the answer could not be stored", url);
    if (rc == CURLE_ABORTED_BY_CALLBACK) return Fail("Get \"{}\": stopped", url);
    if (rc == CURLE_UNSUPPORTED_PROTOCOL && status >= 300 && status < 400)
      return Fail("Get \"{}\": a redirect to another protocol was refused", url);
    if (rc != CURLE_OK)
      return Fail("Get \"{}\": {}", url, errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));
    // Still needed because an empty body never reaches OnBody, so its status check never ran.
    if (limits.requireOk && status != 200)
      return Fail("Get \"{}\": the server answered {}", url, status);
    return status;
  }
};

}  // namespace

std::shared_ptr<Fetcher> NewCurlFetcher() {
  return std::make_shared<CurlFetcher>();
}

Result<std::string> FetchText(Fetcher& fetcher, const std::string& url, const FetchLimits& limits,
                              std::stop_token stop) {
  std::string body;
  auto status = fetcher.Get(
      url, limits,
      [&](std::string_view piece) {
        body.append(piece);
        return true;
      },
      std::move(stop));
  if (!status) return std::unexpected(status.error());
  return body;
}

}  // namespace talu::updater
