/*
 * Carries one WebSocket session from the upgrade request to its end. Token checks and head reads
 * run on the worker pool and post their results back to the stream's executor. The queue, idle
 * timer and closing flag are used there without a lock, so that executor must run its handlers one
 * at a time. Texts and close frames share one queue with a single write in flight, and a close is
 * the last thing it accepts. Pending reads, writes and posted tasks hold shared pointers that keep
 * the session alive.
 */
#include "live/ws_session.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <deque>
#include <variant>

#include "limits.hpp"

namespace tb::live {
namespace detail {

namespace net = boost::asio;
namespace websocket = beast::websocket;

constexpr auto revoked_code = static_cast<websocket::close_code>(revoked_close_code);

std::atomic<std::size_t> live_sessions{0};

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

class WsSession final : public Socket, public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(SocketContext ctx, beast::tcp_stream stream)
      : ctx_(ctx), ws_(std::move(stream)), idle_(ws_.get_executor()) {
    ++live_sessions;
  }

  ~WsSession() override {
    ctx_.hub.remove(this);
    --live_sessions;
  }

  void run(http::request<http::string_body> request, std::string token) {
    request_ = std::move(request);
    // The token is checked on a worker thread: it reads the database.
    net::post(ctx_.workers, [self = shared_from_this(), token = std::move(token)] {
      auto identity = self->ctx_.api.authenticate_socket(token, now_ms());
      net::post(self->ws_.get_executor(),
                [self, identity = std::move(identity)] { self->do_accept(identity); });
    });
  }

  // ---- Socket, called from any thread ----

  void send_text(std::string text) override {
    net::post(ws_.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      self->enqueue(std::move(text));
    });
  }

