/*
 * Hashes and checks passwords through libsodium, and makes random access tokens paired with the
 * SHA-256 of their text. The hasher fixes its cost at construction, while a later check reads the
 * cost from the stored string itself.
 */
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
  // Must come after ops_ and mem_ are set, since hash() uses them; the equal cost is what makes
  // verify_nothing take as long as a real check.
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
  // libsodium wants a NUL-terminated string, which a string_view does not promise.
  std::string s(stored);
  return crypto_pwhash_str_verify(s.c_str(), password.data(), password.size()) == 0;
}

void PasswordHasher::verify_nothing(std::string_view password) const {
  (void)verify(dummy_, password);
}

Token new_token() {
  Token t;
  t.text = crypto::random_base64url(limits::token_bytes);
  t.hash = token_hash(t.text);
  return t;
}

std::string token_hash(std::string_view token) {
  return crypto::sha256_raw(token);
}

}  // namespace tb::auth
