// The schemas of the two back ends. They name every table, column and index alike and hold the
// columns in the same order, so that one set of rules (change_log.hpp, blob_collection.hpp)
// reads the same rows from either; only the types differ where the databases do. A test
// compares them column by column: change both together, each with its migration.
#pragma once

namespace tb::store::schema {

// SQLite keeps its version in PRAGMA user_version.
inline constexpr int sqlite_version = 2;
// The current schema, for a new file.
extern const char* const sqlite_tables;
// From version 1, whose per-user columns were named "user", to version 2.
extern const char* const sqlite_from_1;

// PostgreSQL keeps its version in the table schema_version.
inline constexpr int pg_version = 1;
extern const char* const pg_tables;

}  // namespace tb::store::schema
