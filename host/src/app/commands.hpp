// The rules of the host commands that do not need a window: how save_file reads its file name,
// which filter its dialog gets and how it writes, and which addresses open_external accepts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tb::app {

inline constexpr std::string_view kDefaultFileName = "笔记.md";
inline constexpr std::string_view kSaveFailed = "保存失败：";
inline constexpr std::string_view kUnsupportedLink = "不支持的链接";
inline constexpr std::string_view kFileNameHeader = "x-file-name";

// The name the save dialog proposes. The header counts only when every byte is a tab or printable
// ASCII; it is percent-decoded (invalid UTF-8 replaced) and trimmed of Unicode white space.
// Path separators and control characters become "_", so the proposal stays a plain name.
std::string fileNameFromHeader(std::optional<std::string_view> header);

// The one file-type filter for a name: the text after its last ".", when there is some.
std::optional<std::string> fileTypeFilter(std::string_view name);

// open_external opens only web and mail addresses; the scheme is compared case-insensitively.
bool isOpenableUrl(std::string_view url);

// Writes bytes to path, replacing what is there. The bytes go to a temporary file beside it that
// is renamed over the target, so a failed write never leaves a half-written file. On failure the
// error text for the page ("保存失败：" and the system's reason).
std::optional<std::string> writeFileReplacing(const std::string& path, std::string_view bytes);

}  // namespace tb::app
