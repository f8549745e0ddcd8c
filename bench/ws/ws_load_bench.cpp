// Load on the WebSocket server, on loopback only: 50 pages connected, 10,000 requests spread
// evenly over them, each answered the way the broker answers, by one broadcast to every page.
// Each page keeps one request in flight and sends its next one when its own reply arrives.
// Reports requests per second and frames delivered per second (medians of 3 runs), checks that
// every page received every broadcast exactly once, and compares with one page alone sending
// the same 10,000 requests (the baseline: no fan-out).
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/embedded_fs.h"
#include "core/log.h"
#include "shell/ws_adapter.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr int kRequests = 10000;
constexpr int kRuns = 3;
constexpr auto kTimeLimit = std::chrono::seconds(300);

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench_ws: %s\n", why.c_str());
  std::_Exit(2);
}

// The id of a request: "<page>:<sequence>".
std::string_view IdIn(std::string_view text, std::string_view key) {
  auto at = text.find(key);
  if (at == std::string_view::npos) return {};
  at += key.size();
  auto end = text.find('"', at);
  return text.substr(at, end - at);
}

struct Totals {
  int pagesDone = 0;
  bool failed = false;
};

class Page {
 public:
  Page(asio::io_context& ioc, int index, int pages, int perPage, Totals& totals)
      : ws_(ioc),
        index_(index),
        perPage_(perPage),
        seen_(size_t(pages) * perPage),
        totals_(totals) {}

  void Connect(int port) {
    beast::error_code ec;
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    beast::get_lowest_layer(ws_).socket().connect(ep, ec);
    if (!ec) beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ec);
    if (!ec) ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws", ec);
    if (ec) Die("connect: " + ec.message());
  }
  void Start() {
    DoRead();
    SendNext();
  }
  int Received() const { return received_; }
  bool SawEverything() const {
    return std::all_of(seen_.begin(), seen_.end(), [](char c) { return c == 1; });
  }

 private:
  void SendNext() {
    if (sent_ == perPage_) return;
    outgoing_ = fmt::format(R"({{"type":"CSPingMsg","messageId":"{}:{}"}})", index_, sent_++);
    ws_.async_write(asio::buffer(outgoing_), [this](beast::error_code ec, size_t) {
      if (ec) Die("write: " + ec.message());
    });
  }
  void DoRead() {
    ws_.async_read(buffer_, [this](beast::error_code ec, size_t) {
      if (ec) Die("read: " + ec.message());
      std::string text = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      OnMessage(IdIn(text, R"("sourceMessageId":")"));
      if (++received_ == int(seen_.size())) {
        ++totals_.pagesDone;
        return;
      }
      DoRead();
    });
  }
  void OnMessage(std::string_view id) {
    auto colon = id.find(':');
    if (colon == std::string_view::npos) Die("reply without an id");
    int page = std::atoi(std::string(id.substr(0, colon)).c_str());
    int seq = std::atoi(std::string(id.substr(colon + 1)).c_str());
    char& mark = seen_[size_t(page) * perPage_ + seq];
    if (mark) totals_.failed = true;  // the same broadcast twice
    mark = 1;
    if (page == index_) SendNext();
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  const int index_;
  const int perPage_;
  int sent_ = 0;
  int received_ = 0;
  std::string outgoing_;
  std::vector<char> seen_;  // one mark per broadcast this page must receive
  Totals& totals_;
};

struct RunResult {
  double seconds;
  long long frames;
};

// One run: a fresh server, `pages` pages, kRequests requests in all.
RunResult RunOnce(int pages) {
  talu::shell::WsOptions options;
  options.serverPort = 0;
  talu::shell::WsAdapter server(options, talu::embedded::FS::Instance().Sub("frontend"));
  server.SetDispatchFunction([&server](std::string_view text, const talu::shell::WsReplyFunction&) {
    server.SendToClient(fmt::format(
        R"({{"messageType":"SCPingResponse","sourceMessageId":"{}","success":true,"errorMessage":""}})",
        IdIn(text, R"("messageId":")")));
  });
  if (auto listening = server.Listen(); !listening) Die(listening.error().Message());
  std::thread serving([&] { server.Start(); });

  asio::io_context ioc;
  Totals totals;
  const int perPage = kRequests / pages;
  std::vector<std::unique_ptr<Page>> all;
  for (int i = 0; i < pages; ++i) {
    all.push_back(std::make_unique<Page>(ioc, i, pages, perPage, totals));
    all.back()->Connect(server.BoundPort());
  }
  while (server.ConnectionCount() < size_t(pages))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));

  auto t0 = std::chrono::steady_clock::now();
  for (auto& p : all) p->Start();
  ioc.run();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  long long frames = 0;
  for (auto& p : all) {
    frames += p->Received();
    if (!p->SawEverything()) totals.failed = true;
  }
  if (totals.failed || totals.pagesDone != pages)
    Die(fmt::format("{} pages: a page missed or repeated a broadcast", pages));
  all.clear();
  server.Shutdown();
  serving.join();
  return {seconds, frames};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  // The server's log lines (one pair per page and run) go to a file of their own.
  auto logDir = std::filesystem::temp_directory_path() / "talu_bench_ws";
  std::filesystem::create_directories(logDir);
  if (!talu::log::Init({logDir.string(), false})) Die("cannot open the log");
  std::thread([] {
    std::this_thread::sleep_for(kTimeLimit);
    Die("time limit exceeded");
  }).detach();
  for (int pages : {1, 50}) RunOnce(pages);  // warm-up
  std::vector<double> base, load;
  long long frames = 0;
  for (int i = 0; i < kRuns; ++i) {
    base.push_back(RunOnce(1).seconds);
    auto r = RunOnce(50);
    load.push_back(r.seconds);
    frames = r.frames;
  }
  double b = Median(base), l = Median(load);
  fmt::print("baseline, 1 page, {} requests:   {:.3f} s, {:.0f} requests/s\n", kRequests, b,
             kRequests / b);
  fmt::print("50 pages, {} requests:           {:.3f} s, {:.0f} requests/s, {:.0f} frames/s\n",
             kRequests, l, kRequests / l, frames / l);
  fmt::print("every page received every broadcast: yes ({} frames per run)\n", frames);
  fmt::print("time ratio 50 pages / baseline: {:.2f}\n", l / b);
  return 0;
}
