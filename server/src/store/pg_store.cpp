/*
 * Implements the storage interface Tx on PostgreSQL, over a bounded pool of connections. A read or
 * write leases a connection, opens a transaction on it, hands the caller's function a PgTx bound
 * to that transaction, and commits once the function returns; an exception rolls the work back.
 * The pool's idle list and its count of open connections change under one mutex, and a lease
 * settles both when it ends. Database failures caught here leave as StoreError, with the
 * connection string and its password masked. Constructing the store creates the schema before the
 * first caller gets in.
 */
#include "store/pg_store.hpp"

#include <libpq-fe.h>

#include <pqxx/pqxx>

#include "store/schema.hpp"

namespace tb::store {
namespace detail {

// Key of the advisory lock that lets one starting process at a time create or migrate the schema.
constexpr std::int64_t migration_lock_key = 0x74626d6967726174;  // "tbmigrat"

// libpq reads text parameters up to the first NUL byte; such a value would be cut silently.
std::string text(std::string_view v) {
  if (v.find('\0') != std::string_view::npos) throw StoreError("text value holds a NUL byte");
  return std::string(v);
}

// Wraps raw bytes as a binary parameter, so unlike text() it takes values with NUL bytes in them,
// such as hashes and device ids.
pqxx::binarystring bytes(std::string_view v) {
  return pqxx::binarystring(v.data(), v.size());
}

// Takes the length from the field. A NULL field comes out as an empty string here, so nullable
// columns go through field_opt_text to keep the two apart.
std::string field_text(const pqxx::field& f) {
  return std::string(f.c_str(), f.size());
}
// A bytea column arrives in PostgreSQL's escaped text form; binarystring turns it back into the
// raw bytes that bytes() sent.
std::string field_bytes(const pqxx::field& f) {
  return pqxx::binarystring(f).str();
}
std::optional<std::string> field_opt_text(const pqxx::field& f) {
  if (f.is_null()) return std::nullopt;
  return field_text(f);
}

// Reads by position, so the indices must follow the column order of user_columns; adding or moving
// a column means changing both. The same holds for read_device with device_columns and read_object
// with object_columns.
User read_user(const pqxx::row& r) {
  return User{r[0].as<std::int64_t>(), field_text(r[1]), field_text(r[2]),
              field_text(r[3]),        field_text(r[4]), r[5].as<std::int64_t>()};
}

Device read_device(const pqxx::row& r) {
  return Device{r[0].as<std::int64_t>(), field_bytes(r[1]),       field_bytes(r[2]),
                field_bytes(r[3]),       r[4].as<std::int64_t>(), r[5].as<std::int64_t>()};
}

// The body is the one nullable column: it stays an empty optional when the row holds NULL, which
// is different from an empty body.
Object read_object(const pqxx::row& r) {
  return Object{field_text(r[0]),        field_text(r[1]), r[2].as<std::int64_t>(),
                r[3].as<std::int64_t>(), r[4].as<bool>(),  field_opt_text(r[5]),
                r[6].as<std::int64_t>()};
}

// This and the two column lists below end in a space, because callers append their WHERE or ORDER
// BY clause directly.
constexpr const char* user_columns =
    "SELECT key, public_id, username, password_hash, epoch, seq FROM users ";
constexpr const char* device_columns =
    "SELECT user_key, device_id, name, platform, created_at, last_seen_at FROM devices ";
constexpr const char* object_columns =
    "SELECT type, id, rev, seq, deleted, body, mtime FROM objects ";

class PgTx final : public Tx {
 public:
  // Keeps a reference only; the transaction must outlive this object, and run_in, not this class,
  // commits it.
  explicit PgTx(pqxx::transaction_base& w) : w_(w) {}

  std::optional<User> user_by_name(std::string_view name_lower) override {
    // No stored name holds a NUL byte (names are checked), so such a name is simply unknown.
    if (name_lower.find('\0') != std::string_view::npos) return std::nullopt;
    auto r = w_.exec_params(std::string(user_columns) + "WHERE name_lower = $1", text(name_lower));
    if (r.empty()) return std::nullopt;
    return read_user(r[0]);
  }

