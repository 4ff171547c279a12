/*
 * Turns a request target into a response body with its headers, read from disk on every call. A
 * lookup first reduces the target to a plain relative path by text rules alone, then resolves that
 * path on disk and checks that the result still lies below the root. Only then is the file read
 * whole into memory and given its type, caching rule and, for HTML, a policy computed from its own
 * bytes. Nothing is cached between calls, and the root is set once at construction.
 */
#include "http/static_files.hpp"

#include <fstream>
#include <sstream>

#include <sodium.h>

namespace tb::http_server {
namespace detail {

constexpr std::size_t file_bytes_max = 64u << 20;
constexpr std::size_t hash_min_chars = 8;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one level only, so "%2541" becomes "%41" and stays that way. A "%" without two hex
// digits after it fails the whole string: in "a%4", i is 1 and 1 + 2 reaches the size 3.
std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hex_value(s[i + 1]);
    int lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

// Compares whole path components, not characters, so /srv/web-old does not count as inside
// /srv/web. Both paths must be resolved beforehand, since a ".." component would be compared as an
// ordinary name.
bool inside(const std::filesystem::path& root, const std::filesystem::path& p) {
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

std::string sha256_base64(std::string_view text) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // The encoded length includes the closing NUL (44 characters and the NUL for 32 bytes), which
  // lets the return build the string from a C string.
  char out[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(out, sizeof out, d, sizeof d, sodium_base64_VARIANT_ORIGINAL);
  return out;
}

}  // namespace detail

std::optional<std::string> safe_relative_path(std::string_view target) {
  // The query is cut before decoding, so an encoded "%3F" stays part of the file name.
  target = target.substr(0, target.find_first_of("?#"));
  if (target.empty() || target.front() != '/') return std::nullopt;
  // Decoding must come before the split and its checks: "%2e%2e" is then seen as "..", and "%2F"
  // separates segments like a plain slash.
  auto decoded = detail::percent_decode(target);
  if (!decoded) return std::nullopt;
  std::string rel;
  std::size_t start = 1;
  while (start <= decoded->size()) {
    std::size_t slash = decoded->find('/', start);
    if (slash == std::string::npos) slash = decoded->size();
    std::string_view seg = std::string_view(*decoded).substr(start, slash - start);
    start = slash + 1;
    // Repeated slashes collapse here, and a trailing slash adds no segment: "/a//b" gives "a/b".
    if (seg.empty()) continue;
    // No way up, no hidden files, no characters that mean something to the file system.
    if (seg == "." || seg == ".." || seg.front() == '.') return std::nullopt;
    for (char c : seg) {
      // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
      // names would be refused.
      if (c == '\\' || c == '\0' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    if (!rel.empty()) rel += '/';
    rel += seg;
  }
  // A target ending in a slash names a folder's page: "/" gives "index.html" and "/docs/" gives
  // "docs/index.html".
  if (rel.empty() || (!decoded->empty() && decoded->back() == '/')) {
    rel += rel.empty() ? "index.html" : "/index.html";
  }
  return rel;
}

std::string_view mime_type(std::string_view path) {
  auto dot = path.rfind('.');
  // Without a dot the extension is empty, matches no entry and falls through to the generic binary
  // type.
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"ico", "image/x-icon"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"txt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
  };
  for (const auto& [e, type] : types) {
    if (e == ext) return type;
  }
  return "application/octet-stream";
}

bool is_hashed_asset(std::string_view path) {
  // Bundler output: assets/name-HASH.ext, the hash a run of letters, digits, "_" and "-".
  if (path.rfind("assets/", 0) != 0) return false;
  auto name = path.substr(path.rfind('/') + 1);
  // The first dot ends the stem, so "index-AbCd1234.js.map" is judged by "AbCd1234", just like its
  // script.
  auto dot = name.find('.');
  auto stem = name.substr(0, dot);
  auto dash = stem.rfind('-');
  if (dash == std::string_view::npos) return false;
  auto hash = stem.substr(dash + 1);
  if (hash.size() < detail::hash_min_chars) return false;
  for (char c : hash) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

std::string page_csp(std::string_view html) {
  // Inline start-up scripts are allowed by their hash, nothing else inline.
  std::string scripts = "'self'";
  std::size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string_view::npos) {
    std::size_t tag_end = html.find('>', pos);
    if (tag_end == std::string_view::npos) break;
    std::string_view tag = html.substr(pos, tag_end - pos);
    std::size_t close = html.find("</script>", tag_end);
    if (close == std::string_view::npos) break;
    // A script loaded by src is covered by 'self' and needs no hash.
    if (tag.find(" src=") == std::string_view::npos) {
      // The browser hashes the exact text between the tags, so whitespace and line breaks must go
      // into the hash unchanged.
      std::string_view inner = html.substr(tag_end + 1, close - tag_end - 1);
      if (!inner.empty()) scripts += " 'sha256-" + detail::sha256_base64(inner) + "'";
    }
    // Continues at the closing tag, so a "<script" inside a script's text is not taken for a new
    // tag.
    pos = close;
  }
  return "default-src 'self'; script-src " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; font-src 'self' data:; "
         "connect-src 'self' https: http: wss: ws:; object-src 'none'; base-uri 'none'; "
         "frame-src 'none'; frame-ancestors 'none'";
}

StaticFiles::StaticFiles(std::filesystem::path root) {
  std::error_code ec;
  // The root must be resolved the same way as the files in find(), or the component comparison
  // would fail for a root reached through a symlink.
  root_ = std::filesystem::canonical(root, ec);
  if (ec) root_ = std::filesystem::absolute(root);
}

std::optional<StaticFile> StaticFiles::find(std::string_view target) const {
  auto rel = safe_relative_path(target);
  if (!rel) return std::nullopt;
  std::error_code ec;
  // The canonical path resolves symlinks: one that points outside the folder is refused.
  auto path = std::filesystem::canonical(root_ / *rel, ec);
  // A missing file already fails in canonical(), and a folder asked for without its trailing slash
  // stops at the regular-file test.
  if (ec || !detail::inside(root_, path) || !std::filesystem::is_regular_file(path, ec)) {
    return std::nullopt;
  }
  // The size is checked before reading, so an oversized file never gets loaded.
  auto size = std::filesystem::file_size(path, ec);
  if (ec || size > detail::file_bytes_max) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  StaticFile f;
  f.body = std::move(ss).str();
  f.content_type = std::string(mime_type(*rel));
  std::string name = path.filename().string();
  // "no-cache" lets a browser keep a copy but makes it ask again before each use. A hashed name
  // changes with its content, so that copy may stay for a year (31,536,000 seconds).
  if (name == "index.html" || name == "sw.js" || !is_hashed_asset(*rel)) {
    f.cache_control = "no-cache";
  } else {
    f.cache_control = "public, max-age=31536000, immutable";
  }
  if (f.content_type.rfind("text/html", 0) == 0) f.csp = page_csp(f.body);
  return f;
}

}  // namespace tb::http_server
