#include "updater/http.hpp"

#include <curl/curl.h>

#include <memory>

#include "util/fd.hpp"

namespace tb::updater {
namespace detail {

constexpr long kConnectTimeoutMs = 15000;
constexpr long kLowSpeedBytes = 1;
constexpr long kLowSpeedSeconds = 60;
constexpr long kMaxRedirects = 5;
constexpr std::string_view kFailed = "下载失败：";
constexpr std::string_view kTooLarge = "下载失败：文件超出大小上限";

struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlPtr = std::unique_ptr<CURL, CurlCleanup>;

struct Transfer {
  std::size_t received = 0;
  std::size_t maxBytes = 0;
  bool tooLarge = false;
  bool started = false;
  CURL* curl = nullptr;
  std::function<bool(const char*, std::size_t)> sink;
  const DownloadEvents* events = nullptr;

  void start() {
    if (started) return;
    started = true;
    if (events && events->started) {
      curl_off_t length = -1;
      curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      events->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                  : std::nullopt);
    }
  }
};

std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->start();
  if (t->maxBytes && t->received + n > t->maxBytes) {
    t->tooLarge = true;
    return 0;  // aborts the transfer
  }
  t->received += n;
  if (!t->sink(data, n)) return 0;
  if (t->events && t->events->progress) t->events->progress(n);
  return n;
}

util::Result<util::Unit> perform(std::string_view url, const HttpSettings& s, Transfer& t) {
  CurlPtr curl(curl_easy_init());
  if (!curl) return util::Error{std::string(kFailed) + "无法初始化网络"};
  const std::string address(url);
  CURL* c = curl.get();
  t.curl = c;
  t.maxBytes = s.maxBytes;
  curl_easy_setopt(c, CURLOPT_URL, address.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, s.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  if (s.timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(s.timeout.count()));
  }
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Tamblor-updater");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  const CURLcode code = curl_easy_perform(c);
  if (t.tooLarge) return util::Error{std::string(kTooLarge)};
  if (code != CURLE_OK) {
    if (code == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
      return util::Error{std::string(kFailed) + "服务器返回 " + std::to_string(status)};
    }
    return util::Error{std::string(kFailed) + curl_easy_strerror(code)};
  }
  t.start();
  return util::Unit{};
}

}  // namespace detail

void initHttp() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

util::Result<std::string> fetchText(std::string_view url, const HttpSettings& settings) {
  std::string body;
  detail::Transfer t;
  t.sink = [&body](const char* data, std::size_t n) {
    body.append(data, n);
    return true;
  };
  auto result = detail::perform(url, settings, t);
  if (!result) return util::Error{result.error()};
  return body;
}

util::Result<util::Unit> download(std::string_view url, int fd, const HttpSettings& settings,
                                  const DownloadEvents& events) {
  detail::Transfer t;
  t.events = &events;
  t.sink = [fd](const char* data, std::size_t n) {
    return util::writeAll(fd, std::string_view(data, n));
  };
  return detail::perform(url, settings, t);
}

}  // namespace tb::updater
