// The two back ends' schemas, column by column: the SQLite file as SQLite itself reports it
// (a new file, and one written by an older server and migrated) against the PostgreSQL DDL and,
// with TB_TEST_PG, against a database the PostgreSQL store made; and the rows of an older file
// read back through the store after its migration.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <pqxx/pqxx>

#include "pg/scratch_db.hpp"
#include "store/blob_collection.hpp"
#include "store/change_log.hpp"
#include "store/pg_store.hpp"
#include "store/schema.hpp"
#include "store/sqlite_store.hpp"
#include "util/crypto.hpp"

namespace {

using namespace tb::store;

// One column in a form both databases can be reduced to. The defaulted equality takes in the type
// as well, so expect_same_tables has to level the types before it compares two columns.
struct Column {
  std::string name;
  std::string type;
  bool not_null = false;  // also for a key column, which neither database lets be NULL
  int key_position = 0;   // 1-based place in the primary key, 0 outside it
  std::string default_value;
  bool operator==(const Column&) const = default;
};

// Lets GoogleTest print both columns when an EXPECT_EQ on them fails, instead of their raw bytes.
std::ostream& operator<<(std::ostream& out, const Column& c) {
  return out << c.name << ' ' << c.type << (c.not_null ? " NOT NULL" : "") << " key "
             << c.key_position << " default '" << c.default_value << "'";
}

// A table's columns in order and the column sets it holds unique; apart, the created indexes:
// name -> "table [UNIQUE] col, col".
struct Table {
  std::vector<Column> columns;
  // The order of columns within one constraint counts, the order of the constraints does not, and
  // their names are not kept.
  std::set<std::vector<std::string>> unique_columns;
};
using Schema = std::map<std::string, Table>;
using Indexes = std::map<std::string, std::string>;

std::string trim(std::string s) {
  const auto first = s.find_first_not_of(" \n\t");
  // Blank text has no first character to cut from, and substr(npos) would throw.
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(" \n\t") - first + 1);
}

// Splits at commas outside parentheses.
std::vector<std::string> top_level_items(std::string_view text) {
  // Starts with one open item, so empty text gives one empty string and not an empty list. "a,
  // b(c, d)" gives "a" and "b(c, d)".
  std::vector<std::string> out(1);
  int depth = 0;
  for (char ch : text) {
    depth += ch == '(' ? 1 : ch == ')' ? -1 : 0;
    if (ch == ',' && depth == 0) {
      out.emplace_back();
    } else {
      out.back() += ch;
    }
  }
  for (auto& item : out) item = trim(item);
  return out;
}

// Takes what lies between the first '(' and the last ')', so inner parentheses stay part of their
// item: "t (a, b)" gives "a" and "b".
std::vector<std::string> names_in(std::string_view parenthesised) {
  auto open = parenthesised.find('('), close = parenthesised.rfind(')');
  return top_level_items(parenthesised.substr(open + 1, close - open - 1));
}

