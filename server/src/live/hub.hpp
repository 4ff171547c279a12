// The registry of open live sockets by user and device, and the fan-out of notices to them.
// Thread-safe; sockets are held weakly, so a socket that went away is simply skipped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "live/notifier.hpp"

namespace tb::live {

// What the hub needs of a socket; every call may come from any thread.
class Socket {
 public:
  virtual ~Socket() = default;
  virtual void send_text(std::string text) = 0;
  // Sends the revoked notice and closes with 4001.
  virtual void revoke() = 0;
  // Server shutdown: close with 1001.
  virtual void going_away() = 0;
};

class Hub final : public Notifier {
 public:
  Hub(std::size_t max_total, std::size_t max_per_user);

  enum class Admit { ok, too_many };
  // `token_hash`: the hash of the token the socket was opened with.
  Admit add(const std::shared_ptr<Socket>& socket, std::int64_t user, const std::string& device,
            const std::string& token_hash);
  void remove(const Socket* socket);
  std::size_t size();

  struct Member {
    std::int64_t user;
    std::string device;
    std::string token_hash;
  };
  // Every registered socket (for catching up after missed notices).
  std::vector<Member> members();

  void seq(std::int64_t user, std::int64_t head_seq) override;
  void revoke(std::int64_t user, const std::optional<std::string>& device_id) override;
  void replace_token(std::int64_t user, const std::string& device_id,
                     const std::string& new_token_hash) override;
  // Signs out the user's sockets opened with a token that is no longer valid.
  void revoke_token(std::int64_t user, const std::string& token_hash);
  void close_all();

 private:
  struct Entry {
    std::weak_ptr<Socket> socket;
    const Socket* key;
    std::string device;
    std::string token_hash;
  };
  // The user's sockets that `match` selects, taken out of the registry when `remove`.
  std::vector<std::shared_ptr<Socket>> take(std::int64_t user,
                                            const std::function<bool(const Entry&)>& match,
                                            bool remove);

  std::mutex mutex_;
  std::size_t max_total_;
  std::size_t max_per_user_;
  std::size_t total_ = 0;
  std::unordered_map<std::int64_t, std::vector<Entry>> by_user_;
  std::unordered_map<const Socket*, std::int64_t> owner_;
};

}  // namespace tb::live
