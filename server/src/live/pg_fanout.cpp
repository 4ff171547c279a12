#include "live/pg_fanout.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <pqxx/pqxx>

#include <chrono>
#include <iostream>
#include <map>
#include <set>

#include "store/pg_store.hpp"
#include "util/crypto.hpp"

namespace tb::live {

namespace json = boost::json;

namespace detail {

constexpr const char* channel_name = "tb_live";
constexpr std::size_t origin_bytes = 12;
// How long a starting server waits for its first subscription before it serves anyway.
constexpr auto first_listen_wait = std::chrono::seconds(10);
// Reconnect delays of the listener, doubling up to the last.
constexpr int reconnect_first_ms = 100;
constexpr int reconnect_max_ms = 5'000;
// A quiet connection is still read this often, so that a dead one is noticed.
constexpr int listen_poll_ms = 30'000;

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

// Waits for the wake descriptor or the timeout; true when woken.
bool wait_woken(int wake_fd, int timeout_ms) {
  pollfd p{wake_fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
}

class Receiver final : public pqxx::notification_receiver {
 public:
  Receiver(pqxx::connection& c, std::function<void(const std::string&)> on)
      : pqxx::notification_receiver(c, channel_name), on_(std::move(on)) {}
  void operator()(const std::string& payload, int) override { on_(payload); }

 private:
  std::function<void(const std::string&)> on_;
};

}  // namespace detail

PgFanout::PgFanout(std::string url, Hub& hub, store::Store& store)
    : url_(std::move(url)),
      hub_(hub),
      store_(store),
      origin_(crypto::random_hex(detail::origin_bytes)),
      wake_(::eventfd(0, EFD_CLOEXEC)) {
  if (wake_.get() < 0) throw std::runtime_error("eventfd failed");
  listener_ = std::thread([this] { listen_loop(); });
  std::unique_lock lock(state_mutex_);
  if (!state_changed_.wait_for(lock, detail::first_listen_wait,
                               [&] { return listening_.load(); })) {
    std::cerr << "tamblor-server: live notices from other processes are not subscribed yet ("
              << store::describe_target(url_) << "); retrying in the background\n";
  }
}

PgFanout::~PgFanout() {
  stopping_ = true;
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
  if (listener_.joinable()) listener_.join();
}

void PgFanout::seq(std::int64_t user, std::int64_t head_seq) {
  hub_.seq(user, head_seq);
  publish(json::serialize(json::object{{"o", origin_}, {"u", user}, {"s", head_seq}}));
}

void PgFanout::revoke(std::int64_t user, const std::optional<std::string>& device_id) {
  hub_.revoke(user, device_id);
  json::object msg{{"o", origin_}, {"u", user}, {"r", true}};
  msg["d"] = device_id ? json::value(json::string(*device_id)) : json::value(nullptr);
  publish(json::serialize(msg));
}

void PgFanout::replace_token(std::int64_t user, const std::string& device_id,
                             const std::string& new_token_hash) {
  hub_.replace_token(user, device_id, new_token_hash);
  publish(json::serialize(json::object{{"o", origin_},
                                       {"u", user},
                                       {"r", true},
                                       {"d", device_id},
                                       {"k", crypto::hex(new_token_hash)}}));
}

void PgFanout::publish(const std::string& payload) {
  // Called after a commit: a failure here is logged, never turned into an error answer.
  std::lock_guard lock(send_mutex_);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (!sender_) sender_ = store::pg_connect(url_);
      pqxx::nontransaction n(*sender_);
      n.exec_params("SELECT pg_notify($1, $2)", std::string(detail::channel_name), payload);
      return;
    } catch (const std::exception& e) {
      // A broken sender is replaced once; the second failure is reported.
      sender_.reset();
      if (attempt == 1) {
        std::cerr << "tamblor-server: live notice not sent to other processes: " << e.what()
                  << "\n";
      }
    }
  }
}

