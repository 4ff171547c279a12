// The shape of the compiled-in interface files. The table itself is generated at build time by
// tools/embed_assets.cpp; this header is all the rest of the host knows about it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace tb::assets {

// One file of the interface: its path (beginning with "/") and where its Brotli stream lies in the
// blob. Entries are sorted by path so that lookups can bisect.
struct Entry {
  std::string_view path;
  std::size_t offset;
  std::size_t compressedSize;
  std::size_t size;  // decompressed
};

struct Table {
  std::span<const Entry> entries;
  std::span<const unsigned char> blob;
};

}  // namespace tb::assets
