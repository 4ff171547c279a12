#include "store/sqlite_store.hpp"

#include <sqlite3.h>

#include <string>
#include <unordered_map>

#include "limits.hpp"
#include "store/schema.hpp"

namespace tb::store {
namespace detail {

// How long a statement waits for a lock held by another connection before it fails as busy: 5
// seconds.
constexpr int busy_timeout_ms = 5'000;
struct DbClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// Call it straight after the failing call: sqlite3_errmsg describes the latest error on the
// connection, and a later call may replace it.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db));
}

// A prepared statement in use: binds in order, resets itself when done.
class Query {
 public:
  Query(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  // Resetting ends the statement even when rows are left unread, so no open cursor outlives the
  // query. Bindings survive a reset, so they are cleared separately; otherwise the cached
  // statement would keep this call's values.
  ~Query() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // Parameters count from 1 and n_ starts at 0, so the first bind fills parameter 1, the second
  // parameter 2. The calls must follow the order of the question marks in the SQL.
  Query& bind(std::int64_t v) {
    check(sqlite3_bind_int64(s_, ++n_, v));
    return *this;
  }
  Query& bind(std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may be gone by the time
    // the statement steps.
    check(sqlite3_bind_text(s_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // This overload and the next are needed because std::string and const char* both convert to
  // string_view and to optional<string>; without them such a call would be ambiguous.
  Query& bind(const std::string& v) { return bind(std::string_view(v)); }
  Query& bind(const char* v) { return bind(std::string_view(v)); }
  Query& bind_blob(std::span<const unsigned char> v) {
    check(sqlite3_bind_blob(s_, ++n_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Query& bind_blob(std::string_view v) {
    return bind_blob({reinterpret_cast<const unsigned char*>(v.data()), v.size()});
  }
  Query& bind_null() {
    check(sqlite3_bind_null(s_, ++n_));
    return *this;
  }
  Query& bind(const std::optional<std::string>& v) { return v ? bind(*v) : bind_null(); }

  // True while a row is available.
  bool step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, "step");
  }
  // Steps to the end and ignores rows, for statements run only for their effect. In a chained call
  // the temporary Query lives until the semicolon, so it resets right after run().
  void run() {
    while (step()) {
    }
  }

  std::int64_t i64(int col) const { return sqlite3_column_int64(s_, col); }
  bool is_null(int col) const { return sqlite3_column_type(s_, col) == SQLITE_NULL; }
  // Reads through the blob call so that TEXT and BLOB columns both come back byte for byte,
  // embedded zero bytes included. The pointer is fetched before the length, since fetching may
  // convert the value. NULL and an empty value both give an empty string; use opt_text() where the
  // difference matters.
  std::string text(int col) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_blob(s_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col)))
             : std::string();
  }
  std::optional<std::string> opt_text(int col) const {
    if (is_null(col)) return std::nullopt;
    return text(col);
  }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) fail(db_, "bind");
  }
  sqlite3* db_;
  sqlite3_stmt* s_;
  int n_ = 0;
};

// Members are destroyed in reverse order, so the cached statements are finalised before the
// database handle closes.
struct Connection {
  std::unique_ptr<sqlite3, DbClose> db;
  // The keys are views and own nothing: the SQL passed to q() must outlive the connection, which
  // string literals do.
  std::unordered_map<std::string_view, std::unique_ptr<sqlite3_stmt, StmtFinalize>> cache;

  // Statements are kept prepared for the life of the connection, keyed by their SQL literal.
  Query q(std::string_view sql) {
    // Equal SQL shares one statement, so two live Query objects must not use the same text: the
    // second would rebind or reset the first in mid-use. A callback run while rows are being read
    // must heed this too.
    auto it = cache.find(sql);
    if (it == cache.end()) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v3(db.get(), sql.data(), static_cast<int>(sql.size()),
                             SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        fail(db.get(), "prepare");
      }
      it = cache.emplace(sql, std::unique_ptr<sqlite3_stmt, StmtFinalize>(s)).first;
    }
    return Query(db.get(), it->second.get());
  }

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db.get(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
      // The message is copied before its buffer is freed, and the buffer is freed before the
      // throw, so neither is lost.
      std::string msg = err ? err : "exec";
      sqlite3_free(err);
      throw StoreError(msg);
    }
  }
};

