// Small text helpers shared by the host's modules.
#pragma once

#include <string>
#include <string_view>

namespace tb::util {

// Lower-cases ASCII letters only; every other byte is kept.
std::string asciiLower(std::string_view text);

// Decodes %XX escapes; a malformed escape is kept literally. The result may not be valid UTF-8.
std::string percentDecode(std::string_view text);

// Replaces every invalid UTF-8 sequence with U+FFFD.
std::string sanitizeUtf8(std::string_view bytes);

// Trims Unicode white space from both ends of valid UTF-8 text.
std::string trimUnicodeSpace(std::string_view text);

bool startsWith(std::string_view text, std::string_view prefix);

}  // namespace tb::util
