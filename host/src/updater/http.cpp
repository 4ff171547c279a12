/*
 * Fetches https addresses through a libcurl that is opened at run time, so a missing library
 * becomes an error result of the call. fetchText and download differ mainly in the sink they put
 * into a Transfer; perform sets up a fresh handle, blocks until the transfer ends and turns curl's
 * outcome into a Result. Meanwhile curl hands each chunk to onData, which announces the start
 * once, enforces the size limit, feeds the sink and then reports progress, all on the calling
 * thread.
 */
#include "updater/http.hpp"

#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>

#include "util/fd.hpp"

namespace tb::updater {
namespace detail {

// libcurl and the TLS and protocol libraries it brings cost the program memory from the first
// page on; they are loaded only when the updater first goes to the network.
constexpr const char* kCurlLibrary = "libcurl.so.4";

constexpr long kConnectTimeoutMs = 15000;
// Less than 1 byte per second over 60 seconds aborts the transfer, so a stalled server cannot hold
// a caller that set no total timeout.
constexpr long kLowSpeedBytes = 1;
constexpr long kLowSpeedSeconds = 60;
constexpr long kMaxRedirects = 5;
constexpr std::string_view kFailed = "下载失败：";
constexpr std::string_view kTooLarge = "下载失败：文件超出大小上限";

// The few libcurl functions the updater calls, from the library loaded at first use.
struct Curl {
  // decltype takes each signature from curl's header without calling the function directly, so the
  // program needs no link to the library.
  decltype(&curl_global_init) globalInit = nullptr;
  decltype(&curl_easy_init) init = nullptr;
  decltype(&curl_easy_setopt) setopt = nullptr;
  decltype(&curl_easy_getinfo) getinfo = nullptr;
  decltype(&curl_easy_perform) perform = nullptr;
  decltype(&curl_easy_cleanup) cleanup = nullptr;
  decltype(&curl_easy_strerror) strerror = nullptr;
};

// The cast cannot check the match: name must be the very function whose type the field was
// declared with.
template <typename F>
bool resolve(void* library, const char* name, F& function) {
  function = reinterpret_cast<F>(dlsym(library, name));
  return function != nullptr;
}

// Null when the library cannot be loaded; loaded and initialised once, on first use.
const Curl* curl() {
  static std::once_flag once;
  static Curl api;
  static bool loaded = false;
  // Concurrent first callers wait here until loading has finished. A failure is remembered as
  // well, so later calls return null without trying again.
  std::call_once(once, [] {
    void* library = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);  // kept for the process's life
    if (!library) return;
    // The chain stops at the first missing symbol, so globalInit is called only when the whole
    // table is filled.
    loaded = resolve(library, "curl_global_init", api.globalInit) &&
             resolve(library, "curl_easy_init", api.init) &&
             resolve(library, "curl_easy_setopt", api.setopt) &&
             resolve(library, "curl_easy_getinfo", api.getinfo) &&
             resolve(library, "curl_easy_perform", api.perform) &&
             resolve(library, "curl_easy_cleanup", api.cleanup) &&
             resolve(library, "curl_easy_strerror", api.strerror) &&
             api.globalInit(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return loaded ? &api : nullptr;
}

// A handle can only come from a loaded library, so curl() is not null here.
struct CurlCleanup {
  void operator()(CURL* handle) const { curl()->cleanup(handle); }
};
using CurlPtr = std::unique_ptr<CURL, CurlCleanup>;

// The state of one transfer. curl holds a raw pointer to it as the callback's user data, so it
// must outlive the perform call.
struct Transfer {
  std::size_t received = 0;
  // Zero means no limit.
  std::size_t maxBytes = 0;
  bool tooLarge = false;
  bool started = false;
  const Curl* api = nullptr;
  CURL* curl = nullptr;
  std::function<bool(const char*, std::size_t)> sink;
  const DownloadEvents* events = nullptr;

  // Called for every chunk and once more after success; the flag lets only the first call through.
  void start() {
    if (started) return;
    started = true;
    if (events && events->started) {
      // The length stays negative when the server sent none, and the event then gets nullopt.
      curl_off_t length = -1;
      api->getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      events->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                  : std::nullopt);
    }
  }
};

// Returning anything other than n makes curl stop with a write error.
std::size_t onData(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->start();
  // Checked before the sink runs, so the sink never gets more than maxBytes: with a limit of 1000
  // and 900 received, a chunk of 100 passes and one of 101 is refused.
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
  const Curl* api = curl();
  if (!api) return util::Error{std::string(kFailed) + "找不到网络组件 " + kCurlLibrary};
  CurlPtr handle(api->init());
  if (!handle) return util::Error{std::string(kFailed) + "无法初始化网络"};
  // curl needs a terminated string, which a string_view does not promise.
  const std::string address(url);
  CURL* c = handle.get();
  // setopt is variadic and converts nothing, so each value must already have the type curl reads,
  // hence the long constants and the 1L literals.
  const auto set = [api, c](CURLoption option, auto value) { api->setopt(c, option, value); };
  t.api = api;
  t.curl = c;
  t.maxBytes = s.maxBytes;
  set(CURLOPT_URL, address.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (!s.caFile.empty()) set(CURLOPT_CAINFO, s.caFile.c_str());
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_FAILONERROR, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  set(CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
  set(CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  if (s.timeout.count() > 0) {
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(s.timeout.count()));
  }
  set(CURLOPT_USERAGENT, "Tamblor-updater");
  set(CURLOPT_WRITEFUNCTION, onData);
  set(CURLOPT_WRITEDATA, &t);
  const CURLcode code = api->perform(c);
  // Tested before code, because the abort in onData also arrives as a failed transfer and would
  // get curl's general text.
  if (t.tooLarge) return util::Error{std::string(kTooLarge)};
  if (code != CURLE_OK) {
    // FAILONERROR turns a status of 400 or above into this code, so a 404 is reported by its
    // number.
    if (code == CURLE_HTTP_RETURNED_ERROR) {
      long status = 0;
      api->getinfo(c, CURLINFO_RESPONSE_CODE, &status);
      return util::Error{std::string(kFailed) + "服务器返回 " + std::to_string(status)};
    }
    return util::Error{std::string(kFailed) + api->strerror(code)};
  }
  // An empty body never reaches onData, so the start is announced here.
  t.start();
  return util::Unit{};
}

}  // namespace detail

// On failure the text received so far is dropped and only the error is returned.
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
  // A failed write returns false, which ends the transfer. The descriptor stays open, and after an
  // error it may hold part of the body.
  t.sink = [fd](const char* data, std::size_t n) {
    return util::writeAll(fd, std::string_view(data, n));
  };
  return detail::perform(url, settings, t);
}

}  // namespace tb::updater
