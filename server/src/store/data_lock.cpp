/*
 * Claims a data folder for one process by holding an exclusive flock on a file inside it from
 * construction to destruction. The file stays on disk afterwards, since the descriptor carries the
 * lock and not the file's presence.
 */
#include "store/data_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "store/store.hpp"

namespace tb::store {

constexpr const char* lock_file_name = "tamblor.lock";
constexpr mode_t lock_file_mode = 0600;

DataLock::DataLock(const std::filesystem::path& dir) {
  auto path = dir / lock_file_name;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, lock_file_mode);
  if (fd_ < 0) throw StoreError("cannot open " + path.string() + ": " + std::strerror(errno));
  // The lock goes with the descriptor, so a killed server never leaves it behind.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // The close below may overwrite errno, so the value flock left is saved first for the test and
    // the message.
    int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) {
      throw StoreError("another server is already running on the data folder " + dir.string() +
                       " (stop it first, or give this one its own --data)");
    }
    throw StoreError("cannot lock " + path.string() + ": " + std::strerror(err));
  }
}

DataLock::~DataLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tb::store
