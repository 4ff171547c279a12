/*
 * Reduces Markdown to plain text for note titles and supplies the UTF-8 helpers this needs.
 * display_title prefers a title that is not blank; otherwise it passes the first lines of the
 * content to plain_line until one leaves some text. plain_line drops lines that are pure
 * structure, then removes tags, table bars, line prefixes and inline marks in an order the later
 * steps depend on. The character scans rest on next_code_point, which moves forward even on
 * malformed bytes, so they end on any input.
 */
#include "util/text.hpp"

#include <locale.h>
#include <clocale>
#include <cwctype>
#include <vector>

namespace tb::text {
namespace detail {

// Both title limits count UTF-16 units, as cut_units does, not bytes.
constexpr std::size_t title_scan_units = 4'000;
constexpr std::size_t title_max_units = 200;
// Code points after the first one, so a tag has at most 30 besides its "#".
constexpr std::size_t tag_body_max = 29;

// Lines are cut to this many bytes first: only the first 200 units of a title are ever shown.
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
      // The first "]" closes the text and the first ")" after it closes the target; nesting is not
      // followed. If either is missing, the bracket is copied like any other character.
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
    // Only a pair is a mark: "~~old~~ ~5" becomes "old ~5".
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
  // Created once, on first use, and kept for the life of the process. Without a "C.UTF-8" locale
  // no character beyond ASCII counts as a letter, so "#été" would stay in the text.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return false;
  return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

bool tag_start(char32_t c) {
  return c == U'_' || is_letter_or_number(c);
}
bool tag_body(char32_t c) {
  return tag_start(c) || c == U'-' || c == U'/';
}
// Characters that keep a following "#" from starting a tag, so "a#b", "page/#top" and "&#39;" stay
// whole.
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
      // A second position, so that a code point which turns out not to belong to the tag is not
      // consumed.
      std::size_t probe = pos;
      // In "# Plan" a space follows the "#", so the line is left for strip_heading.
      if (pos < line.size() && tag_start(next_code_point(line, probe))) {
        pos = probe;
        for (std::size_t n = 0; n < tag_body_max && pos < line.size(); ++n) {
          probe = pos;
          if (!tag_body(next_code_point(line, probe))) break;
          pos = probe;
        }
        // A closing "#" belongs to the tag: "#work# today" leaves " today".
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
    // A code point above U+FFFF takes a surrogate pair in UTF-16. One that would cross the limit
    // is left out whole, so the result can be one unit short.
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
    // Stops before a character that would cross the limit: with three-byte characters and 2000
    // bytes, 666 of them (1998 bytes) are kept.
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
      // Copies the original bytes, not the decoded value, so malformed bytes pass through
      // unchanged.
      out.append(s.substr(start, pos - start));
      in_space = false;
    }
  }
  return std::string(trim(out));
}

// Hand-written forms of the line rules (anchored at the line start).
bool ws(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t skip_ws(std::string_view s, std::size_t i) {
  while (i < s.size() && ws(s[i])) ++i;
  return i;
}

bool only_ws_from(std::string_view s, std::size_t i) {
  return skip_ws(s, i) == s.size();
}

bool is_fence(std::string_view s) {
  auto rest = s.substr(skip_ws(s, 0));
  return rest.starts_with("```") || rest.starts_with("~~~");
}

// Up to three leading spaces, then at least three of one mark with only white space between: "- -
// -" is a rule, "--" and "-*-" are not. A fourth leading space makes it ordinary text.
bool is_rule(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && i < 3 && s[i] == ' ') ++i;
  if (i >= s.size() || (s[i] != '-' && s[i] != '*' && s[i] != '_')) return false;
  const char mark = s[i];
  int count = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == mark) {
      ++count;
    } else if (!ws(s[i])) {
      return false;
    }
  }
  return count >= 3;
}

bool delimiter_cell(std::string_view cell) {
  std::size_t a = skip_ws(cell, 0);
  std::size_t b = cell.size();
  while (b > a && ws(cell[b - 1])) --b;
  cell = cell.substr(a, b - a);
  // One colon at each end sets the alignment and is not counted: ":---:" passes with three dashes,
  // ":-:" fails with one.
  if (!cell.empty() && cell.front() == ':') cell.remove_prefix(1);
  if (!cell.empty() && cell.back() == ':') cell.remove_suffix(1);
  if (cell.size() < 3) return false;
  for (char c : cell) {
    if (c != '-') return false;
  }
  return true;
}

