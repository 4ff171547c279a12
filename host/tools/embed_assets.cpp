// Build-time generator: compresses every file of the interface folder with Brotli into one blob,
// and writes the C++ table that the host serves from, together with the host's injected scripts
// and the SHA-256 hashes that the content security policy allows. It never runs on a user's
// machine; a failure stops the build.
//
//   embed_assets --assets DIR --bridge FILE --quit FILE --tray FILE --updater on|off --out-cpp FILE
//   --out-bin FILE

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kBrotliQuality = 11;
constexpr int kBrotliWindow = 22;
constexpr std::string_view kUpdaterMarker = "@TB_UPDATER_ENABLED@";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(kBrotliQuality, kBrotliWindow, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string sha256Source(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("sha256-") + b64;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  return s;
}

// The bodies of the page's inline <script> elements (those without a src attribute). A plain scan
// is enough: the entry page is our own build output, not outside input.
std::vector<std::string> inlineScripts(const std::string& html) {
  std::vector<std::string> scripts;
  const std::string lowered = lower(html);
  std::size_t pos = 0;
  while ((pos = lowered.find("<script", pos)) != std::string::npos) {
    const std::size_t tagEnd = lowered.find('>', pos);
    if (tagEnd == std::string::npos) break;
    const std::string tag = lowered.substr(pos, tagEnd - pos);
    const std::size_t close = lowered.find("</script", tagEnd);
    if (close == std::string::npos) break;
    const bool external = tag.find(" src=") != std::string::npos ||
                          tag.find("\tsrc=") != std::string::npos ||
                          tag.find("\nsrc=") != std::string::npos;
    if (!external) scripts.push_back(html.substr(tagEnd + 1, close - tagEnd - 1));
    pos = close;
  }
  return scripts;
}

// A C++ string literal for arbitrary bytes; octal escapes are always three digits, so a following
// digit can never join them.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  int column = 0;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n\"\n    \"";
      column = 0;
      continue;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
    if (++column > 100) {
      out += "\"\n    \"";
      column = 0;
    }
  }
  return out + "\"";
}

struct Options {
  fs::path assets, bridge, quit, tray, outCpp, outBin;
  bool updater = false;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--assets")
      o.assets = value;
    else if (key == "--bridge")
      o.bridge = value;
    else if (key == "--quit")
      o.quit = value;
    else if (key == "--tray")
      o.tray = value;
    else if (key == "--updater")
      o.updater = value == "on";
    else if (key == "--out-cpp")
      o.outCpp = value;
    else if (key == "--out-bin")
      o.outBin = value;
    else
      throw std::runtime_error("unknown option " + key);
  }
  if (o.assets.empty() || o.bridge.empty() || o.quit.empty() || o.tray.empty() ||
      o.outCpp.empty() || o.outBin.empty()) {
    throw std::runtime_error("missing option");
  }
  return o;
}

void writeIfChanged(const fs::path& path, const std::string& content) {
  std::error_code ec;
  if (fs::exists(path, ec) && readFile(path) == content) return;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

int run(const Options& o) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  if (!fs::is_directory(o.assets)) throw std::runtime_error("no asset folder " + o.assets.string());

  std::map<std::string, fs::path> files;  // sorted by table path
  for (const auto& entry : fs::recursive_directory_iterator(o.assets)) {
    if (!entry.is_regular_file()) continue;
    const std::string rel = fs::relative(entry.path(), o.assets).generic_string();
    files.emplace("/" + rel, entry.path());
  }
  if (!files.contains("/index.html"))
    throw std::runtime_error("the asset folder has no index.html");

  std::string blob;
  std::ostringstream table;
  std::vector<std::string> hashes;
  for (const auto& [path, file] : files) {
    const std::string data = readFile(file);
    const std::string packed = brotli(data);
    table << "    {" << literal(path) << ", " << blob.size() << "u, " << packed.size() << "u, "
          << data.size() << "u},\n";
    blob += packed;
    if (path == "/index.html") {
      for (const auto& script : inlineScripts(data)) hashes.push_back(sha256Source(script));
    }
  }

  std::string bridge = readFile(o.bridge);
  const std::size_t marker = bridge.find(kUpdaterMarker);
  if (marker == std::string::npos)
    throw std::runtime_error("bridge script lacks the updater marker");
  bridge.replace(marker, kUpdaterMarker.size(), o.updater ? "true" : "false");
  const std::string quit = readFile(o.quit);
  const std::string tray = readFile(o.tray);
  hashes.push_back(sha256Source(bridge));
  hashes.push_back(sha256Source(quit));

  std::ostringstream cpp;
  cpp << "// Generated by host/tools/embed_assets.cpp from " << o.assets.generic_string()
      << "; do not edit.\n"
      << "#include \"assets/generated.hpp\"\n\n"
      << "#include <array>\n\n"
      << "extern \"C\" const unsigned char tb_asset_blob[];\n"
      << "asm(\".pushsection .rodata\\n.balign 16\\n.global tb_asset_blob\\n"
      << ".type tb_asset_blob, @object\\ntb_asset_blob:\\n.incbin \\\""
      << fs::absolute(o.outBin).generic_string() << "\\\"\\n.byte 0\\n.popsection\\n\");\n\n"
      << "namespace tb::generated {\nnamespace {\n\n"
      << "constexpr std::array<assets::Entry, " << files.size() << "> kEntries{{\n"
      << table.str() << "}};\n\n"
      << "constexpr std::array<std::string_view, " << hashes.size() << "> kHashes{{\n";
  for (const auto& h : hashes) cpp << "    " << literal(h) << ",\n";
  cpp << "}};\n\n"
      << "constexpr std::string_view kBridge{" << literal(bridge) << ", " << bridge.size()
      << "u};\n\n"
      << "constexpr std::string_view kQuit{" << literal(quit) << ", " << quit.size() << "u};\n\n"
      << "constexpr std::string_view kTray{" << literal(tray) << ", " << tray.size() << "u};\n\n"
      << "}  // namespace\n\n"
      << "const assets::Table& assetTable() {\n"
      << "  static const assets::Table table{kEntries, {tb_asset_blob, " << blob.size() << "u}};\n"
      << "  return table;\n}\n\n"
      << "std::span<const std::string_view> scriptHashes() { return kHashes; }\n"
      << "std::string_view bridgeScript() { return kBridge; }\n"
      << "std::string_view quitScript() { return kQuit; }\n"
      << "std::span<const unsigned char> trayIconPng() {\n"
      << "  return {reinterpret_cast<const unsigned char*>(kTray.data()), kTray.size()};\n}\n\n"
      << "}  // namespace tb::generated\n";

  writeIfChanged(o.outBin, blob);
  writeIfChanged(o.outCpp, cpp.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << "embed_assets: " << e.what() << "\n";
    return 1;
  }
}
