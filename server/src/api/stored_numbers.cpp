/*
 * Copies JSON text while tracking whether it is inside a string, and replaces the bare number
 * words only outside.
 */
#include "api/stored_numbers.hpp"

#include <array>

namespace tb::api {

std::optional<std::string> without_non_finite(std::string_view s) {
  // Almost every body has neither word anywhere: those cost one search each.
  if (s.find("Infinity") == std::string_view::npos && s.find("NaN") == std::string_view::npos)
    return std::nullopt;
  // The signed form needs its own entry: matching only Infinity would leave "-null".
  static constexpr std::array<std::string_view, 3> words = {"-Infinity", "Infinity", "NaN"};
  std::string out;
  out.reserve(s.size());
  bool in_string = false;
  bool changed = false;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (in_string) {
      out += c;
      // An escaped pair is copied whole, so the quote in \" does not end the string.
      if (c == '\\' && i + 1 < s.size()) {
        out += s[i + 1];
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      ++i;
      continue;
    }
    bool replaced = false;
    for (auto w : words) {
      if (s.substr(i, w.size()) == w) {
        out += "null";
        i += w.size();
        replaced = changed = true;
        break;
      }
    }
    if (!replaced) {
      out += c;
      ++i;
    }
  }
  // The words stood only inside strings, as in {"title":"NaN"}.
  if (!changed) return std::nullopt;
  return out;
}

}  // namespace tb::api
