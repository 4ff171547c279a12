// The commands of the binary besides serve: invite codes, users, epochs, backup and blob
// collection. They work on the database directly (the SQLite file or the --db database), also
// while servers run.
#pragma once

#include <span>
#include <string>

#include "config.hpp"
#include "store/store.hpp"

namespace tb::admin {

// Runs one command; returns the process exit code.
int run(const Config& config, store::Store& store, std::span<const std::string> words);

// Prints the usage text; returns the exit code for a bad command line.
int usage();

// Makes a new invite code with `uses` uses and returns it (only its hash is stored).
std::string create_invite(store::Store& store, std::int64_t uses);

// On an invite-only server without accounts and without usable codes: a first code, printed on
// stderr, so that the first user can register.
void ensure_first_invite(const Config& config, store::Store& store);

}  // namespace tb::admin
