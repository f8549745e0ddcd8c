#include "shell/ws_adapter.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "c2s/message_broker.h"
#include "core/log.h"
#include "shell/ws_http_handler.h"
#include "shell/ws_registry.h"

namespace talu::shell {
namespace detail {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// The largest client message accepted, as for the standard-input transport: a larger one ends
// that page's connection instead of making the server allocate whatever it is told.
constexpr size_t kMaxMessageBytes = size_t{1} << 30;
// Payload bytes of one frame of a server message.
constexpr size_t kWriteFrameBytes = size_t{64} << 10;
// Plain HTTP requests carry no useful body here.
constexpr size_t kMaxRequestBodyBytes = size_t{1} << 20;
// Threads that dispatch the messages of every page. A handler that answers at once may still
// take a while (a shell command, a large file), so the dispatch runs beside the network threads;
// this many pages can be inside a slow handler before the others wait.
constexpr unsigned kDispatchThreads = 8;

std::string_view View(beast::string_view s) {
  return {s.data(), s.size()};
}

std::string PeerText(const tcp::socket& socket) {
  beast::error_code ec;
  auto ep = socket.remote_endpoint(ec);
  if (ec) return "unknown";
  std::string addr = ep.address().to_string();
  if (ep.address().is_v6()) addr = "[" + addr + "]";
  return addr + ":" + std::to_string(ep.port());
}

HttpRequestInfo InfoOf(const Request& req, const tcp::socket& socket) {
  HttpRequestInfo info;
  beast::error_code ec;
  if (auto local = socket.local_endpoint(ec); !ec) {
    info.localAddress = local.address().to_string();
    info.localPort = local.port();
  }
  info.method = std::string(View(req.method_string()));
  info.target = std::string(View(req.target()));
  if (auto it = req.find(http::field::origin); it != req.end())
    info.origin = std::string(View(it->value()));
  info.host = std::string(View(req[http::field::host]));
  info.authorization = std::string(View(req[http::field::authorization]));
  if (auto it = req.find(http::field::access_control_request_method); it != req.end())
    info.requestMethod = std::string(View(it->value()));
  info.requestHeaders = std::string(View(req[http::field::access_control_request_headers]));
  info.isUpgrade = websocket::is_upgrade(req);
  return info;
}

Response ResponseOf(HttpAnswer answer, unsigned version, bool keepAlive, bool head) {
  Response res{static_cast<http::status>(answer.status), version};
  for (auto& [name, value] : answer.headers) res.insert(name, value);
  res.keep_alive(keepAlive);
  size_t length = answer.body.size();
  if (!head) res.body() = std::move(answer.body);
  res.prepare_payload();
  if (head) res.content_length(length);
  return res;
}

}  // namespace

class WsConnection;

// The listener, the page registry and the HTTP answers behind a WsAdapter. Sessions refer to
// it by reference: it outlives them, because its io_context (declared first, destroyed last)
// owns every pending operation and Serve waits for every dispatch in progress to end.
class WsServer {
 public:
  WsServer(WsOptions options, embedded::FS files)
      : options_(std::move(options)),
        http_(options_.basicAuthOptions, std::move(files), options_.bindAddr) {}

  Status Listen();
  int Serve();
  void Shutdown();
  WsRegistry& Registry() { return registry_; }
  // Counts a message handed to the dispatch threads until its handler has returned, so Serve
  // cannot stop while one is still being handled.
  void DispatcherStarting();
  void DispatcherDone();
  asio::thread_pool& DispatchPool() { return dispatchPool_; }
  void Dispatch(std::string_view text, const WsReplyFunction& reply) const {
    if (dispatch_) dispatch_(text, reply);
  }
  const WsHttpHandler& Handler() const { return http_; }

  size_t ConnectionCount() const { return registry_.Count(); }
  int BoundPort() const { return boundPort_; }
  asio::io_context& Context() { return ioc_; }

  WsOptions options_;            // set before Start, read-only afterwards
  WsDispatchFunction dispatch_;  // set before Start, read-only afterwards

 private:
  void DoAccept();
  void RunLoop();

