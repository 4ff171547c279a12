// The embedded back end: one SQLite file in WAL mode, one connection behind a mutex, so that
// every transaction of the server runs alone and in order.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "store/store.hpp"

namespace tb::store {

namespace detail {
class SqliteTx;
struct Connection;
}  // namespace detail

class SqliteStore final : public Store {
 public:
  // Opens (creating when needed) the database file and brings its schema up to date.
  explicit SqliteStore(const std::filesystem::path& file);
  ~SqliteStore() override;
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  void write(const std::function<void(Tx&)>& fn) override;
  void read(const std::function<void(Tx&)>& fn) override;
  void backup(const std::string& path) override;

  // Checks the file's integrity (used after crashes in tests and by admins).
  bool integrity_ok();

 private:
  void run(const std::function<void(Tx&)>& fn, const char* begin);

  std::mutex mutex_;
  std::unique_ptr<detail::Connection> conn_;
  std::unique_ptr<detail::SqliteTx> tx_;
};

}  // namespace tb::store
