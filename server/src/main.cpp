// tamblor-server: the sync server (serve) and its admin commands.
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "admin.hpp"
#include "api/api.hpp"
#include "auth/auth.hpp"
#include "config.hpp"
#include "http/server.hpp"
#include "limits.hpp"
#include "live/hub.hpp"
#include "live/pg_fanout.hpp"
#include "store/data_lock.hpp"
#include "store/pg_store.hpp"
#include "store/sqlite_store.hpp"
#include "util/crypto.hpp"

namespace {

constexpr mode_t data_dir_mode = 0700;

// An existing folder keeps its permissions; a folder made here is closed to other users. False
// means that the path is no folder, or that it could not be made or restricted. Serving from a
// data folder calls this twice, in main before the lock and in open_store, and the second call
// finds the folder in place.
bool prepare_data_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::exists(dir, ec)) return std::filesystem::is_directory(dir, ec);
  if (!std::filesystem::create_directories(dir, ec)) return false;
  return ::chmod(dir.c_str(), data_dir_mode) == 0;
}

// Connections of one process to a shared database: one per worker and password thread, one
// more for the live sockets' reads and admin work.
constexpr std::size_t pg_pool_connections =
    tb::limits::worker_threads + tb::limits::password_threads + 1;

// The order of the locals matters: the server is handed api and hub, and api the notifier, so each
// is destroyed before what it was handed. The result of server.run() becomes the exit status.
int serve(const tb::Config& config, tb::store::Store& store) {
  tb::admin::ensure_first_invite(config, store);
  tb::auth::PasswordHasher hasher(config.cheap_password_hash_for_tests
                                      ? tb::auth::PasswordHasher::Cost::cheap_for_tests
                                      : tb::auth::PasswordHasher::Cost::interactive);
  if (config.cheap_password_hash_for_tests) {
    std::cerr << "tamblor-server: WARNING: cheap password hashing for tests is on\n";
  }
  tb::live::Hub hub(config.max_sockets, config.max_user_sockets);
  // On a shared database the notices also reach the sockets held by the other processes.
  std::unique_ptr<tb::live::PgFanout> fanout;
  if (config.uses_postgres()) {
    std::cerr << "tamblor-server: database: PostgreSQL, "
              << tb::store::describe_target(config.database_url) << "\n";
    fanout = std::make_unique<tb::live::PgFanout>(config.database_url, hub, store);
  }
  // Api gets one notifier: the hub itself, or the fanout that was given the hub. The cast gives
  // both arms the common type Notifier.
  tb::live::Notifier& notifier = fanout ? static_cast<tb::live::Notifier&>(*fanout) : hub;
  tb::api::Api api(store, config, hasher, notifier);
  tb::http_server::Server server(config, api, hub);
  return server.run();
}

std::unique_ptr<tb::store::Store> open_store(const tb::Config& config) {
  if (config.uses_postgres()) {
    return std::make_unique<tb::store::PgStore>(config.database_url, pg_pool_connections);
  }
  if (!prepare_data_dir(config.data_dir)) {
    throw std::runtime_error("cannot use data folder " + config.data_dir.string());
  }
  return std::make_unique<tb::store::SqliteStore>(config.database_file());
}

}  // namespace

// Exits with 2 when the arguments do not parse, and with 1 when libsodium fails to start or an
// exception is caught.
int main(int argc, char** argv) {
  if (!tb::crypto::init()) {
    std::cerr << "tamblor-server: libsodium failed to start\n";
    return 1;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  tb::Config config;
  std::vector<std::string> words;
  if (auto err = tb::parse_config(args, config, words)) {
    std::cerr << "tamblor-server: " << *err << "\n";
    return 2;
  }
  // Answered before the store opens, so asking for help creates no data folder.
  if (words.empty() || words[0] == "--help" || words[0] == "help") {
    return tb::admin::usage();
  }
  try {
    // Only one server serves a data folder; admin commands may run beside it.
    std::optional<tb::store::DataLock> lock;
    // The lock is taken before the store opens and, being declared first, is released after the
    // store is destroyed.
    if (words[0] == "serve" && !config.uses_postgres()) {
      if (!prepare_data_dir(config.data_dir)) {
        throw std::runtime_error("cannot use data folder " + config.data_dir.string());
      }
      lock.emplace(config.data_dir);
    }
    auto store = open_store(config);
    // "serve" followed by further words is left to admin::run.
    if (words[0] == "serve" && words.size() == 1) return serve(config, *store);
    return tb::admin::run(config, *store, words);
  } catch (const std::exception& e) {
    std::cerr << "tamblor-server: " << e.what() << "\n";
    return 1;
  }
}
