#include "pg/scratch_db.hpp"

#include <pqxx/pqxx>

#include <cstdlib>
#include <random>
#include <stdexcept>

namespace tb::testing {
namespace {

// Database names here are made by the tests themselves (letters, digits, "_"); quote_name keeps
// them identifiers all the same.
std::string random_name() {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "tb_test_";
  for (int i = 0; i < 16; ++i) out += digits[rng() % 16];
  return out;
}

std::string cluster_or_throw() {
  auto c = pg_cluster();
  if (!c) throw std::runtime_error("TB_TEST_PG is not set (run under tests/pg/with-postgres.sh)");
  return *c;
}

}  // namespace

std::optional<std::string> pg_cluster() {
  const char* v = std::getenv("TB_TEST_PG");
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

std::string pg_url_for(std::string_view database) {
  std::string base = cluster_or_throw();
  // A later dbname parameter overrides the path of the URI.
  return base + (base.find('?') == std::string::npos ? "?" : "&") +
         "dbname=" + std::string(database);
}

void pg_create_database(std::string_view database) {
  pqxx::connection c(cluster_or_throw());
  pqxx::nontransaction n(c);
  auto exists =
      n.exec_params("SELECT 1 FROM pg_database WHERE datname = $1", std::string(database));
  if (!exists.empty()) return;
  try {
    n.exec("CREATE DATABASE " + c.quote_name(std::string(database)));
  } catch (const pqxx::sql_error&) {
    // Made by a concurrent test process meanwhile.
    auto again =
        n.exec_params("SELECT 1 FROM pg_database WHERE datname = $1", std::string(database));
    if (again.empty()) throw;
  }
}

void pg_drop_database(std::string_view database) {
  pqxx::connection c(cluster_or_throw());
  pqxx::nontransaction n(c);
  n.exec("DROP DATABASE IF EXISTS " + c.quote_name(std::string(database)) + " WITH (FORCE)");
}

ScratchDatabase::ScratchDatabase() : name_(random_name()) {
  pg_create_database(name_);
  url_ = pg_url_for(name_);
}

ScratchDatabase::~ScratchDatabase() {
  try {
    pg_drop_database(name_);
  } catch (const std::exception&) {
    // The cluster goes away with its folder anyway.
  }
}

}  // namespace tb::testing
