/*
 * Bounds open connections, in total and per address, and the request body bytes held at once. Each
 * grant is an object whose destructor returns its share, so the Connections or BodyBudget it came
 * from must outlive it. When a limit is reached, a new connection may displace the one that has
 * been idle longest; busy connections are never displaced.
 */
#include "http/admission.hpp"

namespace tb::http_server {

ConnectionSlot::~ConnectionSlot() {
  owner_->release(id_);
}
void ConnectionSlot::idle(std::function<void()> evict) {
  owner_->set_idle(id_, std::move(evict));
}
void ConnectionSlot::busy() {
  owner_->set_busy(id_);
}

std::unique_ptr<ConnectionSlot> Connections::admit(const std::string& address) {
  std::lock_guard lock(mutex_);
  auto count = per_address_count_.find(address);
  // An empty address has no limit of its own and counts only towards the total.
  if (!address.empty() && count != per_address_count_.end() && count->second >= per_address_ &&
      !evict_one(&address)) {
    return nullptr;
  }
  // An eviction for the address has already lowered counted_, so one newcomer does not displace
  // two connections.
  if (counted_ >= total_ && !evict_one(nullptr)) return nullptr;
  std::uint64_t id = next_id_++;
  Entry& e = entries_[id];
  e.address = address;
  e.idle_pos = idle_.end();
  // Looks the address up afresh, since an eviction above may have erased its counter.
  if (!address.empty()) ++per_address_count_[address];
  ++counted_;
  return std::make_unique<ConnectionSlot>(*this, id);
}

bool Connections::evict_one(const std::string* address) {
  for (auto it = idle_.begin(); it != idle_.end(); ++it) {
    Entry& e = entries_.at(*it);
    if (address && e.address != *address) continue;
    // This invalidates `it`, which is fine only because the loop returns in this same pass.
    unlist_idle(e);
    e.evicted = true;
    // No longer counted: the newcomer takes its place while it closes.
    uncount(e.address);
    auto evict = std::move(e.evict);
    e.evict = nullptr;
    // Runs with mutex_ held, so the callback must not destroy the slot or call its methods
    // directly; each of those locks the same mutex.
    evict();
    return true;
  }
  return false;
}

void Connections::uncount(const std::string& address) {
  --counted_;
  if (address.empty()) return;
  if (--per_address_count_[address] == 0) per_address_count_.erase(address);
}

void Connections::unlist_idle(Entry& e) {
  if (e.idle_pos != idle_.end()) idle_.erase(e.idle_pos);
  // end() is the mark for "not in the idle list", which makes a repeated call harmless.
  e.idle_pos = idle_.end();
}

void Connections::release(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  unlist_idle(it->second);
  // An evicted connection was uncounted when it lost its place; doing so again would let in one
  // too many.
  if (!it->second.evicted) uncount(it->second.address);
  entries_.erase(it);
}

void Connections::set_idle(std::uint64_t id, std::function<void()> evict) {
  std::lock_guard lock(mutex_);
  Entry& e = entries_.at(id);
  // An evicted entry lives on until its slot is destroyed. Listing it again would let it be
  // evicted and uncounted twice.
  if (e.evicted) return;
  unlist_idle(e);
  e.evict = std::move(evict);
  e.idle_pos = idle_.insert(idle_.end(), id);
}

void Connections::set_busy(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  Entry& e = entries_.at(id);
  unlist_idle(e);
  // Drops the callback along with whatever it captured.
  e.evict = nullptr;
}

BodyReservation::~BodyReservation() {
  owner_->release(bytes_);
}

std::unique_ptr<BodyReservation> BodyBudget::reserve(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  // A lone body always fits, however large its limit allows it to be.
  if (held_ > 0 && held_ + bytes > limit_) return nullptr;
  held_ += bytes;
  return std::make_unique<BodyReservation>(*this, bytes);
}

void BodyBudget::release(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  held_ -= bytes;
}

}  // namespace tb::http_server
