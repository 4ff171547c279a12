#include "auth/auth.hpp"

#include <sodium.h>

#include <stdexcept>

#include "limits.hpp"
#include "util/crypto.hpp"

namespace tb::auth {
namespace detail {
constexpr unsigned long long cheap_ops = 1;
constexpr std::size_t cheap_mem = 8192;
}  // namespace detail

PasswordHasher::PasswordHasher(Cost cost)
    : ops_(cost == Cost::interactive ? crypto_pwhash_OPSLIMIT_INTERACTIVE : detail::cheap_ops),
      mem_(cost == Cost::interactive ? crypto_pwhash_MEMLIMIT_INTERACTIVE : detail::cheap_mem) {
  dummy_ = hash(crypto::random_hex(16));
}

std::string PasswordHasher::hash(std::string_view password) const {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops_, mem_,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return out;
}

bool PasswordHasher::verify(std::string_view stored, std::string_view password) const {
  std::string s(stored);
  return crypto_pwhash_str_verify(s.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::verify_nothing(std::string_view password) const { (void)verify(dummy_, password); }

Token new_token() {
  Token t;
  t.text = crypto::random_base64url(limits::token_bytes);
  t.hash = token_hash(t.text);
  return t;
}

std::string token_hash(std::string_view token) { return crypto::sha256_raw(token); }

RateLimiter::RateLimiter(int allowed, std::int64_t window_ms)
    : allowed_(allowed), window_ms_(window_ms) {}

std::int64_t RateLimiter::retry_after(const std::string& key, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  auto it = failures_.find(key);
  if (it == failures_.end()) return 0;
  auto& times = it->second;
  while (!times.empty() && times.front() <= now_ms - window_ms_) times.pop_front();
  if (static_cast<int>(times.size()) < allowed_) return 0;
  // The attempt is allowed again once the oldest failure of the window has aged out.
  std::int64_t wait_ms = times.front() + window_ms_ - now_ms;
  return (wait_ms + 999) / 1000;
}

void RateLimiter::record_failure(const std::string& key, std::int64_t now_ms) {
  std::lock_guard lock(mutex_);
  prune(now_ms);
  auto& times = failures_[key];
  times.push_back(now_ms);
  while (static_cast<int>(times.size()) > allowed_) times.pop_front();
}

void RateLimiter::prune(std::int64_t now_ms) {
  // Forget keys whose failures have all aged out, at most once per window.
  if (now_ms - last_prune_ < window_ms_) return;
  last_prune_ = now_ms;
  for (auto it = failures_.begin(); it != failures_.end();) {
    if (it->second.empty() || it->second.back() <= now_ms - window_ms_) {
      it = failures_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tb::auth