bool is_delimiter_row(std::string_view s) {
  std::size_t a = skip_ws(s, 0);
  std::size_t b = s.size();
  while (b > a && ws(s[b - 1])) --b;
  s = s.substr(a, b - a);
  if (!s.empty() && s.front() == '|') s.remove_prefix(1);
  if (!s.empty() && s.back() == '|') s.remove_suffix(1);
  if (s.empty()) return false;
  std::size_t start = 0;
  // The bound includes s.size() so that an empty last cell is tested too: "---||" loses its outer
  // bar, and the empty cell after the remaining one makes the row fail.
  while (start <= s.size()) {
    std::size_t bar = s.find('|', start);
    if (bar == std::string_view::npos) bar = s.size();
    if (!delimiter_cell(s.substr(start, bar - start))) return false;
    start = bar + 1;
  }
  return true;
}

// Length of a list marker ("-", "*", "+", or digits and "." or ")") at i, or 0.
std::size_t marker_at(std::string_view s, std::size_t i, bool numbers) {
  if (i < s.size() && (s[i] == '-' || s[i] == '*' || s[i] == '+')) return 1;
  if (!numbers) return 0;
  std::size_t j = i;
  while (j < s.size() && digit(s[j])) ++j;
  // A number alone is no marker: "12. a" gives 3, the length of "12.", while "12 a" gives 0.
  if (j > i && j < s.size() && (s[j] == '.' || s[j] == ')')) return j + 1 - i;
  return 0;
}

bool box_at(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && s[i] == '[' &&
         (s[i + 1] == ' ' || s[i + 1] == 'x' || s[i + 1] == 'X') && s[i + 2] == ']';
}

bool is_bare_marker(std::string_view s) {
  std::size_t i = skip_ws(s, 0);
  std::size_t m = marker_at(s, i, true);
  if (m == 0) return false;
  i += m;
  if (only_ws_from(s, i)) return true;
  std::size_t j = skip_ws(s, i);
  // The box needs white space before it and nothing after it: "- [x]" is bare, "-[x]" and "- [x]
  // milk" are not.
  return j > i && box_at(s, j) && only_ws_from(s, j + 3);
}

// The length of "prefix" rules that need white space after the marker: 0 when absent.
std::size_t list_prefix(std::string_view s, bool numbers) {
  std::size_t i = skip_ws(s, 0);
  std::size_t m = marker_at(s, i, numbers);
  if (m == 0) return 0;
  // Bullets for the bullet rule, numbers only for the number rule.
  if (numbers == (s[i] == '-' || s[i] == '*' || s[i] == '+')) return 0;
  std::size_t j = skip_ws(s, i + m);
  // Returns the index where the text starts, leading white space included: "  - a" gives 4. "-a"
  // has no space after the marker and gives 0.
  return j > i + m ? j : 0;
}

std::string strip_task(const std::string& line) {
  std::size_t i = skip_ws(line, 0);
  if (marker_at(line, i, false) == 0) return line;
  std::size_t j = skip_ws(line, i + 1);
  if (j == i + 1 || !box_at(line, j)) return line;
  std::size_t k = skip_ws(line, j + 3);
  // Without white space after the box this may be a link: "- [x](url)" is left for the bullet and
  // link steps, which make it "• x".
  if (k == j + 3) return line;
  return std::string(line[j + 1] == ' ' ? "☐ " : "☑ ") + line.substr(k);
}

std::string strip_heading(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && i < 3 && line[i] == ' ') ++i;
  std::size_t j = i;
  while (j < line.size() && line[j] == '#' && j - i < 6) ++j;
  // "#7" and a run of seven "#" are not headings and stay as they are.
  if (j == i || j >= line.size() || !ws(line[j])) return line;
  return line.substr(skip_ws(line, j));
}

