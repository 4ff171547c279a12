#include "api/lone_surrogates.hpp"

#include <bitset>
#include <vector>

namespace tb::api {
namespace detail {

// The noncharacters U+FDD0..U+FDEF, U+FFFE and U+FFFF: text never needs them, so one of them
// is almost always free to serve as the marker.
constexpr char32_t first_block = 0xFDD0;
constexpr std::size_t block_size = 32;
constexpr std::size_t candidates = block_size + 2;
constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

char32_t candidate(std::size_t i) {
  return i < block_size ? first_block + i : 0xFFFE + (i - block_size);
}

std::optional<std::size_t> candidate_index(char32_t c) {
  if (c >= first_block && c < first_block + block_size) return c - first_block;
  if (c == 0xFFFE || c == 0xFFFF) return block_size + (c - 0xFFFE);
  return std::nullopt;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape at pos, when there is one.
std::optional<char32_t> escape_at(std::string_view s, std::size_t pos) {
  if (pos + 6 > s.size() || s[pos] != '\\' || s[pos + 1] != 'u') return std::nullopt;
  char32_t v = 0;
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    int h = hex_value(s[i]);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<char32_t>(h);
  }
  return v;
}

bool is_high(char32_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(char32_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

std::string utf8(char32_t c) {
  // Only BMP code points are ever encoded here.
  std::string out;
  out += static_cast<char>(0xE0 | (c >> 12));
  out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (c & 0x3F));
  return out;
}

std::string escape_text(char32_t c) {
  static const char* digits = "0123456789abcdef";
  std::string out = "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(c >> shift) & 0xF];
  return out;
}

// Candidates written raw in UTF-8: EF B7 90..AF and EF BF BE..BF.
void note_raw_candidates(std::string_view s, std::bitset<candidates>& used) {
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) != 0xEF) continue;
    char32_t c = 0xF000 | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3F);
    if ((static_cast<unsigned char>(s[i + 1]) & 0xC0) != 0x80) continue;
    if ((static_cast<unsigned char>(s[i + 2]) & 0xC0) != 0x80) continue;
    if (auto k = candidate_index(c)) used.set(*k);
  }
}

bool mend_string(boost::json::string& s, const std::string& marker) {
  std::string_view view(s);
  if (view.find(marker) == std::string_view::npos) return false;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = view.find(marker); at != std::string_view::npos;
       at = view.find(marker, from)) {
    out.append(view.substr(from, at - from));
    out.append(replacement);
    from = at + marker.size();
  }
  out.append(view.substr(from));
  s = out;
  return true;
}

bool mend(boost::json::value& v, const std::string& marker) {
  bool found = false;
  if (v.is_string()) return mend_string(v.get_string(), marker);
  if (v.is_array()) {
    for (auto& item : v.get_array()) found = mend(item, marker) || found;
  } else if (v.is_object()) {
    for (auto& kv : v.get_object()) {
      // A key is not rewritten: no known field has such a name, so it is only noted.
      found = std::string_view(kv.key()).find(marker) != std::string_view::npos || found;
      found = mend(kv.value(), marker) || found;
    }
  }
  return found;
}

}  // namespace detail

MarkResult mark_lone_surrogates(std::string_view s) {
  using namespace detail;
  // Every escape starts with a backslash; outside strings a backslash is a syntax error that
  // the parser reports anyway, so escapes can be followed without tracking strings.
  std::vector<std::size_t> lone;
  std::bitset<candidates> used;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') continue;
    auto unit = escape_at(s, i);
    if (!unit) {
      ++i;  // a two-character escape such as \" or \\ .
      continue;
    }
    if (auto k = candidate_index(*unit)) used.set(*k);
    if (is_high(*unit)) {
      auto next = escape_at(s, i + 6);
      if (next && is_low(*next)) {
        i += 11;
        continue;
      }
      lone.push_back(i);
    } else if (is_low(*unit)) {
      lone.push_back(i);
    }
    i += 5;
  }
  MarkResult out;
  if (lone.empty()) return out;
  note_raw_candidates(s, used);
  std::size_t free = 0;
  while (free < candidates && used.test(free)) ++free;
  if (free == candidates) {
    out.kind = Marking::unmarkable;
    return out;
  }
  out.kind = Marking::marked;
  out.marked.marker = candidate(free);
  const std::string escape = escape_text(out.marked.marker);
  out.marked.text.reserve(s.size());
  std::size_t from = 0;
  for (std::size_t at : lone) {
    out.marked.text.append(s.substr(from, at - from));
    out.marked.text.append(escape);
    from = at + 6;
  }
  out.marked.text.append(s.substr(from));
  return out;
}

bool mend_marked(boost::json::value& v, char32_t marker) {
  return detail::mend(v, detail::utf8(marker));
}

}  // namespace tb::api
