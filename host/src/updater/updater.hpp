// The host's updater: reads the manifest, offers a newer version, and installs it by downloading
// next to the installed program, verifying the signature and renaming over the program in one
// step. Until that rename nothing touches the installed program, so a failed download or a bad
// signature leaves it as it was. Methods block; call them from worker threads.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "updater/http.hpp"
#include "updater/manifest.hpp"
#include "util/result.hpp"

namespace tb::updater {

struct UpdaterSettings {
  std::string endpoint;
  std::string publicKey;  // Base64 of a minisign public-key file
  std::string caFile;     // test builds only; empty means the system's certificate store
  std::string installedPath;
  std::string currentVersion;
  std::string target;
};

inline constexpr std::size_t kMaxManifestBytes = 1024u * 1024u;
inline constexpr std::size_t kMaxArchiveBytes = 1024u * 1024u * 1024u;

class Updater {
 public:
  explicit Updater(UpdaterSettings settings) : settings_(std::move(settings)) {}

  // The newer release, or nullopt when the running version is current.
  util::Result<std::optional<Release>> check(std::chrono::milliseconds timeout);

  // Installs the release that the last check offered.
  util::Result<util::Unit> downloadAndInstall(const DownloadEvents& events);

 private:
  UpdaterSettings settings_;
  std::mutex mutex_;  // guards offered_ and serialises installs
  std::optional<Release> offered_;
  std::mutex installMutex_;
};

}  // namespace tb::updater