// Reads by position: a SELECT passed here must list key, public_id, username, password_hash,
// epoch, seq in that order. Changing the list means changing each query that uses it.
User read_user(const Query& q) {
  return User{q.i64(0), q.text(1), q.text(2), q.text(3), q.text(4), q.i64(5)};
}

Device read_device(const Query& q) {
  return Device{q.i64(0), q.text(1), q.text(2), q.text(3), q.i64(4), q.i64(5)};
}

// Shared by object() and changes_after(), which must select the same seven columns in the same
// order. A NULL body stays distinct from an empty one.
Object read_object(const Query& q) {
  return Object{q.text(0), q.text(1), q.i64(2), q.i64(3), q.i64(4) != 0, q.opt_text(5), q.i64(6)};
}

class SqliteTx final : public Tx {
 public:
  explicit SqliteTx(Connection& c) : c_(c) {}

  std::optional<User> user_by_name(std::string_view name_lower) override {
    auto q = c_.q(
        "SELECT key, public_id, username, password_hash, epoch, seq FROM users WHERE name_lower = "
        "?");
    q.bind(name_lower);
    if (!q.step()) return std::nullopt;
    return read_user(q);
  }

  std::optional<User> user_by_key(std::int64_t key) override {
    auto q =
        c_.q("SELECT key, public_id, username, password_hash, epoch, seq FROM users WHERE key = ?");
    q.bind(key);
    if (!q.step()) return std::nullopt;
    return read_user(q);
  }

  // Write transactions already run one at a time (BEGIN IMMEDIATE behind the mutex).
  std::optional<User> lock_user(std::int64_t key) override { return user_by_key(key); }

  // Returns the new key, or 0 when the lower-case name is taken: the conflict clause then inserts
  // nothing and RETURNING yields no row. A clash on public_id is not covered by that clause and
  // throws. The key and seq in `u` are ignored; the database assigns the key and seq starts at 0.
  std::int64_t add_user(const User& u, std::string_view name_lower, std::int64_t now) override {
    auto q = c_.q(
        "INSERT INTO users(public_id, username, name_lower, password_hash, epoch, seq, created_at) "
        "VALUES(?, ?, ?, ?, ?, 0, ?) ON CONFLICT(name_lower) DO NOTHING RETURNING key");
    q.bind(u.public_id)
        .bind(u.username)
        .bind(name_lower)
        .bind(u.password_hash)
        .bind(u.epoch)
        .bind(now);
    if (!q.step()) return 0;
    // Read before run(), which steps past the row.
    const std::int64_t key = q.i64(0);
    q.run();
    return key;
  }

  std::vector<User> users() override {
    auto q =
        c_.q("SELECT key, public_id, username, password_hash, epoch, seq FROM users ORDER BY key");
    std::vector<User> out;
    while (q.step()) out.push_back(read_user(q));
    return out;
  }

  void set_password(std::int64_t user, std::string_view hash) override {
    c_.q("UPDATE users SET password_hash = ? WHERE key = ?").bind(hash).bind(user).run();
  }

  void set_epoch(std::int64_t user, std::string_view epoch) override {
    c_.q("UPDATE users SET epoch = ? WHERE key = ?").bind(epoch).bind(user).run();
  }

  // Deletes just the users row; devices, objects, revisions, ops and blobs follow through ON
  // DELETE CASCADE, which works only with foreign_keys switched on for the connection.
  void delete_user(std::int64_t user) override {
    c_.q("DELETE FROM users WHERE key = ?").bind(user).run();
  }

  std::optional<Device> device_by_token(std::string_view token_hash) override {
    auto q = c_.q(
        "SELECT user_key, device_id, name, platform, created_at, last_seen_at FROM devices "
        "WHERE token_hash = ?");
    // Bound as a blob because the column holds blobs, and SQLite never treats a text value as
    // equal to a blob, even with the same bytes.
    q.bind_blob(token_hash);
    if (!q.step()) return std::nullopt;
    return read_device(q);
  }