// The PostgreSQL DDL as written: only the forms it uses (columns with NOT NULL, PRIMARY KEY,
// UNIQUE, DEFAULT and REFERENCES; table keys; indexes).
std::pair<Schema, Indexes> parse_pg(std::string_view ddl) {
  Schema schema;
  Indexes indexes;
  std::stringstream statements{std::string(ddl)};
  std::string statement;
  // Splits at every semicolon, so the DDL must hold none inside a literal or a comment.
  while (std::getline(statements, statement, ';')) {
    statement = trim(statement);
    if (statement.empty()) continue;
    std::istringstream words(statement);
    std::string create, what, name;
    words >> create >> what;
    const bool unique = what == "UNIQUE";
    // In CREATE UNIQUE INDEX the kind of object stands one word further on.
    if (unique) words >> what;
    if (what == "INDEX") {
      std::string on, target;
      words >> name >> on;
      // Reads to the end of the line, so the table and its column list have to stand on the same
      // line as ON.
      std::getline(words, target);
      const auto table = trim(target.substr(0, target.find('(')));
      std::string cols;
      for (const auto& c : names_in(target)) cols += (cols.empty() ? "" : ", ") + c;
      // CREATE UNIQUE INDEX i ON t (a, b) becomes indexes["i"] = "t UNIQUE a, b". Sqlite::schema()
      // builds the same text, so the two maps can be compared as plain strings.
      indexes[name] = table + (unique ? " UNIQUE " : " ") + cols;
      continue;
    }
    // EXPECT and not ASSERT, because a failed ASSERT returns without a value and this function has
    // to return one.
    EXPECT_EQ(what, "TABLE") << statement;
    const auto paren = statement.find('(');
    // The name is whatever stands between CREATE TABLE and the first parenthesis, so IF NOT EXISTS
    // would end up in it.
    name = trim(statement.substr(std::string("CREATE TABLE").size(),
                                 paren - std::string("CREATE TABLE").size()));
    Table& table = schema[name];
    for (const auto& item : names_in(statement.substr(paren))) {
      // A table key marks columns already read, so it has to follow them in the DDL. PRIMARY KEY
      // (a, b) gives a the position 1 and b the position 2.
      if (item.starts_with("PRIMARY KEY")) {
        int position = 0;
        for (const auto& key : names_in(item)) {
          for (auto& c : table.columns) {
            if (c.name == key) {
              c.key_position = ++position;
              c.not_null = true;
            }
          }
        }
        continue;
      }
      std::istringstream parts(item);
      Column c;
      // The type is a single word; the rest of a longer one would be dropped.
      parts >> c.name >> c.type;
      c.key_position = item.find("PRIMARY KEY") != std::string::npos ? 1 : 0;
      c.not_null = c.key_position > 0 || item.find("NOT NULL") != std::string::npos;
      if (auto at = item.find("DEFAULT "); at != std::string::npos) {
        // Skips the eight characters of "DEFAULT " and takes one word: "n BIGINT NOT NULL DEFAULT
        // 0" gives "0". A default with a space in it would be cut short.
        std::istringstream(item.substr(at + 8)) >> c.default_value;
      }
      if (item.find("UNIQUE") != std::string::npos) table.unique_columns.insert({c.name});
      table.columns.push_back(c);
    }
  }
  return {schema, indexes};
}

// A bare connection beside the store, so that the tests see what the file holds and not what
// SqliteStore makes of it. It owns its handle, hence no copies: two of them would close it twice.
class Sqlite {
 public:
  explicit Sqlite(const std::filesystem::path& file) {
    // sqlite3_open creates a file that does not exist yet; schema_one_file relies on this to
    // replay its dump.
    EXPECT_EQ(sqlite3_open(file.c_str(), &db_), SQLITE_OK);
  }
  // SQLite refuses to close a connection with an unfinalized statement, so rows() finalizes its
  // own before it returns.
  ~Sqlite() { sqlite3_close(db_); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  // Runs the statements in the text one after another and stops at the first that fails. The
  // message is SQLite's memory and goes back through sqlite3_free, which accepts null when there
  // was no error.
  void exec(const std::string& sql) {
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
        << (err ? err : "");
    sqlite3_free(err);
  }

  // Gives every value as text, so a number comes back as "1" and NULL cannot be told from an empty
  // string. If the prepare fails, s stays null, the first step returns an error and the result is
  // empty.
  std::vector<std::vector<std::string>> rows(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql;
    std::vector<std::vector<std::string>> out;
    while (sqlite3_step(s) == SQLITE_ROW) {
      auto& row = out.emplace_back();
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        // The pointer holds only until the next step or finalize, so the text is copied into the
        // row at once.
        auto text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        row.emplace_back(text ? text : "");
      }
    }
    sqlite3_finalize(s);
    return out;
  }

