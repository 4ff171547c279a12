// The storage interface of the server: accounts, devices, invite codes, the per-user change log
// and blobs. A back end (the embedded SQLite file, or PostgreSQL) implements only the row-level
// primitives of Tx; the rules that combine them (which revisions are kept, when a blob goes)
// are written once above it, in change_log.hpp and blob_collection.hpp, and where a page of
// changes ends once beside it (PageBudget). Every call runs inside a transaction.
//
// The two schemas (schema.cpp) name every table, column and index alike and hold the same
// columns in the same order; only the types differ where the databases do. A test compares
// them column by column, so a change to one must be made to the other, with a migration for
// files or databases that already hold data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tb::store {

struct User {
  std::int64_t key = 0;       // internal row key
  std::string public_id;      // the user_id of the wire
  std::string username;       // as first registered
  std::string password_hash;  // argon2id string
  std::string epoch;
  std::int64_t seq = 0;
};

struct Device {
  std::int64_t user_key = 0;
  std::string device_id;
  std::string name;
  std::string platform;
  std::int64_t created_at = 0;
  std::int64_t last_seen_at = 0;
};

struct Invite {
  std::string code_hash;  // SHA-256 of the code, raw bytes
  std::int64_t uses_left = 0;
  std::int64_t created_at = 0;
};

// The latest state of one object of the change log; a tombstone has no body.
struct Object {
  std::string type;
  std::string id;
  std::int64_t rev = 0;
  std::int64_t seq = 0;
  bool deleted = false;
  std::optional<std::string> body;  // canonical JSON text
  std::int64_t mtime = 0;
};

struct BlobMeta {
  std::string hash;
  std::string mime;
  std::int64_t size = 0;
};

struct Usage {
  std::int64_t notes = 0;
  std::int64_t folders = 0;
  std::int64_t blob_count = 0;
  std::int64_t blob_bytes = 0;
};

// Marks of a stored blob, as the collection reads and sets them.
struct BlobMark {
  std::int64_t user_key = 0;
  std::string hash;
  std::optional<std::int64_t> unreferenced_since;  // since when no note lists it
};

// Where a page of changes ends, the same on every back end: objects are taken while the bodies
// already taken are under the bound, so the first is always there, however large. Each back end
// reads in its own way (row by row, or sizes first) and asks this before each object.
class PageBudget {
 public:
  explicit PageBudget(std::size_t max_bytes) : max_bytes_(max_bytes) {}
  bool open() const { return used_ < max_bytes_; }
  void count(std::size_t body_bytes) { used_ += body_bytes; }

 private:
  std::size_t max_bytes_;
  std::size_t used_ = 0;
};

// One transaction's primitives. Failures throw StoreError and roll the transaction back.
class Tx {
 public:
  virtual ~Tx() = default;

  // Accounts.
  virtual std::optional<User> user_by_name(std::string_view name_lower) = 0;
  virtual std::optional<User> user_by_key(std::int64_t key) = 0;
  // The user, held against every other writer of the same user until the transaction ends, so
  // that concurrent pushes (from any server process) number their changes one after the other.
  virtual std::optional<User> lock_user(std::int64_t key) = 0;
  // The new user's key, or 0 when the name is taken (also by a sign-up committed meanwhile).
  virtual std::int64_t add_user(const User& user, std::string_view name_lower,
                                std::int64_t now) = 0;
  virtual std::vector<User> users() = 0;
  virtual void set_password(std::int64_t user, std::string_view hash) = 0;
  virtual void set_epoch(std::int64_t user, std::string_view epoch) = 0;
  // Removes the user with every device, object, revision, remembered result and blob.
  virtual void delete_user(std::int64_t user) = 0;

