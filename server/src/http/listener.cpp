/*
 * Keeps one asynchronous accept armed at a time: a completed accept hands its socket to the
 * callback and arms the next, while a failure other than an aborted connection waits on a timer
 * first. The pending accept or timer holds a shared_ptr to the listener and so keeps it alive,
 * which means a shared_ptr must own the listener before start() is called.
 */
#include "http/listener.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "api/api.hpp"
#include "limits.hpp"

namespace tb::http_server {

namespace net = boost::asio;

std::string_view busy_answer() {
  // Built once, on the first call, and kept, so the returned view stays valid.
  static const std::string text = [] {
    std::string body = api::error_body(busy_code, busy_message, limits::busy_retry_after_s);
    return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
           "Cache-Control: no-store\r\nAccess-Control-Allow-Origin: *\r\n"
           "Access-Control-Expose-Headers: Retry-After\r\nRetry-After: " +
           std::to_string(limits::busy_retry_after_s) +
           "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body;
  }();
  return text;
}

void refuse_politely(int fd) {
  auto text = busy_answer();
  (void)::send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

Listener::Listener(net::io_context& ioc, net::ip::tcp::acceptor& acceptor, OnSocket on_socket)
    : ioc_(ioc),
      acceptor_(acceptor),
      on_socket_(std::move(on_socket)),
      backoff_(acceptor.get_executor()) {
  reserve_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

Listener::~Listener() {
  if (reserve_ >= 0) ::close(reserve_);
}

void Listener::start() {
  acceptor_.async_accept(
      net::make_strand(ioc_),
      [self = shared_from_this()](boost::system::error_code ec, net::ip::tcp::socket s) {
        self->on_accept(ec, std::move(s));
      });
}

void Listener::on_accept(boost::system::error_code ec, net::ip::tcp::socket socket) {
  // Closing the acceptor completes the pending accept with an error; returning here lets go of the
  // listener instead of arming again.
  if (!acceptor_.is_open()) return;  // stopped
  if (!ec) {
    on_socket_(std::move(socket));
    return start();
  }
  if (ec == net::error::connection_aborted) return start();  // the client left first
  if (ec.value() == EMFILE || ec.value() == ENFILE) refuse_waiting();
  pause();
}

// Out of descriptors: the reserve makes room for one accept at a time, so every client already
// waiting hears that the server is busy.
void Listener::refuse_waiting() {
  if (reserve_ >= 0) {
    ::close(reserve_);
    reserve_ = -1;
  }
  for (;;) {
    // Each refused descriptor is closed before the next accept, so one free place serves the whole
    // queue. Any accept error, an empty queue included, ends the loop.
    int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) break;
    refuse_politely(fd);
  }
  reserve_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void Listener::pause() {
  backoff_.expires_after(limits::accept_backoff);
  backoff_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
    if (!ec) self->start();
  });
}

}  // namespace tb::http_server