  // The schema as SQLite reports it, in the same shape as the parsed DDL.
  std::pair<Schema, Indexes> schema() {
    Schema schema;
    Indexes indexes;
    for (const auto& t : rows("SELECT name FROM sqlite_schema WHERE type = 'table'")) {
      Table& table = schema[t[0]];
      for (const auto& r : rows("PRAGMA table_info(" + t[0] + ")")) {
        // table_info gives the column's number, name, type, not-null flag, default and key place.
        // A key column not declared NOT NULL has its flag at 0, so the key place sets not_null as
        // well.
        const int key = std::stoi(r[5]);
        table.columns.push_back({r[1], r[2], r[3] == "1" || key > 0, key, r[4]});
      }
      for (const auto& i : rows("PRAGMA index_list(" + t[0] + ")")) {
        std::vector<std::string> cols;
        for (const auto& c : rows("PRAGMA index_info(" + i[1] + ")")) cols.push_back(c[2]);
        // The fourth field is the index's origin: "u" for a UNIQUE constraint, "c" for CREATE
        // INDEX, "pk" for a primary key. A primary key's index is taken by neither test, as
        // table_info has already given its places.
        if (i[3] == "u") table.unique_columns.insert(cols);
        if (i[3] != "c") continue;
        std::string joined;
        for (const auto& c : cols) joined += (joined.empty() ? "" : ", ") + c;
        indexes[i[1]] = t[0] + (i[2] == "1" ? " UNIQUE " : " ") + joined;
      }
    }
    return {schema, indexes};
  }

 private:
  sqlite3* db_ = nullptr;
};

// The same kind of value on both sides, in each database's own words for it.
bool same_kind(const std::string& sqlite_type, const std::string& pg_type) {
  // The SQLite type comes first in each pair. PostgreSQL's catalogue reports a BIGSERIAL column as
  // BIGINT, so INTEGER needs both. A new pairing of types in the schemas needs an entry here, or
  // its columns count as different.
  static const std::set<std::pair<std::string, std::string>> kinds = {
      {"INTEGER", "BIGINT"}, {"INTEGER", "BIGSERIAL"}, {"INTEGER", "BOOLEAN"},
      {"TEXT", "TEXT"},      {"TEXT", "BYTEA"},        {"BLOB", "BYTEA"},
  };
  return kinds.contains({sqlite_type, pg_type});
}

void expect_same_tables(const Schema& sqlite, const Schema& pg) {
  std::set<std::string> sqlite_tables, pg_tables;
  for (const auto& [name, _] : sqlite) sqlite_tables.insert(name);
  for (const auto& [name, _] : pg) pg_tables.insert(name);
  EXPECT_EQ(sqlite_tables, pg_tables);
  for (const auto& [name, table] : sqlite) {
    // A table missing on this side has already failed the comparison of names above.
    if (!pg.contains(name)) continue;
    const auto& other = pg.at(name);
    // Leaves the function when the counts differ, since the loop below reads both lists by one
    // index. Tables later in the map then go uncompared.
    ASSERT_EQ(table.columns.size(), other.columns.size()) << name;
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      auto a = table.columns[i], b = other.columns[i];
      SCOPED_TRACE(name + "." + a.name);
      EXPECT_TRUE(same_kind(a.type, b.type)) << a.type << " / " << b.type;
      // The types were judged by kind just above; made equal, they no longer affect the comparison
      // of the remaining fields.
      a.type = b.type;
      EXPECT_EQ(a, b) << "column " << i << ": " << b.name;
    }
    EXPECT_EQ(table.unique_columns, other.unique_columns) << name;
  }
}

void expect_same_schema(const std::pair<Schema, Indexes>& sqlite,
                        const std::pair<Schema, Indexes>& pg) {
  expect_same_tables(sqlite.first, pg.first);
  EXPECT_EQ(sqlite.second, pg.second);
}