  std::optional<User> user_by_key(std::int64_t key) override {
    auto r = w_.exec_params(std::string(user_columns) + "WHERE key = $1", key);
    if (r.empty()) return std::nullopt;
    return read_user(r[0]);
  }

  // FOR UPDATE holds the user's row until the transaction ends, so other writers of that row wait.
  // PostgreSQL refuses it in a read-only transaction, so call it from write and not from read.
  std::optional<User> lock_user(std::int64_t key) override {
    auto r = w_.exec_params(std::string(user_columns) + "WHERE key = $1 FOR UPDATE", key);
    if (r.empty()) return std::nullopt;
    return read_user(r[0]);
  }

  // Returns the new key, or 0 when name_lower is already taken: DO NOTHING then inserts no row,
  // and RETURNING yields none. The key and seq inside u are ignored; seq starts at 0, so the
  // user's first next_seq gives 1.
  std::int64_t add_user(const User& u, std::string_view name_lower, std::int64_t now) override {
    auto r = w_.exec_params(
        "INSERT INTO users(public_id, username, name_lower, password_hash, epoch, seq, created_at) "
        "VALUES($1, $2, $3, $4, $5, 0, $6) ON CONFLICT(name_lower) DO NOTHING RETURNING key",
        text(u.public_id), text(u.username), text(name_lower), text(u.password_hash), text(u.epoch),
        now);
    return r.empty() ? 0 : r[0][0].as<std::int64_t>();
  }

  std::vector<User> users() override {
    auto r = w_.exec_params(std::string(user_columns) + "ORDER BY key");
    std::vector<User> out;
    for (const auto& row : r) out.push_back(read_user(row));
    return out;
  }

  void set_password(std::int64_t user, std::string_view hash) override {
    w_.exec_params("UPDATE users SET password_hash = $1 WHERE key = $2", text(hash), user);
  }

  void set_epoch(std::int64_t user, std::string_view epoch) override {
    w_.exec_params("UPDATE users SET epoch = $1 WHERE key = $2", text(epoch), user);
  }

  void delete_user(std::int64_t user) override {
    w_.exec_params("DELETE FROM users WHERE key = $1", user);
  }

  std::optional<Device> device_by_token(std::string_view token_hash) override {
    auto r =
        w_.exec_params(std::string(device_columns) + "WHERE token_hash = $1", bytes(token_hash));
    if (r.empty()) return std::nullopt;
    return read_device(r[0]);
  }

  std::optional<Device> device(std::int64_t user, std::string_view device_id) override {
    auto r = w_.exec_params(std::string(device_columns) + "WHERE user_key = $1 AND device_id = $2",
                            user, bytes(device_id));
    if (r.empty()) return std::nullopt;
    return read_device(r[0]);
  }

  std::vector<Device> devices(std::int64_t user) override {
    auto r = w_.exec_params(
        std::string(device_columns) + "WHERE user_key = $1 ORDER BY created_at, device_id", user);
    std::vector<Device> out;
    for (const auto& row : r) out.push_back(read_device(row));
    return out;
  }

  // Registering a known device again updates its row and keeps the original created_at. The new
  // token hash replaces the old one, so device_by_token no longer finds the device by its earlier
  // token.
  void put_device(const Device& d, std::string_view token_hash) override {
    w_.exec_params(
        "INSERT INTO devices(user_key, device_id, name, platform, token_hash, created_at, "
        "last_seen_at) VALUES($1, $2, $3, $4, $5, $6, $7) ON CONFLICT(user_key, device_id) DO "
        "UPDATE SET name = excluded.name, platform = excluded.platform, "
        "token_hash = excluded.token_hash, last_seen_at = excluded.last_seen_at",
        d.user_key, bytes(d.device_id), bytes(d.name), bytes(d.platform), bytes(token_hash),
        d.created_at, d.last_seen_at);
  }

  void touch_device(std::int64_t user, std::string_view device_id, std::int64_t now) override {
    w_.exec_params("UPDATE devices SET last_seen_at = $1 WHERE user_key = $2 AND device_id = $3",
                   now, user, bytes(device_id));
  }

