// Password hashing and access tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace tb::auth
