// The network side: the listener, one session per connection (limits, timers, CORS, routing to
// the API, the live channel and static files), the access log and the graceful stop.
#pragma once

#include <memory>

#include "api/api.hpp"
#include "config.hpp"
#include "live/hub.hpp"

namespace tb::http_server {

namespace detail {
struct ServerState;
}

class Server {
 public:
  Server(const Config& config, api::Api& api, live::Hub& hub);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens and serves until SIGINT or SIGTERM, then stops gracefully. Returns the exit code.
  int run();

 private:
  std::unique_ptr<detail::ServerState> state_;
};

}  // namespace tb::http_server
