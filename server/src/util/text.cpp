#include "util/text.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <regex>
#include <vector>

namespace tb::text {
namespace detail {

constexpr std::size_t title_scan_units = 4'000;
constexpr std::size_t title_max_units = 200;
constexpr std::size_t tag_body_max = 29;

// The line rules use the standard regex engine, which recurses per character: lines are cut
// to this many bytes first (only the first 200 units of a title are ever shown).
constexpr std::size_t line_bytes_max = 2'000;

// [text](target) becomes text; with `image`, only the form with a leading "!".
std::string replace_links(std::string_view s, bool image) {
  constexpr auto none = std::string_view::npos;
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t open = none;
    if (image && s[i] == '!' && i + 1 < s.size() && s[i + 1] == '[') open = i + 1;
    if (!image && s[i] == '[') open = i;
    if (open != none) {
      std::size_t close = s.find(']', open + 1);
      if (close != none && close + 1 < s.size() && s[close + 1] == '(') {
        std::size_t end = s.find(')', close + 2);
        if (end != none) {
          out.append(s.substr(open + 1, close - open - 1));
          i = end + 1;
          continue;
        }
      }
    }
    out.push_back(s[i]);
    ++i;
  }
  return out;
}

std::string remove_marks(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '*' || s[i] == '`') continue;
    if (s[i] == '~' && i + 1 < s.size() && s[i + 1] == '~') {
      ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// Unicode letters and numbers through the C library's UTF-8 tables, without touching the
// process-wide locale.
bool is_letter_or_number(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return false;
  return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

bool tag_start(char32_t c) { return c == U'_' || is_letter_or_number(c); }
bool tag_body(char32_t c) { return tag_start(c) || c == U'-' || c == U'/'; }
bool blocks_tag(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '/' || c == '#' ||
         c == '&';
}

std::string remove_tags(std::string_view line) {
  std::string out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '#' && (i == 0 || !blocks_tag(line[i - 1]))) {
      std::size_t pos = i + 1;
      std::size_t probe = pos;
      if (pos < line.size() && tag_start(next_code_point(line, probe))) {
        pos = probe;
        for (std::size_t n = 0; n < tag_body_max && pos < line.size(); ++n) {
          probe = pos;
          if (!tag_body(next_code_point(line, probe))) break;
          pos = probe;
        }
        if (pos < line.size() && line[pos] == '#') ++pos;
        i = pos;
        continue;
      }
    }
    out.push_back(line[i]);
    ++i;
  }
  return out;
}

std::string cut_units(std::string_view s, std::size_t units) {
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    char32_t c = next_code_point(s, next);
    count += c >= 0x10000 ? 2 : 1;
    if (count > units) break;
    pos = next;
  }
  return std::string(s.substr(0, pos));
}

std::string cut_bytes(std::string_view s, std::size_t bytes) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    next_code_point(s, next);
    if (next > bytes) break;
    pos = next;
  }
  return std::string(s.substr(0, pos));
}

std::string collapse_space(std::string_view s) {
  std::string out;
  bool in_space = false;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    char32_t c = next_code_point(s, pos);
    if (is_space(c)) {
      if (!in_space) out.push_back(' ');
      in_space = true;
    } else {
      out.append(s.substr(start, pos - start));
      in_space = false;
    }
  }
  return std::string(trim(out));
}

struct LineRules {
  std::regex fence{R"(^\s*(```|~~~))"};
  std::regex rule{R"(^ {0,3}([-*_])(\s*\1){2,}\s*$)"};
  std::regex delimiter{R"(^\s*\|?\s*:?-{3,}:?\s*(\|\s*:?-{3,}:?\s*)*\|?\s*$)"};
  std::regex bare_marker{R"(^\s*([-*+]|\d+[.)])(\s+\[[ xX]\])?\s*$)"};
  std::regex task{R"(^\s*[-*+]\s+\[([ xX])\]\s+)"};
  std::regex heading{R"(^ {0,3}#{1,6}\s+)"};
  std::regex quote{R"(^\s*>+ ?)"};
  std::regex bullet{R"(^\s*[-*+]\s+)"};
  std::regex number{R"(^\s*\d+[.)]\s+)"};
};

const LineRules& rules() {
  static const LineRules r;
  return r;
}

}  // namespace detail

char32_t next_code_point(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return 0xfffd;
  }
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    unsigned char b = byte(pos + i);
    if ((b >> 6) != 2) {
      ++pos;
      return 0xfffd;
    }
    c = (c << 6) | (b & 0x3f);
  }
  pos += len;
  return c;
}

std::size_t utf16_length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < s.size();) n += next_code_point(s, pos) >= 0x10000 ? 2 : 1;
  return n;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
         c == 0x205f || c == 0x3000 || c == 0xfeff;
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    if (!is_space(next_code_point(s, next))) break;
    start = next;
  }
  std::size_t end = start;
  for (std::size_t pos = start; pos < s.size();) {
    if (!is_space(next_code_point(s, pos))) end = pos;
  }
  return s.substr(start, end - start);
}

std::string plain_line(std::string_view input) {
  const auto& r = detail::rules();
  std::string line = detail::cut_bytes(input, detail::line_bytes_max);
  if (std::regex_search(line, r.fence) || std::regex_search(line, r.rule) ||
      std::regex_search(line, r.delimiter) || std::regex_search(line, r.bare_marker)) {
    return {};
  }
  if (line.find('#') != std::string::npos) line = detail::remove_tags(line);
  std::string_view trimmed = trim(line);
  if (trimmed.size() >= 2 && trimmed.front() == '|' && trimmed.back() == '|') {
    std::string joined;
    std::size_t start = 0;
    while (start <= line.size()) {
      std::size_t bar = line.find('|', start);
      if (bar == std::string::npos) bar = line.size();
      std::string_view cell = trim(std::string_view(line).substr(start, bar - start));
      if (!cell.empty()) {
        if (!joined.empty()) joined += " · ";
        joined += cell;
      }
      start = bar + 1;
    }
    line = joined;
  }
  std::smatch m;
  if (std::regex_search(line, m, r.task)) {
    line = std::string(m[1] == " " ? "☐ " : "☑ ") + m.suffix().str();
  }
  line = std::regex_replace(line, r.heading, "", std::regex_constants::format_first_only);
  line = std::regex_replace(line, r.quote, "", std::regex_constants::format_first_only);
  line = std::regex_replace(line, r.bullet, "• ", std::regex_constants::format_first_only);
  line = std::regex_replace(line, r.number, "", std::regex_constants::format_first_only);
  line = detail::replace_links(line, true);
  line = detail::replace_links(line, false);
  line = detail::remove_marks(line);
  return detail::collapse_space(line);
}

std::string display_title(std::string_view title, std::string_view content) {
  std::string_view t = trim(title);
  if (!t.empty()) return std::string(t);
  std::string head = detail::cut_units(content, detail::title_scan_units);
  std::size_t start = 0;
  while (start <= head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string::npos) end = head.size();
    std::string_view line(head.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string plain = plain_line(line);
    if (!plain.empty()) return detail::cut_units(plain, detail::title_max_units);
    start = end + 1;
  }
  return {};
}

}  // namespace tb::text
