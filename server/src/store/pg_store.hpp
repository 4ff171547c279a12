// The shared back end: PostgreSQL through libpqxx, for several server processes on one database.
// A small pool of connections, one transaction per call; writers of one user are serialised by a
// row lock on the user (lock_user), so each user's seq numbering stays gapless and ordered
// whichever process pushes. The schema is versioned in schema_version and made on first start.
// Connection strings may carry a password: only describe_target() of one is ever shown.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <pqxx/connection>

#include "store/store.hpp"

namespace tb::store {

// Whether a --db value names a PostgreSQL database (postgresql:// or postgres://).
bool is_postgres_url(std::string_view url);

// "host H port P database D" of a connection string, for logs; never the password.
std::string describe_target(std::string_view url);

class PgStore final : public Store {
 public:
  // Connects (at most `pool_size` connections, opened as needed) and brings the schema up to date.
  PgStore(std::string url, std::size_t pool_size);
  ~PgStore() override;
  PgStore(const PgStore&) = delete;
  PgStore& operator=(const PgStore&) = delete;

  void write(const std::function<void(Tx&)>& fn) override;
  void read(const std::function<void(Tx&)>& fn) override;
  // A database server is backed up with its own tools (pg_dump); this refuses with that advice.
  void backup(const std::string& path) override;

  const std::string& url() const { return url_; }

 private:
  friend class PgLease;
  std::unique_ptr<pqxx::connection> acquire();
  void release(std::unique_ptr<pqxx::connection> conn);
  void forget_one();

  std::string url_;
  std::size_t pool_size_;
  std::mutex mutex_;
  std::condition_variable free_;
  std::vector<std::unique_ptr<pqxx::connection>> idle_;
  std::size_t open_ = 0;
};

// Opens one connection; failures throw StoreError with the password kept out of the message.
std::unique_ptr<pqxx::connection> pg_connect(const std::string& url);

}  // namespace tb::store