  // False when the user has no such device, which is not treated as an error.
  bool delete_device(std::int64_t user, std::string_view device_id) override {
    auto r = w_.exec_params("DELETE FROM devices WHERE user_key = $1 AND device_id = $2", user,
                            bytes(device_id));
    return r.affected_rows() > 0;
  }

  void add_invite(std::string_view code_hash, std::int64_t uses, std::int64_t now) override {
    w_.exec_params("INSERT INTO invites(code_hash, uses_left, created_at) VALUES($1, $2, $3)",
                   bytes(code_hash), uses, now);
  }

  std::vector<Invite> invites() override {
    auto r =
        w_.exec_params("SELECT code_hash, uses_left, created_at FROM invites ORDER BY created_at");
    std::vector<Invite> out;
    for (const auto& row : r) {
      out.push_back({field_bytes(row[0]), row[1].as<std::int64_t>(), row[2].as<std::int64_t>()});
    }
    return out;
  }

  // Test and decrement are one statement, so concurrent callers cannot spend the same use. With
  // uses_left at 1, the first caller sets it to 0; the second waits for that row, finds uses_left
  // > 0 no longer true, changes nothing and gets false. An unknown code gives false as well.
  bool use_invite(std::string_view code_hash) override {
    auto r = w_.exec_params(
        "UPDATE invites SET uses_left = uses_left - 1 WHERE code_hash = $1 AND uses_left > 0",
        bytes(code_hash));
    return r.affected_rows() > 0;
  }

  std::optional<Object> object(std::int64_t user, std::string_view type,
                               std::string_view id) override {
    auto r = w_.exec_params(
        std::string(object_columns) + "WHERE user_key = $1 AND type = $2 AND id = $3", user,
        text(type), text(id));
    if (r.empty()) return std::nullopt;
    return read_object(r[0]);
  }

  // Overwrites the object's single row, so the state to be kept must have gone through
  // archive_current before, and o.seq must already come from next_seq. The change log's put_object
  // runs these in that order.
  void put_object_row(std::int64_t user, const Object& o) override {
    std::optional<std::string> body;
    // The checked copy has to live until the statement has run, because only its c_str() is passed
    // on; a null pointer there is stored as SQL NULL.
    if (o.body) body = text(*o.body);
    w_.exec_params(
        "INSERT INTO objects(user_key, type, id, rev, seq, deleted, body, mtime) "
        "VALUES($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT(user_key, type, id) DO UPDATE SET "
        "rev = excluded.rev, seq = excluded.seq, deleted = excluded.deleted, "
        "body = excluded.body, mtime = excluded.mtime",
        user, text(o.type), text(o.id), o.rev, o.seq, o.deleted, body ? body->c_str() : nullptr,
        o.mtime);
  }

  // The outer optional says whether the revision is kept, the inner one whether it had a body: no
  // row gives nullopt, a row with a NULL body gives an empty optional inside a filled one.
  std::optional<std::optional<std::string>> archived_revision(std::int64_t user,
                                                              std::string_view type,
                                                              std::string_view id,
                                                              std::int64_t rev) override {
    auto r = w_.exec_params(
        "SELECT body FROM revisions WHERE user_key = $1 AND type = $2 AND id = $3 AND rev = $4",
        user, text(type), text(id), rev);
    if (r.empty()) return std::nullopt;
    return field_opt_text(r[0][0]);
  }

  // Copies the row inside the database, so the body never travels to the server process. It does
  // nothing when the object has no row yet. Archiving the same revision twice overwrites the
  // earlier copy and raises no error.
  void archive_current(std::int64_t user, std::string_view type, std::string_view id) override {
    w_.exec_params(
        "INSERT INTO revisions(user_key, type, id, rev, body) SELECT user_key, type, id, rev, "
        "body FROM objects WHERE user_key = $1 AND type = $2 AND id = $3 "
        "ON CONFLICT(user_key, type, id, rev) DO UPDATE SET body = excluded.body",
        user, text(type), text(id));
  }

