// The application's own origins: the pages come from kAppScheme, command calls go to kIpcScheme.
// Both are served by the host only; nothing from the network can appear under them.
#pragma once

#include <string_view>

namespace tb::shell {

inline constexpr std::string_view kAppScheme = "tamblor";
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kAppOrigin = "tamblor://localhost";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";

// True for an address on the application's page origin (scheme and host exactly).
constexpr bool isAppUrl(std::string_view url) {
  if (url.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  const std::string_view rest = url.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/';
}

}  // namespace tb::shell
