/*
 * Counts attempts as timestamped marks in sliding windows and refuses new ones while a counter is
 * full. `begin` checks the counters that apply, then places one mark in each under a single lock
 * and hands them to an Attempt. The Attempt later gives back the marks that do not match its
 * outcome, or all of them if no outcome was reported. It calls back into the guard, so the guard
 * must outlive it.
 */
#include "auth/sign_in_guard.hpp"

#include <algorithm>

namespace tb::auth {
namespace detail {

// Keys of the counters; the separators cannot occur in a name or an address.
std::string pair_key(const AttemptKey& k) {
  // The leading letter keeps the kinds of counter apart in the one map they share.
  return "p\n" + k.name + "\n" + k.address;
}
std::string address_key(const AttemptKey& k) {
  return "a\n" + k.address;
}
std::string name_key(const AttemptKey& k) {
  return "n\n" + k.name;
}
std::string success_key(const AttemptKey& k) {
  return "s\n" + k.address;
}
std::string registration_key(const AttemptKey& k) {
  return "r\n" + k.address;
}

// Rounds up, so that a remaining wait never shows as 0 seconds: 1 ms gives 1, 1000 ms gives 1,
// 1001 ms gives 2.
std::int64_t seconds_up(std::int64_t ms) {
  return (ms + 999) / 1000;
}

}  // namespace detail

Attempt::Attempt(Attempt&& other) noexcept : guard_(other.guard_), marks_(std::move(other.marks_)) {
  // The moved-from attempt must own no marks. `begin` returns through such a move while it holds
  // the mutex, and a give_back from the emptied temporary would lock it a second time.
  other.marks_.clear();
}

Attempt::~Attempt() {
  for (const auto& m : marks_) guard_->give_back(m.key, m.id);
}

void Attempt::failed() {
  keep(false);
}
void Attempt::succeeded() {
  keep(true);
}

void Attempt::keep(bool success) {
  // The marks of the other outcome go back at once; the kept ones stay in their windows.
  for (const auto& m : marks_) {
    if (m.success != success) guard_->give_back(m.key, m.id);
  }
  // Without this the destructor would give back the kept marks too; it also makes a second call to
  // failed() or succeeded() do nothing.
  marks_.clear();
}

SignInGuard::SignInGuard(GuardLimits limits) : limits_(limits) {}

SignInGuard::Marks& SignInGuard::marks(const std::string& key, std::int64_t now_ms,
                                       std::int64_t window_ms) {
  // Creates the counter if it is new, then drops marks from the front, the oldest end; a mark is
  // gone once its age reaches window_ms. Use the same window for a key every time, or a shorter
  // one would discard marks still needed.
  auto& m = marks_[key];
  while (!m.empty() && m.front().at <= now_ms - window_ms) m.pop_front();
  return m;
}

std::int64_t SignInGuard::full_wait(const Marks& m, int allowed, std::int64_t window_ms,
                                    std::int64_t now_ms) const {
  // Expects marks already trimmed by marks(), so a full counter gives a wait above zero, and
  // `allowed` of at least 1. With 3 allowed, a 60000 ms window and marks at 0, 10000 and 20000, a
  // call at 30000 picks the mark at 0 and returns 30000.
  if (static_cast<int>(m.size()) < allowed) return 0;
  // Allowed again once enough of the window's marks have aged out.
  return m[m.size() - static_cast<std::size_t>(allowed)].at + window_ms - now_ms;
}

std::int64_t SignInGuard::name_wait(const Marks& m, std::int64_t now_ms) const {
  // With 5 free failures, the fifth mark brings the first delay, the sixth twice that and the
  // seventh four times, up to the maximum. The delay runs from the newest mark, so the result is
  // zero or negative once it has passed.
  const int over = static_cast<int>(m.size()) - limits_.name_free_failures;
  if (over < 0 || m.empty()) return 0;
  std::int64_t delay = limits_.name_delay_first_ms;
  for (int i = 0; i < over && delay < limits_.name_delay_max_ms; ++i) delay *= 2;
  delay = std::min(delay, limits_.name_delay_max_ms);
  return m.back().at + delay - now_ms;
}

std::variant<Attempt, std::int64_t> SignInGuard::begin(const AttemptKey& key, std::int64_t now_ms) {
  const bool counts_success = key.kind != AttemptKind::password_check;
  const bool registration = key.kind == AttemptKind::registration;
  const bool slows_name = !registration;
  std::lock_guard lock(mutex_);
  prune(now_ms);
  const std::int64_t w = limits_.window_ms;
  struct Counter {
    std::string key;
    bool success;
  };
  std::vector<Counter> counters = {{detail::pair_key(key), false},
                                   {detail::address_key(key), false}};
  std::int64_t wait = std::max(
      full_wait(marks(counters[0].key, now_ms, w), limits_.failures_per_pair, w, now_ms),
      full_wait(marks(counters[1].key, now_ms, w), limits_.failures_per_address, w, now_ms));
  if (slows_name) {
    counters.push_back({detail::name_key(key), false});
    // A known device skips the wait, but its mark still goes into the name's counter and slows
    // others down.
    if (!key.known_device)
      wait = std::max(wait, name_wait(marks(counters.back().key, now_ms, w), now_ms));
  }
  if (counts_success) {
    counters.push_back({detail::success_key(key), true});
    wait = std::max(wait, full_wait(marks(counters.back().key, now_ms, w),
                                    limits_.sign_ins_per_address, w, now_ms));
  }
  if (registration) {
    const std::int64_t rw = limits_.registration_window_ms;
    counters.push_back({detail::registration_key(key), true});
    wait = std::max(wait, full_wait(marks(counters.back().key, now_ms, rw),
                                    limits_.registrations_per_address, rw, now_ms));
  }
  // Returns before any mark is placed, so retrying while refused does not lengthen the wait.
  if (wait > 0) return detail::seconds_up(wait);
  std::vector<Attempt::Mark> taken;
  for (const auto& c : counters) {
    const std::uint64_t id = next_id_++;
    marks_[c.key].push_back({now_ms, id});
    taken.push_back({c.key, id, c.success});
  }
  return Attempt(this, std::move(taken));
}

void SignInGuard::give_back(const std::string& key, std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = marks_.find(key);
  if (it == marks_.end()) return;
  // Matches by id because concurrent attempts can share a timestamp. An emptied counter stays in
  // the map until prune removes it.
  std::erase_if(it->second, [id](const Mark& m) { return m.id == id; });
}

void SignInGuard::prune(std::int64_t now_ms) {
  // Forget counters whose marks have all aged out, at most once per window.
  if (now_ms - last_prune_ < limits_.window_ms) return;
  last_prune_ = now_ms;
  // The map does not record which window a key uses, so only the longer of the two is safe for
  // dropping a counter by its newest mark.
  const std::int64_t longest = std::max(limits_.window_ms, limits_.registration_window_ms);
  for (auto it = marks_.begin(); it != marks_.end();) {
    if (it->second.empty() || it->second.back().at <= now_ms - longest) {
      it = marks_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tb::auth
