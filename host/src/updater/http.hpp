// HTTPS reads for the updater (libcurl, loaded at the first call): only https, certificate checks
// always on, bounded size and time. The CA file is empty in a release build (the system's store
// is used); only the test build sets one.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tb::updater {

struct HttpSettings {
  std::string caFile;
  std::chrono::milliseconds timeout{0};  // whole transfer; 0 = none
  std::size_t maxBytes = 0;
};

struct DownloadEvents {
  std::function<void(std::optional<std::uint64_t> contentLength)> started;
  std::function<void(std::size_t chunkLength)> progress;
};

util::Result<std::string> fetchText(std::string_view url, const HttpSettings& settings);

// Streams the body into the open file descriptor fd.
util::Result<util::Unit> download(std::string_view url, int fd, const HttpSettings& settings,
                                  const DownloadEvents& events);

}  // namespace tb::updater
