// What the request handlers tell the live channel after a commit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tb::live {

class Notifier {
 public:
  virtual ~Notifier() = default;
  // The user's change log moved to head_seq.
  virtual void seq(std::int64_t user, std::int64_t head_seq) = 0;
  // A device (or, without one, every device) of the user was signed out.
  virtual void revoke(std::int64_t user, const std::optional<std::string>& device_id) = 0;
  // The device signed in again: its sockets opened with any other token than the new one
  // (known by its hash) are signed out.
  virtual void replace_token(std::int64_t user, const std::string& device_id,
                             const std::string& new_token_hash) = 0;
};

// For callers without a live channel (admin commands, the fuzzer).
class NullNotifier final : public Notifier {
 public:
  void seq(std::int64_t, std::int64_t) override {}
  void revoke(std::int64_t, const std::optional<std::string>&) override {}
  void replace_token(std::int64_t, const std::string&, const std::string&) override {}
};

}  // namespace tb::live