  std::optional<Device> device(std::int64_t user, std::string_view device_id) override {
    auto q = c_.q(
        "SELECT user_key, device_id, name, platform, created_at, last_seen_at FROM devices "
        "WHERE user_key = ? AND device_id = ?");
    q.bind(user).bind(device_id);
    if (!q.step()) return std::nullopt;
    return read_device(q);
  }

  std::vector<Device> devices(std::int64_t user) override {
    auto q = c_.q(
        "SELECT user_key, device_id, name, platform, created_at, last_seen_at FROM devices "
        "WHERE user_key = ? ORDER BY created_at, device_id");
    q.bind(user);
    std::vector<Device> out;
    while (q.step()) out.push_back(read_device(q));
    return out;
  }

  // A device that signs in again keeps its row and its created_at, while the new token hash
  // replaces the old, which then finds nothing. Only a clash on user and device id is turned into
  // an update; a token hash already held by another device throws.
  void put_device(const Device& d, std::string_view token_hash) override {
    c_.q("INSERT INTO devices(user_key, device_id, name, platform, token_hash, created_at, "
         "last_seen_at) "
         "VALUES(?, ?, ?, ?, ?, ?, ?) ON CONFLICT(user_key, device_id) DO UPDATE SET "
         "name = excluded.name, platform = excluded.platform, token_hash = excluded.token_hash, "
         "last_seen_at = excluded.last_seen_at")
        .bind(d.user_key)
        .bind(d.device_id)
        .bind(d.name)
        .bind(d.platform)
        .bind_blob(token_hash)
        .bind(d.created_at)
        .bind(d.last_seen_at)
        .run();
  }

  void touch_device(std::int64_t user, std::string_view device_id, std::int64_t now) override {
    c_.q("UPDATE devices SET last_seen_at = ? WHERE user_key = ? AND device_id = ?")
        .bind(now)
        .bind(user)
        .bind(device_id)
        .run();
  }

  bool delete_device(std::int64_t user, std::string_view device_id) override {
    c_.q("DELETE FROM devices WHERE user_key = ? AND device_id = ?")
        .bind(user)
        .bind(device_id)
        .run();
    // Counts the rows of the statement just finished, so no other statement may run on this
    // connection in between.
    return sqlite3_changes(c_.db.get()) > 0;
  }

  void add_invite(std::string_view code_hash, std::int64_t uses, std::int64_t now) override {
    c_.q("INSERT INTO invites(code_hash, uses_left, created_at) VALUES(?, ?, ?)")
        .bind_blob(code_hash)
        .bind(uses)
        .bind(now)
        .run();
  }

  std::vector<Invite> invites() override {
    auto q = c_.q("SELECT code_hash, uses_left, created_at FROM invites ORDER BY created_at");
    std::vector<Invite> out;
    while (q.step()) out.push_back({q.text(0), q.i64(1), q.i64(2)});
    return out;
  }

  // Checks and takes one use in a single statement. With uses_left at 1, the first call lowers it
  // to 0 and returns true; the next matches no row and returns false, as does an unknown code. A
  // used-up invite stays in the table at 0.
  bool use_invite(std::string_view code_hash) override {
    c_.q("UPDATE invites SET uses_left = uses_left - 1 WHERE code_hash = ? AND uses_left > 0")
        .bind_blob(code_hash)
        .run();
    return sqlite3_changes(c_.db.get()) > 0;
  }

  std::optional<Object> object(std::int64_t user, std::string_view type,
                               std::string_view id) override {
    auto q = c_.q(
        "SELECT type, id, rev, seq, deleted, body, mtime FROM objects "
        "WHERE user_key = ? AND type = ? AND id = ?");
    q.bind(user).bind(type).bind(id);
    if (!q.step()) return std::nullopt;
    return read_object(q);
  }

