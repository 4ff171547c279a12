/*
 * Converts window geometry to and from JSON text and keeps that text in a file under the user's
 * configuration folder. Loading reads the file and hands it to parseWindowState, which yields
 * either a complete geometry or nothing. Saving reads the old text, merges one label's entry into
 * it and passes the result to writeFileReplacing. An unreadable file becomes an empty string, so
 * both directions treat it like a file with no usable content.
 */
#include "app/window_state.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/commands.hpp"
#include "app/config.hpp"
#include "util/json.hpp"

namespace tb::app {
namespace detail {

// Larger than any screen; a saved value beyond it is damage, not a window.
constexpr std::int64_t kMaxCoordinate = 100000;

std::optional<int> intField(const util::json::object& o, std::string_view key) {
  const util::json::value* v = o.if_contains(key);
  if (v == nullptr) return std::nullopt;
  std::int64_t n;
  if (v->is_int64()) {
    n = v->get_int64();
  } else if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(kMaxCoordinate)) {
    n = static_cast<std::int64_t>(v->get_uint64());
  } else if (v->is_double()) {
    const double d = v->get_double();
    // The range is tested before the cast because converting a double that does not fit the
    // integer type is undefined. Written as a negation, the test also rejects NaN. The bounds are
    // exclusive here: 100000.0 is refused, while the integer 100000 passes.
    if (!(d > -kMaxCoordinate && d < kMaxCoordinate)) return std::nullopt;
    n = static_cast<std::int64_t>(d);
  } else {
    return std::nullopt;
  }
  if (n < -kMaxCoordinate || n > kMaxCoordinate) return std::nullopt;
  return static_cast<int>(n);
}

bool boolField(const util::json::object& o, std::string_view key, bool fallback) {
  const util::json::value* v = o.if_contains(key);
  return v && v->is_bool() ? v->get_bool() : fallback;
}

// The whole file, or nothing when it cannot be read (missing is the usual case).
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace detail

std::optional<shell::WindowGeometry> parseWindowState(std::string_view json,
                                                      std::string_view label) {
  const auto root = util::parseJson(json);
  if (!root || !root->is_object()) return std::nullopt;
  const util::json::value* entry = root->get_object().if_contains(label);
  if (entry == nullptr || !entry->is_object()) return std::nullopt;
  const auto& o = entry->get_object();
  const auto x = detail::intField(o, "x");
  const auto y = detail::intField(o, "y");
  const auto width = detail::intField(o, "width");
  const auto height = detail::intField(o, "height");
  // Position and size are all required, since a partial geometry is of no use. x and y may be
  // negative, but a size must be positive.
  if (!x || !y || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  shell::WindowGeometry g;
  g.x = *x;
  g.y = *y;
  g.width = *width;
  g.height = *height;
  g.maximized = detail::boolField(o, "maximized", false);
  g.fullscreen = detail::boolField(o, "fullscreen", false);
  // Defaults to true, so an entry without this key does not produce a hidden window.
  g.visible = detail::boolField(o, "visible", true);
  g.decorated = detail::boolField(o, "decorated", true);
  return g;
}

std::string updateWindowState(std::string_view previous, std::string_view label,
                              const shell::WindowGeometry& g) {
  util::json::object root;
  // Text that does not parse to an object leaves root empty, and the new file then starts with
  // this entry alone.
  if (auto old = util::parseJson(previous); old && old->is_object()) root = old->get_object();
  root[label] = util::json::object{
      {"x", g.x},
      {"y", g.y},
      {"width", g.width},
      {"height", g.height},
      {"maximized", g.maximized},
      {"fullscreen", g.fullscreen},
      {"visible", g.visible},
      {"decorated", g.decorated},
  };
  return util::json::serialize(root);
}

std::string windowStatePath(std::string_view applicationId) {
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored, which leads on to HOME; /tmp is used only when neither
  // variable is usable.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = "/tmp";
  }
  return base + "/" + std::string(applicationId) + "/" + std::string(kWindowStateFile);
}

std::optional<shell::WindowGeometry> loadWindowState(const std::string& path,
                                                     std::string_view label) {
  return parseWindowState(detail::readText(path), label);
}

std::optional<std::string> saveWindowState(const std::string& path, std::string_view label,
                                           const shell::WindowGeometry& geometry) {
  const std::string previous = detail::readText(path);
  std::error_code ec;
  // The error code is not examined: if the folder could not be made, the write below fails and
  // returns its own error text.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  return writeFileReplacing(path, updateWindowState(previous, label, geometry));
}

}  // namespace tb::app