  // The bound is inclusive: with rev 5, revisions 1 to 5 go and 6 stays. The current state is in
  // objects and is not touched.
  void drop_revisions_through(std::int64_t user, std::string_view type, std::string_view id,
                              std::int64_t rev) override {
    w_.exec_params(
        "DELETE FROM revisions WHERE user_key = $1 AND type = $2 AND id = $3 AND rev <= $4", user,
        text(type), text(id), rev);
  }

  // The update keeps the user's row locked until the transaction ends, so writers of one user take
  // their numbers one after another. A reader therefore cannot see seq 8 while 7 is still
  // uncommitted, and a cursor moved to 8 skips nothing. A rollback gives the number back. Nothing
  // is returned for an unknown user.
  std::optional<std::int64_t> next_seq(std::int64_t user) override {
    auto r = w_.exec_params("UPDATE users SET seq = seq + 1 WHERE key = $1 RETURNING seq", user);
    if (r.empty()) return std::nullopt;
    return r[0][0].as<std::int64_t>();
  }

  std::vector<Object> changes_after(std::int64_t user, std::int64_t cursor, std::int64_t limit,
                                    PageBudget& budget) override {
    // The sizes first, so that only the bodies of the page itself are fetched.
    auto sizes = w_.exec_params(
        "SELECT seq, coalesce(octet_length(body), 0) FROM objects WHERE user_key = $1 AND seq > $2 "
        "ORDER BY seq LIMIT $3",
        user, cursor, limit);
    // Ends up as the seq of the last row that fits the page, and then bounds the second query.
    std::int64_t last = cursor;
    for (const auto& row : sizes) {
      // The budget is tested before a row is counted, so the row that fills it still belongs to
      // the page. With 100 bytes allowed and bodies of 60, 50 and 10, the first two are taken
      // (110) and the third waits for the next page.
      if (!budget.open()) break;
      last = row[0].as<std::int64_t>();
      // octet_length counts bytes, not characters. A row without a body counts as 0 through
      // coalesce, as a NULL could not be read as a number.
      budget.count(row[1].as<std::size_t>());
    }
    // No row lies past the cursor, so the second query is skipped.
    if (last == cursor) return {};
    auto r = w_.exec_params(
        std::string(object_columns) + "WHERE user_key = $1 AND seq > $2 AND seq <= $3 ORDER BY seq",
        user, cursor, last);
    std::vector<Object> out;
    for (const auto& row : r) out.push_back(read_object(row));
    return out;
  }

  std::int64_t live_objects(std::int64_t user) override {
    auto r =
        w_.exec_params("SELECT count(*) FROM objects WHERE user_key = $1 AND NOT deleted", user);
    return r[0][0].as<std::int64_t>();
  }

  // One scan counts both object types by FILTER. The sum over no blobs is NULL, hence the coalesce
  // to 0, and the cast makes it a whole number that reads as int64.
  Usage usage(std::int64_t user) override {
    Usage u;
    auto objects = w_.exec_params(
        "SELECT count(*) FILTER (WHERE type = 'note'), count(*) FILTER (WHERE type = 'folder') "
        "FROM objects WHERE user_key = $1 AND NOT deleted",
        user);
    u.notes = objects[0][0].as<std::int64_t>();
    u.folders = objects[0][1].as<std::int64_t>();
    auto blobs = w_.exec_params(
        "SELECT count(*), coalesce(sum(size), 0)::BIGINT FROM blobs WHERE user_key = $1", user);
    u.blob_count = blobs[0][0].as<std::int64_t>();
    u.blob_bytes = blobs[0][1].as<std::int64_t>();
    return u;
  }

  // A result recorded exactly at not_before still counts, and forget_ops deletes only what is
  // strictly older than its bound, so the same cutoff given to both treats a row alike.
  std::optional<std::string> op_result(std::int64_t user, std::string_view op_id,
                                       std::int64_t not_before) override {
    auto r = w_.exec_params(
        "SELECT result FROM ops WHERE user_key = $1 AND op_id = $2 AND created_at >= $3", user,
        bytes(op_id), not_before);
    if (r.empty()) return std::nullopt;
    return field_text(r[0][0]);
  }

