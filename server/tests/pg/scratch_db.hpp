// Test-side databases on the throwaway PostgreSQL cluster of with-postgres.sh: TB_TEST_PG names
// the cluster's empty database; every test makes its own database beside it, so tests share
// nothing, and drops it afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tb::testing {

// The cluster's connection string, when the tests run under with-postgres.sh.
std::optional<std::string> pg_cluster();

// The connection string of another database on the same cluster.
std::string pg_url_for(std::string_view database);

// Creates the database when it is not there yet.
void pg_create_database(std::string_view database);
// Drops it, disconnecting whoever still uses it.
void pg_drop_database(std::string_view database);

// A fresh, empty database for one test, dropped with its owner.
class ScratchDatabase {
 public:
  ScratchDatabase();
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;
  const std::string& url() const { return url_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::string url_;
};

}  // namespace tb::testing