  // Devices; a device's token is known only by its SHA-256.
  virtual std::optional<Device> device_by_token(std::string_view token_hash) = 0;
  virtual std::optional<Device> device(std::int64_t user, std::string_view device_id) = 0;
  virtual std::vector<Device> devices(std::int64_t user) = 0;
  virtual void put_device(const Device& device, std::string_view token_hash) = 0;
  virtual void touch_device(std::int64_t user, std::string_view device_id, std::int64_t now) = 0;
  virtual bool delete_device(std::int64_t user, std::string_view device_id) = 0;

  // Invite codes, stored hashed.
  virtual void add_invite(std::string_view code_hash, std::int64_t uses, std::int64_t now) = 0;
  virtual std::vector<Invite> invites() = 0;
  // Takes one use of a code; false when it had none left (a concurrent sign-up took it).
  virtual bool use_invite(std::string_view code_hash) = 0;

  // The change log: the current state of each object, its archived earlier states and the
  // user's counter. change_log.hpp combines these; handlers do not call them on their own.
  virtual std::optional<Object> object(std::int64_t user, std::string_view type,
                                       std::string_view id) = 0;
  // Inserts the object's row, or replaces the one of the same type and id.
  virtual void put_object_row(std::int64_t user, const Object& object) = 0;
  // An archived state: nothing when it is not kept, an empty optional inside for a deletion.
  virtual std::optional<std::optional<std::string>> archived_revision(std::int64_t user,
                                                                      std::string_view type,
                                                                      std::string_view id,
                                                                      std::int64_t rev) = 0;
  // Copies the object's current row into the archived states (replacing one of its revision).
  virtual void archive_current(std::int64_t user, std::string_view type, std::string_view id) = 0;
  // Drops the archived states of an object up to and including `rev`.
  virtual void drop_revisions_through(std::int64_t user, std::string_view type, std::string_view id,
                                      std::int64_t rev) = 0;
  // Counts the user's seq one up and returns it; nothing when there is no such user.
  virtual std::optional<std::int64_t> next_seq(std::int64_t user) = 0;
  // The objects after `cursor` in seq order, at most `limit`, while `budget` is open (each body
  // counted as it is taken).
  virtual std::vector<Object> changes_after(std::int64_t user, std::int64_t cursor,
                                            std::int64_t limit, PageBudget& budget) = 0;
  virtual std::int64_t live_objects(std::int64_t user) = 0;
  virtual Usage usage(std::int64_t user) = 0;

  // Results of applied changes, by op_id.
  virtual std::optional<std::string> op_result(std::int64_t user, std::string_view op_id,
                                               std::int64_t not_before) = 0;
  virtual void remember_op(std::int64_t user, std::string_view op_id, std::string_view result,
                           std::int64_t now) = 0;
  virtual void forget_ops(std::int64_t before) = 0;

  // Blobs.
  virtual std::optional<BlobMeta> blob_meta(std::int64_t user, std::string_view hash) = 0;
  virtual std::optional<std::string> blob_data(std::int64_t user, std::string_view hash) = 0;
  virtual void put_blob(std::int64_t user, const BlobMeta& meta,
                        std::span<const unsigned char> data, std::int64_t now) = 0;
  // The body of every stored note that is not deleted (trashed ones included), in no order.
  virtual void for_each_note_body(
      const std::function<void(std::int64_t user, std::string_view body)>& fn) = 0;
  virtual std::vector<BlobMark> blob_marks() = 0;
  virtual void mark_blob(std::int64_t user, std::string_view hash,
                         std::optional<std::int64_t> unreferenced_since) = 0;
  virtual void delete_blob(std::int64_t user, std::string_view hash) = 0;
};

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Store {
 public:
  virtual ~Store() = default;
  // Runs fn in one write transaction: committed when fn returns, rolled back when it throws.
  virtual void write(const std::function<void(Tx&)>& fn) = 0;
  // Runs fn in a read transaction.
  virtual void read(const std::function<void(Tx&)>& fn) = 0;
  // Online copy of the whole database to a file.
  virtual void backup(const std::string& path) = 0;
};

}  // namespace tb::store
