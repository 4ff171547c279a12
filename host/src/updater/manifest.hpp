// The release manifest ("latest.json"): the new version, its notes and date, and for each target
// the archive's address and minisign signature. Only https addresses are accepted for downloads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tb::updater {

struct Release {
  std::string version;
  std::string notes;
  std::string pubDate;
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

// The target key of this build, e.g. "linux-x86_64".
std::string_view currentTarget();

// The release for target: the entry under "platforms" when there is one, else the top-level
// url and signature. An error text (Chinese, for the page) when the manifest is unusable.
util::Result<Release> parseManifest(std::string_view json, std::string_view target);

}  // namespace tb::updater
