/*
 * Keeps two maps in step under one mutex: each user's entries, and the owner of each socket
 * address, with a running total beside them. The notices go through take(), which picks matching
 * entries under the lock and returns strong references. The sockets are called only after the lock
 * is released, so a socket may call back into the hub without deadlock.
 */
#include "live/hub.hpp"

#include <algorithm>

namespace tb::live {

Hub::Hub(std::size_t max_total, std::size_t max_per_user)
    : max_total_(max_total), max_per_user_(max_per_user) {}

Hub::Admit Hub::add(const std::shared_ptr<Socket>& socket, std::int64_t user,
                    const std::string& device, const std::string& token_hash) {
  std::lock_guard lock(mutex_);
  auto& list = by_user_[user];
  if (total_ >= max_total_ || list.size() >= max_per_user_) {
    // The lookup above created the list if the user had none, so a refusal must not leave an empty
    // one behind.
    if (list.empty()) by_user_.erase(user);
    return Admit::too_many;
  }
  list.push_back({socket, socket.get(), device, token_hash});
  owner_[socket.get()] = user;
  ++total_;
  return Admit::ok;
}

void Hub::remove(const Socket* socket) {
  std::lock_guard lock(mutex_);
  auto it = owner_.find(socket);
  // A socket already taken out by a revoke or by close_all() ends here, so the total is not
  // lowered twice.
  if (it == owner_.end()) return;
  auto& list = by_user_[it->second];
  // Matches by address, because the weak reference may already have expired when a socket is
  // removed.
  std::erase_if(list, [&](const Entry& e) { return e.key == socket; });
  if (list.empty()) by_user_.erase(it->second);
  owner_.erase(it);
  --total_;
}

// Counts registered entries, including those whose socket is gone but not yet removed.
std::size_t Hub::size() {
  std::lock_guard lock(mutex_);
  return total_;
}

std::vector<Hub::Member> Hub::members() {
  std::vector<Member> out;
  std::lock_guard lock(mutex_);
  for (const auto& [user, list] : by_user_) {
    for (const auto& e : list) out.push_back({user, e.device, e.token_hash});
  }
  return out;
}

std::vector<std::shared_ptr<Socket>> Hub::take(std::int64_t user,
                                               const std::function<bool(const Entry&)>& match,
                                               bool remove_them) {
  std::vector<std::shared_ptr<Socket>> out;
  std::lock_guard lock(mutex_);
  auto it = by_user_.find(user);
  if (it == by_user_.end()) return out;
  auto& list = it->second;
  for (auto e = list.begin(); e != list.end();) {
    // The predicate runs under the lock, so it must not call the hub.
    const bool selected = match(*e);
    if (selected) {
      if (auto s = e->socket.lock()) out.push_back(std::move(s));
    }
    // A selected entry is dropped even when its socket has expired; it just adds nothing to the
    // result.
    if (selected && remove_them) {
      owner_.erase(e->key);
      --total_;
      e = list.erase(e);
    } else {
      ++e;
    }
  }
  if (list.empty()) by_user_.erase(it);
  return out;
}

void Hub::seq(std::int64_t user, std::int64_t head_seq) {
  const std::string frame = "{\"t\":\"seq\",\"seq\":" + std::to_string(head_seq) + "}";
  for (auto& s : take(
           user, [](const Entry&) { return true; }, false))
    s->send_text(frame);
}

void Hub::revoke(std::int64_t user, const std::optional<std::string>& device_id) {
  // Without a device id every entry of the user matches.
  auto of_device = [&](const Entry& e) { return !device_id || e.device == *device_id; };
  for (auto& s : take(user, of_device, true)) s->revoke();
}

void Hub::replace_token(std::int64_t user, const std::string& device_id,
                        const std::string& new_token_hash) {
  // The socket opened with the new token may already be registered, so entries carrying its hash
  // are kept.
  auto older = [&](const Entry& e) {
    return e.device == device_id && e.token_hash != new_token_hash;
  };
  for (auto& s : take(user, older, true)) s->revoke();
}

void Hub::revoke_token(std::int64_t user, const std::string& token_hash) {
  auto on_token = [&](const Entry& e) { return e.token_hash == token_hash; };
  for (auto& s : take(user, on_token, true)) s->revoke();
}

void Hub::close_all() {
  std::vector<std::shared_ptr<Socket>> all;
  {
    std::lock_guard lock(mutex_);
    for (auto& [user, list] : by_user_) {
      for (auto& e : list) {
        if (auto s = e.socket.lock()) all.push_back(std::move(s));
      }
    }
    // Emptied before the sockets are told, so a remove() that follows from the closing finds
    // nothing to do.
    by_user_.clear();
    owner_.clear();
    total_ = 0;
  }
  for (auto& s : all) s->going_away();
}

}  // namespace tb::live