  asio::io_context ioc_;
  tcp::acceptor acceptor_{asio::make_strand(ioc_)};
  asio::steady_timer acceptRetry_{acceptor_.get_executor()};
  const WsHttpHandler http_;
  bool listening_ = false;
  int boundPort_ = 0;

  WsRegistry registry_;
  std::mutex closingMu_;                          // guards closing_
  std::vector<std::shared_ptr<WsPage>> closing_;  // pages closed by Shutdown

  std::mutex stopMu_;  // guards stopRequested_ and dispatchers_
  std::condition_variable stopCv_;
  bool stopRequested_ = false;
  int dispatchers_ = 0;  // messages being dispatched

  // After ioc_: joined by Serve; destroyed before the handlers left in ioc_.
  asio::thread_pool dispatchPool_{kDispatchThreads};
};

// One page's WebSocket connection: reads on the server's network threads, hands each message to
// the server's dispatch threads and reads the next one only when it has been handled (so one
// page's messages are handled in arrival order), and writes queued server messages one at a
// time. No thread belongs to a page.
class WsConnection final : public WsPage, public std::enable_shared_from_this<WsConnection> {
 public:
  WsConnection(beast::tcp_stream&& stream, WsServer& server, std::string peer)
      : ws_(std::move(stream)), server_(server), peer_(std::move(peer)) {}

  void Accept(Request req);
  // Any thread. False when the queue is full: the page is too far behind and must be dropped.
  bool Enqueue(const SharedText& msg) override;
  // Any thread: closes the network connection; no further message is dispatched.
  void Abort() override;
  // Any thread: closes the network connection; the future is ready once it is closed.
  std::future<void> CloseOnStrand();
  size_t Queued() override {
    std::lock_guard lock(queueMu_);
    return outbox_.size();
  }
  const std::string& Peer() const override { return peer_; }

 private:
  void OnAccept(beast::error_code ec);
  void DoRead();
  void OnRead(beast::error_code ec, size_t bytes);
  void Dispatch(const std::string& text);
  void WriteNext();
  void OnWritten(beast::error_code ec);
  void CloseSocket();
  void MarkClosed();

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  Request upgrade_;  // the upgrade request, kept until the handshake has been answered
  WsServer& server_;
  const std::string peer_;

  std::mutex queueMu_;             // guards outbox_, outboxBytes_, writing_ and broken_
  std::deque<SharedText> outbox_;  // front: the write in flight
  size_t outboxBytes_ = 0;
  bool writing_ = false;
  bool broken_ = false;  // a write failed: nothing more is queued

