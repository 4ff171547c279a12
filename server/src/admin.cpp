/*
 * Carries out the server's administrative commands on the store: invites, users, epoch reset,
 * backup and blob collection. run picks the handler by the first word, and the handlers return the
 * exit status: 0 for done, 1 for refused or failed, 2 for wrong usage. Results go to standard
 * output and complaints to standard error, so a script can capture a new invite code or epoch
 * alone. Values that a transaction finds are carried out of its callback through captured locals.
 */
#include "admin.hpp"

#include <charconv>
#include <chrono>
#include <iostream>

#include "api/bodies.hpp"
#include "auth/auth.hpp"
#include "limits.hpp"
#include "store/blob_collection.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"

namespace tb::admin {
namespace detail {

constexpr std::size_t invite_code_bytes = 12;
constexpr std::size_t epoch_bytes = 16;
// Four bytes print as eight hex digits, enough to tell the listed invites apart by eye.
constexpr std::size_t hash_prefix_bytes = 4;

// Wall-clock time in milliseconds since 1970, so it can jump when the system clock is set.
std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Returns the status for wrong usage, so that callers can end with it directly.
int print_usage() {
  std::cerr
      << "usage: tamblor-server serve [--listen ADDR:PORT] [--data DIR | --db postgresql://…]\n"
         "         [--web DIR]\n"
         "         [--registration open|invite|closed] [--blob-quota-mib N] [--max-blob-mib N]\n"
         "       tamblor-server invite create [--uses N] | invite list\n"
         "       tamblor-server user add NAME | user list | user passwd NAME | user delete NAME\n"
         "       tamblor-server epoch reset NAME | backup FILE | gc\n"
         "  (passwords are read from stdin)\n";
  return 2;
}

// Takes one line and keeps its spaces. A trailing carriage return is dropped, so input with
// Windows line ends gives the same password. The limits count bytes, not characters: an é in UTF-8
// counts as two.
std::optional<std::string> read_password() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() < limits::password_min_bytes || line.size() > limits::password_max_bytes) {
    std::cerr << api::password_message << "\n";
    return std::nullopt;
  }
  return line;
}

auth::PasswordHasher hasher_for(const Config& c) {
  return auth::PasswordHasher(c.cheap_password_hash_for_tests
                                  ? auth::PasswordHasher::Cost::cheap_for_tests
                                  : auth::PasswordHasher::Cost::interactive);
}

// Trims and lowercases the name just as "user add" does for its lookup key, so " Ann " finds the
// account stored under "ann".
std::optional<store::User> find_user(store::Store& store, std::string_view name) {
  std::optional<store::User> u;
  std::string lower = api::lower_ascii(text::trim(name));
  store.read([&](store::Tx& tx) { u = tx.user_by_name(lower); });
  if (!u) std::cerr << "no such user: " << name << "\n";
  return u;
}

