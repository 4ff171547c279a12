/*
 * Wraps libsodium's hashing, random bytes and text encodings in functions over standard strings
 * and vectors. Digests and random bytes are made in a local buffer and then handed out raw, as
 * lower-case hex, as UUID text or as URL-safe Base64. The decoders go the other way and give a
 * result only when libsodium has consumed the whole input.
 */
#include "util/crypto.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

namespace tb::crypto {
namespace detail {

std::string to_hex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    // High half first, so 0x3c is written "3c".
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0f]);
  }
  return out;
}

std::array<unsigned char, crypto_hash_sha256_BYTES> digest(std::string_view text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
  crypto_hash_sha256(out.data(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return out;
}

std::string uuid_text(std::array<unsigned char, 16> b) {
  std::string hex = to_hex(b);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

}  // namespace detail

bool init() {
  // sodium_init returns 0 the first time, 1 when it has already run and -1 on failure, so calling
  // this again still gives true.
  return sodium_init() >= 0;
}

std::string sha256_hex(std::span<const unsigned char> bytes) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> out{};
  crypto_hash_sha256(out.data(), bytes.data(), bytes.size());
  return detail::to_hex(out);
}

std::string sha256_hex(std::string_view text) {
  return detail::to_hex(detail::digest(text));
}

std::string sha256_raw(std::string_view text) {
  auto d = detail::digest(text);
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::string name_uuid(std::string_view text) {
  auto d = detail::digest(text);
  std::array<unsigned char, 16> b{};
  // Only the first half of the 32-byte digest is kept, and six of its bits are then overwritten.
  // Changing any of this gives existing texts new identifiers.
  std::copy_n(d.begin(), 16, b.begin());
  // The high half of byte 6 is the version and the top two bits of byte 8 are the variant: 0xab
  // becomes 0x5b here, and 0xff becomes 0xbf below.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x50);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  return detail::uuid_text(b);
}

std::string new_uuid() {
  std::array<unsigned char, 16> b{};
  randombytes_buf(b.data(), b.size());
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  return detail::uuid_text(b);
}

std::string random_hex(std::size_t bytes) {
  std::vector<unsigned char> b(bytes);
  randombytes_buf(b.data(), b.size());
  return detail::to_hex(b);
}

std::string random_base64url(std::size_t bytes) {
  std::vector<unsigned char> b(bytes);
  randombytes_buf(b.data(), b.size());
  const auto variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  // The encoded length includes a terminating NUL. 16 bytes need 23 characters here, and the
  // resize below cuts the string to the 22 that carry data.
  std::string out(sodium_base64_ENCODED_LEN(bytes, variant), '\0');
  sodium_bin2base64(out.data(), out.size(), b.data(), b.size(), variant);
  out.resize(out.find('\0'));
  // Wipes the raw random bytes in a way the compiler may not drop; the returned text still carries
  // their value.
  sodium_memzero(b.data(), b.size());
  return out;
}

std::optional<std::vector<unsigned char>> base64_decode(std::string_view text) {
  // Padding is required, so the length must be a multiple of four.
  if (text.size() % 4 != 0) return std::nullopt;
  // An upper bound, since padding stands for missing bytes: "TQ==" gets room for three and decodes
  // to one. The resize below trims the rest.
  std::vector<unsigned char> out(text.size() / 4 * 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium reports success even when it stops before the end of the text,
  // so the pointer must be compared too. No characters are ignored, so a line break makes the text
  // invalid.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::string hex(std::string_view bytes) {
  return detail::to_hex({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

std::optional<std::string> unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out(text.size() / 2, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // The same end check as in base64_decode. Upper-case digits are accepted here, although hex()
  // writes lower case.
  if (sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                     text.size(), nullptr, &len, &end) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

bool equal_constant_time(std::string_view a, std::string_view b) {
  // sodium_memcmp takes one length for both sides, so unequal sizes are answered at once. For
  // equal sizes the time does not depend on where the contents differ.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool is_hex64(std::string_view text) {
  // The exact form sha256_hex produces; upper-case digits are refused, so one digest has one
  // spelling.
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace tb::crypto