  std::atomic<bool> closed_ = false;  // no further message is read or dispatched
};

// ---- WsConnection ----

void WsConnection::Accept(Request req) {
  upgrade_ = std::move(req);
  ws_.set_option(websocket::stream_base::timeout{websocket::stream_base::none(),
                                                 websocket::stream_base::none(), false});
  // Large messages leave in frames of bounded size, so a page takes them in pieces instead of
  // one long read.
  ws_.auto_fragment(true);
  ws_.write_buffer_bytes(kWriteFrameBytes);
  ws_.read_message_max(kMaxMessageBytes);
  ws_.async_accept(upgrade_,
                   beast::bind_front_handler(&WsConnection::OnAccept, shared_from_this()));
}

void WsConnection::OnAccept(beast::error_code ec) {
  upgrade_ = {};
  if (ec) {
    // The handshake's own error answer has been sent; nothing was registered.
    LOG_WARN("[WSADP] WebSocket upgrade from {} failed: {}", peer_, ec.message());
    return;
  }
  if (!server_.Registry().Register(shared_from_this())) return CloseSocket();
  LOG_INFO("[WSADP] Client connected from {}", peer_);
  DoRead();
}

void WsConnection::DoRead() {
  ws_.async_read(buffer_, beast::bind_front_handler(&WsConnection::OnRead, shared_from_this()));
}

void WsConnection::OnRead(beast::error_code ec, size_t) {
  if (ec) {
    std::string text = ec.message();
    if (ec == websocket::error::closed) text += fmt::format(" (close code {})", ws_.reason().code);
    LOG_ERROR("[WSADP] err: {}", text);
    LOG_INFO("[WSADP] Client disconnected");
    CloseSocket();
    server_.Registry().Unregister(this);
    MarkClosed();
    return;
  }
  if (closed_) return;
  // Text and binary messages alike are taken as text, their bytes unchanged.
  std::string text = beast::buffers_to_string(buffer_.data());
  buffer_.consume(buffer_.size());
  server_.DispatcherStarting();
  asio::post(server_.DispatchPool(), [self = shared_from_this(), text = std::move(text)] {
    WsServer& server = self->server_;
    self->Dispatch(text);
    server.DispatcherDone();
  });
}

void WsConnection::Dispatch(const std::string& text) {
  const WsReplyFunction reply = [this](const std::string& out) {
    server_.Registry().SendTo(this, out);
  };
  try {
    server_.Dispatch(text, reply);
  } catch (const std::exception& e) {
    LOG_ERROR("[WSADP] message from {} not handled: {}", peer_, e.what());
  }
  if (closed_) return;
  // The next message is read only now, so one page's messages are handled in order.
  asio::post(ws_.get_executor(),
             beast::bind_front_handler(&WsConnection::DoRead, shared_from_this()));
}

bool WsConnection::Enqueue(const SharedText& msg) {
  std::lock_guard lock(queueMu_);
  if (broken_) return true;
  const auto& o = server_.options_;
  const size_t size = msg.text.size();
  if (!outbox_.empty() &&
      (outbox_.size() >= o.maxQueuedMessages || outboxBytes_ + size > o.maxQueuedBytes))
    return false;
  outbox_.push_back(msg);
  outboxBytes_ += size;
  if (!writing_) {
    writing_ = true;
    asio::post(ws_.get_executor(),
               beast::bind_front_handler(&WsConnection::WriteNext, shared_from_this()));
  }
  return true;
}

void WsConnection::WriteNext() {
  SharedText msg;
  {
    std::lock_guard lock(queueMu_);
    if (outbox_.empty()) {
      writing_ = false;
      return;
    }
    msg = outbox_.front();
  }
  ws_.text(true);
  // The message's owner stays with the write: its bytes go out as they are, uncopied.
  const auto bytes = asio::buffer(msg.text.data(), msg.text.size());
  ws_.async_write(bytes, [self = shared_from_this(), owner = std::move(msg.owner)](
                             beast::error_code ec, size_t) { self->OnWritten(ec); });
}

void WsConnection::OnWritten(beast::error_code ec) {
  {
    std::lock_guard lock(queueMu_);
    outboxBytes_ -= outbox_.front().text.size();
    outbox_.pop_front();
    if (ec) {
      // A failed write is not retried; the page's read side notices the broken connection.
      broken_ = true;
      outbox_.clear();
      outboxBytes_ = 0;
    }
    if (outbox_.empty()) {
      writing_ = false;
      return;
    }
  }
  WriteNext();
}

void WsConnection::Abort() {
  MarkClosed();
  CloseOnStrand();
}

std::future<void> WsConnection::CloseOnStrand() {
  auto done = std::make_shared<std::promise<void>>();
  auto future = done->get_future();
  asio::post(ws_.get_executor(), [self = shared_from_this(), done] {
    self->CloseSocket();
    done->set_value();
  });
  return future;
}

void WsConnection::CloseSocket() {
  auto& socket = beast::get_lowest_layer(ws_).socket();
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

void WsConnection::MarkClosed() {
  closed_ = true;
}

// ---- HttpSession ----

// One accepted TCP connection while it speaks plain HTTP: reads requests one after another
// and answers each, until the peer leaves or the connection becomes a WebSocket.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, WsServer& server)
      : peer_(PeerText(socket)), stream_(std::move(socket)), server_(server) {
    // Messages are small and interactive: send each at once instead of waiting to fill a
    // segment.
    beast::error_code ignored;
    stream_.socket().set_option(tcp::no_delay(true), ignored);
  }

  void Run() {
    asio::dispatch(stream_.get_executor(),
                   beast::bind_front_handler(&HttpSession::DoRead, shared_from_this()));
  }

 private:
  void DoRead() {
    parser_.emplace();
    parser_->body_limit(kMaxRequestBodyBytes);
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::OnRead, shared_from_this()));
  }

  void OnRead(beast::error_code ec, size_t) {
    if (ec == http::error::end_of_stream) return CloseSend();
    if (ec) {
      // A malformed request gets a plain answer; a network failure just ends the connection.
      if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
        HttpAnswer bad;
        bad.status = 400;
        bad.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
        bad.body = "400 Bad Request\n";
        Write(std::make_shared<Response>(ResponseOf(std::move(bad), 11, false, false)));
      }
      return;
    }
    Request req = parser_->release();
    HttpAnswer answer = server_.Handler().Answer(InfoOf(req, stream_.socket()));
    if (answer.upgrade) {
      std::make_shared<WsConnection>(std::move(stream_), server_, peer_)->Accept(std::move(req));
      return;
    }
    if (!answer.refusal.empty()) {
      if (req.target().starts_with("/ws")) {
        LOG_WARN("[WSADP] WebSocket upgrade from {} refused: {}", peer_, answer.refusal);
      } else {
        LOG_WARN("[WSADP] Request for {} from {} refused: {}", View(req.target()), peer_,
                 answer.refusal);
      }
    }
    bool head = req.method() == http::verb::head;
    Write(std::make_shared<Response>(
        ResponseOf(std::move(answer), req.version(), req.keep_alive(), head)));
  }

  void Write(std::shared_ptr<Response> res) {
    http::async_write(stream_, *res,
                      [self = shared_from_this(), res](beast::error_code ec, size_t) {
                        if (ec) return;
                        if (res->need_eof()) return self->CloseSend();
                        self->DoRead();
                      });
  }

  void CloseSend() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  std::string peer_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  WsServer& server_;
};

