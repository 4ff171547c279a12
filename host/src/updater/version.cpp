/*
 * Parses version texts of the form major.minor.patch with an optional pre-release and build part,
 * and orders them by semantic versioning rules. parseVersion refuses empty parts and numbers with
 * leading zeros, and the comparison of numeric identifiers depends on that. isNewer joins the two
 * and is false when either text cannot be parsed.
 */
#include "updater/version.hpp"

#include <charconv>

namespace tb::updater {
namespace detail {

bool isDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A numeric part: digits without a leading zero (except "0" itself), within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!isDigits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t n = 0;
  // from_chars reports overflow: 18446744073709551616, one past the 64-bit limit, is refused.
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

bool validIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  // A leading zero is refused only in an all-digit identifier: "01" fails, while "0" and "01a"
  // pass.
  return !(isDigits(s) && s.size() > 1 && s.front() == '0');
}

// Empty parts are kept, so "1..2" gives three parts and an empty text gives one; the callers
// reject them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto pos = s.find(sep, start);
    // After the last separator pos is npos, and substr cuts the huge count down to the rest of the
    // text.
    parts.push_back(s.substr(start, pos - start));
    if (pos == std::string_view::npos) break;
    start = pos + 1;
  }
  return parts;
}

// Numeric identifiers sort numerically and before alphanumeric ones.
std::strong_ordering compareIdentifier(const std::string& a, const std::string& b) {
  const bool an = isDigits(a);
  const bool bn = isDigits(b);
  if (an && bn) {
    // Without leading zeros the longer number is the larger, so "9" sorts before "10". Working on
    // text also orders numbers too big for 64 bits.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  // Plain character order, in which capitals come first: "Beta" sorts before "alpha".
  return a.compare(b) <=> 0;
}

}  // namespace detail

std::strong_ordering Version::operator<=>(const Version& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // A release sorts after its own pre-releases.
  if (prerelease.empty() && other.prerelease.empty()) return std::strong_ordering::equal;
  // So 1.0.0 is newer than 1.0.0-rc.1.
  if (prerelease.empty()) return std::strong_ordering::greater;
  if (other.prerelease.empty()) return std::strong_ordering::less;
  for (std::size_t i = 0; i < prerelease.size() && i < other.prerelease.size(); ++i) {
    if (auto c = detail::compareIdentifier(prerelease[i], other.prerelease[i]); c != 0) return c;
  }
  // When the shared identifiers are equal, the longer list wins: alpha sorts before alpha.1.
  return prerelease.size() <=> other.prerelease.size();
}

std::optional<Version> parseVersion(std::string_view text) {
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Build metadata is checked and then dropped, so 1.2.3+5 and 1.2.3+9 compare equal. It must go
  // before the search for a hyphen: in "1.0.0+a-b" the hyphen does not start a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : detail::split(text.substr(plus + 1), '.')) {
      if (id.empty()) return std::nullopt;
      for (char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '-')) {
          return std::nullopt;
        }
      }
    }
    text = text.substr(0, plus);
  }
  std::string_view core = text;
  std::string_view pre;
  // Only the first hyphen separates, so "1.0.0-rc-1" has the single identifier "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
  }
  const auto parts = detail::split(core, '.');
  if (parts.size() != 3) return std::nullopt;
  Version v;
  const auto major = detail::number(parts[0]);
  const auto minor = detail::number(parts[1]);
  const auto patch = detail::number(parts[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  if (!pre.empty()) {
    for (auto id : detail::split(pre, '.')) {
      if (!detail::validIdentifier(id)) return std::nullopt;
      v.prerelease.emplace_back(id);
    }
  }
  return v;
}

bool isNewer(std::string_view candidate, std::string_view current) {
  const auto a = parseVersion(candidate);
  const auto b = parseVersion(current);
  return a && b && *a > *b;
}

}  // namespace tb::updater
