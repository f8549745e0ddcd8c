// A small WebSocket and HTTP client for the tests of the WebSocket server: each operation
// runs on the caller's thread with a time limit of its own, so a test never hangs.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace talu::shell::ws_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Waits (boundedly) until `done` holds; returns whether it did.
template <class F>
inline bool Eventually(F done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// Runs one asynchronous operation to completion on `ioc`. Every operation started here has a
// time limit of its own, so this always returns.
template <class Start>
inline beast::error_code Await(asio::io_context& ioc, Start start) {
  bool done = false;
  beast::error_code result;
  start([&](beast::error_code ec, auto&&...) {
    result = ec;
    done = true;
  });
  ioc.restart();
  while (!done && ioc.run_one() > 0) {
  }
  return done ? result : beast::error_code(asio::error::timed_out);
}

struct HttpResult {
  int status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

// Sends raw bytes as a request and reads one answer.
inline HttpResult FetchRaw(int port, const std::string& raw) {
  asio::io_context ioc;
  beast::tcp_stream s(ioc);
  s.expires_after(10s);
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  HttpResult out;
  if (Await(ioc, [&](auto h) { s.async_connect(ep, h); })) return out;
  if (Await(ioc, [&](auto h) { asio::async_write(s, asio::buffer(raw), h); })) return out;
  beast::flat_buffer buf;
  http::response_parser<http::string_body> parser;
  parser.skip(raw.starts_with("HEAD "));  // the answer to HEAD announces a body it does not send
  if (Await(ioc, [&](auto h) { http::async_read(s, buf, parser, h); })) return out;
  const auto& res = parser.get();
  out.status = res.result_int();
  for (const auto& f : res) out.headers[std::string(f.name_string())] = std::string(f.value());
  out.body = res.body();
  return out;
}

inline HttpResult Fetch(int port, const std::string& method, const std::string& target,
                        const Headers& headers = {}) {
  std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) raw += k + ": " + v + "\r\n";
  return FetchRaw(port, raw + "\r\n");
}

// One browser page: a WebSocket client on its own io_context.
class TestPage {
 public:
  // Connects and upgrades; false when the upgrade was refused (see Status()).
  bool Connect(int port, const Headers& headers = {}) {
    auto& tcpStream = beast::get_lowest_layer(ws_);
    tcpStream.expires_after(10s);
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    if (Await(ioc_, [&](auto h) { tcpStream.async_connect(ep, h); })) return false;
    tcpStream.expires_never();
    // A reply may take long while another page floods the server, most under the sanitizers:
    // a page that hears nothing for a minute is taken as lost.
    ws_.set_option(websocket::stream_base::timeout{10s, 60s, false});
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
      for (const auto& [k, v] : headers) req.set(k, v);
    }));
    std::string host = "127.0.0.1:" + std::to_string(port);
    return !Await(ioc_, [&](auto h) { ws_.async_handshake(response_, host, "/ws", h); });
  }
  int Status() const { return response_.result_int(); }
  const std::string& RefusalBody() const { return response_.body(); }

  // The next message, or "<error: ...>".
  std::string Read() {
    beast::flat_buffer buf;
    if (auto ec = Await(ioc_, [&](auto h) { ws_.async_read(buf, h); }))
      return "<error: " + ec.message() + ">";
    return beast::buffers_to_string(buf.data());
  }
  void Send(std::string_view text, bool binary = false) {
    ws_.binary(binary);
    auto ec = Await(ioc_, [&](auto h) { ws_.async_write(asio::buffer(text), h); });
    EXPECT_FALSE(ec) << ec.message();
  }
  void Close() {
    Await(ioc_, [&](auto h) { ws_.async_close(websocket::close_code::normal, h); });
  }
  // Drops the TCP connection without a closing handshake.
  void Cut() { beast::get_lowest_layer(ws_).close(); }

 private:
  asio::io_context ioc_;
  websocket::stream<beast::tcp_stream> ws_{ioc_};
  websocket::response_type response_;
};

// "Basic " and the Base64 form of "user:password", as a browser sends it.
inline std::string Base64Basic(const std::string& in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (unsigned char ch : in) {
    bits = bits << 8 | ch;
    count += 8;
    while (count >= 6) out += kAlphabet[bits >> (count -= 6) & 63];
  }
  if (count > 0) out += kAlphabet[bits << (6 - count) & 63];
  while (out.size() % 4) out += '=';
  return "Basic " + out;
}

}  // namespace talu::shell::ws_test
