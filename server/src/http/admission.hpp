// What a connection and a request body may hold of the process: connections per client address
// and in total (an idle one gives way to a newcomer), and the bytes of request bodies in flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tb::http_server {

class Connections;

// One admitted connection; gives its place back when destroyed.
class ConnectionSlot {
 public:
  ConnectionSlot(Connections& owner, std::uint64_t id) : owner_(&owner), id_(id) {}
  ~ConnectionSlot();
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

  // While idle (waiting for a request), `evict` may be called once to make room for a newcomer.
  // It runs on the admitting thread and must only post the close to the connection's own thread.
  void idle(std::function<void()> evict);
  void busy();

 private:
  Connections* owner_;
  std::uint64_t id_;
};

class Connections {
 public:
  Connections(std::size_t total, std::size_t per_address)
      : total_(total), per_address_(per_address) {}

  // A slot for a new connection from `address`, or nothing when every place it could take is
  // held by a busy connection. When full, the longest-idle connection (of that address when the
  // address is at its share, else of any) is asked to close. An empty address has no share of
  // its own: it counts in the total only.
  std::unique_ptr<ConnectionSlot> admit(const std::string& address);

 private:
  friend class ConnectionSlot;
  struct Entry {
    std::string address;
    std::function<void()> evict;  // empty while busy
    std::list<std::uint64_t>::iterator idle_pos;
    bool evicted = false;
  };
  void release(std::uint64_t id);
  void set_idle(std::uint64_t id, std::function<void()> evict);
  void set_busy(std::uint64_t id);
  void unlist_idle(Entry& e);
  void uncount(const std::string& address);
  // Asks the oldest idle connection matching `address` (any when empty) to close.
  bool evict_one(const std::string* address);

  const std::size_t total_;
  const std::size_t per_address_;
  std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Entry> entries_;
  std::map<std::string, std::size_t, std::less<>> per_address_count_;
  std::list<std::uint64_t> idle_;  // oldest first
  std::size_t counted_ = 0;        // entries not yet asked to close
};

class BodyBudget;

// Bytes of one request body, counted against the budget until destroyed.
class BodyReservation {
 public:
  BodyReservation(BodyBudget& owner, std::size_t bytes) : owner_(&owner), bytes_(bytes) {}
  ~BodyReservation();
  BodyReservation(const BodyReservation&) = delete;
  BodyReservation& operator=(const BodyReservation&) = delete;

 private:
  BodyBudget* owner_;
  std::size_t bytes_;
};

class BodyBudget {
 public:
  explicit BodyBudget(std::size_t bytes) : limit_(bytes) {}
  // A reservation, or nothing when the bodies in flight already hold too much.
  std::unique_ptr<BodyReservation> reserve(std::size_t bytes);

 private:
  friend class BodyReservation;
  void release(std::size_t bytes);

  const std::size_t limit_;
  std::mutex mutex_;
  std::size_t held_ = 0;
};

}  // namespace tb::http_server
