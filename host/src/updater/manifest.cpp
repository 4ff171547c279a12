/*
 * Turns the manifest's text into a Release for one target and names the target this build belongs
 * to. parseManifest checks the JSON, the version, the download fields and the address scheme in
 * that order, and the first failure decides the error text.
 */
#include "updater/manifest.hpp"

#include "updater/version.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace tb::updater {
namespace detail {

constexpr std::string_view kNotJson = "更新信息无法读取";
constexpr std::string_view kBadVersion = "更新信息里的版本号无效";
constexpr std::string_view kNoTarget = "更新信息里没有适合本机的安装包";
constexpr std::string_view kBadUrl = "安装包地址必须是 https 地址";

#if defined(__linux__)
constexpr std::string_view kOs = "linux";
#elif defined(__APPLE__)
constexpr std::string_view kOs = "darwin";
#else
constexpr std::string_view kOs = "unknown";
#endif

#if defined(__x86_64__)
constexpr std::string_view kArch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArch = "aarch64";
#else
constexpr std::string_view kArch = "unknown";
#endif

}  // namespace detail

std::string_view currentTarget() {
  // Static, because the returned view points into this string and must stay valid after the call.
  static const std::string target = std::string(detail::kOs) + "-" + std::string(detail::kArch);
  return target;
}

util::Result<Release> parseManifest(std::string_view text, std::string_view target) {
  const auto root = util::parseJson(text);
  if (!root || !root->is_object()) return util::Error{std::string(detail::kNotJson)};
  const auto& o = root->get_object();
  Release r;
  const auto version = util::stringField(o, "version");
  // An unreadable version is an error here; isNewer would treat it as no update.
  if (!version || !parseVersion(*version)) return util::Error{std::string(detail::kBadVersion)};
  r.version = *version;
  r.notes = util::stringField(o, "notes").value_or("");
  r.pubDate = util::stringField(o, "pub_date").value_or("");

  // Both fields are read from one object. A platform entry that lacks its signature is therefore
  // an error and does not borrow the top-level one.
  const util::json::object* source = &o;
  if (const auto* platforms = o.if_contains("platforms"); platforms && platforms->is_object()) {
    if (const auto* entry = platforms->get_object().if_contains(target);
        entry && entry->is_object()) {
      source = &entry->get_object();
    }
  }
  const auto url = util::stringField(*source, "url");
  const auto signature = util::stringField(*source, "signature");
  if (!url || !signature || url->empty() || signature->empty()) {
    return util::Error{std::string(detail::kNoTarget)};
  }
  if (!util::startsWith(util::asciiLower(*url), "https://")) {
    return util::Error{std::string(detail::kBadUrl)};
  }
  r.url = *url;
  r.signature = *signature;
  return r;
}

}  // namespace tb::updater