  void revoke() override {
    // The notice must go first, because enqueue accepts nothing after a close. With a full queue
    // the notice is dropped and the close still goes out.
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      self->enqueue(std::string("{\"t\":\"revoked\"}"));
      self->enqueue(websocket::close_reason(revoked_code));
    });
  }

  void going_away() override {
    net::post(ws_.get_executor(), [self = shared_from_this()] {
      self->enqueue(websocket::close_reason(websocket::close_code::going_away));
    });
  }

 private:
  using Out = std::variant<std::string, websocket::close_reason>;

  void do_accept(const std::optional<api::SocketIdentity>& identity) {
    identity_ = identity;
    // start_socket switches off the TCP stream's own timer; from here these limits bound the
    // handshake and the close.
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
      res.set(http::field::sec_websocket_protocol, subprotocol);
      res.set(http::field::server, "tamblor-server");
    }));
    ws_.read_message_max(limits::frame_bytes_max);
    ws_.async_accept(request_,
                     beast::bind_front_handler(&WsSession::on_accept, shared_from_this()));
  }

  void on_accept(beast::error_code ec) {
    request_ = {};
    if (ec) return;  // the peer left during the handshake
    if (!identity_) {
      // A missing or bad token: accepted, then closed, so that the client can tell why.
      enqueue(websocket::close_reason(revoked_code));
      return;
    }
    if (ctx_.hub.add(shared_from_this(), identity_->user, identity_->device_id,
                     identity_->token_hash) == Hub::Admit::too_many) {
      enqueue(websocket::close_reason(websocket::close_code::try_again_later));
      return;
    }
    // Registered first, then the head is read: a push committed in between is either in the
    // hello or announced by its own notice, never lost between the two.
    arm_idle();
    do_read();
    // The read loop already runs, so a pong or a notice can reach the client before the hello. The
    // worker reads identity_ without a lock, which holds because nothing writes it after
    // do_accept.
    net::post(ctx_.workers, [self = shared_from_this()] {
      auto head = self->ctx_.api.head_seq(self->identity_->user, self->identity_->token_hash);
      net::post(self->ws_.get_executor(), [self, head] {
        if (!head) return self->enqueue(websocket::close_reason(revoked_code));
        self->enqueue("{\"t\":\"hello\",\"head_seq\":" + std::to_string(*head) + "}");
      });
    });
  }

  void arm_idle() {
    idle_.expires_after(limits::socket_idle);
    // expires_after cancels the wait before it, whose handler then sees an error and returns. The
    // weak pointer keeps the timer from holding a finished session alive.
    idle_.async_wait([weak = weak_from_this()](beast::error_code ec) {
      if (ec) return;  // re-armed or cancelled
      if (auto self = weak.lock()) {
        self->enqueue(websocket::close_reason(websocket::close_code::going_away));
      }
    });
  }

  void do_read() {
    ws_.async_read(buffer_, beast::bind_front_handler(&WsSession::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t) {
    if (ec) {
      // Closed by the peer, by us, or broken: the session ends with its last reference.
      idle_.cancel();
      ctx_.hub.remove(this);
      return;
    }
    // Any complete message counts as activity, not only "ping". Protocol-level ping frames do not
    // complete async_read and so do not re-arm the timer.
    arm_idle();
    if (ws_.got_text() && beast::buffers_to_string(buffer_.data()) == ping_frame)
      enqueue(std::string(pong_frame));
    // async_read appends to the buffer: left in place, one "ping" would turn the next into
    // "pingping", which gets no answer.
    buffer_.consume(buffer_.size());
    do_read();
  }

  // Must run on the stream's executor. The front entry is the one being written, so a size of 1
  // after the push means that no write is running and one must start; otherwise on_write goes on
  // to the new entry. A close skips the length limit.
  void enqueue(Out out) {
    if (closing_) return;
    if (std::holds_alternative<websocket::close_reason>(out)) {
      closing_ = true;
      ctx_.hub.remove(this);
    } else if (queue_.size() >= limits::socket_queue_max) {
      // A peer that does not read its notices gets no more of them; one notice is enough.
      return;
    }
    queue_.push_back(std::move(out));
    if (queue_.size() == 1) do_write();
  }

  void do_write() {
    auto& next = queue_.front();
    if (auto* reason = std::get_if<websocket::close_reason>(&next)) {
      idle_.cancel();
      ws_.async_close(*reason, beast::bind_front_handler(&WsSession::on_close, shared_from_this()));
      return;
    }
    ws_.text(true);
    // The buffer points into the queued string, so the entry stays at the front until on_write
    // pops it; push_back on a deque leaves it in place.
    ws_.async_write(net::buffer(std::get<std::string>(next)),
                    beast::bind_front_handler(&WsSession::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t) {
    if (ec) {
      queue_.clear();
      // Keeps enqueue from starting a new write on the broken stream now that the queue is empty.
      closing_ = true;
      ctx_.hub.remove(this);
      return;
    }
    queue_.pop_front();
    if (!queue_.empty()) do_write();
  }

  void on_close(beast::error_code) { queue_.clear(); }

  SocketContext ctx_;
  websocket::stream<beast::tcp_stream> ws_;
  net::steady_timer idle_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  std::optional<api::SocketIdentity> identity_;
  std::deque<Out> queue_;
  bool closing_ = false;
};

}  // namespace detail

std::size_t open_sockets() {
  return detail::live_sessions;
}

// For "tb1, abc" the first item sets tb1 and the second, trimmed, becomes the token "abc"; further
// items are ignored. An empty header yields one empty item, which is skipped.
Offer read_offer(std::string_view header) {
  Offer offer;
  std::size_t start = 0;
  while (start <= header.size()) {
    std::size_t comma = header.find(',', start);
    if (comma == std::string_view::npos) comma = header.size();
    std::string_view item = header.substr(start, comma - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == subprotocol) {
      offer.tb1 = true;
    } else if (!item.empty() && offer.token.empty()) {
      offer.token = std::string(item);
    }
    start = comma + 1;
  }
  return offer;
}

void start_socket(SocketContext ctx, beast::tcp_stream stream,
                  http::request<http::string_body> request, std::string token) {
  stream.expires_never();
  auto session = std::make_shared<detail::WsSession>(ctx, std::move(stream));
  session->run(std::move(request), std::move(token));
}

}  // namespace tb::live
