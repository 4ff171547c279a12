// The embedded back end: one SQLite file in WAL mode. Write transactions run alone and in order
// on one connection behind a mutex; read transactions run beside them on a small pool of
// read-only connections (WAL gives each its own snapshot), so a long write blocks no reader.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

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
  struct Reader;

  std::filesystem::path file_;
  std::mutex mutex_;
  std::unique_ptr<detail::Connection> conn_;
  std::unique_ptr<detail::SqliteTx> tx_;
  std::mutex readers_mutex_;
  std::condition_variable reader_free_;
  std::vector<std::unique_ptr<Reader>> readers_;  // idle ones; more are opened up to the limit
  std::size_t readers_open_ = 0;
};

}  // namespace tb::store