  // Inserts the object or overwrites its current row; the old body is lost unless
  // archive_current() ran first. The seq must not belong to another object of this user, or the
  // unique index objects_by_seq makes the statement throw.
  void put_object_row(std::int64_t user, const Object& o) override {
    c_.q("INSERT INTO objects(user_key, type, id, rev, seq, deleted, body, mtime) "
         "VALUES(?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT(user_key, type, id) DO UPDATE SET "
         "rev = excluded.rev, seq = excluded.seq, deleted = excluded.deleted, "
         "body = excluded.body, mtime = excluded.mtime")
        .bind(user)
        .bind(o.type)
        .bind(o.id)
        .bind(o.rev)
        .bind(o.seq)
        .bind(o.deleted ? 1 : 0)
        .bind(o.body)
        .bind(o.mtime)
        .run();
  }

  // Two levels of optional: the outer is empty when that revision is not archived, the inner when
  // it is archived with a NULL body.
  std::optional<std::optional<std::string>> archived_revision(std::int64_t user,
                                                              std::string_view type,
                                                              std::string_view id,
                                                              std::int64_t rev) override {
    auto q =
        c_.q("SELECT body FROM revisions WHERE user_key = ? AND type = ? AND id = ? AND rev = ?");
    q.bind(user).bind(type).bind(id).bind(rev);
    if (!q.step()) return std::nullopt;
    return q.opt_text(0);
  }

  // Copies the object's present row into revisions under its present rev, so it has to run before
  // put_object_row() replaces that row. Archiving the same rev again overwrites the copy, and an
  // unknown object copies nothing.
  void archive_current(std::int64_t user, std::string_view type, std::string_view id) override {
    c_.q("INSERT OR REPLACE INTO revisions(user_key, type, id, rev, body) SELECT user_key, type, "
         "id, rev, body FROM objects WHERE user_key = ? AND type = ? AND id = ?")
        .bind(user)
        .bind(type)
        .bind(id)
        .run();
  }

  // The bound is inclusive: with revisions 3, 4 and 5 archived, rev 4 removes 3 and 4 and leaves
  // 5.
  void drop_revisions_through(std::int64_t user, std::string_view type, std::string_view id,
                              std::int64_t rev) override {
    c_.q("DELETE FROM revisions WHERE user_key = ? AND type = ? AND id = ? AND rev <= ?")
        .bind(user)
        .bind(type)
        .bind(id)
        .bind(rev)
        .run();
  }

  // Raises the user's counter and returns the new value, so a stored 7 becomes 8 and 8 is
  // returned. The increment belongs to the surrounding transaction, and a rollback takes it back,
  // leaving no gap. An empty result means there is no such user.
  std::optional<std::int64_t> next_seq(std::int64_t user) override {
    auto q = c_.q("UPDATE users SET seq = seq + 1 WHERE key = ? RETURNING seq");
    q.bind(user);
    if (!q.step()) return std::nullopt;
    const std::int64_t seq = q.i64(0);
    q.run();
    return seq;
  }

  // Returns what lies strictly after the cursor: cursor 5 starts at seq 6 or the next one present.
  // An object has one row carrying its latest seq, so one changed several times appears once, at
  // its newest place.
  std::vector<Object> changes_after(std::int64_t user, std::int64_t cursor, std::int64_t limit,
                                    PageBudget& budget) override {
    auto q = c_.q(
        "SELECT type, id, rev, seq, deleted, body, mtime FROM objects "
        "WHERE user_key = ? AND seq > ? ORDER BY seq LIMIT ?");
    q.bind(user).bind(cursor).bind(limit);
    // Rows come one at a time, so a page never holds more than it returns.
    std::vector<Object> out;
    // The budget is asked before stepping, so no row is fetched only to be dropped. A row is
    // counted after it was added, so the one that closes the budget is still part of the page.
    while (budget.open() && q.step()) {
      out.push_back(read_object(q));
      budget.count(out.back().body ? out.back().body->size() : 0);
    }
    return out;
  }

  std::int64_t live_objects(std::int64_t user) override {
    auto q = c_.q("SELECT count(*) FROM objects WHERE user_key = ? AND deleted = 0");
    q.bind(user);
    // A count without GROUP BY yields exactly one row, even for a user with no objects, so the
    // result of step() needs no test.
    q.step();
    return q.i64(0);
  }

