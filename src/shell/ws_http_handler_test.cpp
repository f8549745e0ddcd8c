/*
 * Tests the router, the parsing of Basic credentials, the CORS rules and the HTTP handler against
 * the embedded "frontend" files. Get builds requests whose host, local address and local port
 * agree, so the host check passes unless a test changes them. Most tests are tables: each case
 * sends one input through the code and checks the decision kind, status, headers or body.
 * SCOPED_TRACE or a streamed message names the failing case.
 */
#include "shell/ws_http_handler.h"

#include <gtest/gtest.h>

#include "shell/ws_router.h"

namespace talu::shell {
namespace {

// Returns the first header with exactly that name, or "<absent>", so a missing header can be
// asserted with EXPECT_EQ.
std::string HeaderOf(const HttpAnswer& a, std::string_view name) {
  for (const auto& [k, v] : a.headers)
    if (k == name) return v;
  return "<absent>";
}

embedded::FS Frontend() {
  return embedded::FS::Instance().Sub("frontend");
}

// "Basic " plus Base64 of "user:password", as a browser sends it.
std::string Basic(std::string_view credentials) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "Basic ";
  size_t i = 0;
  // Each full group of three bytes becomes four characters, six bits at a time from the top; "u:p"
  // is exactly one group and gives four characters with no padding.
  for (; i + 2 < credentials.size(); i += 3) {
    unsigned v = unsigned(uint8_t(credentials[i])) << 16 |
                 unsigned(uint8_t(credentials[i + 1])) << 8 | uint8_t(credentials[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[v >> s & 63];
  }
  // One or two leftover bytes are padded. "admin" (5 bytes) leaves 2, giving three characters and
  // one "="; ":" leaves 1, giving two characters and "==".
  if (size_t rest = credentials.size() - i; rest > 0) {
    unsigned v = unsigned(uint8_t(credentials[i])) << 16;
    if (rest == 2) v |= unsigned(uint8_t(credentials[i + 1])) << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

HttpRequestInfo Get(std::string target) {
  HttpRequestInfo r;
  r.method = "GET";
  r.target = std::move(target);
  // Host, localAddress and localPort agree, so a handler without credentials accepts the request
  // as naming this server.
  r.host = "127.0.0.1:4575";
  r.localAddress = "127.0.0.1";
  r.localPort = 4575;
  return r;
}

TEST(WsRouterTest, Routes) {
  using Kind = RouteDecision::Kind;
  struct Case {
    const char* method;
    const char* path;
    const char* query;
    Kind kind;
    const char* where;  // Allow or Location
    int status;
  };
  // `where` is compared with Location for redirects and with Allow for every other kind. The cases
  // show that GET of a non-canonical spelling of "/ws" or "/healthcheck" is redirected with its
  // query kept, while POST of the same spelling falls to the static files. Other methods on an
  // exact route get 405.
  const Case cases[] = {
      {"GET", "/ws", "", Kind::kWebSocket, "", 0},
      {"GET", "/healthcheck", "", Kind::kHealthcheck, "", 0},
      {"POST", "/ws", "", Kind::kMethodNotAllowed, "GET, OPTIONS", 0},
      {"PUT", "/healthcheck", "", Kind::kMethodNotAllowed, "GET, OPTIONS", 0},
      {"HEAD", "/ws", "", Kind::kMethodNotAllowed, "GET, OPTIONS", 0},
      {"OPTIONS", "/ws", "", Kind::kOptions, "GET, OPTIONS", 0},
      {"OPTIONS", "/healthcheck", "", Kind::kOptions, "GET, OPTIONS", 0},
      {"GET", "/ws/", "", Kind::kRedirect, "/ws", 301},
      {"GET", "/healthcheck/", "a=1", Kind::kRedirect, "/healthcheck?a=1", 301},
      {"GET", "/WS", "", Kind::kRedirect, "/ws", 301},
      {"GET", "/HealthCheck", "", Kind::kRedirect, "/healthcheck", 301},
      {"GET", "/HEALTHCHECK/", "", Kind::kRedirect, "/healthcheck", 301},
      {"GET", "//ws", "", Kind::kRedirect, "/ws", 301},
      {"GET", "/./ws", "", Kind::kRedirect, "/ws", 301},
      {"GET", "/a/../ws", "", Kind::kRedirect, "/ws", 301},
      {"GET", "/../../healthcheck", "", Kind::kRedirect, "/healthcheck", 301},
      {"POST", "/WS", "", Kind::kStatic, "", 0},
      {"POST", "/ws/", "", Kind::kStatic, "", 0},
      {"GET", "/", "", Kind::kStatic, "", 0},
      {"GET", "/index.html", "", Kind::kStatic, "", 0},
      {"GET", "/wss", "", Kind::kStatic, "", 0},
      {"GET", "/ws/x", "", Kind::kStatic, "", 0},
      {"DELETE", "/anything", "", Kind::kStatic, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    auto d = WsRouter::Route(c.method, c.path, c.query);
    EXPECT_EQ(d.kind, c.kind);
    if (c.kind == Kind::kRedirect) {
      EXPECT_EQ(d.location, c.where);
      EXPECT_EQ(d.status, c.status);
    } else {
      EXPECT_EQ(d.allow, c.where);
    }
  }
}

TEST(WsRouterTest, CleanPath) {
  // Cleaning always yields a leading "/", collapses repeated slashes and "." segments, and stops
  // ".." at the root. It keeps a trailing slash and adds one after a final "." or "..", and it
  // treats "..a" as an ordinary name.
  const std::pair<const char*, const char*> cases[] = {
      {"", "/"},          {"/", "/"},         {"//", "/"},     {"/a//b", "/a/b"},
      {"/a/./b", "/a/b"}, {"/a/../b", "/b"},  {"/../..", "/"}, {"a/b", "/a/b"},
      {"/a/b/", "/a/b/"}, {"/a/b/..", "/a/"}, {"/a/.", "/a/"}, {"/..a/b", "/..a/b"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(WsRouter::CleanPath(in), want) << in;
}

TEST(WsAuthTest, ParsesAndComparesCredentials) {
  BasicAuthOptions want{"admin", "s3cret"};
  struct Case {
    std::string header;
    bool ok;
  };
  // The scheme word is matched without case, user and password must both match exactly, and an
  // extra "=" or characters outside Base64 are refused.
  const Case cases[] = {
      {Basic("admin:s3cret"), true},
      {"basic " + Basic("admin:s3cret").substr(6), true},
      {Basic("admin:s3cre"), false},
      {Basic("admin:s3cret!"), false},
      {Basic("Admin:s3cret"), false},
      {Basic("admin"), false},
      {Basic(":"), false},
      {"", false},
      {"Bearer abc", false},
      {"Basic !!!!", false},
      {"Basic YWRtaW46czNjcmV0", true},
      {"Basic YWRtaW46czNjcmV0=", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsAuthorized(c.header, want), c.ok) << c.header;
  // A password may itself hold ":" after the first one; empty user and password are values too.
  EXPECT_TRUE(IsAuthorized(Basic("u:p:q"), BasicAuthOptions{"u", "p:q"}));
  // An empty user and an empty password still need the ":" between them; "a:" differs in the user
  // and fails.
  EXPECT_TRUE(IsAuthorized(Basic(":"), BasicAuthOptions{"", ""}));
  EXPECT_FALSE(IsAuthorized(Basic("a:"), BasicAuthOptions{"", ""}));
}

TEST(WsAuthTest, ConstantTimeEquals) {
  EXPECT_TRUE(ConstantTimeEquals("", ""));
  EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abd", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("ab", "abc"));
  EXPECT_FALSE(ConstantTimeEquals("abc", "ab"));
  // The embedded NUL makes the lengths differ, so the bytes are compared over their full length,
  // not up to a terminator.
  EXPECT_FALSE(ConstantTimeEquals(std::string_view("ab\0", 3), "ab"));
}

TEST(WsCorsTest, SameOrigin) {
  struct Case {
    std::optional<std::string_view> origin;
    std::string_view host;
    bool ok;
  };
  // The port must match as written. A userinfo part, another name, the origins "null" and "", and
  // an empty Host are all refused.
  const Case cases[] = {
      {std::nullopt, "127.0.0.1:4575", true},
      {"http://127.0.0.1:4575", "127.0.0.1:4575", true},
      {"http://LOCALHOST:4575", "localhost:4575", true},
      {"https://127.0.0.1:4575", "127.0.0.1:4575", true},
      {"http://127.0.0.1:4576", "127.0.0.1:4575", false},
      {"http://127.0.0.1", "127.0.0.1:4575", false},
      {"http://evil.example", "127.0.0.1:4575", false},
      {"http://evil.example:4575", "127.0.0.1:4575", false},
      {"null", "127.0.0.1:4575", false},
      {"", "127.0.0.1:4575", false},
      {"http://127.0.0.1:4575", "", false},
      {"http://evil.example@127.0.0.1:4575", "127.0.0.1:4575", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(WsCors::IsSameOrigin(c.origin, c.host), c.ok) << c.origin.value_or("<none>");
}

TEST(WsHttpHandlerTest, HealthcheckNeedsNoCredentials) {
  // Credentials are configured, but Get sends none.
  WsHttpHandler h(BasicAuthOptions{"u", "p"}, Frontend());
  auto a = h.Answer(Get("/healthcheck"));
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "OK");
}

TEST(WsHttpHandlerTest, BasicAuthentication) {
  WsHttpHandler h(BasicAuthOptions{"u", "p"}, Frontend());
  auto index = Frontend().Read("index.html");
  ASSERT_TRUE(index);
  struct Case {
    std::string target;
    std::string authorization;
    int status;
  };
  // The 401 for "/no-such-file" without credentials shows that a file's existence is looked up
  // only after authentication.
  const Case cases[] = {
      {"/", "", 401},
      {"/", Basic("u:p"), 200},
      {"/", Basic("u:wrong"), 401},
      {"/", Basic("x:p"), 401},
      {"/index.html", "", 401},
      {"/no-such-file", "", 401},
      {"/no-such-file", Basic("u:p"), 404},
      {"/ws", "", 401},
      {"/healthcheck", Basic("u:wrong"), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target + " " + c.authorization);
    auto req = Get(c.target);
    req.authorization = c.authorization;
    auto a = h.Answer(req);
    EXPECT_EQ(a.status, c.status);
    // None of these requests is an upgrade, so "/ws" could not upgrade even with credentials;
    // without them it stops at 401.
    EXPECT_FALSE(a.upgrade);
    if (c.status == 401) {
      EXPECT_EQ(HeaderOf(a, "WWW-Authenticate"), "Basic realm=\"Restricted\"");
      EXPECT_EQ(a.body, "Unauthorized\n");
    }
  }
  auto req = Get("/");
  req.authorization = Basic("u:p");
  EXPECT_EQ(h.Answer(req).body, *index);
}

TEST(WsHttpHandlerTest, UpgradeChecks) {
  // No credentials, so CheckHost applies; with Get's host, only this server's own origins pass.
  WsHttpHandler h(std::nullopt, Frontend());
  struct Case {
    std::optional<std::string> origin;
    bool isUpgrade;
    int status;  // 0: upgrade accepted
  };
  // The 403 for port 9999 comes from the origin check in CheckHost. With no Origin and isUpgrade
  // false, the request passes every check but the last and gets 400.
  const Case cases[] = {
      {std::nullopt, true, 0},
      {"http://127.0.0.1:4575", true, 0},
      {"http://evil.example", true, 403},
      {"http://127.0.0.1:9999", true, 403},
      {std::nullopt, false, 400},
  };
  for (const auto& c : cases) {
    auto req = Get("/ws");
    req.origin = c.origin;
    req.isUpgrade = c.isUpgrade;
    auto a = h.Answer(req);
    // Status 0 marks an accepted upgrade, which sets `upgrade` and leaves the status at its
    // default of 200.
    EXPECT_EQ(a.upgrade, c.status == 0) << c.origin.value_or("<none>");
    if (c.status) {
      EXPECT_EQ(a.status, c.status);
      EXPECT_FALSE(a.refusal.empty());
      EXPECT_FALSE(a.body.empty());
    }
  }
}

// Without credentials, only requests that name this server reach "/ws" and the static files:
// a page of another site that had its name resolve to 127.0.0.1 (DNS rebinding) is refused.
TEST(WsHttpHandlerTest, HostAndOriginWithoutCredentials) {
  struct Case {
    std::string host;
    std::optional<std::string> origin;
    int status;  // for "/": 200 or 403
  };
  const Case cases[] = {
      // Allowed: this server's names with its port, and no "Origin" or its own.
      {"127.0.0.1:4575", std::nullopt, 200},
      {"localhost:4575", std::nullopt, 200},
      {"LocalHost:4575", "http://localhost:4575", 200},
      {"[::1]:4575", "http://[::1]:4575", 200},
      {"127.0.0.1:4575", "http://127.0.0.1:4575", 200},
      {"127.0.0.1:4575", "http://localhost:4575", 200},
      {"192.0.2.7:4575", "http://192.0.2.7:4575", 200},  // the configured bind address
      // Refused: a foreign name, even with this port, as a rebinding page sends it.
      {"attacker.example:4575", "http://attacker.example:4575", 403},
      {"attacker.example:4575", std::nullopt, 403},
      {"127.0.0.1.attacker.example:4575", std::nullopt, 403},
      {"localhost.:4575", std::nullopt, 403},
      {"127.0.0.1:4576", std::nullopt, 403},
      {"127.0.0.1", std::nullopt, 403},
      {"127.0.0.1:", std::nullopt, 403},
      {"", std::nullopt, 403},
      {"user@127.0.0.1:4575", std::nullopt, 403},
      // Refused: an origin that only looks like this server.
      {"127.0.0.1:4575", "http://evil.example@127.0.0.1:4575", 403},
      {"127.0.0.1:4575", "http://127.0.0.1:4575.evil.example", 403},
      {"127.0.0.1:4575", "http://127.0.0.1:4575x", 403},
      {"127.0.0.1:4575", "http://127.0.0.1:4575/path", 403},
      {"127.0.0.1:4575", "http://127.0.0.1", 403},
      {"127.0.0.1:4575", "ftp://127.0.0.1:4575", 403},
      {"127.0.0.1:4575", "null", 403},
      {"127.0.0.1:4575", "http://evil.example:4575", 403},
  };
  WsHttpHandler h(std::nullopt, Frontend(), "192.0.2.7");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + c.origin.value_or("<none>"));
    auto req = Get("/");
    req.host = c.host;
    req.origin = c.origin;
    auto a = h.Answer(req);
    EXPECT_EQ(a.status, c.status);
    // `refusal` is set exactly on the 403 answers, so an accepted request carries no reason.
    EXPECT_EQ(a.refusal.empty(), c.status != 403);
    // The same Host and Origin are sent as an upgrade of "/ws"; a refused case must neither
    // upgrade nor get anything but 403.
    req = Get("/ws");
    req.host = c.host;
    req.origin = c.origin;
    req.isUpgrade = true;
    a = h.Answer(req);
    if (c.status == 403) {
      EXPECT_FALSE(a.upgrade);
      EXPECT_EQ(a.status, 403);
    }
  }
  // The health check answers whatever the name.
  auto health = Get("/healthcheck");
  health.host = "attacker.example:4575";
  // The health check is answered by the router and never reaches CheckHost.
  EXPECT_EQ(h.Answer(health).status, 200);
  // With credentials configured the name is not checked: the credentials are.
  WsHttpHandler withAuth(BasicAuthOptions{"u", "p"}, Frontend());
  auto req = Get("/");
  req.host = "attacker.example:4575";
  req.authorization = Basic("u:p");
  EXPECT_EQ(withAuth.Answer(req).status, 200);
}

TEST(WsHttpHandlerTest, StaticFiles) {
  auto fs = Frontend();
  // No credentials, and Get's host names this server, so only the file lookup decides between 200
  // and 404.
  WsHttpHandler h(std::nullopt, fs);
  auto assets = fs.Walk("app_assets");
  auto index = fs.Read("index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(h.Answer(Get("/")).body, *index);
  EXPECT_EQ(HeaderOf(h.Answer(Get("/")), "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(h.Answer(Get("/index.html")).body, *index);
  // The percent-decoded path is looked up, so "%69" reaches index.html.
  EXPECT_EQ(h.Answer(Get("/%69ndex.html")).body, *index);
  EXPECT_EQ(h.Answer(Get("/nope.js")).status, 404);
  EXPECT_EQ(h.Answer(Get("/nope.js")).body, "404 page not found\n");
  // Paths that climb above the root, plain or percent-encoded, a directory name and an encoded NUL
  // all end at 404.
  EXPECT_EQ(h.Answer(Get("/../../../etc/passwd")).status, 404);
  EXPECT_EQ(h.Answer(Get("/%2e%2e/%2e%2e/etc/passwd")).status, 404);
  EXPECT_EQ(h.Answer(Get("/app_assets")).status, 404);
  EXPECT_EQ(h.Answer(Get("/a%00b")).status, 404);
  // A target without a leading "/" is not origin-form, so Route answers 400.
  EXPECT_EQ(h.Answer(Get("not-a-path")).status, 400);
  // Every file under "app_assets" must be served with its own bytes and the type that
  // ContentTypeFor gives its name.
  for (const auto& name : assets) {
    auto a = h.Answer(Get("/" + name));
    EXPECT_EQ(a.status, 200) << name;
    EXPECT_EQ(a.body, *fs.Read(name)) << name;
    EXPECT_EQ(HeaderOf(a, "Content-Type"), WsStaticFiles::ContentTypeFor(name)) << name;
  }
}

TEST(WsHttpHandlerTest, ContentTypes) {
  // Extensions match without case ("b.JS"), a dot in a directory name does not count as an
  // extension, and a name without an extension gets the octet-stream type.
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"a/b.JS", "text/javascript; charset=utf-8"},
      {"x.css", "text/css; charset=utf-8"},
      {"f.woff2", "font/woff2"},
      {"i.svg", "image/svg+xml"},
      {"noext", "application/octet-stream"},
      {"dir.v1/noext", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(WsStaticFiles::ContentTypeFor(name), type);
}

TEST(WsHttpHandlerTest, RouterAnswers) {
  // Credentials are configured but none are sent: the 405, OPTIONS and redirect answers come from
  // the router before CheckAuth is reached.
  WsHttpHandler h(BasicAuthOptions{"u", "p"}, Frontend());
  auto post = Get("/ws");
  post.method = "POST";
  auto a = h.Answer(post);
  EXPECT_EQ(a.status, 405);
  EXPECT_EQ(HeaderOf(a, "Allow"), "GET, OPTIONS");
  auto options = Get("/healthcheck");
  options.method = "OPTIONS";
  // Without Access-Control-Request-Method this OPTIONS is not a preflight, so the router answers
  // it with 200 and Allow.
  a = h.Answer(options);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(HeaderOf(a, "Allow"), "GET, OPTIONS");
  // Redirects come from the router, before any credentials are asked for.
  a = h.Answer(Get("/WS?x=1"));
  EXPECT_EQ(a.status, 301);
  EXPECT_EQ(HeaderOf(a, "Location"), "/ws?x=1");
}

TEST(WsHttpHandlerTest, CrossOrigin) {
  WsHttpHandler h(BasicAuthOptions{"u", "p"}, Frontend());
  auto req = Get("/healthcheck");
  // The origin is echoed back as is, with credentials allowed; for an ordinary request with an
  // allowed method it is not compared with the server's own.
  req.origin = "http://other.example";
  auto a = h.Answer(req);
  EXPECT_EQ(HeaderOf(a, "Access-Control-Allow-Origin"), "http://other.example");
  EXPECT_EQ(HeaderOf(a, "Access-Control-Allow-Credentials"), "true");

  // A preflight is answered without credentials and never reaches the routes.
  auto pre = Get("/");
  pre.method = "OPTIONS";
  pre.origin = "http://other.example";
  pre.requestMethod = "PUT";
  // The headers are echoed trimmed but in their original case, although they were checked in lower
  // case.
  pre.requestHeaders = "Authorization, content-type";
  a = h.Answer(pre);
  EXPECT_EQ(a.status, 204);
  EXPECT_EQ(HeaderOf(a, "Access-Control-Allow-Origin"), "http://other.example");
  EXPECT_EQ(HeaderOf(a, "Access-Control-Allow-Methods"), "PUT");
  EXPECT_EQ(HeaderOf(a, "Access-Control-Allow-Headers"), "Authorization, content-type");
  EXPECT_EQ(HeaderOf(a, "Access-Control-Allow-Credentials"), "true");

  // DELETE is not an allowed method and "X-Secret" is not an allowed header. Each preflight is
  // still 204 but lacks Allow-Origin, so the browser refuses the call.
  for (auto [method, headers] : {std::pair{"DELETE", ""}, std::pair{"GET", "X-Secret"}}) {
    pre.requestMethod = method;
    pre.requestHeaders = headers;
    a = h.Answer(pre);
    EXPECT_EQ(a.status, 204);
    EXPECT_EQ(HeaderOf(a, "Access-Control-Allow-Origin"), "<absent>") << method << headers;
  }
  auto del = Get("/healthcheck");
  // An ordinary DELETE still reaches the routes but gets no Allow-Origin, so a cross-origin page
  // cannot read the answer.
  del.method = "DELETE";
  del.origin = "http://other.example";
  EXPECT_EQ(HeaderOf(h.Answer(del), "Access-Control-Allow-Origin"), "<absent>");
}

}  // namespace
}  // namespace talu::shell