  // Recording an op again replaces its result and renews its time, which also postpones its
  // removal by forget_ops.
  void remember_op(std::int64_t user, std::string_view op_id, std::string_view result,
                   std::int64_t now) override {
    w_.exec_params(
        "INSERT INTO ops(user_key, op_id, result, created_at) VALUES($1, $2, $3, $4) "
        "ON CONFLICT(user_key, op_id) DO UPDATE SET result = excluded.result, "
        "created_at = excluded.created_at",
        user, bytes(op_id), text(result), now);
  }

  void forget_ops(std::int64_t before) override {
    w_.exec_params("DELETE FROM ops WHERE created_at < $1", before);
  }

  std::optional<BlobMeta> blob_meta(std::int64_t user, std::string_view hash) override {
    auto r = w_.exec_params("SELECT hash, mime, size FROM blobs WHERE user_key = $1 AND hash = $2",
                            user, text(hash));
    if (r.empty()) return std::nullopt;
    return BlobMeta{field_text(r[0][0]), field_text(r[0][1]), r[0][2].as<std::int64_t>()};
  }

  std::optional<std::string> blob_data(std::int64_t user, std::string_view hash) override {
    auto r = w_.exec_params("SELECT data FROM blobs WHERE user_key = $1 AND hash = $2", user,
                            text(hash));
    if (r.empty()) return std::nullopt;
    return field_bytes(r[0][0]);
  }

  // A blob the user already has is left as it is: its first mime type, data and creation time
  // stay, and the call still succeeds.
  void put_blob(std::int64_t user, const BlobMeta& meta, std::span<const unsigned char> data,
                std::int64_t now) override {
    w_.exec_params(
        "INSERT INTO blobs(user_key, hash, mime, size, data, created_at) "
        "VALUES($1, $2, $3, $4, $5, $6) ON CONFLICT(user_key, hash) DO NOTHING",
        user, text(meta.hash), text(meta.mime), meta.size,
        pqxx::binarystring(data.data(), data.size()), now);
  }

  // The view passed to fn points into the query result and is valid only during that call; copy
  // the body to keep it. The whole result is fetched before the first call, so memory use grows
  // with the total size of the bodies.
  void for_each_note_body(
      const std::function<void(std::int64_t user, std::string_view body)>& fn) override {
    for (const auto& row : w_.exec_params("SELECT user_key, body FROM objects WHERE type = 'note' "
                                          "AND NOT deleted AND body IS NOT NULL")) {
      fn(row[0].as<std::int64_t>(), std::string_view(row[1].c_str(), row[1].size()));
    }
  }

  // Returns a complete copy, so collect_blobs can mark and delete blobs while it walks the list.
  std::vector<BlobMark> blob_marks() override {
    std::vector<BlobMark> out;
    for (const auto& row : w_.exec_params("SELECT user_key, hash, unreferenced_since FROM blobs")) {
      out.push_back({row[0].as<std::int64_t>(), field_text(row[1]),
                     row[2].is_null() ? std::nullopt
                                      : std::optional<std::int64_t>(row[2].as<std::int64_t>())});
    }
    return out;
  }

  // An empty optional clears the mark by writing NULL, the state blob_marks reports as not marked.
  void mark_blob(std::int64_t user, std::string_view hash,
                 std::optional<std::int64_t> unreferenced_since) override {
    if (!unreferenced_since) {
      w_.exec_params("UPDATE blobs SET unreferenced_since = NULL WHERE user_key = $1 AND hash = $2",
                     user, text(hash));
      return;
    }
    w_.exec_params("UPDATE blobs SET unreferenced_since = $1 WHERE user_key = $2 AND hash = $3",
                   *unreferenced_since, user, text(hash));
  }

  void delete_blob(std::int64_t user, std::string_view hash) override {
    w_.exec_params("DELETE FROM blobs WHERE user_key = $1 AND hash = $2", user, text(hash));
  }

