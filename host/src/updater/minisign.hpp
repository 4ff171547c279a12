// minisign signatures (Ed25519): public-key files, signature files, and verification in the plain
// form ("Ed", the signature covers the bytes) and the pre-hashed form ("ED", it covers their
// BLAKE2b-512 hash). The trusted comment is verified too, by the signature's global part.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tb::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;
  std::array<std::uint8_t, 64> globalSignature{};
};

// The text of a public-key file (comment line and key line), or the key line alone.
std::optional<PublicKey> parsePublicKey(std::string_view fileText);

// The text of a signature file (four lines).
std::optional<Signature> parseSignature(std::string_view fileText);

// Standard Base64 of a whole file, as the key setting and the manifest carry them.
std::optional<std::string> decodeBase64(std::string_view text);

// Success, or the reason (Chinese, for the page) the bytes are refused.
util::Result<util::Unit> verify(const PublicKey& key, const Signature& signature,
                                std::span<const std::uint8_t> data);

// The manifest's signature (Base64 of a signature file) and the key setting (Base64 of a key
// file) checked against data in one step.
util::Result<util::Unit> verifyEncoded(std::string_view publicKeySetting,
                                       std::string_view signatureBase64,
                                       std::span<const std::uint8_t> data);

}  // namespace tb::updater
