/*
 * Turns command-line words and environment variables into a Config. `parse_config` first collects
 * the raw text of each known flag, fills the gaps from the environment, and only then has `apply`
 * check and store the values one by one. The table in `env_names` decides which flags are known at
 * all, so a new flag needs an entry there as well as handling in `apply`. On an error, settings
 * applied before it stay changed in the Config.
 */
#include "config.hpp"

#include <charconv>
#include <cstdlib>
#include <map>

namespace tb {
namespace detail {

std::optional<std::int64_t> parse_int(std::string_view s, std::int64_t lo, std::int64_t hi) {
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be the number: "12x", "+5", " 5" and an empty string all fail, as does a
  // number too large for 64 bits.
  if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return std::nullopt;
  return v;
}

// Upper bound for the count flags, which keeps the cast to size_t lossless.
constexpr std::int64_t count_max = 1'000'000;

// Flags that are a count of one or more.
const std::map<std::string_view, std::size_t Config::*>& count_flags() {
  // Maps each flag to the member it sets, so `apply` handles them all in one branch; a further
  // count flag needs a row here and one in env_names.
  static const std::map<std::string_view, std::size_t Config::*> flags = {
      {"max-sockets", &Config::max_sockets},
      {"max-user-sockets", &Config::max_user_sockets},
      {"max-connections", &Config::max_connections},
      {"max-connections-per-address", &Config::max_connections_per_address},
  };
  return flags;
}

// Stays below the largest 32-bit int, so the narrowing cast in `apply` loses nothing.
constexpr std::int64_t rate_max = 1'000'000'000;

// Sign-in limits per client address, per window.
const std::map<std::string_view, int Config::*>& rate_flags() {
  static const std::map<std::string_view, int Config::*> flags = {
      {"sign-ins-per-address", &Config::sign_ins_per_address},
      {"registrations-per-address", &Config::registrations_per_address},
  };
  return flags;
}

// Checks one value and stores it in the Config. Returns nothing on success, else the message to
// show; a value that fails its check leaves its own setting untouched.
std::optional<std::string> apply(std::string_view flag, const std::string& value, Config& c) {
  auto bad = [&] { return "bad value for --" + std::string(flag) + ": " + value; };
  if (flag == "listen") {
    // Splits at the last colon because an IPv6 host has colons of its own: "[::1]:8787" gives port
    // 8787 and host "[::1]", whose brackets are then removed to leave "::1".
    auto colon = value.rfind(':');
    if (colon == std::string::npos) return bad();
    auto port = parse_int(std::string_view(value).substr(colon + 1), 1, 65535);
    if (!port) return bad();
    c.listen_host = value.substr(0, colon);
    if (c.listen_host.size() > 2 && c.listen_host.front() == '[' && c.listen_host.back() == ']') {
      c.listen_host = c.listen_host.substr(1, c.listen_host.size() - 2);
    }
    c.listen_port = static_cast<std::uint16_t>(*port);
  } else if (flag == "data") {
    if (value.empty()) return bad();
    c.data_dir = value;
  } else if (flag == "db") {
    // The value is not echoed: it may carry a password.
    if (!value.starts_with("postgresql://") && !value.starts_with("postgres://")) {
      return std::string("bad value for --db: expected a postgresql:// connection string");
    }
    c.database_url = value;
  } else if (flag == "web") {
    if (value.empty()) return bad();
    c.web_dir = value;
  } else if (flag == "registration") {
    if (value == "open") {
      c.registration = Registration::open;
    } else if (value == "invite") {
      c.registration = Registration::invite;
    } else if (value == "closed") {
      c.registration = Registration::closed;
    } else {
      return bad();
    }
  } else if (flag == "blob-quota-mib") {
    // Zero is accepted here. The upper bound of 2^24 MiB becomes 2^44 bytes after the shift, well
    // within 64 bits.
    auto v = parse_int(value, 0, 1 << 24);
    if (!v) return bad();
    c.blob_quota_bytes = *v << 20;
  } else if (flag == "max-blob-mib") {
    // A blob travels as Base64 inside a request of at most 32 MiB.
    auto v = parse_int(value, 1, 23);
    if (!v) return bad();
    c.max_blob_bytes = *v << 20;
  } else if (auto count = count_flags().find(flag); count != count_flags().end()) {
    auto v = parse_int(value, 1, count_max);
    if (!v) return bad();
    c.*(count->second) = static_cast<std::size_t>(*v);
  } else if (auto rate = rate_flags().find(flag); rate != rate_flags().end()) {
    auto v = parse_int(value, 1, rate_max);
    if (!v) return bad();
    c.*(rate->second) = static_cast<int>(*v);
  } else if (flag == "trusted-proxy") {
    auto list = addresses::parse_cidrs(value);
    // An empty list is refused too, so giving this flag means naming at least one proxy range.
    if (!list || list->empty()) return bad();
    c.trusted_proxies = std::move(*list);
  } else if (flag == "max-body-mib-in-flight") {
    // At least one request of the largest size must fit.
    auto v = parse_int(value, static_cast<std::int64_t>(limits::large_body_bytes >> 20), 1 << 20);
    if (!v) return bad();
    c.max_body_bytes_in_flight = static_cast<std::size_t>(*v) << 20;
  } else if (flag == "cheap-password-hash-for-tests") {
    // Any other text, such as "0" or "yes", turns the setting off without an error.
    c.cheap_password_hash_for_tests = value == "1" || value == "true";
  } else {
    // parse_config passes on only names found in env_names, so from there this is reached only
    // when a listed flag has no branch above.
    return "unknown flag --" + std::string(flag);
  }
  return std::nullopt;
}

// Flag name → environment variable.
const std::map<std::string, std::string, std::less<>>& env_names() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"listen", "TB_LISTEN"},
      {"data", "TB_DATA"},
      {"db", "TB_DB"},
      {"web", "TB_WEB"},
      {"registration", "TB_REGISTRATION"},
      {"blob-quota-mib", "TB_BLOB_QUOTA_MIB"},
      {"max-blob-mib", "TB_MAX_BLOB_MIB"},
      {"max-sockets", "TB_MAX_SOCKETS"},
      {"max-user-sockets", "TB_MAX_USER_SOCKETS"},
      {"max-connections", "TB_MAX_CONNECTIONS"},
      {"max-connections-per-address", "TB_MAX_CONNECTIONS_PER_ADDRESS"},
      {"max-body-mib-in-flight", "TB_MAX_BODY_MIB_IN_FLIGHT"},
      {"trusted-proxy", "TB_TRUSTED_PROXY"},
      {"sign-ins-per-address", "TB_SIGN_INS_PER_ADDRESS"},
      {"registrations-per-address", "TB_REGISTRATIONS_PER_ADDRESS"},
      {"cheap-password-hash-for-tests", "TB_CHEAP_PASSWORD_HASH_FOR_TESTS"},
  };
  return names;
}

