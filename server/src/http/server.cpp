#include "http/server.hpp"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <ctime>
#include <iostream>
#include <sstream>
#include <thread>

#include <sys/resource.h>

#include "http/admission.hpp"
#include "http/listener.hpp"
#include "http/responses.hpp"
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
constexpr auto linger_time = std::chrono::seconds(2);
constexpr std::size_t linger_chunk = 64 * 1024;

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string log_time() {
  auto now = std::chrono::system_clock::now();
  std::time_t t = std::chrono::system_clock::to_time_t(now);
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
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
  // Before the loop: sessions still queued in it give their places back when it is destroyed.
  std::optional<Connections> connections;  // sized at start, from the descriptor limit
  BodyBudget bodies;
  net::io_context ioc{network_threads};
  net::thread_pool workers{limits::worker_threads};
  util::BoundedPool password_workers{limits::password_threads, limits::password_jobs_max};
  // On a strand of its own: the accept loop and the stop never touch it at the same time.
  tcp::acceptor acceptor{net::make_strand(ioc)};
  std::optional<StaticFiles> web;
  std::atomic<int> in_flight{0};
  std::atomic<bool> stopping{false};
  std::mutex log_mutex;

  ServerState(const Config& c, api::Api& a, live::Hub& h)
      : config(c), api(a), hub(h), bodies(c.max_body_bytes_in_flight) {
    if (c.web_dir) web.emplace(*c.web_dir);
  }

  // One line per request; the path only, never a query, a header or a body.
  void log(std::string_view method, std::string_view path, unsigned status,
           std::chrono::steady_clock::time_point started, std::string_view user) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
    // One write per line, so that no other output lands inside it.
    std::ostringstream line;
    line << log_time() << ' ' << method << ' ' << path << ' ' << status << ' ' << ms << "ms "
         << (user.empty() ? "-" : user) << '\n';
    std::lock_guard lock(log_mutex);
    std::cerr << line.str() << std::flush;
  }
};