  Usage usage(std::int64_t user) override {
    Usage u;
    {
      // Each comparison gives 1 or 0, so the sums count matching rows: two notes and one folder
      // give 2 and 1. A sum over no rows is NULL, which coalesce turns into 0.
      auto q = c_.q(
          "SELECT coalesce(sum(type = 'note'), 0), coalesce(sum(type = 'folder'), 0) FROM objects "
          "WHERE user_key = ? AND deleted = 0");
      q.bind(user);
      q.step();
      u.notes = q.i64(0);
      u.folders = q.i64(1);
    }
    auto q = c_.q("SELECT count(*), coalesce(sum(size), 0) FROM blobs WHERE user_key = ?");
    q.bind(user);
    q.step();
    u.blob_count = q.i64(0);
    u.blob_bytes = q.i64(1);
    return u;
  }

  // An operation remembered before `not_before` counts as unknown even if its row still exists, so
  // the answer does not depend on when forget_ops() last ran.
  std::optional<std::string> op_result(std::int64_t user, std::string_view op_id,
                                       std::int64_t not_before) override {
    auto q = c_.q("SELECT result FROM ops WHERE user_key = ? AND op_id = ? AND created_at >= ?");
    q.bind(user).bind(op_id).bind(not_before);
    if (!q.step()) return std::nullopt;
    return q.text(0);
  }

  void remember_op(std::int64_t user, std::string_view op_id, std::string_view result,
                   std::int64_t now) override {
    c_.q("INSERT OR REPLACE INTO ops(user_key, op_id, result, created_at) VALUES(?, ?, ?, ?)")
        .bind(user)
        .bind(op_id)
        .bind(result)
        .bind(now)
        .run();
  }

  // The bound is exclusive, to match op_result(): an operation made at 100 is kept by
  // forget_ops(100) and still found with not_before 100.
  void forget_ops(std::int64_t before) override {
    c_.q("DELETE FROM ops WHERE created_at < ?").bind(before).run();
  }

  std::optional<BlobMeta> blob_meta(std::int64_t user, std::string_view hash) override {
    auto q = c_.q("SELECT hash, mime, size FROM blobs WHERE user_key = ? AND hash = ?");
    q.bind(user).bind(hash);
    if (!q.step()) return std::nullopt;
    return BlobMeta{q.text(0), q.text(1), q.i64(2)};
  }

  std::optional<std::string> blob_data(std::int64_t user, std::string_view hash) override {
    auto q = c_.q("SELECT data FROM blobs WHERE user_key = ? AND hash = ?");
    q.bind(user).bind(hash);
    if (!q.step()) return std::nullopt;
    return q.text(0);
  }

  // If the user already has this hash, the existing row stays as it is, with its mime type,
  // created_at and unreferenced_since mark. A new row starts with no mark. The size stored is the
  // one in `meta`, not measured from `data`.
  void put_blob(std::int64_t user, const BlobMeta& meta, std::span<const unsigned char> data,
                std::int64_t now) override {
    c_.q("INSERT OR IGNORE INTO blobs(user_key, hash, mime, size, data, created_at) "
         "VALUES(?, ?, ?, ?, ?, ?)")
        .bind(user)
        .bind(meta.hash)
        .bind(meta.mime)
        .bind(meta.size)
        .bind_blob(data)
        .bind(now)
        .run();
  }

  // The body handed to `fn` is a view of a temporary string that dies when the call returns, so
  // `fn` must copy what it wants to keep.
  void for_each_note_body(
      const std::function<void(std::int64_t user, std::string_view body)>& fn) override {
    // Rows come one at a time, so that the bodies of all notes are never in memory at once.
    auto q = c_.q(
        "SELECT user_key, body FROM objects WHERE type = 'note' AND deleted = 0 AND body IS NOT "
        "NULL");
    while (q.step()) fn(q.i64(0), q.text(1));
  }

  std::vector<BlobMark> blob_marks() override {
    auto q = c_.q("SELECT user_key, hash, unreferenced_since FROM blobs");
    std::vector<BlobMark> out;
    while (q.step()) {
      out.push_back({q.i64(0), q.text(1),
                     q.is_null(2) ? std::nullopt : std::optional<std::int64_t>(q.i64(2))});
    }
    return out;
  }

