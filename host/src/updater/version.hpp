// Release versions: MAJOR.MINOR.PATCH with an optional pre-release and build suffix, ordered the
// semantic-versioning way. A leading "v" is accepted, as release tags often carry one.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release

  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

std::optional<Version> parseVersion(std::string_view text);

// True when candidate is a valid version newer than current.
bool isNewer(std::string_view candidate, std::string_view current);

}  // namespace tb::updater
