// Hashes, random identifiers and Base64 on top of libsodium. Pure helpers; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tb::crypto {

// Must run once before any other call (libsodium's own start-up).
bool init();

std::string sha256_hex(std::span<const unsigned char> bytes);
std::string sha256_hex(std::string_view text);
// Raw 32-byte digest, kept as a string for use as a database key.
std::string sha256_raw(std::string_view text);

// A deterministic UUID from the SHA-256 of the text (version nibble 5, variant bits 10).
std::string name_uuid(std::string_view text);
// A random version-4 UUID.
std::string new_uuid();
std::string random_hex(std::size_t bytes);
std::string random_base64url(std::size_t bytes);

// Standard Base64 with padding (RFC 4648); nothing when the text is not valid Base64.
std::optional<std::vector<unsigned char>> base64_decode(std::string_view text);

// Lower-case hex of raw bytes, and back (nothing when the text is not even-length hex).
std::string hex(std::string_view bytes);
std::optional<std::string> unhex(std::string_view text);

bool equal_constant_time(std::string_view a, std::string_view b);
bool is_hex64(std::string_view text);

}  // namespace tb::crypto
