// Text helpers that the client's rules define in UTF-16 and Unicode terms, done on UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tb::text {

// Decodes one code point at `pos` and advances it; invalid bytes decode as U+FFFD, one byte each.
char32_t next_code_point(std::string_view s, std::size_t& pos);

// Length in UTF-16 code units, the unit of every text limit.
std::size_t utf16_length(std::string_view s);

// White space as the client's trim sees it (including line terminators).
bool is_space(char32_t c);
std::string_view trim(std::string_view s);

// The title a note shows: the trimmed title, else the first non-empty plain line of the content.
std::string display_title(std::string_view title, std::string_view content);

// One Markdown line reduced to its plain display text (tags removed).
std::string plain_line(std::string_view line);

}  // namespace tb::text
