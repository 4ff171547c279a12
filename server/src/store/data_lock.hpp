// The serving process's claim on its data folder: two servers on one SQLite file would each keep
// their own live sockets and never hear of the other's changes, so the second one must not start.
#pragma once

#include <filesystem>

namespace tb::store {

class DataLock {
 public:
  // Takes an exclusive lock on DIR/tamblor.lock; throws StoreError with a clear message when
  // another process holds it.
  explicit DataLock(const std::filesystem::path& dir);
  ~DataLock();
  DataLock(const DataLock&) = delete;
  DataLock& operator=(const DataLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace tb::store
