/*
 * Tests the HTTP client against a real loopback socket served by OneShotServer. The server accepts
 * one connection on its own thread, records the raw request and replies with a fixed answer. Each
 * test builds a server and makes a client call, then checks both the returned value and
 * server.request.
 */
#include "core/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace talu::http {
namespace {

using namespace std::chrono_literals;

// A one-connection HTTP server on a free loopback port. `answer` is written after the request
// has been read; an empty answer keeps the connection open without a word until the end.
class OneShotServer {
 public:
  // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. listen
  // runs before the thread starts, so a client that connects right after construction is queued
  // rather than refused.
  explicit OneShotServer(std::string answer) : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The listening socket is shut down before join so that a Serve still waiting in accept is
  // released. close comes after join, so the descriptor is not reused while the thread may still
  // use it.
  ~OneShotServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // The request as received (valid once the client call returned).
  std::string request;

 private:
  // Reads until the blank line that ends the headers and, when a Content-Length header is present,
  // that many body bytes after it. A client that closes early also ends the loop. Example: for the
  // POST of {"a":"b"} (9 bytes) it stops once the size reaches head + 4 + 9.
  void Serve() {
    int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    for (;;) {
      auto head = request.find("\r\n\r\n");
      if (head != std::string::npos) {
        auto cl = request.find("Content-Length: ");
        // 16 skips the text "Content-Length: ". stoul stops at the first non-digit, so the CRLF
        // after the number is ignored.
        size_t body = cl == std::string::npos ? 0 : std::stoul(request.substr(cl + 16));
        if (request.size() >= head + 4 + body) break;
      }
      ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    if (!answer_.empty()) {
      (void)::write(c, answer_.data(), answer_.size());
    } else {
      // With no answer, the connection is held open and drained until the client gives up and
      // closes it, which is how the time-out test meets a silent server.
      while (::read(c, buf, sizeof buf) > 0) {
      }
    }
    ::close(c);
  }

  std::string answer_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Get does not fail on an HTTP error status: the body of the 404 comes back as the value.
TEST(HttpClientTest, GetReturnsTheBodyWhateverTheStatus) {
  OneShotServer server(
      "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\n"
      "not here\n");
  auto body = Get(server.Url("/x"));
  ASSERT_TRUE(body) << body.error().Message();
  EXPECT_EQ(*body, "not here\n");
  // The first 15 bytes are the request line without its CRLF.
  EXPECT_EQ(server.request.substr(0, 15), "GET /x HTTP/1.1");
}

TEST(HttpClientTest, AServerThatNeverAnswersTimesOut) {
  OneShotServer server("");
  auto start = std::chrono::steady_clock::now();
  // 200 ms to connect and 300 ms in all. The loopback connect succeeds, so it is the total limit
  // that runs out.
  auto body = Get(server.Url("/slow"), Timeouts{200ms, 300ms});
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().Message().starts_with("Get \"" + server.Url("/slow") + "\": "))
      << body.error().Message();
  EXPECT_NE(body.error().Message().find("timed out"), std::string::npos) << body.error().Message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // a guard against a hang only
}

TEST(HttpClientTest, PostJsonSendsTheBodyAndItsType) {
  OneShotServer server("HTTP/1.1 201 Created\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  auto status = PostJson(server.Url("/feedback"), R"({"a":"b"})");
  ASSERT_TRUE(status) << status.error().Message();
  EXPECT_EQ(*status, 201);
  // Taking 24 bytes includes the CR, which checks that the request line ends right after the
  // version.
  EXPECT_EQ(server.request.substr(0, 24), "POST /feedback HTTP/1.1\r");
  EXPECT_NE(server.request.find("Content-Type: application/json\r\n"), std::string::npos);
  // ends_with shows that the body follows the blank line unchanged and that nothing is sent after
  // it.
  EXPECT_TRUE(server.request.ends_with("\r\n\r\n{\"a\":\"b\"}"));
}

TEST(HttpClientTest, RefusedConnectionsAreErrors) {
  int port;
  {
    // The Get inside the block gives Serve its one connection so the thread can end. Once the
    // block closes, nothing listens on the port, so both calls below fail.
    OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    port = std::stoi(server.Url("").substr(17));
    (void)Get(server.Url("/"));
  }
  auto body = Get("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_FALSE(body);
  EXPECT_FALSE(PostJson("http://127.0.0.1:" + std::to_string(port) + "/", "{}"));
}

TEST(HttpClientTest, SameServerKeepsSchemeHostAndPortOnly) {
  struct Case {
    std::string_view url, want;
  };
  // The cases cover dropped user information, a query ending the host, a host with no path, and
  // three inputs that give an empty result: no text, no "://", and no host.
  for (auto [url, want] : {
           Case{"https://updates.example.com/talu/latest.json",
                "https://updates.example.com/feedback"},
           Case{"http://127.0.0.1:8123", "http://127.0.0.1:8123/feedback"},
           Case{"http://user:pw@host:81/x?y#z", "http://host:81/feedback"},
           Case{"https://h?q=1", "https://h/feedback"},
           Case{"", ""},
           Case{"no-scheme/path", ""},
           Case{"http:///path", ""},
       }) {
    EXPECT_EQ(SameServer(url, "/feedback"), want) << url;
  }
}

}  // namespace
}  // namespace talu::http
