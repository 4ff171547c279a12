// The accept loop. It keeps one descriptor in reserve: when the process runs out, the reserve is
// given up for a moment to accept the waiting client and tell it to come back later, instead of
// leaving it hanging (or the loop spinning on the same error). After any failure it pauses.
// Every step runs on the acceptor's own executor (a strand), as does the close at stop, so that an
// accept is never re-armed while the acceptor closes.
#pragma once

#include <boost/asio.hpp>

#include <functional>
#include <memory>
#include <string_view>

namespace tb::http_server {

// The one answer for "no room now, come back later", wherever the server runs out of room.
inline constexpr std::string_view busy_code = "busy";
inline constexpr std::string_view busy_message = "服务器正忙，请稍后再试";

// The answer for a client the server has no room for: a 503 with Retry-After, then close.
std::string_view busy_answer();
// Writes busy_answer() without waiting (a fresh socket's buffer takes it whole) and closes.
void refuse_politely(int fd);

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  using OnSocket = std::function<void(boost::asio::ip::tcp::socket)>;
  Listener(boost::asio::io_context& ioc, boost::asio::ip::tcp::acceptor& acceptor,
           OnSocket on_socket);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void start();

 private:
  void on_accept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  void refuse_waiting();
  void pause();

  boost::asio::io_context& ioc_;
  boost::asio::ip::tcp::acceptor& acceptor_;
  OnSocket on_socket_;
  boost::asio::steady_timer backoff_;
  int reserve_ = -1;
};

}  // namespace tb::http_server
