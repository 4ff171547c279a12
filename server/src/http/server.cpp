#include "http/server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <ctime>
#include <iostream>
#include <thread>

#include "http/static_files.hpp"
#include "limits.hpp"
#include "live/ws_session.hpp"
#include "util/bounded_pool.hpp"
#include "util/client_address.hpp"

namespace tb::http_server {
namespace detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr int network_threads = 2;
constexpr auto upkeep_interval = std::chrono::hours(1);
constexpr auto drain_poll = std::chrono::milliseconds(50);
constexpr std::string_view server_name = "tamblor-server";
constexpr int password_busy_retry_s = 1;
constexpr auto linger_time = std::chrono::seconds(2);
constexpr std::size_t linger_chunk = 64 * 1024;

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string log_time() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, static_cast<int>(ms));
  return out;
}

struct ServerState {
  const Config& config;
  api::Api& api;
  live::Hub& hub;
  net::io_context ioc{network_threads};
  net::thread_pool workers{limits::worker_threads};
  util::BoundedPool password_workers{limits::password_threads, limits::password_jobs_max};
  // On a strand of its own: the accept loop and the stop never touch it at the same time.
  tcp::acceptor acceptor{net::make_strand(ioc)};
  std::optional<StaticFiles> web;
  std::atomic<int> in_flight{0};
  std::atomic<bool> stopping{false};
  std::mutex log_mutex;

  ServerState(const Config& c, api::Api& a, live::Hub& h) : config(c), api(a), hub(h) {
    if (c.web_dir) web.emplace(*c.web_dir);
  }

  // One line per request; the path only, never a query, a header or a body.
  void log(std::string_view method, std::string_view path, unsigned status,
           std::chrono::steady_clock::time_point started, std::string_view user) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started).count();
    std::lock_guard lock(log_mutex);
    std::cerr << log_time() << ' ' << method << ' ' << path << ' ' << status << ' ' << ms << "ms "
              << (user.empty() ? "-" : user) << '\n';
  }
};

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

void api_headers(Response& res) {
  res.set(http::field::server, server_name);
  res.set(http::field::cache_control, "no-store");
  res.set(http::field::access_control_allow_origin, "*");
  res.set(http::field::access_control_expose_headers, "Retry-After");
}

Response error_response(unsigned version, http::status status, std::string_view code,
                        std::string_view message) {
  Response res{status, version};
  api_headers(res);
  res.set(http::field::content_type, "application/json");
  res.body() = api::error_body(code, message, 0);
  res.prepare_payload();
  return res;
}