// A switch may stand without a value; other known flags take the next word when they have no "=".
bool is_switch(std::string_view flag) {
  return flag == "cheap-password-hash-for-tests";
}

}  // namespace detail

std::optional<std::string> parse_config(std::span<const std::string> args, Config& config,
                                        std::vector<std::string>& rest) {
  std::map<std::string, std::string, std::less<>> given;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Plain words and a lone "--" are left for the caller, in their original order.
    if (a.rfind("--", 0) != 0 || a.size() == 2) {
      rest.push_back(a);
      continue;
    }
    std::string flag = a.substr(2);
    std::string value;
    if (auto eq = flag.find('='); eq != std::string::npos) {
      // The value is cut out first, because the next line shortens the string it comes from.
      value = flag.substr(eq + 1);
      flag = flag.substr(0, eq);
    } else if (detail::is_switch(flag)) {
      value = "1";
    } else if (!detail::env_names().contains(flag)) {
      // Command options such as --uses belong to the command.
      rest.push_back(a);
      continue;
    } else if (i + 1 < args.size()) {
      // Advancing `i` consumes the next word whatever it looks like, so it is not read again as a
      // flag.
      value = args[++i];
    } else {
      return "missing value for --" + flag;
    }
    // Only the "=" form can get here with an unknown name; a word like --uses=3 goes to the
    // command whole.
    if (!detail::env_names().contains(flag)) {
      rest.push_back(a);
      continue;
    }
    // When a flag is repeated, the last one wins.
    given[flag] = value;
  }
  for (const auto& [flag, env] : detail::env_names()) {
    if (given.contains(flag)) continue;
    // A variable that is set but empty counts as not set, so the default in Config stays. A flag
    // on the command line takes precedence over its variable.
    if (const char* v = std::getenv(env.c_str()); v != nullptr && *v != '\0') given[flag] = v;
  }
  // The map is sorted, so values are applied in alphabetical order of flag, and with several bad
  // values the first in that order is the one reported.
  for (const auto& [flag, value] : given) {
    if (auto err = detail::apply(flag, value, config)) return err;
  }
  return std::nullopt;
}

std::string_view registration_name(Registration r) {
  switch (r) {
    case Registration::open:
      return "open";
    case Registration::invite:
      return "invite";
    case Registration::closed:
      return "closed";
  }
  // Reached only for a value outside the enumerators.
  return "invite";
}

}  // namespace tb