void PgFanout::deliver(const std::string& payload) {
  boost::system::error_code ec;
  auto v = json::parse(payload, ec);
  if (ec || !v.is_object()) return;  // not one of ours
  const auto& o = v.get_object();
  const auto* origin = o.if_contains("o");
  const auto* user = o.if_contains("u");
  if (origin == nullptr || !origin->is_string() || user == nullptr || !user->is_int64()) return;
  if (origin->get_string() == origin_) return;  // delivered locally already
  if (const auto* s = o.if_contains("s"); s != nullptr && s->is_int64()) {
    hub_.seq(user->get_int64(), s->get_int64());
    return;
  }
  if (o.contains("r")) {
    const auto* d = o.if_contains("d");
    std::optional<std::string> device;
    if (d != nullptr && d->is_string()) device = std::string(d->get_string());
    const auto* keep = o.if_contains("k");
    if (device && keep != nullptr && keep->is_string()) {
      if (auto hash = crypto::unhex(keep->get_string()))
        hub_.replace_token(user->get_int64(), *device, *hash);
      return;
    }
    hub_.revoke(user->get_int64(), device);
  }
}

void PgFanout::catch_up() {
  std::map<std::int64_t, std::set<std::string>> local;  // user → token hashes of its sockets
  for (auto& m : hub_.members()) local[m.user].insert(m.token_hash);
  for (const auto& entry : local) {
    // Named copies: a lambda cannot capture a structured binding in every compiler.
    const std::int64_t user = entry.first;
    const auto& tokens = entry.second;
    std::optional<std::int64_t> head;
    std::set<std::string> stale;
    try {
      store_.read([&](store::Tx& tx) {
        auto u = tx.user_by_key(user);
        if (!u) return;
        head = u->seq;
        // A token of a device that is gone, or that signed in again, signs in no more.
        for (const auto& t : tokens) {
          auto d = tx.device_by_token(t);
          if (!d || d->user_key != user) stale.insert(t);
        }
      });
    } catch (const std::exception& e) {
      std::cerr << "tamblor-server: live catch-up failed: " << e.what() << "\n";
      return;
    }
    if (!head) {
      hub_.revoke(user, std::nullopt);
      continue;
    }
    for (const auto& t : stale) hub_.revoke_token(user, t);
    hub_.seq(user, *head);
  }
}

void PgFanout::listen_loop() {
  int delay_ms = detail::reconnect_first_ms;
  bool subscribed_before = false;
  while (!stopping_) {
    try {
      auto conn = store::pg_connect(url_);
      detail::Receiver receiver(*conn, [this](const std::string& p) { deliver(p); });
      {
        std::lock_guard lock(state_mutex_);
        listening_ = true;
      }
      state_changed_.notify_all();
      delay_ms = detail::reconnect_first_ms;
      if (subscribed_before) {
        std::cerr << "tamblor-server: live notices subscribed again ("
                  << store::describe_target(url_) << ")\n";
      }
      // Sockets opened while unsubscribed (a late first subscription included) catch up too.
      if (hub_.size() > 0) catch_up();
      subscribed_before = true;
      while (!stopping_) {
        pollfd fds[2] = {{conn->sock(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (::poll(fds, 2, detail::listen_poll_ms) < 0 && errno != EINTR) break;
        if ((fds[1].revents & POLLIN) != 0) break;
        if (!conn->is_open()) throw std::runtime_error("connection closed");
        conn->get_notifs();  // throws once the connection is gone
      }
    } catch (const std::exception& e) {
      if (!stopping_) {
        std::cerr << "tamblor-server: live notices: " << e.what() << "; reconnecting\n";
      }
    }
    listening_ = false;
    if (stopping_ || detail::wait_woken(wake_.get(), delay_ms)) break;
    delay_ms = std::min(delay_ms * 2, detail::reconnect_max_ms);
  }
}

}  // namespace tb::live
