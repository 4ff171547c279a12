/*
 * Works out a file name to propose for saving and a dialog filter from it, checks link prefixes,
 * and writes files. The functions share no state, and only writeFileReplacing touches the file
 * system. It reports failure as text and success as an empty optional, so a returned value means
 * an error.
 */
#include "app/commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "util/fd.hpp"
#include "util/text.hpp"

namespace tb::app {
namespace detail {

constexpr std::array<std::string_view, 3> kOpenableSchemes = {"https://", "http://", "mailto:"};
constexpr mode_t kNewFileMode = 0644;

bool usableHeaderByte(unsigned char c) {
  return c == '\t' || (c >= 0x20 && c <= 0x7E);
}

std::string systemError(int error) {
  return std::string(kSaveFailed) + std::strerror(error);
}

}  // namespace detail

std::string fileNameFromHeader(std::optional<std::string_view> header) {
  if (!header) return std::string(kDefaultFileName);
  for (unsigned char c : *header) {
    if (!detail::usableHeaderByte(c)) return std::string(kDefaultFileName);
  }
  // Decoding comes before trimming and replacing so that escaped characters are caught too:
  // "%20a%2Fb.md" becomes " a/b.md", then "a/b.md", and the loop makes it "a_b.md".
  std::string name = util::trimUnicodeSpace(util::sanitizeUtf8(util::percentDecode(*header)));
  for (char& c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) c = '_';
  }
  if (name.empty() || name == "." || name == "..") return std::string(kDefaultFileName);
  return name;
}

// "a.tar.gz" gives "gz"; "notes" and "notes." give no filter.
std::optional<std::string> fileTypeFilter(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
  return std::string(name.substr(dot + 1));
}

bool isOpenableUrl(std::string_view url) {
  const std::string lowered = util::asciiLower(url);
  for (std::string_view scheme : detail::kOpenableSchemes) {
    if (util::startsWith(lowered, scheme)) return true;
  }
  return false;
}

std::optional<std::string> writeFileReplacing(const std::string& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  const fs::path target(path);
  mode_t mode = detail::kNewFileMode;
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return detail::systemError(EISDIR);
    mode = existing.st_mode & 07777;
  }
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"));
  util::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) {
    // A folder we may not create files in can still hold a file we may overwrite.
    util::UniqueFd direct(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (!direct) return detail::systemError(errno);
    if (!util::writeAll(direct.get(), bytes) || ::fsync(direct.get()) != 0) {
      return detail::systemError(errno);
    }
    return std::nullopt;
  }
  // Must follow mkostemp, which has by now replaced the X's in temp with the real name.
  util::TempPath cleanup(temp);
  // mkostemp creates the file readable by its owner only, so fchmod applies the wanted mode.
  // Syncing before the rename means the target name never points to data that has not been
  // flushed.
  if (!util::writeAll(fd.get(), bytes) || ::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0) {
    return detail::systemError(errno);
  }
  fd.reset();
  if (::rename(temp.c_str(), path.c_str()) != 0) return detail::systemError(errno);
  cleanup.release();
  return std::nullopt;
}

}  // namespace tb::app
