// WsHttpHandler answers the plain HTTP requests of the WebSocket server: the cross-origin
// layer around everything, then the router ("/healthcheck", "/ws", redirects, 405 and OPTIONS
// answers) and the static file handler, with HTTP Basic authentication in front of "/ws" and
// the static files when credentials are configured. It only decides: the network side lives
// in WsAdapter, which accepts the upgrade when the answer says so.
//
// Immutable after construction; safe to use from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/embedded_fs.h"
#include "shell/ws_auth.h"
#include "shell/ws_cors.h"
#include "shell/ws_host_check.h"
#include "shell/ws_static_files.h"

namespace talu::shell {

// What the handler needs of a request.
struct HttpRequestInfo {
  std::string method;  // as sent, e.g. "GET"
  std::string target;  // the request target, e.g. "/ws?x=1"
  std::optional<std::string> origin;
  std::string host;
  std::string authorization;
  std::optional<std::string> requestMethod;  // "Access-Control-Request-Method"
  std::string requestHeaders;                // "Access-Control-Request-Headers"
  bool isUpgrade = false;                    // a well-formed WebSocket upgrade request
  std::string localAddress;                  // where the connection arrived
  int localPort = 0;
};

struct HttpAnswer {
  int status = 200;
  HeaderList headers;
  std::string body;
  bool upgrade = false;  // accept the WebSocket upgrade instead of answering
  std::string refusal;   // why the request was refused, for the log
};

class WsHttpHandler {
 public:
  // Without credentials, "/ws" and the static files answer only requests whose "Host" and
  // "Origin" name this server (WsHostCheck), under the loopback names or `bindAddr`.
  WsHttpHandler(std::optional<BasicAuthOptions> auth, embedded::FS staticFiles,
                std::string bindAddr = "127.0.0.1")
      : auth_(std::move(auth)), static_(std::move(staticFiles)), bindAddr_(std::move(bindAddr)) {}

  HttpAnswer Answer(const HttpRequestInfo& req) const;

 private:
  HttpAnswer Route(const HttpRequestInfo& req) const;
  HttpAnswer Upgrade(const HttpRequestInfo& req) const;
  HttpAnswer Static(const HttpRequestInfo& req, const std::string& path) const;
  std::optional<HttpAnswer> CheckAuth(const HttpRequestInfo& req) const;
  std::optional<HttpAnswer> CheckHost(const HttpRequestInfo& req) const;

  std::optional<BasicAuthOptions> auth_;
  WsStaticFiles static_;
  std::string bindAddr_;
};

}  // namespace talu::shell
