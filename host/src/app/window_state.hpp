// The remembered window geometry in ".window-state.json": one object per window label. Reading is
// forgiving — a missing, damaged or odd file means "no saved state", never a failed start.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace tb::app {

// The saved geometry of the window with this label, when the text holds a usable one.
std::optional<shell::WindowGeometry> parseWindowState(std::string_view json,
                                                      std::string_view label);

// The file text with this window's entry replaced; entries of other labels in a readable
// previous text are kept.
std::string updateWindowState(std::string_view previous, std::string_view label,
                              const shell::WindowGeometry& geometry);

// $XDG_CONFIG_HOME (or ~/.config) / applicationId / ".window-state.json".
std::string windowStatePath(std::string_view applicationId);

std::optional<shell::WindowGeometry> loadWindowState(const std::string& path,
                                                     std::string_view label);

// Writes through a temporary file and a rename; an error text on failure.
std::optional<std::string> saveWindowState(const std::string& path, std::string_view label,
                                           const shell::WindowGeometry& geometry);

}  // namespace tb::app
