// libFuzzer target: request bodies through parsing, validation, merging and the store, on every
// endpoint, signed in. Any crash, sanitizer report, 500 or JSON answer that does not parse back
// is a finding.
#include <boost/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "api/api.hpp"
#include "store/sqlite_store.hpp"
#include "util/crypto.hpp"

namespace {

constexpr const char* paths[] = {
    "/v1/sync/push",
    "/v1/sync/pull",
    "/v1/sync/state",
    "/v1/blob/missing",
    "/v1/blob/put",
    "/v1/blob/get",
    "/v1/account/info",
    "/v1/auth/login",
    "/v1/auth/register",
    "/v1/account/revoke_device",
    "/v1/auth/change_password",
    "/v1/nothing",
};

struct World {
  tb::Config config;
  std::unique_ptr<tb::store::SqliteStore> store;
  tb::auth::PasswordHasher hasher{tb::auth::PasswordHasher::Cost::cheap_for_tests};
  tb::live::NullNotifier notifier;
  std::unique_ptr<tb::api::Api> api;
  std::string token;
  std::string epoch;
  std::filesystem::path dir;

  ~World() {
    api.reset();
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  World() {
    tb::crypto::init();
    config.registration = tb::Registration::open;
    dir = std::filesystem::temp_directory_path() / ("tb-fuzz-" + tb::crypto::random_hex(6));
    std::filesystem::create_directories(dir);
    store = std::make_unique<tb::store::SqliteStore>(dir / "db.sqlite3");
    api = std::make_unique<tb::api::Api>(*store, config, hasher, notifier);
    tb::api::Request r;
    r.path = "/v1/auth/register";
    r.body = R"({"username":"fuzzer","password":"password1"})";
    r.client_address = "fuzz";
    r.now_ms = 1'000'000;
    auto answer = boost::json::parse(api->handle(r).body).as_object();
    token = std::string(answer["token"].as_string());
    epoch = std::string(answer["epoch"].as_string());
  }
};

World& world() {
  static World w;
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = world();
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  // "$E" stands for the account's epoch, so that pushes get past the epoch check.
  for (std::size_t at = body.find("$E"); at != std::string::npos; at = body.find("$E", at)) {
    body.replace(at, 2, w.epoch);
    at += w.epoch.size();
  }
  tb::api::Request r;
  r.path = paths[data[0] % std::size(paths)];
  r.body = body;
  r.client_address = "fuzz";
  r.bearer_token = w.token;
  r.now_ms = 2'000'000;
  auto answer = w.api->handle(r);
  if (answer.status >= 500) std::abort();  // nothing a client sends may fail the server
  // Every JSON answer is JSON that any client reads back: no Infinity or NaN that a stored
  // number could turn into, no broken text.
  if (answer.content_type == "application/json") {
    boost::system::error_code ec;
    auto v = boost::json::parse(answer.body, ec);
    if (ec || !v.is_object()) std::abort();
    if (answer.status >= 400 && !v.as_object().contains("error")) std::abort();
  }
  return 0;
}
