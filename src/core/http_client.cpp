/*
 * Runs blocking HTTP GET and JSON POST requests through libcurl's easy interface, with one handle
 * per call, and builds addresses on the server of another address. NewEasy does the one-time
 * global set-up and applies the options every request shares: time-outs, redirects limited to http
 * and https, and an error buffer. Get and PostJson add their own body handling and perform the
 * request. They turn a failed transfer into an error through TransportError, which prefers curl's
 * detailed message.
 */
#include "core/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace talu::http {
namespace {

// Lets unique_ptr release the handle with curl_easy_cleanup on every return path, including the
// early error returns in Get and PostJson.
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// Returns an empty pointer when curl_easy_init fails, so callers must check it before use.
// errorBuffer must hold CURL_ERROR_SIZE bytes and outlive the transfer, because curl writes its
// message there during perform.
Easy NewEasy(const std::string& url, const Timeouts& t, char* errorBuffer) {
  static std::once_flag once;
  // curl_global_init is not thread-safe, so call_once runs it once even when the first requests
  // start on several threads together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Easy easy(curl_easy_init());
  if (!easy) return easy;
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // time-outs without signals: we are threaded
  // For curl, 0 in either time-out means no limit.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connect.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(t.total.count()));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  // The first request and every followed redirect are both held to http and https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  return easy;
}

// Write callback for Get, which appends each chunk of size*count bytes. Returning fewer bytes than
// were given would make curl abort the transfer with a write error.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Consumes the answer's body so that curl does not print it to stdout, which it does when no write
// function is set.
size_t Discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

std::unexpected<Error> TransportError(std::string_view method, const std::string& url, CURLcode rc,
                                      const char* errorBuffer) {
  // The caller zeroes the buffer, so an empty first byte means curl left no detail and the generic
  // text for rc is used instead.
  std::string why = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
  return Fail("{} \"{}\": {}", method, url, why);
}

}  // namespace

Result<std::string> Get(const std::string& url, const Timeouts& timeouts) {
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Easy easy = NewEasy(url, timeouts, errorBuffer);
  if (!easy) return Fail("Get \"{}\": cannot create a request", url);
  std::string body;
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  // CURLOPT_FAILONERROR is not set, so an HTTP error status still gives CURLE_OK and its body is
  // returned.
  CURLcode rc = curl_easy_perform(easy.get());
  if (rc != CURLE_OK) return TransportError("Get", url, rc, errorBuffer);
  return body;
}

Result<long> PostJson(const std::string& url, std::string_view json, const Timeouts& timeouts) {
  char errorBuffer[CURL_ERROR_SIZE] = {};
  Easy easy = NewEasy(url, timeouts, errorBuffer);
  if (!easy) return Fail("Post \"{}\": cannot create a request", url);
  // The header list must live until perform returns, so it is freed only after curl_easy_perform.
  struct curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  CURL* c = easy.get();
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  // POSTFIELDS does not copy the data, so json's bytes must stay valid through perform. The
  // explicit size means the body need not be NUL-terminated.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, json.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(json.size()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Discard);
  CURLcode rc = curl_easy_perform(c);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) return TransportError("Post", url, rc, errorBuffer);
  long status = 0;
  // When redirects were followed, this is the status of the last response.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::string SameServer(std::string_view url, std::string_view path) {
  auto scheme = url.find("://");
  // scheme == 0 rejects an address such as "://host", which has no scheme name.
  if (scheme == std::string_view::npos || scheme == 0) return {};
  auto hostStart = scheme + 3;
  auto hostEnd = url.find_first_of("/?#", hostStart);
  if (hostEnd == std::string_view::npos) hostEnd = url.size();
  std::string_view authority = url.substr(hostStart, hostEnd - hostStart);
  // User information before an "@" is not carried to another address.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  std::string out(url.substr(0, hostStart));
  out += authority;
  out += path;
  return out;
}

}  // namespace talu::http