 private:
  pqxx::transaction_base& w_;
};

// The password of a connection string, when it has one (to keep it out of messages).
std::string password_of(std::string_view url) {
  char* err = nullptr;
  // libpq accepts both the URL and the key=value form here and returns null when it cannot parse
  // the string. Percent escapes in a URL are resolved, so a password written p%40ss comes back as
  // p@ss, the form a message may quote.
  PQconninfoOption* opts = PQconninfoParse(std::string(url).c_str(), &err);
  if (err != nullptr) PQfreemem(err);
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> guard(opts, &PQconninfoFree);
  if (opts == nullptr) return {};
  for (auto* o = opts; o->keyword != nullptr; ++o) {
    if (std::string_view(o->keyword) == "password" && o->val != nullptr) return o->val;
  }
  return {};
}

// Masks the secrets in a driver message before it goes into a StoreError, and trims the line ends
// that libpq messages carry.
std::string scrub(std::string message, std::string_view url) {
  auto hide = [&](const std::string& secret) {
    if (secret.empty()) return;
    for (auto at = message.find(secret); at != std::string::npos; at = message.find(secret, at)) {
      message.replace(at, secret.size(), "***");
    }
  };
  // The whole string goes first: masking the password before it would alter the string inside the
  // message, this search would miss it, and the user and host would stay readable.
  hide(std::string(url));
  hide(password_of(url));
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return message;
}

// Everything happens in one transaction, and PostgreSQL rolls back table creation too, so a failed
// start leaves no half-made schema or version row behind.
void migrate(pqxx::connection& c) {
  pqxx::work w(c);
  // Taken before the first table is touched and released by the end of the transaction. A second
  // process starting at the same time waits here, then reads the version the first one committed
  // and skips the creation.
  w.exec_params("SELECT pg_advisory_xact_lock($1)", migration_lock_key);
  w.exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
  // A version table without rows gives 0, which means a new database.
  auto r = w.exec("SELECT coalesce(max(version), 0) FROM schema_version");
  const int version = r[0][0].as<int>();
  if (version > schema::pg_version) {
    throw StoreError("database was written by a newer server (schema " + std::to_string(version) +
                     ")");
  }
  if (version < 1) {
    w.exec(schema::pg_tables);
    w.exec_params("INSERT INTO schema_version(version) VALUES($1)", schema::pg_version);
  }
  w.commit();
}

}  // namespace detail

// Matches the two URL schemes exactly, in lower case; a key=value connection string gives false.
bool is_postgres_url(std::string_view url) {
  return url.starts_with("postgresql://") || url.starts_with("postgres://");
}

std::string describe_target(std::string_view url) {
  char* err = nullptr;
  PQconninfoOption* opts = PQconninfoParse(std::string(url).c_str(), &err);
  if (err != nullptr) PQfreemem(err);
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> guard(opts, &PQconninfoFree);
  if (opts == nullptr) return "an unreadable connection string";
  std::string host = "localhost", port = "5432", db;
  for (auto* o = opts; o->keyword != nullptr; ++o) {
    if (o->val == nullptr || *o->val == '\0') continue;
    std::string_view k(o->keyword);
    if (k == "host") host = o->val;
    if (k == "port") port = o->val;
    if (k == "dbname") db = o->val;
  }
  return "host " + host + " port " + port + " database " + (db.empty() ? "(default)" : db);
}

std::unique_ptr<pqxx::connection> pg_connect(const std::string& url) {
  try {
    return std::make_unique<pqxx::connection>(url);
  } catch (const std::exception& e) {
    throw StoreError("cannot connect to PostgreSQL at " + describe_target(url) + ": " +
                     detail::scrub(e.what(), url));
  }
}

// One pooled connection in use; a connection that broke is not given back.
class PgLease {
 public:
  explicit PgLease(PgStore& store) : store_(store), conn_(store.acquire()) {}
  // Each lease ends in exactly one of two ways: a working connection goes back to the idle list,
  // or its place in the count is freed so that another can be opened.
  ~PgLease() {
    if (conn_ && conn_->is_open()) {
      store_.release(std::move(conn_));
    } else {
      store_.forget_one();
    }
  }
  PgLease(const PgLease&) = delete;
  PgLease& operator=(const PgLease&) = delete;
  pqxx::connection& operator*() { return *conn_; }
  // Empties the lease, so that its destructor takes the forget_one path even if the connection
  // object still reports itself open.
  void drop() { conn_.reset(); }

