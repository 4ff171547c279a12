// Bodies stored before numbers were checked may hold Infinity or NaN, which the JSON writer
// prints as bare words that no client can read back. They are read as null (which every reader
// takes as "no number"), so that such an object neither breaks a pull nor blocks a merge.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tb::api {

// The text with every bare Infinity, -Infinity and NaN outside strings replaced by null;
// nothing when there was none.
std::optional<std::string> without_non_finite(std::string_view json_text);

}  // namespace tb::api
