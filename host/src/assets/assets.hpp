// Serving the compiled-in interface: find a file by request path, decompress it, name its type.
// Pure functions over a Table, so that tests can use a table of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_table.hpp"

namespace tb::assets {

// The decompressed file and the Content-Type it is served with.
struct Asset {
  std::string body;
  std::string_view contentType;
};

// The table path for a request path: query and fragment dropped, percent-escapes decoded, "/"
// meaning the entry page. Nothing is looked up on disk, so ".." can only fail to match.
std::string tablePath(std::string_view requestPath);

// The Content-Type for a file name, by its extension (case-insensitive).
std::string_view contentTypeFor(std::string_view path);

const Entry* find(const Table& table, std::string_view path);

// nullopt when the path is not in the table or its bytes do not decompress to the recorded size.
std::optional<Asset> load(const Table& table, std::string_view requestPath);

}  // namespace tb::assets