// The tables of a PostgreSQL database as its catalogue reports them (the version table aside).
Schema pg_catalogue(const std::string& url) {
  pqxx::connection c(url);
  pqxx::work w(c);
  Schema schema;
  for (const auto& r :
       w.exec("SELECT table_name, column_name, upper(data_type), is_nullable = 'NO', "
              "coalesce(column_default, '') FROM information_schema.columns "
              "WHERE table_schema = 'public' AND table_name <> 'schema_version' "
              "ORDER BY table_name, ordinal_position")) {
    std::string fallback = r[4].c_str();
    // A serial key's default is its sequence, which SQLite's rowid key has no word for.
    if (fallback.starts_with("nextval(")) fallback.clear();
    // The key place starts at 0 and is filled in from the second query. The type was put in upper
    // case to match the spelling in same_kind.
    schema[r[0].c_str()].columns.push_back(
        {r[1].c_str(), r[2].c_str(), r[3].as<bool>(), 0, fallback});
  }
  // The query gives one row per column, so the columns of a constraint are first gathered under
  // its table and name, in the order the constraint lists them.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> unique;
  for (const auto& r : w.exec(
           "SELECT k.table_name, k.constraint_name, k.column_name, k.ordinal_position, "
           "t.constraint_type FROM information_schema.key_column_usage k "
           "JOIN information_schema.table_constraints t USING (constraint_schema, constraint_name) "
           "WHERE k.table_schema = 'public' AND t.constraint_type IN ('PRIMARY KEY', 'UNIQUE') "
           "ORDER BY k.table_name, k.constraint_name, k.ordinal_position")) {
    auto& table = schema[r[0].c_str()];
    if (std::string_view(r[4].c_str()) == "UNIQUE") {
      unique[{r[0].c_str(), r[1].c_str()}].push_back(r[2].c_str());
      continue;
    }
    for (auto& col : table.columns) {
      // ordinal_position counts from 1 within the key, just as key_position does. not_null is
      // already right, because PostgreSQL reports key columns as not nullable.
      if (col.name == r[2].c_str()) col.key_position = r[3].as<int>();
    }
  }
  for (const auto& [where, cols] : unique) schema[where.first].unique_columns.insert(cols);
  return schema;
}

// Each test works in a directory of its own with a random name, so runs side by side do not share
// files.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tb-schema-" + tb::crypto::random_hex(8));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A file as an earlier server left it (its dump, replayed).
  std::filesystem::path schema_one_file() {
    std::ifstream in(std::string(TB_SOURCE_DIR) + "/server/tests/fixtures/sqlite-schema-1.sql");
    std::stringstream dump;
    dump << in.rdbuf();
    // A fixture that cannot be opened reads as empty text; replaying that would succeed and leave
    // an empty database.
    EXPECT_FALSE(dump.str().empty());
    auto file = dir_ / "old.sqlite3";
    // The temporary closes its handle at the end of this statement, before the caller opens the
    // file.
    Sqlite(file).exec(dump.str());
    return file;
  }

  std::filesystem::path dir_;
};

// The store stands in a block of its own, so it is closed before the bare connection reads the
// file it made.
TEST_F(SchemaTest, BothDatabasesNameEveryColumnAlike) {
  const auto pg = parse_pg(schema::pg_tables);
  ASSERT_FALSE(pg.first.empty());
  { SqliteStore fresh(dir_ / "new.sqlite3"); }
  SCOPED_TRACE("a new file");
  expect_same_schema(Sqlite(dir_ / "new.sqlite3").schema(), pg);
}

// The database the PostgreSQL store makes, as its catalogue reports it: a check of the DDL
// reading above, and of what the server really creates.
TEST_F(SchemaTest, PostgresCatalogueHasTheColumnsOfTheSqliteFile) {
  if (!tb::testing::pg_cluster()) GTEST_SKIP() << "TB_TEST_PG not set";
  tb::testing::ScratchDatabase db;
  { PgStore store(db.url(), 1); }
  { SqliteStore fresh(dir_ / "new.sqlite3"); }
  // Only the tables are compared, as pg_catalogue does not read the created indexes.
  expect_same_tables(Sqlite(dir_ / "new.sqlite3").schema().first, pg_catalogue(db.url()));
}

