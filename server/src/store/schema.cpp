#include "store/schema.hpp"

namespace tb::store::schema {

// Rows of a user go with the user (ON DELETE CASCADE).
const char* const sqlite_tables = R"sql(
CREATE TABLE users(
  key INTEGER PRIMARY KEY,
  public_id TEXT NOT NULL UNIQUE,
  username TEXT NOT NULL,
  name_lower TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  epoch TEXT NOT NULL,
  seq INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL);
CREATE TABLE devices(
  user_key INTEGER NOT NULL REFERENCES users(key) ON DELETE CASCADE,
  device_id TEXT NOT NULL,
  name TEXT NOT NULL,
  platform TEXT NOT NULL,
  token_hash BLOB NOT NULL UNIQUE,
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL,
  PRIMARY KEY(user_key, device_id));
CREATE TABLE invites(
  code_hash BLOB PRIMARY KEY,
  uses_left INTEGER NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE objects(
  user_key INTEGER NOT NULL REFERENCES users(key) ON DELETE CASCADE,
  type TEXT NOT NULL,
  id TEXT NOT NULL,
  rev INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  deleted INTEGER NOT NULL,
  body TEXT,
  mtime INTEGER NOT NULL,
  PRIMARY KEY(user_key, type, id)) WITHOUT ROWID;
CREATE UNIQUE INDEX objects_by_seq ON objects(user_key, seq);
CREATE TABLE revisions(
  user_key INTEGER NOT NULL REFERENCES users(key) ON DELETE CASCADE,
  type TEXT NOT NULL,
  id TEXT NOT NULL,
  rev INTEGER NOT NULL,
  body TEXT,
  PRIMARY KEY(user_key, type, id, rev)) WITHOUT ROWID;
CREATE TABLE ops(
  user_key INTEGER NOT NULL REFERENCES users(key) ON DELETE CASCADE,
  op_id TEXT NOT NULL,
  result TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY(user_key, op_id)) WITHOUT ROWID;
CREATE INDEX ops_by_time ON ops(created_at);
CREATE TABLE blobs(
  user_key INTEGER NOT NULL REFERENCES users(key) ON DELETE CASCADE,
  hash TEXT NOT NULL,
  mime TEXT NOT NULL,
  size INTEGER NOT NULL,
  data BLOB NOT NULL,
  created_at INTEGER NOT NULL,
  unreferenced_since INTEGER,
  PRIMARY KEY(user_key, hash));
)sql";

// Renaming a column also renames it in the keys and indexes that list it.
const char* const sqlite_from_1 = R"sql(
ALTER TABLE devices RENAME COLUMN user TO user_key;
ALTER TABLE objects RENAME COLUMN user TO user_key;
ALTER TABLE revisions RENAME COLUMN user TO user_key;
ALTER TABLE ops RENAME COLUMN user TO user_key;
ALTER TABLE blobs RENAME COLUMN user TO user_key;
)sql";

// Rows of a user go with the user (ON DELETE CASCADE). Strings a client chose freely and that
// nothing checks (op ids, device names) are BYTEA: TEXT cannot hold every byte.
const char* const pg_tables = R"sql(
CREATE TABLE users(
  key BIGSERIAL PRIMARY KEY,
  public_id TEXT NOT NULL UNIQUE,
  username TEXT NOT NULL,
  name_lower TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  epoch TEXT NOT NULL,
  seq BIGINT NOT NULL DEFAULT 0,
  created_at BIGINT NOT NULL);
CREATE TABLE devices(
  user_key BIGINT NOT NULL REFERENCES users(key) ON DELETE CASCADE,
  device_id BYTEA NOT NULL,
  name BYTEA NOT NULL,
  platform BYTEA NOT NULL,
  token_hash BYTEA NOT NULL UNIQUE,
  created_at BIGINT NOT NULL,
  last_seen_at BIGINT NOT NULL,
  PRIMARY KEY(user_key, device_id));
CREATE TABLE invites(
  code_hash BYTEA PRIMARY KEY,
  uses_left BIGINT NOT NULL,
  created_at BIGINT NOT NULL);
CREATE TABLE objects(
  user_key BIGINT NOT NULL REFERENCES users(key) ON DELETE CASCADE,
  type TEXT NOT NULL,
  id TEXT NOT NULL,
  rev BIGINT NOT NULL,
  seq BIGINT NOT NULL,
  deleted BOOLEAN NOT NULL,
  body TEXT,
  mtime BIGINT NOT NULL,
  PRIMARY KEY(user_key, type, id));
CREATE UNIQUE INDEX objects_by_seq ON objects(user_key, seq);
CREATE TABLE revisions(
  user_key BIGINT NOT NULL REFERENCES users(key) ON DELETE CASCADE,
  type TEXT NOT NULL,
  id TEXT NOT NULL,
  rev BIGINT NOT NULL,
  body TEXT,
  PRIMARY KEY(user_key, type, id, rev));
CREATE TABLE ops(
  user_key BIGINT NOT NULL REFERENCES users(key) ON DELETE CASCADE,
  op_id BYTEA NOT NULL,
  result TEXT NOT NULL,
  created_at BIGINT NOT NULL,
  PRIMARY KEY(user_key, op_id));
CREATE INDEX ops_by_time ON ops(created_at);
CREATE TABLE blobs(
  user_key BIGINT NOT NULL REFERENCES users(key) ON DELETE CASCADE,
  hash TEXT NOT NULL,
  mime TEXT NOT NULL,
  size BIGINT NOT NULL,
  data BYTEA NOT NULL,
  created_at BIGINT NOT NULL,
  unreferenced_since BIGINT,
  PRIMARY KEY(user_key, hash));
)sql";

}  // namespace tb::store::schema