  void mark_blob(std::int64_t user, std::string_view hash,
                 std::optional<std::int64_t> unreferenced_since) override {
    auto q = c_.q("UPDATE blobs SET unreferenced_since = ? WHERE user_key = ? AND hash = ?");
    // The mark is the first parameter, so either branch must bind exactly one value before the
    // user and hash. An empty optional clears the mark.
    if (unreferenced_since) {
      q.bind(*unreferenced_since);
    } else {
      q.bind_null();
    }
    q.bind(user).bind(hash).run();
  }

  void delete_blob(std::int64_t user, std::string_view hash) override {
    c_.q("DELETE FROM blobs WHERE user_key = ? AND hash = ?").bind(user).bind(hash).run();
  }

 private:
  Connection& c_;
};

// SQLite reports 0 for a file where the version was never set, which is how migrate() recognises a
// new one.
int user_version(Connection& c) {
  auto q = c.q("PRAGMA user_version");
  q.step();
  return static_cast<int>(q.i64(0));
}

// Brings a file up to the current schema in one transaction: a new file gets it whole, an older
// one each step since its version.
void migrate(Connection& c) {
  const int version = user_version(c);
  if (version > schema::sqlite_version) {
    throw StoreError("database was written by a newer server (schema " + std::to_string(version) +
                     ")");
  }
  if (version == schema::sqlite_version) return;
  c.exec("BEGIN IMMEDIATE");
  try {
    // Version 0 gets the current tables at once; version 1 gets the column renames. A further
    // schema version needs its own step here, since anything but 0 now takes the step from 1.
    c.exec(version == 0 ? schema::sqlite_tables : schema::sqlite_from_1);
    c.exec(("PRAGMA user_version = " + std::to_string(schema::sqlite_version)).c_str());
    c.exec("COMMIT");
  } catch (...) {
    c.exec("ROLLBACK");
    throw;
  }
}

std::unique_ptr<Connection> open_connection(const std::filesystem::path& file, int flags) {
  auto c = std::make_unique<Connection>();
  sqlite3* raw = nullptr;
  // NOMUTEX turns off SQLite's own locking of the connection, so only one thread may use it at a
  // time. The store ensures this with mutex_ for the writer and by leasing each reader to one
  // call.
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  // Taken over before the result is checked: a failed open usually still yields a handle, which
  // holds the error message and must be closed.
  c->db.reset(raw);
  if (rc != SQLITE_OK) fail(raw, "open " + file.string());
  sqlite3_busy_timeout(raw, busy_timeout_ms);
  return c;
}