// ---- WsServer ----

void WsServer::DispatcherStarting() {
  std::lock_guard lock(stopMu_);
  ++dispatchers_;
}

void WsServer::DispatcherDone() {
  {
    std::lock_guard lock(stopMu_);
    --dispatchers_;
  }
  stopCv_.notify_all();
}

// ---- WsServer: listening and serving ----

Status WsServer::Listen() {
  if (listening_) return Ok();
  if (options_.basicAuthOptions) LOG_INFO("[WSADP] Basic auth enabled");
  LOG_INFO("[WSADP] Server will start listening on: {}:{}", options_.bindAddr, options_.serverPort);
  std::string where = fmt::format("{}:{}", options_.bindAddr, options_.serverPort);
  if (options_.serverPort < 0 || options_.serverPort > 65535)
    return Fail("listen tcp {}: invalid port", where);
  auto port = static_cast<unsigned short>(options_.serverPort);
  beast::error_code ec;
  tcp::endpoint endpoint;
  auto address = asio::ip::make_address(
      options_.bindAddr.empty() ? std::string("0.0.0.0") : options_.bindAddr, ec);
  if (!ec) {
    endpoint = {address, port};
  } else {
    tcp::resolver resolver(ioc_);
    auto found = resolver.resolve(options_.bindAddr, std::to_string(port), ec);
    if (ec || found.empty())
      return Fail("listen tcp {}: lookup {}: {}", where, options_.bindAddr,
                  ec ? ec.message() : std::string("no such host"));
    endpoint = found.begin()->endpoint();
  }
  beast::error_code ignored;
  acceptor_.open(endpoint.protocol(), ec);
  if (ec) return Fail("listen tcp {}: socket: {}", where, ec.message());
  acceptor_.set_option(asio::socket_base::reuse_address(true), ignored);
  acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    acceptor_.close(ignored);
    return Fail("listen tcp {}: bind: {}", where, ec.message());
  }
  boundPort_ = acceptor_.local_endpoint(ignored).port();
  if (!options_.basicAuthOptions && !endpoint.address().is_loopback())
    LOG_WARN(
        "[WSADP] Listening on {} without basic auth: anyone who can reach port {} can run "
        "commands and read files as this user",
        options_.bindAddr, boundPort_);
  listening_ = true;
  return Ok();
}

