// Password hashing, access tokens and the limiter of failed sign-ins.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tb::auth {

// argon2id strings of libsodium. The default cost is libsodium's interactive limits; the
// cheap cost exists only so that the test suite can register many accounts quickly.
class PasswordHasher {
 public:
  enum class Cost { interactive, cheap_for_tests };
  explicit PasswordHasher(Cost cost = Cost::interactive);

  std::string hash(std::string_view password) const;
  bool verify(std::string_view stored, std::string_view password) const;
  // Spends the time of one verification, so that an unknown user answers like a wrong password.
  void verify_nothing(std::string_view password) const;

 private:
  unsigned long long ops_;
  std::size_t mem_;
  std::string dummy_;
};

struct Token {
  std::string text;  // handed to the client once
  std::string hash;  // what the store keeps
};
Token new_token();
std::string token_hash(std::string_view token);

// Sliding-window count of failures per key (client address, user name).
class RateLimiter {
 public:
  RateLimiter(int allowed, std::int64_t window_ms);
  // Seconds until another attempt is allowed; 0 when one is allowed now.
  std::int64_t retry_after(const std::string& key, std::int64_t now_ms);
  void record_failure(const std::string& key, std::int64_t now_ms);

 private:
  void prune(std::int64_t now_ms);

  int allowed_;
  std::int64_t window_ms_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<std::int64_t>> failures_;
  std::int64_t last_prune_ = 0;
};

}  // namespace tb::auth