std::string hex_prefix(std::string_view raw) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < raw.size() && i < hash_prefix_bytes; ++i) {
    // The cast keeps bytes from 0x80 up positive, so both halves stay valid indexes: 0xA3 gives
    // "a3".
    auto b = static_cast<unsigned char>(raw[i]);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

int invite(store::Store& store, std::span<const std::string> args) {
  if (args.empty()) return print_usage();
  if (args[0] == "create") {
    std::int64_t uses = 1;
    if (args.size() == 3 && args[1] == "--uses") {
      // The whole argument must be a number: "5x" stops before the end and is refused. The error
      // code matters too, since on overflow uses would keep its starting value of 1. Zero and
      // negative counts fail the last test.
      auto [p, ec] = std::from_chars(args[2].data(), args[2].data() + args[2].size(), uses);
      if (ec != std::errc() || p != args[2].data() + args[2].size() || uses < 1)
        return print_usage();
    } else if (args.size() != 1) {
      return print_usage();
    }
    std::cout << create_invite(store, uses) << "\n";
    return 0;
  }
  if (args[0] == "list" && args.size() == 1) {
    store.read([&](store::Tx& tx) {
      for (const auto& inv : tx.invites()) {
        // The invite holds a hash instead of the code, so the list can only show a prefix of that
        // hash.
        std::cout << hex_prefix(inv.code_hash) << "  uses_left=" << inv.uses_left
                  << "  created_at=" << inv.created_at << "\n";
      }
    });
    return 0;
  }
  return print_usage();
}

// "list" is the one form without a name, so it is handled first. For the others, apart from "add",
// the user is looked up before the verb is checked, so an unknown name returns 1 even when the
// verb is wrong too.
int user(const Config& config, store::Store& store, std::span<const std::string> args) {
  if (args.size() == 1 && args[0] == "list") {
    store.read([&](store::Tx& tx) {
      for (const auto& u : tx.users()) {
        std::cout << u.username << "  " << u.public_id << "  devices=" << tx.devices(u.key).size()
                  << "  seq=" << u.seq << "\n";
      }
    });
    return 0;
  }
  if (args.size() != 2) return print_usage();
  const std::string& name = args[1];
  if (args[0] == "add") {
    std::string username(text::trim(name));
    if (!api::valid_username(username)) {
      std::cerr << api::username_message << "\n";
      return 1;
    }
    auto password = read_password();
    if (!password) return 1;
    // Password hashing is slow by design, so it is done before the write transaction opens rather
    // than inside it.
    std::string hash = hasher_for(config).hash(*password);
    bool taken = false;
    store.write([&](store::Tx& tx) {
      std::string lower = api::lower_ascii(username);
      // The name check and the insert share one transaction, so that no other writer can take the
      // name in between. The return leaves only the callback; the flag tells the code after it
      // what happened.
      if (tx.user_by_name(lower)) {
        taken = true;
        return;
      }
      store::User u;
      u.public_id = crypto::new_uuid();
      u.username = username;
      u.password_hash = hash;
      u.epoch = crypto::random_hex(epoch_bytes);
      // A key of 0 means the user was not added, which is reported as a taken name as well.
      if (tx.add_user(u, lower, now_ms()) == 0) taken = true;
    });
    if (taken) {
      std::cerr << "user name taken: " << username << "\n";
      return 1;
    }
    return 0;
  }
  auto u = find_user(store, name);
  if (!u) return 1;
  if (args[0] == "passwd") {
    auto password = read_password();
    if (!password) return 1;
    std::string hash = hasher_for(config).hash(*password);
    store.write([&](store::Tx& tx) { tx.set_password(u->key, hash); });
    return 0;
  }
  if (args[0] == "delete") {
    store.write([&](store::Tx& tx) { tx.delete_user(u->key); });
    return 0;
  }
  return print_usage();
}

}  // namespace detail

int usage() {
  return detail::print_usage();
}

// Only the SHA-256 hash of the code is stored. The returned text is the one chance to show the
// code, since it cannot be worked out from the hash later.
std::string create_invite(store::Store& store, std::int64_t uses) {
  std::string code = crypto::random_base64url(detail::invite_code_bytes);
  store.write(
      [&](store::Tx& tx) { tx.add_invite(crypto::sha256_raw(code), uses, detail::now_ms()); });
  return code;
}

// Lets the first account be made on a new server that registers by invite. It does nothing once a
// user exists or an invite still has uses left, so starting again with an unused code creates no
// second one. An invite with no uses left does not count.
void ensure_first_invite(const Config& config, store::Store& store) {
  if (config.registration != Registration::invite) return;
  bool needed = false;
  store.read([&](store::Tx& tx) {
    bool usable = false;
    for (const auto& inv : tx.invites()) usable = usable || inv.uses_left > 0;
    needed = tx.users().empty() && !usable;
  });
  if (!needed) return;
  std::cerr << "tamblor-server: no accounts yet; invite code for the first registration: "
            << create_invite(store, 1) << "\n";
}

// The words start with the command name, and the handlers get what follows it.
int run(const Config& config, store::Store& store, std::span<const std::string> words) {
  if (words.empty()) return detail::print_usage();
  const std::string& cmd = words[0];
  auto args = words.subspan(1);
  // Exceptions from the store or the crypto code become a message and status 1 here, so the
  // handlers need no error handling of their own.
  try {
    if (cmd == "invite") return detail::invite(store, args);
    if (cmd == "user") return detail::user(config, store, args);
    if (cmd == "epoch" && args.size() == 2 && args[0] == "reset") {
      auto u = detail::find_user(store, args[1]);
      if (!u) return 1;
      std::string epoch = crypto::random_hex(detail::epoch_bytes);
      store.write([&](store::Tx& tx) { tx.set_epoch(u->key, epoch); });
      std::cout << epoch << "\n";
      return 0;
    }
    if (cmd == "backup" && args.size() == 1) {
      store.backup(args[0]);
      return 0;
    }
    if (cmd == "gc" && args.empty()) {
      std::int64_t dropped = 0;
      // The clock is read once, so the current time and the cut-off handed to collect_blobs are
      // exactly blob_gc_age_ms apart.
      auto now = detail::now_ms();
      store.write([&](store::Tx& tx) {
        dropped = store::collect_blobs(tx, now, now - limits::blob_gc_age_ms);
      });
      std::cout << "dropped " << dropped << " blobs\n";
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "tamblor-server: " << e.what() << "\n";
    return 1;
  }
  // Reached by an unknown command and also by "epoch", "backup" or "gc" with the wrong arguments.
  return detail::print_usage();
}

}  // namespace tb::admin