void WsServer::DoAccept() {
  acceptor_.async_accept(asio::make_strand(ioc_), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
    if (ec) {
      // Usually out of file descriptors: wait a little instead of spinning.
      LOG_ERROR("[WSADP] accept: {}", ec.message());
      acceptRetry_.expires_after(std::chrono::milliseconds(100));
      acceptRetry_.async_wait([this](beast::error_code e) {
        if (!e) DoAccept();
      });
      return;
    }
    std::make_shared<HttpSession>(std::move(socket), *this)->Run();
    DoAccept();
  });
}

void WsServer::RunLoop() {
  for (;;) {
    try {
      ioc_.run();
      return;
    } catch (const std::exception& e) {
      LOG_ERROR("[WSADP] {}", e.what());
    }
  }
}

int WsServer::Serve() {
  if (auto status = Listen(); !status) LOG_FATAL("{}", status.error().Message());
  auto work = asio::make_work_guard(ioc_);
  asio::post(acceptor_.get_executor(), [this] { DoAccept(); });
  // Removed (and the default actions restored) when Serve returns, before the back end ends.
  std::optional<asio::signal_set> signals;
  if (options_.stopOnTerminationSignals) {
    signals.emplace(ioc_, SIGINT, SIGTERM);
    signals->async_wait([this](beast::error_code ec, int signal) {
      if (ec) return;
      LOG_INFO("[WSADP] Stopping on signal {}", signal);
      Shutdown();
    });
  }
  unsigned count = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < count; ++i) threads.emplace_back([this] { RunLoop(); });
  {
    std::unique_lock lock(stopMu_);
    stopCv_.wait(lock, [&] { return stopRequested_ && dispatchers_ == 0; });
  }
  // Every page's connection is really closed before the threads that would close it stop.
  std::vector<std::shared_ptr<WsPage>> closing;
  {
    std::lock_guard lock(closingMu_);
    closing.swap(closing_);
  }
  for (const auto& page : closing)
    static_cast<WsConnection&>(*page).CloseOnStrand().wait_for(std::chrono::seconds(5));
  work.reset();
  ioc_.stop();
  for (auto& t : threads) t.join();
  // A message read just before the pages closed may still be in a handler.
  dispatchPool_.join();
  if (signals) {
    beast::error_code ignored;
    signals->cancel(ignored);
    signals->clear(ignored);
  }
  return 0;
}

void WsServer::Shutdown() {
  auto pages = registry_.Close();
  {
    std::lock_guard lock(closingMu_);
    closing_ = std::move(pages);
  }
  asio::post(acceptor_.get_executor(), [this] {
    beast::error_code ignored;
    acceptor_.close(ignored);
    acceptRetry_.cancel();
  });
  {
    std::lock_guard lock(stopMu_);
    stopRequested_ = true;
  }
  stopCv_.notify_all();
}

}  // namespace detail

// ---- WsAdapter ----

WsAdapter::WsAdapter(WsOptions options, embedded::FS staticFiles)
    : server_(std::make_unique<detail::WsServer>(std::move(options), std::move(staticFiles))) {}

WsAdapter::~WsAdapter() = default;

void WsAdapter::SendToClient(const std::string& text) {
  server_->Registry().Broadcast(text);
}

void WsAdapter::SetMessageBroker(c2s::MessageBroker* broker) {
  // Replies leave through the broadcast function like every other server message.
  server_->dispatch_ = [broker](std::string_view text, const WsReplyFunction&) {
    broker->DispatchMsg(text);
  };
  broker->SetBroadcastCallback([this](const std::string& text) { SendToClient(text); });
  broker->SetBroadcastSharedCallback(
      [this](const SharedText& text) { server_->Registry().Broadcast(text); });
}

void WsAdapter::SetDispatchFunction(WsDispatchFunction dispatch) {
  server_->dispatch_ = std::move(dispatch);
}

void WsAdapter::SetBindAddr(std::string address) {
  server_->options_.bindAddr = std::move(address);
}

void WsAdapter::Shutdown() {
  server_->Shutdown();
}

int WsAdapter::Start() {
  return server_->Serve();
}

Status WsAdapter::Listen() {
  return server_->Listen();
}

int WsAdapter::BoundPort() const {
  return server_->BoundPort();
}

size_t WsAdapter::ConnectionCount() const {
  return server_->ConnectionCount();
}

}  // namespace talu::shell