std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find_first_of("?#"));
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(ServerState& s, tcp::socket socket) : s_(s), stream_(std::move(socket)) {
    beast::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    address_ = ec ? "unknown" : ep.address().to_string();
  }

  void run() {
    net::dispatch(stream_.get_executor(),
                  beast::bind_front_handler(&HttpSession::do_read_header, shared_from_this()));
  }

 private:
  void do_read_header() {
    parser_.emplace();
    parser_->header_limit(limits::header_bytes);
    // The largest limit until the path is known; on_header lowers it for small endpoints.
    parser_->body_limit(limits::large_body_bytes);
    // The first request gets the header timer; later ones wait on the keep-alive timer.
    stream_.expires_after(first_ ? limits::header_timeout : limits::keep_alive_idle);
    first_ = false;
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&HttpSession::on_header, shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t) {
    started_ = std::chrono::steady_clock::now();
    // A declared length over the limit is refused before any of the body is read.
    if (ec == http::error::body_limit) return refuse_body();
    if (ec) return close();  // timeout, a closed connection or a broken header
    auto path = path_of(parser_->get().target());
    if (!api::Api::takes_large_body(path)) {
      auto length = parser_->content_length();
      if (length && *length > limits::small_body_bytes) return refuse_body();
      parser_->body_limit(limits::small_body_bytes);
    }
    stream_.expires_after(limits::body_timeout);
    // A client that waits for permission before sending the body gets it at once.
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
      continue_.emplace(http::status::continue_, parser_->get().version());
      return http::async_write(stream_, *continue_,
                               beast::bind_front_handler(&HttpSession::on_continue, shared_from_this()));
    }
    do_read_body();
  }

  void on_continue(beast::error_code ec, std::size_t) {
    if (ec) return close();
    do_read_body();
  }

  void do_read_body() {
    http::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&HttpSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec == http::error::body_limit) return refuse_body();
    if (ec) return close();
    Request req = parser_->release();
    method_ = std::string(req.method_string());
    path_ = std::string(path_of(req.target()));
    route(std::move(req));
  }

  void refuse_body() {
    // The rest of the body is never read, so the connection closes after the answer.
    auto& req = parser_->get();
    method_ = std::string(req.method_string());
    path_ = std::string(path_of(req.target()));
    auto res = error_response(req.version(), http::status::payload_too_large, "too_large",
                              "内容太大，服务器不接受");
    res.keep_alive(false);
    linger_ = true;
    send(std::move(res));
  }

  void route(Request req) {
    if (beast::websocket::is_upgrade(req) && path_ == "/v1/ws") return upgrade(std::move(req));
    if (req.method() == http::verb::options) return send(preflight(req));
    if (path_.rfind("/v1/", 0) == 0) {
      if (req.method() != http::verb::post) {
        return send(error_response(req.version(), http::status::method_not_allowed, "bad_request",
                                   "只接受 POST 请求"));
      }
      return call_api(std::move(req));
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      return send(plain(req, http::status::method_not_allowed, "method not allowed\n"));
    }
    if (path_ == "/healthz") return send(plain(req, http::status::ok, "ok\n"));
    return send(static_file(req));
  }

  Response plain(const Request& req, http::status status, std::string_view text) {
    Response res{status, req.version()};
    res.set(http::field::server, server_name);
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.body() = std::string(text);
    res.prepare_payload();
    if (req.method() == http::verb::head) res.body().clear();
    return res;
  }

  Response preflight(const Request& req) {
    Response res{http::status::no_content, req.version()};
    res.set(http::field::server, server_name);
    res.set(http::field::access_control_allow_origin, "*");
    res.set(http::field::access_control_allow_methods, "POST");
    res.set(http::field::access_control_allow_headers, "Authorization, Content-Type, X-TB-Client");
    res.set(http::field::access_control_max_age, "86400");
    res.prepare_payload();
    return res;
  }

  Response static_file(const Request& req) {
    std::optional<StaticFile> file;
    if (s_.web) file = s_.web->find(req.target());
    if (!file) return plain(req, http::status::not_found, "not found\n");
    Response res{http::status::ok, req.version()};
    res.set(http::field::server, server_name);
    res.set(http::field::content_type, file->content_type);
    res.set(http::field::cache_control, file->cache_control);
    res.set("X-Content-Type-Options", "nosniff");
    if (!file->csp.empty()) res.set("Content-Security-Policy", file->csp);
    res.body() = std::move(file->body);
    res.prepare_payload();
    if (req.method() == http::verb::head) {
      // HEAD keeps the length of the body it does not send.
      auto length = res.body().size();
      res.body().clear();
      res.content_length(length);
    }
    return res;
  }

  void call_api(Request req) {
    ++s_.in_flight;
    held_ = true;
    auto auth = req[http::field::authorization];
    std::optional<std::string> token;
    if (auth.size() > 7 && beast::iequals(auth.substr(0, 7), "Bearer ")) token = std::string(auth.substr(7));
    const unsigned version = req.version();
    auto job = [self = shared_from_this(), req = std::move(req), token = std::move(token)] {
      api::Request ar;
      ar.path = self->path_;
      ar.body = req.body();
      const std::string client = addresses::client_address(self->address_, req["X-Forwarded-For"],
                                                           self->s_.config.trusted_proxies);
      ar.client_address = client;
      if (token) ar.bearer_token = *token;
      ar.now_ms = now_ms();
      api::Response answer = self->s_.api.handle(ar);
      Response res{static_cast<http::status>(answer.status), req.version()};
      api_headers(res);
      res.set(http::field::content_type, answer.content_type);
      if (answer.retry_after > 0) res.set(http::field::retry_after, std::to_string(answer.retry_after));
      res.body() = std::move(answer.body);
      res.keep_alive(req.keep_alive());
      res.prepare_payload();
      net::post(self->stream_.get_executor(), [self, res = std::move(res), user = std::move(answer.user_id)]() mutable {
        self->user_ = std::move(user);
        self->send(std::move(res));
      });
    };
    // Database work happens on the worker threads, password hashing on threads of its own.
    if (!api::Api::checks_password(path_)) return net::post(s_.workers, std::move(job));
    if (s_.password_workers.try_post(std::move(job))) return;
    auto busy = error_response(version, http::status::service_unavailable, "busy", "服务器正忙，请稍后再试");
    busy.set(http::field::retry_after, std::to_string(password_busy_retry_s));
    send(std::move(busy));
  }

  void upgrade(Request req) {
    auto offer = live::read_offer(req[http::field::sec_websocket_protocol]);
    if (!offer.tb1) {
      return send(error_response(req.version(), http::status::bad_request, "bad_request",
                                 "实时通道需要 tb1 子协议"));
    }
    s_.log(method_, path_, 101, started_, "");
    // The socket now belongs to the live session; this session ends here.
    live::start_socket({s_.api, s_.hub, s_.workers}, std::move(stream_), std::move(req),
                       std::move(offer.token));
  }

  void send(Response res) {
    if (s_.stopping) res.keep_alive(false);
    status_ = res.result_int();
    res_ = std::move(res);
    stream_.expires_after(limits::body_timeout);
    http::async_write(stream_, res_, beast::bind_front_handler(&HttpSession::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    s_.log(method_, path_, status_, started_, user_);
    release();
    user_.clear();
    if (ec) return close();
    if (linger_) return do_linger();
    if (!res_.keep_alive()) return close();
    res_ = {};
    do_read_header();
  }

  // After refusing a body we did not read, the client may still be sending it: read and drop
  // it for a while, so that it sees the answer instead of a reset connection.
  void do_linger() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(linger_time);
    drain_.resize(linger_chunk);
    stream_.async_read_some(net::buffer(drain_), beast::bind_front_handler(&HttpSession::on_linger, shared_from_this()));
  }

  void on_linger(beast::error_code ec, std::size_t n) {
    lingered_ += n;
    if (ec || lingered_ > limits::large_body_bytes * 2) return close();
    stream_.async_read_some(net::buffer(drain_), beast::bind_front_handler(&HttpSession::on_linger, shared_from_this()));
  }

  void release() {
    if (held_) {
      held_ = false;
      --s_.in_flight;
    }
  }

  void close() {
    release();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  ServerState& s_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Response res_;
  std::optional<http::response<http::empty_body>> continue_;
  std::string address_, method_, path_, user_;
  unsigned status_ = 0;
  bool first_ = true;
  bool held_ = false;
  bool linger_ = false;
  std::size_t lingered_ = 0;
  std::vector<char> drain_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

void do_accept(ServerState& s) {
  s.acceptor.async_accept(net::make_strand(s.ioc), [&s](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (!s.acceptor.is_open()) return;  // stopped
      // Out of descriptors and the like: keep accepting.
      return do_accept(s);
    }
    std::make_shared<HttpSession>(s, std::move(socket))->run();
    do_accept(s);
  });
}

void schedule_upkeep(ServerState& s, const std::shared_ptr<net::steady_timer>& timer) {
  timer->expires_after(upkeep_interval);
  timer->async_wait([&s, timer](beast::error_code ec) {
    if (ec || s.stopping) return;
    net::post(s.workers, [&s] { s.api.upkeep(now_ms()); });
    schedule_upkeep(s, timer);
  });
}

// Waits for requests in flight (at most the grace period), then stops the loop.
void drain(ServerState& s, const std::shared_ptr<net::steady_timer>& timer,
           std::chrono::steady_clock::time_point deadline) {
  if ((s.in_flight == 0 && live::open_sockets() == 0) || std::chrono::steady_clock::now() >= deadline) {
    s.ioc.stop();
    return;
  }
  timer->expires_after(drain_poll);
  timer->async_wait([&s, timer, deadline](beast::error_code) { drain(s, timer, deadline); });
}

}  // namespace detail

