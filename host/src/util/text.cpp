/*
 * Byte-level text work that ignores the locale. One strict UTF-8 decoder serves both the sanitizer
 * and the trimmer, which walk their input sequence by sequence and step over a single byte where
 * nothing decodes. Percent decoding can produce invalid UTF-8, so its result needs sanitizeUtf8
 * before it is treated as text.
 */
#include "util/text.hpp"

#include <optional>

namespace tb::util {
namespace detail {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code points with the Unicode White_Space property.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

struct Decoded {
  char32_t codePoint;
  std::size_t length;
};

// One UTF-8 sequence at the start of bytes; nullopt for an invalid or truncated one (overlong
// forms and surrogates included, as the standard requires).
std::optional<Decoded> decodeOne(std::string_view bytes) {
  // Reads the first byte unchecked, so bytes must not be empty; both callers loop only while input
  // remains.
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t length;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E5 9B BE goes 0x5, 0x15B, 0x56FE.
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum catches overlong forms: C0 AF decodes to 0x2F, below 0x80, and is refused.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, length};
}

}  // namespace detail

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" falls through and is copied as it
    // stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = detail::hexValue(text[i + 1]);
      const int lo = detail::hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string sanitizeUtf8(std::string_view bytes) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    if (const auto d = detail::decodeOne(bytes)) {
      out.append(bytes.substr(0, d->length));
      bytes.remove_prefix(d->length);
    } else {
      out.append(kReplacement);
      // Skipping one byte lets decoding resume at the next possible start; a truncated E5 9B
      // therefore gives two replacement characters.
      bytes.remove_prefix(1);
    }
  }
  return out;
}

std::string trimUnicodeSpace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = begin;  // end of the last non-space sequence seen
  std::size_t pos = 0;
  bool seenContent = false;
  while (pos < text.size()) {
    const auto d = detail::decodeOne(text.substr(pos));
    // An undecodable byte counts as one byte of content, so it is kept and stops the trimming.
    const std::size_t length = d ? d->length : 1;
    const bool space = d && detail::isWhiteSpace(d->codePoint);
    if (!space) {
      if (!seenContent) begin = pos;
      seenContent = true;
      // Inner spaces survive because end moves only on content: " a b " gives begin 1 and end 4.
      end = pos + length;
    }
    pos += length;
  }
  if (!seenContent) return {};
  return std::string(text.substr(begin, end - begin));
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace tb::util