std::string_view path_of(std::string_view target) {
  return target.substr(0, target.find_first_of("?#"));
}

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(ServerState& s, tcp::socket socket, std::string address,
              std::unique_ptr<ConnectionSlot> slot)
      : s_(s), stream_(std::move(socket)), address_(std::move(address)), slot_(std::move(slot)) {}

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
    // The first request must come soon; later ones wait on the keep-alive timer.
    stream_.expires_after(first_ ? limits::first_request_timeout : limits::keep_alive_idle);
    first_ = false;
    // Until a request arrives, this connection gives way to a newcomer when the server is full.
    idle_ = true;
    slot_->idle([weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        net::post(self->stream_.get_executor(), [self] {
          if (self->idle_) self->stream_.cancel();
        });
      }
    });
    http::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&HttpSession::on_header, shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t) {
    idle_ = false;
    slot_->busy();
    started_ = std::chrono::steady_clock::now();
    // A declared length over the limit is refused before any of the body is read.
    if (ec == http::error::body_limit) return refuse_body();
    if (ec == http::error::header_limit) return refuse_headers();
    if (ec) return close();  // timeout, a closed connection or a broken header
    auto& req = parser_->get();
    keep_alive_ = req.keep_alive();
    method_ = std::string(req.method_string());
    path_ = std::string(path_of(req.target()));
    if (!api::Api::takes_large_body(path_)) {
      auto length = parser_->content_length();
      if (length && *length > limits::small_body_bytes) return refuse_body();
      parser_->body_limit(limits::small_body_bytes);
    }
    stream_.expires_after(limits::body_timeout);
    if (req.method() != http::verb::post || path_.rfind("/v1/", 0) != 0 ||
        !api::Api::needs_token(path_)) {
      return admit_body();
    }
    // A request that needs a token shows it before its body is read.
    token_ = bearer_token(req[http::field::authorization]);
    if (!token_) return refuse(unauthorized_response(req.version()));
    // A body that arrived with its headers costs nothing more to read: the handler checks the
    // token then, without a second lookup first.
    if (auto length = parser_->content_length(); length && buffer_.size() >= *length)
      return admit_body();
    net::post(s_.workers, [self = shared_from_this()] {
      auto check = self->s_.api.check_token(*self->token_);
      net::post(self->stream_.get_executor(), [self, check] { self->on_token_checked(check); });
    });
  }

  void on_token_checked(api::Api::TokenCheck check) {
    using Check = api::Api::TokenCheck;
    if (check == Check::unknown) return refuse(unauthorized_response(parser_->get().version()));
    if (check == Check::unavailable) {
      return refuse(internal_error_response(parser_->get().version()));
    }
    admit_body();
  }

  // The body's bytes are counted against the process's budget from now until the answer is out.
  void admit_body() {
    auto& req = parser_->get();
    std::size_t bytes = 0;
    if (auto length = parser_->content_length()) {
      bytes = static_cast<std::size_t>(*length);
    } else if (parser_->chunked()) {
      bytes =
          api::Api::takes_large_body(path_) ? limits::large_body_bytes : limits::small_body_bytes;
    }
    if (bytes > 0) {
      reservation_ = s_.bodies.reserve(bytes);
      if (!reservation_) return refuse(busy_response(req.version()));
    }
    // A client that waits for permission before sending the body gets it at once.
    if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
      continue_.emplace(http::status::continue_, parser_->get().version());
      return http::async_write(
          stream_, *continue_,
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
    route(parser_->release());
  }

  static std::optional<std::string> bearer_token(std::string_view auth) {
    if (auth.size() > 7 && beast::iequals(auth.substr(0, 7), "Bearer "))
      return std::string(auth.substr(7));
    return std::nullopt;
  }

  void refuse_body() { refuse(too_large_response(parser_->get().version())); }

  // Headers too large to read: the rest of them cannot be told from a body, so answer and close.
  void refuse_headers() {
    auto res = headers_too_large_response(parser_->get().version());
    method_ = "-";
    path_ = "-";
    res.keep_alive(false);
    linger_ = true;
    send(std::move(res));
  }

  // Answers before the body is read; the rest of the body is never read, so the connection
  // closes after the answer.
  void refuse(Response res) {
    auto& req = parser_->get();
    method_ = std::string(req.method_string());
    path_ = std::string(path_of(req.target()));
    res.keep_alive(false);
    linger_ = true;
    send(std::move(res));
  }

  void route(Request req) {
    if (beast::websocket::is_upgrade(req) && path_ == "/v1/ws") return upgrade(std::move(req));
    if (req.method() == http::verb::options) return send(preflight_response(req));
    if (path_.rfind("/v1/", 0) == 0) {
      if (req.method() != http::verb::post) {
        return send(post_only_response(req.version()));
      }
      return call_api(std::move(req));
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
      return send(plain_response(req, http::status::method_not_allowed, "method not allowed\n"));
    }
    if (path_ == "/healthz") return health(std::move(req));
    return send(static_file_response(req, s_.web ? &*s_.web : nullptr));
  }

  // Healthy means the database answers too.
  void health(Request req) {
    net::post(s_.workers, [self = shared_from_this(), req = std::move(req)] {
      bool ok = self->s_.api.database_ok();
      auto res =
          ok ? plain_response(req, http::status::ok, "ok\n")
             : plain_response(req, http::status::service_unavailable, "database unavailable\n");
      net::post(self->stream_.get_executor(),
                [self, res = std::move(res)]() mutable { self->send(std::move(res)); });
    });
  }

  void call_api(Request req) {
    ++s_.in_flight;
    held_ = true;
    auto token = bearer_token(req[http::field::authorization]);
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
      std::string user = std::move(answer.user_id);
      auto res = api_response(req.version(), std::move(answer));
      net::post(self->stream_.get_executor(),
                [self, res = std::move(res), user = std::move(user)]() mutable {
                  self->user_ = std::move(user);
                  self->send(std::move(res));
                });
    };
    // Database work happens on the worker threads, password hashing on threads of its own.
    if (!api::Api::checks_password(path_)) return net::post(s_.workers, std::move(job));
    if (s_.password_workers.try_post(std::move(job))) return;
    send(busy_response(version));
  }

  void upgrade(Request req) {
    auto offer = live::read_offer(req[http::field::sec_websocket_protocol]);
    if (!offer.tb1) {
      return send(subprotocol_missing_response(req.version()));
    }
    s_.log(method_, path_, 101, started_, "");
    // The socket now belongs to the live session; this session ends here.
    live::start_socket({s_.api, s_.hub, s_.workers}, std::move(stream_), std::move(req),
                       std::move(offer.token));
  }

  void send(Response res) {
    // The body has been parsed and dropped by now.
    reservation_.reset();
    add_security_headers(res);
    if (s_.stopping || !keep_alive_) res.keep_alive(false);
    status_ = res.result_int();
    // Logged before the answer leaves: whoever has the answer finds its line.
    s_.log(method_, path_, status_, started_, user_);
    res_ = std::move(res);
    stream_.expires_after(limits::body_timeout);
    http::async_write(stream_, res_,
                      beast::bind_front_handler(&HttpSession::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    release();
    token_.reset();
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
    stream_.async_read_some(net::buffer(drain_),
                            beast::bind_front_handler(&HttpSession::on_linger, shared_from_this()));
  }

  void on_linger(beast::error_code ec, std::size_t n) {
    lingered_ += n;
    if (ec || lingered_ > limits::large_body_bytes * 2) return close();
    stream_.async_read_some(net::buffer(drain_),
                            beast::bind_front_handler(&HttpSession::on_linger, shared_from_this()));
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
  std::string address_;
  std::unique_ptr<ConnectionSlot> slot_;
  std::unique_ptr<BodyReservation> reservation_;
  std::optional<std::string> token_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Response res_;
  std::optional<http::response<http::empty_body>> continue_;
  std::string method_, path_, user_;
  unsigned status_ = 0;
  bool first_ = true;
  bool idle_ = false;
  bool keep_alive_ = true;
  bool held_ = false;
  bool linger_ = false;
  std::size_t lingered_ = 0;
  std::vector<char> drain_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

// The share of the connection caps a peer counts under: its address as the sign-in limits key it
// (an IPv6 /64 is one subscriber's), or none for a trusted proxy, whose connections carry many
// clients and whose client addresses only show in each request's headers.
std::string connection_key(const std::string& peer,
                           std::span<const addresses::Cidr> trusted_proxies) {
  if (addresses::trusted_proxy(peer, trusted_proxies)) return {};
  return addresses::address_key(peer);
}

void on_socket(ServerState& s, tcp::socket socket) {
  beast::error_code ec;
  auto ep = socket.remote_endpoint(ec);
  std::string address = ec ? "unknown" : ep.address().to_string();
  auto slot = s.connections->admit(connection_key(address, s.config.trusted_proxies));
  if (!slot) return refuse_politely(socket.release());
  std::make_shared<HttpSession>(s, std::move(socket), std::move(address), std::move(slot))->run();
}

// The connection cap, lowered to what the descriptor limit allows (raised first to its hard
// limit: every connection holds one).
std::size_t connection_cap(std::size_t wanted) {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return wanted;
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  if (lim.rlim_cur == RLIM_INFINITY) return wanted;
  auto usable = lim.rlim_cur > limits::descriptor_headroom * 2
                    ? lim.rlim_cur - limits::descriptor_headroom
                    : lim.rlim_cur / 2;
  return std::min<std::size_t>(wanted, usable);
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
  if ((s.in_flight == 0 && live::open_sockets() == 0) ||
      std::chrono::steady_clock::now() >= deadline) {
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
  std::size_t cap = detail::connection_cap(s.config.max_connections);
  s.connections.emplace(cap, s.config.max_connections_per_address);
  // The listening line stands alone: whoever starts the server waits for it.
  std::cerr << "tamblor-server: listening on http://" << s.config.listen_host << ":"
            << s.acceptor.local_endpoint().port() << "\n"
            << "tamblor-server: at most " << cap << " connections, "
            << s.config.max_connections_per_address << " per address\n";
  auto listener = std::make_shared<Listener>(s.ioc, s.acceptor, [&s](detail::tcp::socket socket) {
    detail::on_socket(s, std::move(socket));
  });
  listener->start();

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