// COMMIT sits inside the try so that a failed commit is rolled back as well. BEGIN stays outside,
// since there is nothing to undo if it fails.
void run_in(Connection& c, Tx& tx, const std::function<void(Tx&)>& fn, const char* begin) {
  c.exec(begin);
  try {
    fn(tx);
    c.exec("COMMIT");
  } catch (...) {
    // Called directly and its result ignored: SQLite may have rolled back by itself after some
    // errors, and a throw from here would hide the original exception.
    sqlite3_exec(c.db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace detail

// `conn` must stay declared before `tx`, which is built from a reference to it. The connection
// lives on the heap, so that reference holds while the Reader passes between pool and caller.
struct SqliteStore::Reader {
  std::unique_ptr<detail::Connection> conn;
  detail::SqliteTx tx;
  explicit Reader(std::unique_ptr<detail::Connection> c) : conn(std::move(c)), tx(*conn) {}
};

SqliteStore::SqliteStore(const std::filesystem::path& file)
    : file_(file),
      conn_(detail::open_connection(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
  // An acknowledged push must survive a power loss too (clients then consider it synced), so
  // every commit is synced to disk: WAL with FULL.
  conn_->exec("PRAGMA journal_mode = WAL");
  // Unlike WAL mode, which the file remembers, this setting and foreign_keys belong to the
  // connection and are set at each start. SQLite ignores a change of foreign_keys inside a
  // transaction, so it comes before migrate().
  conn_->exec("PRAGMA synchronous = FULL");
  conn_->exec("PRAGMA foreign_keys = ON");
  detail::migrate(*conn_);
  tx_ = std::make_unique<detail::SqliteTx>(*conn_);
}

// Readers close first so that the writer is the store's last connection. The cached statements are
// then finalised before the handle, because sqlite3_close_v2 puts off the real close while
// statements remain.
SqliteStore::~SqliteStore() {
  readers_.clear();
  tx_.reset();
  if (conn_) {
    conn_->cache.clear();
    // A clean close checkpoints the log back into the main file.
    conn_->db.reset();
  }
}

// BEGIN IMMEDIATE takes the write lock at the start, so waiting for another process happens before
// `fn` runs and not halfway through it.
void SqliteStore::write(const std::function<void(Tx&)>& fn) {
  std::lock_guard lock(mutex_);
  detail::run_in(*conn_, *tx_, fn, "BEGIN IMMEDIATE");
}

void SqliteStore::read(const std::function<void(Tx&)>& fn) {
  std::unique_ptr<Reader> reader;
  {
    std::unique_lock lock(readers_mutex_);
    // readers_open_ counts idle readers and those in use. A caller waits only when none is idle
    // and the limit is reached.
    reader_free_.wait(lock,
                      [&] { return !readers_.empty() || readers_open_ < limits::sqlite_readers; });
    if (!readers_.empty()) {
      reader = std::move(readers_.back());
      readers_.pop_back();
    } else {
      // Reserves a place under the lock; the connection itself is opened further down without it,
      // so a slow open does not hold up other readers.
      ++readers_open_;
    }
  }
  // Handed back (or its place given up) however the transaction ends.
  struct GiveBack {
    SqliteStore& s;
    std::unique_ptr<Reader>& r;
    ~GiveBack() {
      std::lock_guard lock(s.readers_mutex_);
      // An empty `r` means that opening failed: the count drops again, so the reserved place is
      // not lost to later callers. A reader whose transaction threw goes back to the pool, as
      // run_in() has ended that transaction.
      if (r) {
        s.readers_.push_back(std::move(r));
      } else {
        --s.readers_open_;
      }
      s.reader_free_.notify_one();
    }
  } give_back{*this, reader};
  if (!reader) {
    auto c = detail::open_connection(file_, SQLITE_OPEN_READONLY);
    // Readers skip the journal mode, which the file already carries, and the migration, which the
    // constructor finished.
    c->exec("PRAGMA foreign_keys = ON");
    reader = std::make_unique<Reader>(std::move(c));
  }
  // A plain BEGIN takes its snapshot at the first read, so the queries in `fn` see one state of
  // the data while a writer carries on. A write attempted through this Tx throws, because the
  // connection is read-only.
  detail::run_in(*reader->conn, reader->tx, fn, "BEGIN");
}

void SqliteStore::backup(const std::string& path) {
  // Held for the whole copy, so write() calls wait until the backup ends; read() does not take
  // this mutex and goes on.
  std::lock_guard lock(mutex_);
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, detail::DbClose> dest(raw);
  if (rc != SQLITE_OK) detail::fail(raw, "open " + path);
  // Errors of a backup are recorded on the destination handle, hence `raw` in the calls to fail().
  sqlite3_backup* b = sqlite3_backup_init(raw, "main", conn_->db.get(), "main");
  if (b == nullptr) detail::fail(raw, "backup");
  // A count of -1 asks for all remaining pages in one step.
  sqlite3_backup_step(b, -1);
  if (sqlite3_backup_finish(b) != SQLITE_OK) detail::fail(raw, "backup");
}

bool SqliteStore::integrity_ok() {
  std::lock_guard lock(mutex_);
  auto q = conn_->q("PRAGMA integrity_check");
  // A sound database yields the single row "ok"; otherwise the rows describe problems, so the
  // first one decides. An SQLite error during the check throws instead of returning false.
  return q.step() && q.text(0) == "ok";
}

}  // namespace tb::store
