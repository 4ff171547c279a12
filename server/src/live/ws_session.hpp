// One live socket: authenticate by the offered token, accept with "tb1", say hello, answer
// pings, forward notices, and close on idleness, revocation or shutdown.
#pragma once

#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "api/api.hpp"
#include "live/hub.hpp"

namespace tb::live {

namespace beast = boost::beast;
namespace http = beast::http;

// The subprotocol that names this protocol, and the close code of a socket whose device or
// token is no longer valid.
inline constexpr std::string_view subprotocol = "tb1";
inline constexpr std::uint16_t revoked_close_code = 4001;
// The client's keep-alive frame and the answer to it.
inline constexpr std::string_view ping_frame = "ping";
inline constexpr std::string_view pong_frame = "pong";

struct SocketContext {
  api::Api& api;
  Hub& hub;
  boost::asio::thread_pool& workers;
};

// The offered subprotocols: whether "tb1" is among them, and the other one (the token).
struct Offer {
  bool tb1 = false;
  std::string token;
};
Offer read_offer(std::string_view header);

// Live sessions not yet destroyed (the graceful stop waits for their close handshakes).
std::size_t open_sockets();

// Takes over the connection of an upgrade request that offered "tb1".
void start_socket(SocketContext ctx, beast::tcp_stream stream,
                  http::request<http::string_body> request, std::string token);

}  // namespace tb::live
