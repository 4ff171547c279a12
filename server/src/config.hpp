// Settings of one server process, from flags with TB_… environment variables as fallback.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "limits.hpp"
#include "util/client_address.hpp"

namespace tb {

enum class Registration { open, invite, closed };

struct Config {
  std::string listen_host = "127.0.0.1";
  std::uint16_t listen_port = 8787;
  std::filesystem::path data_dir = "./data";
  // A PostgreSQL connection string (postgresql://…); empty: the SQLite file under data_dir.
  // It may hold a password, so it is never printed.
  std::string database_url;
  std::optional<std::filesystem::path> web_dir;
  Registration registration = Registration::invite;
  std::int64_t blob_quota_bytes = limits::blob_quota_mib_default << 20;
  std::int64_t max_blob_bytes = limits::max_blob_mib_default << 20;
  std::size_t max_sockets = limits::sockets_total_default;
  std::size_t max_user_sockets = limits::sockets_per_user;
  // HTTP connections (the process's descriptor limit may lower the total at start).
  std::size_t max_connections = limits::connections_total_default;
  std::size_t max_connections_per_address = limits::connections_per_address_default;
  std::size_t max_body_bytes_in_flight =
      static_cast<std::size_t>(limits::body_mib_in_flight_default) << 20;
  // Reverse proxies whose X-Forwarded-For names the client; without any, the peer is the client.
  std::vector<addresses::Cidr> trusted_proxies;
  int sign_ins_per_address = limits::sign_ins_per_address;
  int registrations_per_address = limits::registrations_per_address;
  // Test suites only: argon2id at its smallest cost, so that hundreds of sign-ups stay fast.
  bool cheap_password_hash_for_tests = false;

  bool uses_postgres() const { return !database_url.empty(); }
  std::filesystem::path database_file() const { return data_dir / "tamblor.sqlite3"; }
};

// Reads flags (and the environment for flags not given). Unknown flags and bad values give an
// error message; `rest` receives the words that are not flags.
std::optional<std::string> parse_config(std::span<const std::string> args, Config& config,
                                        std::vector<std::string>& rest);

std::string_view registration_name(Registration r);

}  // namespace tb
