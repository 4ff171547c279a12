/*
 * Reads minisign key and signature files and checks data against them with libsodium.
 * verifyEncoded is the whole path: it removes the outer Base64, the parsers split the text into
 * lines and decode the inner Base64 into fixed-size fields, and verify compares the key ids and
 * then checks two signatures. The parsers answer malformed input with nullopt, which verifyEncoded
 * turns into an error text for the key or for the signature.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "util/text.hpp"

namespace tb::updater {
namespace detail {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kBadKey = "更新签名公钥无效";
constexpr std::string_view kBadSignatureFile = "更新包的签名无法读取";
constexpr std::string_view kWrongKey = "更新包不是用本程序的密钥签名的，已拒绝安装";
constexpr std::string_view kInvalid = "更新包的签名无效，已拒绝安装";
// Two algorithm letters, the 8-byte key id, then the key: 42 bytes. The copies from offsets 2 and
// 10 in the parsers rely on this layout.
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
// The same layout with a 64-byte signature at the end: 74 bytes.
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;

bool sodiumReady() {
  // sodium_init returns 1 when the library was already initialised, so only a negative value is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The views point into text, which must outlive them. Blank lines at the end are dropped but inner
// ones count, so "a\r\n\n" gives the single line "a".
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  if (!sodiumReady()) return std::nullopt;
  // Four characters carry three bytes, and the extra three cover an incomplete last group: 10
  // characters get room for 9 bytes.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character and still reports
  // success. Comparing end with the end of the text is what rejects trailing junk.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace detail

std::optional<std::string> decodeBase64(std::string_view text) {
  auto bytes = detail::base64(text);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

std::optional<PublicKey> parsePublicKey(std::string_view fileText) {
  const auto all = detail::lines(fileText);
  // One line is the key alone; two are the comment and the key, so the key is the last line in
  // both cases.
  if (all.empty() || all.size() > 2) return std::nullopt;
  if (all.size() == 2 && !util::startsWith(all[0], detail::kUntrusted)) return std::nullopt;
  const auto bytes = detail::base64(all.back());
  // A key is marked "Ed" in either form; the choice of pre-hashing is made by the signature.
  if (!bytes || bytes->size() != detail::kKeyBytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::nullopt;
  }
  PublicKey key;
  std::memcpy(key.keyId.data(), bytes->data() + 2, key.keyId.size());
  std::memcpy(key.key.data(), bytes->data() + 10, key.key.size());
  return key;
}

std::optional<Signature> parseSignature(std::string_view fileText) {
  const auto all = detail::lines(fileText);
  // The order is fixed: untrusted comment, signature, trusted comment, global signature.
  if (all.size() != 4 || !util::startsWith(all[0], detail::kUntrusted) ||
      !util::startsWith(all[2], detail::kTrusted)) {
    return std::nullopt;
  }
  const auto sig = detail::base64(all[1]);
  const auto global = detail::base64(all[3]);
  if (!sig || sig->size() != detail::kSignatureBytes || !global ||
      global->size() != crypto_sign_BYTES || (*sig)[0] != 'E') {
    return std::nullopt;
  }
  Signature s;
  if ((*sig)[1] == 'd') {
    s.prehashed = false;
  } else if ((*sig)[1] == 'D') {
    s.prehashed = true;
  } else {
    return std::nullopt;
  }
  std::memcpy(s.keyId.data(), sig->data() + 2, s.keyId.size());
  std::memcpy(s.signature.data(), sig->data() + 10, s.signature.size());
  // Stored without its prefix, because verify appends exactly this text to the message of the
  // global signature.
  s.trustedComment = std::string(all[2].substr(detail::kTrusted.size()));
  std::memcpy(s.globalSignature.data(), global->data(), s.globalSignature.size());
  return s;
}

util::Result<util::Unit> verify(const PublicKey& key, const Signature& sig,
                                std::span<const std::uint8_t> data) {
  if (!detail::sodiumReady()) return util::Error{std::string(detail::kInvalid)};
  // A differing id gets its own message before any hashing. Equal ids prove nothing by themselves,
  // as neither signature covers the id.
  if (key.keyId != sig.keyId) return util::Error{std::string(detail::kWrongKey)};
  int ok;
  if (sig.prehashed) {
    // The signed message is the full 64-byte hash, so the digest must have the maximum size; a
    // shorter one would be a different hash.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(),
                                     key.key.data());
  } else {
    ok =
        crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (ok != 0) return util::Error{std::string(detail::kInvalid)};
  // The global signature binds the trusted comment to this signature.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  // The message is the 64 raw signature bytes followed directly by the comment, with no separator
  // or line end.
  global.insert(global.end(), sig.trustedComment.begin(), sig.trustedComment.end());
  if (crypto_sign_verify_detached(sig.globalSignature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return util::Error{std::string(detail::kInvalid)};
  }
  return util::Unit{};
}

// The key is examined first, so an unusable key setting is reported even when the signature is
// unreadable too.
util::Result<util::Unit> verifyEncoded(std::string_view publicKeySetting,
                                       std::string_view signatureBase64,
                                       std::span<const std::uint8_t> data) {
  const auto keyText = decodeBase64(publicKeySetting);
  const auto key = keyText ? parsePublicKey(*keyText) : std::nullopt;
  if (!key) return util::Error{std::string(detail::kBadKey)};
  const auto sigText = decodeBase64(signatureBase64);
  const auto sig = sigText ? parseSignature(*sigText) : std::nullopt;
  if (!sig) return util::Error{std::string(detail::kBadSignatureFile)};
  return verify(*key, *sig, data);
}

}  // namespace tb::updater
