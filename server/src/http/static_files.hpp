// The built web edition below one folder: safe path resolution (nothing outside the folder,
// symlinks included), content types, caching rules and the page's security headers.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tb::http_server {

struct StaticFile {
  std::string body;
  std::string content_type;
  std::string cache_control;
  std::string csp;  // empty for files that are not pages
};

class StaticFiles {
 public:
  explicit StaticFiles(std::filesystem::path root);
  // The file for a request target ("/" is index.html); nothing when there is none or when the
  // target tries to leave the folder.
  std::optional<StaticFile> find(std::string_view target) const;

 private:
  std::filesystem::path root_;
};

// Exposed for tests.
std::optional<std::string> safe_relative_path(std::string_view target);
std::string_view mime_type(std::string_view path);
bool is_hashed_asset(std::string_view path);
std::string page_csp(std::string_view html);

}  // namespace tb::http_server
