// What the build generates for one binary: the interface table, the host's injected scripts and
// the script hashes for the content security policy (see tools/embed_assets.cpp).
#pragma once

#include <span>
#include <string_view>

#include "assets/asset_table.hpp"

namespace tb::generated {

const assets::Table& assetTable();

// "sha256-…" sources: the entry page's inline scripts and the host's own injected scripts.
std::span<const std::string_view> scriptHashes();

// Put into every page before its own scripts run.
std::string_view bridgeScript();

// Run in the page when the user quits: flush the editors, then call quit_now.
std::string_view quitScript();

// The 44 × 44 tray image, black on transparent.
std::span<const unsigned char> trayIconPng();

}  // namespace tb::generated