TEST_F(SchemaTest, AFileOfSchemaOneIsMigratedToTheSameColumns) {
  auto file = schema_one_file();
  // Proves that the fixture really is of version 1; a newer one could pass the checks below
  // without any migration.
  EXPECT_EQ(Sqlite(file).rows("PRAGMA user_version")[0][0], "1");
  {
    // Opening the store is what migrates the file. The block closes it again before the bare
    // connection looks at the result.
    SqliteStore migrated(file);
    EXPECT_TRUE(migrated.integrity_ok());
  }
  Sqlite db(file);
  EXPECT_EQ(db.rows("PRAGMA user_version")[0][0], std::to_string(schema::sqlite_version));
  SCOPED_TRACE("a migrated file");
  // Columns are compared by place, so the migration has to leave them in the order a new file has.
  expect_same_schema(db.schema(), parse_pg(schema::pg_tables));
  EXPECT_TRUE(db.rows("PRAGMA foreign_key_check").empty());
}

TEST_F(SchemaTest, AFileOfSchemaOneReadsBackEveryRow) {
  SqliteStore store(schema_one_file());
  std::int64_t user = 0;
  store.read([&](Tx& tx) {
    auto u = tx.user_by_name("alice");
    // A failed ASSERT in here leaves the callback, not the test: the write further down would
    // still run, with user at 0.
    ASSERT_TRUE(u.has_value());
    user = u->key;
    EXPECT_EQ(u->public_id, "pub-v1");
    EXPECT_EQ(u->seq, 4);
    auto d = tx.device_by_token("token-hash-v1");
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->user_key, user);
    EXPECT_EQ(d->name, "老电脑");
    EXPECT_EQ(tx.devices(user).size(), 1u);
    ASSERT_EQ(tx.invites().size(), 1u);
    EXPECT_EQ(tx.invites()[0].uses_left, 2);
    auto note = tx.object(user, "note", "note-v1aaaa");
    ASSERT_TRUE(note.has_value());
    EXPECT_EQ(note->rev, 2);
    EXPECT_NE(note->body->find("第二版"), std::string::npos);
    // revision() gives an optional within an optional: the outer one is empty when the revision is
    // not kept, the inner one when that revision was a deletion, as for the folder below.
    auto first = revision(tx, user, "note", "note-v1aaaa", 1);
    ASSERT_TRUE(first.has_value() && first->has_value());
    EXPECT_NE((*first)->find("第一版"), std::string::npos);
    auto gone = revision(tx, user, "folder", "folder-v1aa", 2);
    ASSERT_TRUE(gone.has_value());
    EXPECT_FALSE(gone->has_value());
    // Two entries although the user's seq is 4: an object comes once, at its latest change.
    EXPECT_EQ(changes_since(tx, user, 0, 10, 1u << 20).size(), 2u);
    EXPECT_TRUE(tx.op_result(user, "op-v1", 0).has_value());
    EXPECT_EQ(tx.blob_data(user, "h-used").value_or(""), "\x89PNG");
    EXPECT_EQ(tx.usage(user).blob_count, 2);
  });
  // Writes go on where the old file left off, and the old blob mark still counts.
  std::int64_t dropped = -1;
  store.write([&](Tx& tx) {
    // The 0 is the seq field; the number that counts is the one put_object returns, here the old
    // file's 4 plus 1.
    auto o = put_object(tx, user, Object{"note", "note-v1aaaa", 3, 0, false, "{}", 1800});
    EXPECT_EQ(o.seq, 5);
    // Runs at 1900 and drops marks older than 1800. A blob can go in this first run only if the
    // old file's mark survived the migration, since a mark set now would be 1900.
    dropped = collect_blobs(tx, 1900, 1800);
  });
  EXPECT_EQ(dropped, 1);
  store.read([&](Tx& tx) {
    EXPECT_FALSE(tx.blob_meta(user, "h-unused").has_value());
    EXPECT_TRUE(revision(tx, user, "note", "note-v1aaaa", 2).has_value());
  });
}

}  // namespace
