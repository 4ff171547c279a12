// The API handlers: one request body and its context in, one answer out. Synchronous; the HTTP
// layer runs them on worker threads, away from the network threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth.hpp"
#include "auth/sign_in_guard.hpp"
#include "config.hpp"
#include "live/notifier.hpp"
#include "store/store.hpp"

namespace tb::api {

struct Request {
  std::string_view path;
  std::string_view body;
  std::string_view client_address;
  std::optional<std::string_view> bearer_token;
  std::int64_t now_ms = 0;
};

struct Response {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::int64_t retry_after = 0;  // seconds, for 429
  std::string user_id;           // for the access log; empty when not signed in
};

// Who a live socket belongs to.
struct SocketIdentity {
  std::int64_t user = 0;
  std::string user_id;
  std::string device_id;
  std::string token_hash;
  std::int64_t head_seq = 0;
};

class Api {
 public:
  Api(store::Store& store, const Config& config, const auth::PasswordHasher& hasher,
      live::Notifier& notifier);

  // Every /v1/… POST path; unknown paths answer 404.
  Response handle(const Request& request);
  // Whether a path takes the large body limit.
  static bool takes_large_body(std::string_view path);
  // Whether a path checks or hashes a password (the HTTP layer runs those on their own threads).
  static bool checks_password(std::string_view path);
  // Whether a path needs a token (every one but sign-in and registration).
  static bool needs_token(std::string_view path);
  // A bearer token checked from the headers alone, before its request's body is read.
  enum class TokenCheck { valid, unknown, unavailable };
  TokenCheck check_token(std::string_view token);
  // Whether the database answers (for /healthz).
  bool database_ok();
  std::optional<SocketIdentity> authenticate_socket(std::string_view token, std::int64_t now_ms);
  // The user's newest log position now (nothing when the account is gone or the token no longer
  // signs in: a revocation may have been announced, by any server process, before the socket
  // was listed).
  std::optional<std::int64_t> head_seq(std::int64_t user, std::string_view token_hash);
  // Hourly upkeep: forget old op results.
  void upkeep(std::int64_t now_ms);

 private:
  store::Store& store_;
  const Config& config_;
  const auth::PasswordHasher& hasher_;
  live::Notifier& notifier_;
  auth::SignInGuard guard_;
};

// The JSON error body of the wire.
std::string error_body(std::string_view code, std::string_view message, std::int64_t retry_after);

}  // namespace tb::api
