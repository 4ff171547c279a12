/*
 * Looks for a newer release and replaces the installed program with it. check stores what it finds
 * in offered_, and downloadAndInstall works only from that stored release, so a successful check
 * must come first; a finished install clears it. mutex_ is held briefly around offered_, while
 * installMutex_ is held for the whole install.
 */
#include "updater/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "updater/minisign.hpp"
#include "updater/version.hpp"
#include "util/fd.hpp"

namespace tb::updater {
namespace detail {

constexpr std::string_view kNoOffer = "没有可安装的更新，请先检查更新";
constexpr std::string_view kBusy = "更新正在安装";
constexpr std::string_view kInstallFailed = "安装更新失败：";
constexpr mode_t kProgramMode = 0755;

util::Error installError(int error) {
  return util::Error{std::string(kInstallFailed) + std::strerror(error)};
}

// pread takes its own offset, so it does not matter that the download left the file position at
// the end. A file that ends before the size fstat gave yields nullopt.
std::optional<std::vector<std::uint8_t>> readBack(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return data;
}

}  // namespace detail

util::Result<std::optional<Release>> Updater::check(std::chrono::milliseconds timeout) {
  auto text = fetchText(settings_.endpoint, {settings_.caFile, timeout, kMaxManifestBytes});
  if (!text) return util::Error{text.error()};
  auto release = parseManifest(text.value(), settings_.target);
  if (!release) return util::Error{release.error()};
  // Taken only after the network work, so a slow server does not block others that need offered_.
  std::lock_guard lock(mutex_);
  if (!isNewer(release.value().version, settings_.currentVersion)) {
    // Drops an earlier offer that the manifest no longer supports. A failed check returns before
    // this and leaves the offer in place.
    offered_.reset();
    return std::optional<Release>();
  }
  offered_ = release.value();
  return std::optional<Release>(release.value());
}

util::Result<util::Unit> Updater::downloadAndInstall(const DownloadEvents& events) {
  // A second install is refused at once instead of waiting for the first.
  std::unique_lock install(installMutex_, std::try_to_lock);
  if (!install.owns_lock()) return util::Error{std::string(detail::kBusy)};
  std::optional<Release> release;
  {
    std::lock_guard lock(mutex_);
    // A copy, so a check during the download cannot change the address or signature halfway.
    release = offered_;
  }
  if (!release) return util::Error{std::string(detail::kNoOffer)};

  // The new program is written beside the old one, so that the final rename stays on one file
  // system and is atomic.
  const std::filesystem::path target(settings_.installedPath);
  // mkostemp replaces the six X characters in this string, so temp holds the real name only after
  // the call.
  std::string temp = (target.parent_path() / ".tamblor-update-XXXXXX").string();
  util::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return detail::installError(errno);
  util::TempPath cleanup(temp);

  auto fetched = download(release->url, fd.get(), {settings_.caFile, {}, kMaxArchiveBytes}, events);
  if (!fetched) return fetched;
  // The signature is checked against the file's contents, so damage done while writing is caught
  // as well.
  const auto data = detail::readBack(fd.get());
  if (!data) return detail::installError(errno ? errno : EIO);
  auto verified = verifyEncoded(settings_.publicKey, release->signature, *data);
  if (!verified) return verified;

  mode_t mode = detail::kProgramMode;
  if (struct stat st{}; ::stat(settings_.installedPath.c_str(), &st) == 0) {
    // Keeps the installed program's permissions and adds execution for the owner: 0640 becomes
    // 0740. Without this step the file would keep the 0600 of mkostemp.
    mode = (st.st_mode & 07777) | S_IXUSR;
  }
  // The contents must reach the disk before the rename, or a crash could leave the program's name
  // on incomplete data.
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) return detail::installError(errno);
  fd.reset();
  if (::rename(temp.c_str(), settings_.installedPath.c_str()) != 0) {
    return detail::installError(errno);
  }
  cleanup.release();
  // Makes the rename itself durable. The result is ignored, since the new program is already in
  // place.
  if (util::UniqueFd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      dir) {
    ::fsync(dir.get());
  }
  std::lock_guard lock(mutex_);
  offered_.reset();
  return util::Unit{};
}

}  // namespace tb::updater
