// Limits on sign-ins, registrations and password checks. Failures count per (name, address)
// and per address; a name that keeps failing from anywhere is slowed down (a growing wait
// after each failure) rather than locked, and a device of the account is never held back by
// it, so that guessing at a name from many addresses does not lock its owner out. Successful
// sign-ins and registrations are bounded per address too. An attempt counts from the moment it
// begins, so that a burst of concurrent attempts cannot slip past a limit together.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "limits.hpp"

namespace tb::auth {

struct GuardLimits {
  int failures_per_pair = limits::failures_per_name_and_address;
  int failures_per_address = limits::failures_per_address;
  int name_free_failures = limits::name_free_failures;
  std::int64_t window_ms = limits::auth_window_ms;
  std::int64_t name_delay_first_ms = limits::name_delay_first_ms;
  std::int64_t name_delay_max_ms = limits::name_delay_max_ms;
  int sign_ins_per_address = limits::sign_ins_per_address;
  int registrations_per_address = limits::registrations_per_address;
  std::int64_t registration_window_ms = limits::registration_window_ms;
};

enum class AttemptKind {
  sign_in,         // a login
  registration,    // a new account; its failures do not slow the name down
  password_check,  // a signed-in device proving its password again
};

struct AttemptKey {
  std::string address;  // the client's address key
  std::string name;     // the account name in lower case
  AttemptKind kind = AttemptKind::sign_in;
  bool known_device = false;  // made from a device of the account
};

class SignInGuard;

// One attempt under way. Until it ends it counts as a failure (and, for sign-ins and
// registrations, as a success) wherever it may end up counting; `failed` and `succeeded` keep
// the one that happened, and whatever is not kept is given back when the attempt ends.
class Attempt {
 public:
  Attempt(Attempt&& other) noexcept;
  Attempt& operator=(Attempt&&) = delete;
  Attempt(const Attempt&) = delete;
  ~Attempt();
  void failed();
  void succeeded();

 private:
  friend class SignInGuard;
  struct Mark {
    std::string key;
    std::uint64_t id;
    bool success;  // kept by `succeeded`, else by `failed`
  };
  Attempt(SignInGuard* guard, std::vector<Mark> marks) : guard_(guard), marks_(std::move(marks)) {}
  void keep(bool success);

  SignInGuard* guard_;
  std::vector<Mark> marks_;
};

class SignInGuard {
 public:
  explicit SignInGuard(GuardLimits limits = {});

  // Begins an attempt, or gives the seconds until one is allowed.
  std::variant<Attempt, std::int64_t> begin(const AttemptKey& key, std::int64_t now_ms);

 private:
  friend class Attempt;
  struct Mark {
    std::int64_t at;
    std::uint64_t id;
  };
  using Marks = std::deque<Mark>;

  Marks& marks(const std::string& key, std::int64_t now_ms, std::int64_t window_ms);
  std::int64_t full_wait(const Marks& m, int allowed, std::int64_t window_ms,
                         std::int64_t now_ms) const;
  std::int64_t name_wait(const Marks& m, std::int64_t now_ms) const;
  void give_back(const std::string& key, std::uint64_t id);
  void prune(std::int64_t now_ms);

  GuardLimits limits_;
  std::mutex mutex_;
  std::unordered_map<std::string, Marks> marks_;
  std::uint64_t next_id_ = 1;
  std::int64_t last_prune_ = 0;
};

}  // namespace tb::auth
