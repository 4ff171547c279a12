// The SQLite store: counters, revisions kept as merge bases, remembered results, cascades on
// account deletion, blob collection, and rollback of a failed transaction.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/sqlite_store.hpp"
#include "util/crypto.hpp"

namespace {

using namespace tb::store;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tb-store-" + tb::crypto::random_hex(8));
    std::filesystem::create_directories(dir_);
    store_ = std::make_unique<SqliteStore>(dir_ / "db.sqlite3");
    store_->write([&](Tx& tx) {
      User u{0, "pub-1", "Alice", "hash", "epoch-1", 0};
      user_ = tx.add_user(u, "alice", 1);
    });
  }
  void TearDown() override {
    store_.reset();
    std::filesystem::remove_all(dir_);
  }

  Object put(std::string id, std::int64_t rev, std::optional<std::string> body) {
    Object out;
    store_->write([&](Tx& tx) { out = tx.put_object(user_, Object{"note", id, rev, 0, !body, body, 1}); });
    return out;
  }

  std::filesystem::path dir_;
  std::unique_ptr<SqliteStore> store_;
  std::int64_t user_ = 0;
};

TEST_F(StoreTest, SeqGrowsPerStoredChangeAndPullsAreOrdered) {
  EXPECT_EQ(put("note-aaaaaa", 1, "{}").seq, 1);
  EXPECT_EQ(put("note-bbbbbb", 1, "{}").seq, 2);
  EXPECT_EQ(put("note-aaaaaa", 2, std::nullopt).seq, 3);
  store_->read([&](Tx& tx) {
    auto page = tx.changes_since(user_, 1, 10);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].id, "note-bbbbbb");
    EXPECT_EQ(page[1].id, "note-aaaaaa");
    EXPECT_TRUE(page[1].deleted);
    EXPECT_EQ(tx.live_objects(user_), 1);
    EXPECT_EQ(tx.user_by_key(user_)->seq, 3);
  });
}

TEST_F(StoreTest, KeepsTheLastFiftyRevisions) {
  for (int rev = 1; rev <= 60; ++rev) put("note-aaaaaa", rev, "{\"r\":" + std::to_string(rev) + "}");
  store_->read([&](Tx& tx) {
    EXPECT_FALSE(tx.revision(user_, "note", "note-aaaaaa", 10).has_value());
    EXPECT_TRUE(tx.revision(user_, "note", "note-aaaaaa", 11).has_value());
    EXPECT_EQ(**tx.revision(user_, "note", "note-aaaaaa", 60), "{\"r\":60}");
  });
}

TEST_F(StoreTest, FailedTransactionLeavesNothing) {
  EXPECT_THROW(store_->write([&](Tx& tx) {
    tx.put_object(user_, Object{"note", "note-aaaaaa", 1, 0, false, "{}", 1});
    throw StoreError("boom");
  }),
               StoreError);
  store_->read([&](Tx& tx) {
    EXPECT_FALSE(tx.object(user_, "note", "note-aaaaaa").has_value());
    EXPECT_EQ(tx.user_by_key(user_)->seq, 0);
  });
}

TEST_F(StoreTest, OpResultsAreRememberedUntilForgotten) {
  store_->write([&](Tx& tx) { tx.remember_op(user_, "op-1", "{\"x\":1}", 1000); });
  store_->read([&](Tx& tx) {
    EXPECT_EQ(tx.op_result(user_, "op-1", 0).value_or(""), "{\"x\":1}");
    EXPECT_FALSE(tx.op_result(user_, "op-1", 2000).has_value());
  });
  store_->write([&](Tx& tx) { tx.forget_ops(2000); });
  store_->read([&](Tx& tx) { EXPECT_FALSE(tx.op_result(user_, "op-1", 0).has_value()); });
}

TEST_F(StoreTest, DeletingAUserRemovesEverythingItOwns) {
  put("note-aaaaaa", 1, "{}");
  store_->write([&](Tx& tx) {
    tx.put_device(Device{user_, "dev-1", "n", "web", 1, 1}, "tokenhash");
    tx.remember_op(user_, "op-1", "{}", 1);
    const unsigned char data[] = {1, 2, 3};
    tx.put_blob(user_, {"h", "image/png", 3}, data, 1);
    tx.delete_user(user_);
  });
  store_->read([&](Tx& tx) {
    EXPECT_FALSE(tx.user_by_key(user_).has_value());
    EXPECT_FALSE(tx.device_by_token("tokenhash").has_value());
    EXPECT_FALSE(tx.object(user_, "note", "note-aaaaaa").has_value());
    EXPECT_FALSE(tx.revision(user_, "note", "note-aaaaaa", 1).has_value());
    EXPECT_FALSE(tx.op_result(user_, "op-1", 0).has_value());
    EXPECT_FALSE(tx.blob_meta(user_, "h").has_value());
  });
}

TEST_F(StoreTest, CollectsOnlyBlobsUnreferencedLongEnough) {
  const unsigned char data[] = {1};
  store_->write([&](Tx& tx) {
    tx.put_blob(user_, {"used", "image/png", 1}, data, 1);
    tx.put_blob(user_, {"unused", "image/png", 1}, data, 1);
    tx.put_object(user_, Object{"note", "note-aaaaaa", 1, 0, false,
                                "{\"images\":[{\"id\":\"i\",\"hash\":\"used\"}]}", 1});
  });
  std::int64_t dropped = -1;
  // First run marks; a run before the age has passed keeps; a later one drops.
  store_->write([&](Tx& tx) { dropped = tx.collect_blobs(100, 0); });
  EXPECT_EQ(dropped, 0);
  store_->write([&](Tx& tx) { dropped = tx.collect_blobs(200, 100); });
  EXPECT_EQ(dropped, 0);
  store_->write([&](Tx& tx) { dropped = tx.collect_blobs(300, 101); });
  EXPECT_EQ(dropped, 1);
  store_->read([&](Tx& tx) {
    EXPECT_TRUE(tx.blob_meta(user_, "used").has_value());
    EXPECT_FALSE(tx.blob_meta(user_, "unused").has_value());
  });
}

TEST_F(StoreTest, ReopensWithTheSameSchemaAndData) {
  put("note-aaaaaa", 1, "{}");
  store_.reset();
  store_ = std::make_unique<SqliteStore>(dir_ / "db.sqlite3");
  EXPECT_TRUE(store_->integrity_ok());
  store_->read([&](Tx& tx) { EXPECT_TRUE(tx.object(user_, "note", "note-aaaaaa").has_value()); });
}

}  // namespace
