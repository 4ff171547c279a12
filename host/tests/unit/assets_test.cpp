// The table under test is generated at build time from fixtures/assets by the same generator that
// builds the program's table.
#include "assets/assets.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <vector>

#include "assets/csp.hpp"
#include "assets/generated.hpp"
#include "test_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tb::assets;

using tb::testing::readFile;

// Builds the source expression a browser computes for an inline script: the base64 of the SHA-256
// digest, in the standard alphabet with padding. The buffer length includes the terminating zero,
// 45 bytes for a 32-byte digest, which is why b64 can be appended as a C string.
std::string sha256Source(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("sha256-") + b64;
}

TEST(AssetTable, HoldsEveryFixtureFileSortedAndDecompressesToItsBytes) {
  const Table& table = tb::generated::assetTable();
  const fs::path root = TB_FIXTURE_ASSETS;
  std::vector<std::string> onDisk;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) onDisk.push_back("/" + fs::relative(e.path(), root).generic_string());
  }
  // Directory iteration has no set order, so the disk side is sorted by bytes. The table side is
  // compared as it stands, which also proves that its entries are already in that order.
  std::sort(onDisk.begin(), onDisk.end());
  std::vector<std::string> inTable;
  for (const Entry& e : table.entries) inTable.emplace_back(e.path);
  EXPECT_EQ(inTable, onDisk);
  for (const std::string& path : onDisk) {
    const auto asset = load(table, path);
    ASSERT_TRUE(asset) << path;
    // The leading slash is dropped because joining an absolute path would replace root instead of
    // extending it.
    EXPECT_EQ(asset->body, readFile(root / path.substr(1))) << path;
  }
}

// Goes through tablePath and find together, as a request does. The query and fragment are dropped,
// escapes decoded, a missing leading slash added and an empty path turned into the index. Nullopt
// marks requests that must match no entry: dot segments are not resolved, folders have no listing
// and case matters.
TEST(AssetTable, MapsRequestPathsToEntries) {
  const Table& table = tb::generated::assetTable();
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html?mode=x#top", "/index.html"},
      {"/assets/%E5%9B%BE%E6%A0%87%201.svg", "/assets/图标 1.svg"},
      {"assets/app-1a2b.js", "/assets/app-1a2b.js"},
      {"/assets/../index.html", std::nullopt},
      {"/%2e%2e/index.html", std::nullopt},
      {"/assets", std::nullopt},
      {"/INDEX.HTML", std::nullopt},
  };
  for (const auto& [request, path] : cases) {
    const Entry* e = find(table, tablePath(request));
    if (path) {
      ASSERT_NE(e, nullptr) << request;
      EXPECT_EQ(e->path, *path);
    } else {
      EXPECT_EQ(e, nullptr) << request;
    }
  }
}

TEST(AssetTable, DamagedStreamsAreNotServed) {
  const Table& good = tb::generated::assetTable();
  // A private copy, since the generated table is shared by the tests. It must outlive the damaged
  // table, which refers to these bytes.
  std::vector<unsigned char> blob(good.blob.begin(), good.blob.end());
  const Entry* index = find(good, "/index.html");
  ASSERT_NE(index, nullptr);
  // XOR with a nonzero value changes every byte of this one stream, and the entry's offset and
  // size stay correct.
  for (std::size_t i = 0; i < index->compressedSize; ++i) blob[index->offset + i] ^= 0x5A;
  const Table damaged{good.entries, blob};
  EXPECT_FALSE(load(damaged, "/index.html"));
  // The blob now ends exactly where the index's stream begins, so the entry points past the end
  // and load has to notice before reading.
  const Table truncated{good.entries, good.blob.first(index->offset)};
  EXPECT_FALSE(load(truncated, "/index.html"));
}

TEST(AssetTable, CarriesTheTrayImageWholeEvenThroughZeroBytes) {
  const auto png = tb::generated::trayIconPng();
  const std::string file = readFile(TB_TRAY_ICON_FILE);
  ASSERT_NE(file.find('\0'), std::string::npos);  // the case that once cut the image short
  // The string is built from pointer and size, because a bare pointer would stop at the first zero
  // byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(png.data()), png.size()), file);
}

// The extension is matched without regard to case, and only within the last path segment: the dot
// in "/dir.v2/LICENSE" belongs to the folder, so the file gets the general type.
TEST(ContentType, FollowsTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/app.JS", "text/javascript; charset=utf-8"},
      {"/a.css", "text/css; charset=utf-8"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/f.woff2", "font/woff2"},
      {"/i.svg", "image/svg+xml"},
      {"/i.png", "image/png"},
      {"/LICENSE", "application/octet-stream"},
      {"/dir.v2/LICENSE", "application/octet-stream"},
      {"/x.unknown", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeFor(path), type) << path;
}

TEST(ContentSecurityPolicy, AllowsExactlyTheInlineAndHostScripts) {
  // Returns 0 on the first call and 1 when already initialised, so only a negative result is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  const auto hashes = tb::generated::scriptHashes();
  // Two inline scripts of the entry page (the external one has no hash), then the two host scripts.
  ASSERT_EQ(hashes.size(), 4u);
  EXPECT_EQ(hashes[0], sha256Source("boot()"));
  EXPECT_EQ(hashes[1], sha256Source("start();"));
  EXPECT_EQ(hashes[2], sha256Source(tb::generated::bridgeScript()));
  EXPECT_EQ(hashes[3], sha256Source(tb::generated::quitScript()));
  // The hash above was checked against this same text, so the placeholder must be filled in before
  // hashing, or the browser would refuse the script.
  EXPECT_EQ(tb::generated::bridgeScript().find("@TB_UPDATER_ENABLED@"), std::string_view::npos);

  // Made-up sources show that each one is quoted and that their order is kept after 'self'.
  const std::string_view sources[] = {"sha256-AAA=", "sha256-BBB="};
  EXPECT_EQ(contentSecurityPolicy(sources),
            "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; font-src 'self' data:; "
            "connect-src 'self' ipc: ipc://localhost https: http: wss: ws:; object-src 'none'; "
            "base-uri 'none'; frame-src 'none'");
}

}  // namespace