std::string strip_quote(const std::string& line) {
  std::size_t i = skip_ws(line, 0);
  if (i >= line.size() || line[i] != '>') return line;
  while (i < line.size() && line[i] == '>') ++i;
  // Takes one run of ">" and one space: ">> a" becomes "a", but "> > a" becomes "> a".
  if (i < line.size() && line[i] == ' ') ++i;
  return line.substr(i);
}

}  // namespace detail

// Decodes the code point at pos and moves pos past it; pos must be less than s.size(), since the
// first byte is read unchecked.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  std::size_t len = b0 < 0x80         ? 1
                    : (b0 >> 5) == 6  ? 2
                    : (b0 >> 4) == 14 ? 3
                    : (b0 >> 3) == 30 ? 4
                                      : 0;
  // A stray continuation byte or a sequence cut off by the end of the text counts as one U+FFFD
  // and uses one byte.
  if (len == 0 || pos + len > s.size()) {
    ++pos;
    return 0xfffd;
  }
  // The lead byte gives its low bits, then each further byte adds six: E2 82 AC goes 0x2, 0x82,
  // 0x20AC.
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1f) : len == 3 ? (b0 & 0x0f) : (b0 & 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    unsigned char b = byte(pos + i);
    if ((b >> 6) != 2) {
      // Only the lead byte is skipped, so a valid character right after a broken sequence is still
      // read.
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

// The white space of ECMAScript, with the no-break space and U+FEFF, and so wider than the ASCII
// set ws() uses for the line rules.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000 || c == 0xfeff;
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t next = start;
    if (!is_space(next_code_point(s, next))) break;
    start = next;
  }
  // UTF-8 is decoded forwards, so the end is found by remembering where the last character that is
  // not a space stopped. The result points into s and must not outlive it.
  std::size_t end = start;
  for (std::size_t pos = start; pos < s.size();) {
    if (!is_space(next_code_point(s, pos))) end = pos;
  }
  return s.substr(start, end - start);
}

std::string plain_line(std::string_view input) {
  std::string line = detail::cut_bytes(input, detail::line_bytes_max);
  if (detail::is_fence(line) || detail::is_rule(line) || detail::is_delimiter_row(line) ||
      detail::is_bare_marker(line)) {
    return {};
  }
  // Must run before the prefixes go: strip_heading would otherwise remove a "#" that remove_tags
  // uses to judge the next one.
  if (line.find('#') != std::string::npos) line = detail::remove_tags(line);
  std::string_view trimmed = trim(line);
  if (trimmed.size() >= 2 && trimmed.front() == '|' && trimmed.back() == '|') {
    // Cells are gathered in a second string because `trimmed` and `cell` point into `line`. "| a |
    // | b |" becomes "a · b", with empty cells left out.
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
  line = detail::strip_task(line);
  line = detail::strip_heading(line);
  // Before the list rules, so that "> - milk" becomes "• milk".
  line = detail::strip_quote(line);
  if (std::size_t n = detail::list_prefix(line, false)) line = "• " + line.substr(n);
  if (std::size_t n = detail::list_prefix(line, true)) line = line.substr(n);
  // Images first: the link pass alone would turn "![a](b)" into "!a". It also lets "[![a](b)](c)"
  // come down to "a" in two passes.
  line = detail::replace_links(line, true);
  line = detail::replace_links(line, false);
  // After the list rules, because "*" is also a bullet and would be lost here.
  line = detail::remove_marks(line);
  return detail::collapse_space(line);
}

std::string display_title(std::string_view title, std::string_view content) {
  std::string_view t = trim(title);
  // A title of the note's own is only trimmed; the 200-unit limit applies to titles taken from the
  // content.
  if (!t.empty()) return std::string(t);
  std::string head = detail::cut_units(content, detail::title_scan_units);
  std::size_t start = 0;
  while (start <= head.size()) {
    std::size_t end = head.find('\n', start);
    if (end == std::string::npos) end = head.size();
    std::string_view line(head.data() + start, end - start);
    // Lines are split at "\n", so text with CRLF endings leaves a "\r" here.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string plain = plain_line(line);
    if (!plain.empty()) return detail::cut_units(plain, detail::title_max_units);
    start = end + 1;
  }
  return {};
}

}  // namespace tb::text
