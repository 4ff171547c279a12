/*
 * Answers a request path with a decompressed file from the table in memory. load drives the rest:
 * tablePath normalises the request, find bisects the entries, and contentTypeFor picks the type
 * from the normalised path. The Brotli stream is then unpacked into a buffer of the recorded size,
 * and its pages are released. No state is kept between requests, so each load decompresses again.
 */
#include "assets/assets.hpp"

#include <brotli/decode.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "util/text.hpp"

namespace tb::assets {
namespace detail {

constexpr std::string_view kEntryPage = "/index.html";
constexpr std::string_view kFallbackType = "application/octet-stream";

// Names must be lower case, as the extension is lowered before comparing. Keep the count equal to
// the rows: a spare element would have an empty name and match a path ending in ".".
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"map", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"xml", "application/xml"},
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
    {"wasm", "application/wasm"},
}};

// The compressed files lie in the program file and are read once per request: their pages are
// handed back after each read (the file still holds them), so that the interface does not stay
// in memory twice. Only pages wholly inside the range are touched; a failure changes nothing.
void releasePages(const unsigned char* data, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  // Rounds the start up and the end down. With 4096-byte pages, start 5000 and size 10000 give
  // 8192 to 12288, one page; size 1000 gives last 4096, below first, and nothing is released.
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t last = (start + size) / page * page;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_PAGEOUT);
}

}  // namespace detail

std::string tablePath(std::string_view requestPath) {
  // Cut before decoding, so that an escaped "?" stays part of the name: "/a%3Fb.js?v=1" becomes
  // "/a?b.js".
  const auto cut = requestPath.find_first_of("?#");
  std::string path = util::percentDecode(requestPath.substr(0, cut));
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (path == "/") path = detail::kEntryPage;
  return path;
}

std::string_view contentTypeFor(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return detail::kFallbackType;
  }
  const std::string ext = util::asciiLower(path.substr(dot + 1));
  for (const auto& [name, type] : detail::kTypes) {
    if (name == ext) return type;
  }
  return detail::kFallbackType;
}

const Entry* find(const Table& table, std::string_view path) {
  const auto it = std::lower_bound(table.entries.begin(), table.entries.end(), path,
                                   [](const Entry& e, std::string_view p) { return e.path < p; });
  // lower_bound gives the first path not less than the wanted one, which may be a different file,
  // hence the comparison.
  if (it == table.entries.end() || it->path != path) return nullptr;
  return &*it;
}

std::optional<Asset> load(const Table& table, std::string_view requestPath) {
  const std::string path = tablePath(requestPath);
  const Entry* entry = find(table, path);
  if (entry == nullptr || entry->offset + entry->compressedSize > table.blob.size()) {
    return std::nullopt;
  }
  Asset asset{std::string(entry->size, '\0'), contentTypeFor(path)};
  // Passed in as the buffer's capacity and set by the decoder to the bytes written, so a stream
  // shorter than recorded is caught below even when decoding succeeds.
  std::size_t size = entry->size;
  const auto result =
      BrotliDecoderDecompress(entry->compressedSize, table.blob.data() + entry->offset, &size,
                              reinterpret_cast<uint8_t*>(asset.body.data()));
  detail::releasePages(table.blob.data() + entry->offset, entry->compressedSize);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry->size) return std::nullopt;
  return asset;
}

}  // namespace tb::assets