Server::Server(const Config& config, api::Api& api, live::Hub& hub)
    : state_(std::make_unique<detail::ServerState>(config, api, hub)) {}

Server::~Server() = default;

int Server::run() {
  namespace net = boost::asio;
  auto& s = *state_;
  boost::system::error_code ec;
  auto address = net::ip::make_address(s.config.listen_host, ec);
  if (ec) {
    std::cerr << "tamblor-server: bad listen address " << s.config.listen_host << "\n";
    return 2;
  }
  detail::tcp::endpoint endpoint{address, s.config.listen_port};
  s.acceptor.open(endpoint.protocol(), ec);
  if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor.bind(endpoint, ec);
  if (!ec) s.acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    std::cerr << "tamblor-server: cannot listen on " << s.config.listen_host << ":"
              << s.config.listen_port << ": " << ec.message() << "\n";
    return 2;
  }
  std::cerr << "tamblor-server: listening on http://" << s.config.listen_host << ":"
            << s.acceptor.local_endpoint().port() << "\n";
  detail::do_accept(s);

  auto upkeep = std::make_shared<net::steady_timer>(s.ioc);
  net::post(s.workers, [&s] { s.api.upkeep(detail::now_ms()); });
  detail::schedule_upkeep(s, upkeep);

  net::signal_set signals(s.ioc, SIGINT, SIGTERM);
  auto drainer = std::make_shared<net::steady_timer>(s.ioc);
  signals.async_wait([&s, upkeep, drainer](boost::system::error_code, int) {
    s.stopping = true;
    net::post(s.acceptor.get_executor(), [&s] {
      boost::system::error_code ignored;
      s.acceptor.close(ignored);
    });
    upkeep->cancel();
    s.hub.close_all();
    detail::drain(s, drainer, std::chrono::steady_clock::now() + limits::shutdown_grace);
  });

  std::vector<std::thread> threads;
  for (int i = 1; i < detail::network_threads; ++i) threads.emplace_back([&s] { s.ioc.run(); });
  s.ioc.run();
  for (auto& t : threads) t.join();
  s.workers.join();
  s.password_workers.join();
  std::cerr << "tamblor-server: stopped\n";
  return 0;
}

}  // namespace tb::http_server