 private:
  PgStore& store_;
  std::unique_ptr<pqxx::connection> conn_;
};

// A pool size of 0 becomes 1, as acquire would otherwise wait forever. The lease also opens the
// first connection, so an unreachable server fails here and not at the first request; afterwards
// that connection stays in the pool.
PgStore::PgStore(std::string url, std::size_t pool_size)
    : url_(std::move(url)), pool_size_(pool_size == 0 ? 1 : pool_size) {
  PgLease lease(*this);
  try {
    detail::migrate(*lease);
  } catch (const pqxx::failure& e) {
    throw StoreError("schema of " + describe_target(url_) + ": " + detail::scrub(e.what(), url_));
  }
}

PgStore::~PgStore() = default;

// Hands out an idle connection if there is one, opens a new one while below the limit, and
// otherwise blocks without a timeout until a lease ends. open_ counts connections idle, leased and
// being opened.
std::unique_ptr<pqxx::connection> PgStore::acquire() {
  {
    std::unique_lock lock(mutex_);
    free_.wait(lock, [&] { return !idle_.empty() || open_ < pool_size_; });
    if (!idle_.empty()) {
      auto c = std::move(idle_.back());
      idle_.pop_back();
      return c;
    }
    // The place is reserved under the lock but the connection is opened after it is released, so a
    // slow connect does not hold up other threads and the limit still holds.
    ++open_;
  }
  try {
    return pg_connect(url_);
  } catch (...) {
    // No PgLease exists yet when acquire throws, so its destructor cannot give the reserved place
    // back; it has to happen here.
    forget_one();
    throw;
  }
}

// open_ stays as it is, since an idle connection still counts as open.
void PgStore::release(std::unique_ptr<pqxx::connection> conn) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(conn));
  }
  free_.notify_one();
}

void PgStore::forget_one() {
  {
    std::lock_guard lock(mutex_);
    if (open_ > 0) --open_;
  }
  // The woken thread finds no idle connection from this call but a free place, and opens its own.
  free_.notify_one();
}

// Runs fn in one transaction of the given kind on a pooled connection; a connection that broke
// on the way is not given back.
template <class Transaction>
void run_in(PgStore& store, const std::function<void(Tx&)>& fn) {
  // Every run takes its own connection. Calling read or write again from inside fn needs a second
  // one, and with a pool of 1 that would wait forever.
  PgLease lease(store);
  try {
    // Declared after the lease and inside the try, so the transaction is gone, rolled back if not
    // committed, before a handler drops the connection or the lease returns it.
    Transaction w(*lease);
    detail::PgTx tx(w);
    fn(tx);
    w.commit();
  } catch (const pqxx::broken_connection& e) {
    // broken_connection derives from failure, so this handler must come before the general one,
    // which would put the connection back if it still looked open.
    lease.drop();
    throw StoreError("lost the connection to " + describe_target(store.url()) + ": " +
                     detail::scrub(e.what(), store.url()));
  } catch (const pqxx::failure& e) {
    throw StoreError(detail::scrub(e.what(), store.url()));
  }
}

// Runs at PostgreSQL's default isolation, read committed unless configured otherwise, where each
// statement sees what others have committed by then. A function that reads a value and writes back
// a result based on it should take lock_user first.
void PgStore::write(const std::function<void(Tx&)>& fn) {
  run_in<pqxx::work>(*this, fn);
}

void PgStore::read(const std::function<void(Tx&)>& fn) {
  // One snapshot for the whole read, as a SQLite read transaction has.
  run_in<pqxx::transaction<pqxx::repeatable_read, pqxx::read_only>>(*this, fn);
}

void PgStore::backup(const std::string&) {
  throw StoreError("backup copies SQLite files; back up a PostgreSQL database with pg_dump");
}

}  // namespace tb::store
