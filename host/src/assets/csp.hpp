// The content security policy sent with every page of the interface.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tb::assets {

// scriptHashes are "sha256-…" sources: the entry page's inline scripts and the host's scripts.
std::string contentSecurityPolicy(std::span<const std::string_view> scriptHashes);

}  // namespace tb::assets
