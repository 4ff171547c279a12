// Live notices across server processes that share one PostgreSQL database. A notice goes to the
// sockets of this process at once and, through NOTIFY on one channel, to every other process,
// whose listener thread hands it to its own hub. Notices of this process that come back are
// skipped by an origin id. When the listener's connection breaks, notices may have been missed:
// after it reconnects, every local socket is told its user's head again and sockets whose token
// no longer signs in are revoked.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "live/hub.hpp"
#include "live/notifier.hpp"
#include "store/pg_store.hpp"
#include "store/store.hpp"

namespace tb::live {

namespace detail {
// An owned file descriptor, closed with its owner.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};
}  // namespace detail

class PgFanout final : public Notifier {
 public:
  // Starts the listener; `store` answers the catch-up reads after a reconnect.
  PgFanout(std::string url, Hub& hub, store::Store& store);
  ~PgFanout() override;
  PgFanout(const PgFanout&) = delete;
  PgFanout& operator=(const PgFanout&) = delete;

  void seq(std::int64_t user, std::int64_t head_seq) override;
  void revoke(std::int64_t user, const std::optional<std::string>& device_id) override;
  void replace_token(std::int64_t user, const std::string& device_id,
                     const std::string& new_token_hash) override;

  // Whether the listener is subscribed now (tests wait for it before they rely on it).
  bool listening() const { return listening_; }

 private:
  void publish(const std::string& payload);
  void listen_loop();
  void deliver(const std::string& payload);
  void catch_up();

  std::string url_;
  Hub& hub_;
  store::Store& store_;
  std::string origin_;
  std::mutex send_mutex_;
  std::unique_ptr<pqxx::connection> sender_;
  detail::UniqueFd wake_;  // eventfd that ends the listener's wait
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listening_{false};
  std::mutex state_mutex_;
  std::condition_variable state_changed_;
  std::thread listener_;
};

}  // namespace tb::live
