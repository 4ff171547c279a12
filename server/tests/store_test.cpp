// The store conformance cases, run on each back end: counters, revisions kept as merge bases,
// remembered results, cascades on account deletion, blob collection, rollback of a failed
// transaction, invite uses, exact op ids, and gapless numbering from two stores (two processes)
// writing one database at once. The PostgreSQL cases need TB_TEST_PG (tests/pg/with-postgres.sh)
// and are skipped without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

#include "pg/scratch_db.hpp"
#include "store/blob_collection.hpp"
#include "store/change_log.hpp"
#include "store/pg_store.hpp"
#include "store/sqlite_store.hpp"
#include "util/crypto.hpp"

namespace {

using namespace tb::store;

enum class Backend { sqlite, postgres };

constexpr std::size_t pg_test_pool = 4;

// Runs each case once per back end, on a fresh database that holds one user, Alice, with her seq
// at 0. The first change a test stores therefore gets seq 1.
class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::postgres) {
      // A skip in SetUp leaves out the test body, but TearDown still runs, with null pointers and
      // an empty dir_.
      if (!tb::testing::pg_cluster()) GTEST_SKIP() << "TB_TEST_PG not set";
      pg_ = std::make_unique<tb::testing::ScratchDatabase>();
    } else {
      dir_ = std::filesystem::temp_directory_path() / ("tb-store-" + tb::crypto::random_hex(8));
      std::filesystem::create_directories(dir_);
    }
    store_ = open();
    store_->write([&](Tx& tx) {
      // The name is given twice: "Alice" as it is shown, and "alice" in the call below as the form
      // that has to be unique. The key field is 0 here, and the real key is what add_user returns.
      User u{0, "pub-1", "Alice", "hash", "epoch-1", 0};
      user_ = tx.add_user(u, "alice", 1);
    });
  }
  void TearDown() override {
    // The store goes first, so its handle is closed before the scratch database or the directory
    // is removed. The check on dir_ covers the PostgreSQL and the skipped cases, which never set
    // it.
    store_.reset();
    pg_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // Another handle on the same database, as a second server process has.
  std::unique_ptr<Store> open() {
    if (GetParam() == Backend::postgres) return std::make_unique<PgStore>(pg_->url(), pg_test_pool);
    return std::make_unique<SqliteStore>(dir_ / "db.sqlite3");
  }

  // Stores one note in a transaction of its own and returns it with the seq it was given. No body
  // means a deletion. The caller picks rev, which has to follow the note's last one.
  Object put(std::string id, std::int64_t rev, std::optional<std::string> body) {
    Object out;
    store_->write([&](Tx& tx) {
      out = put_object(tx, user_, Object{"note", id, rev, 0, !body, body, 1});
    });
    return out;
  }

  std::filesystem::path dir_;
  std::unique_ptr<tb::testing::ScratchDatabase> pg_;
  std::unique_ptr<Store> store_;
  std::int64_t user_ = 0;
};

TEST_P(StoreTest, SeqGrowsPerStoredChangeAndPullsAreOrdered) {
  EXPECT_EQ(put("note-aaaaaa", 1, "{}").seq, 1);
  EXPECT_EQ(put("note-bbbbbb", 1, "{}").seq, 2);
  EXPECT_EQ(put("note-aaaaaa", 2, std::nullopt).seq, 3);
  store_->read([&](Tx& tx) {
    // The start is exclusive: after seq 1 come note-bbbbbb at 2 and note-aaaaaa at 3. The first
    // change of note-aaaaaa is not listed again, as an object appears at its latest seq only.
    auto page = changes_since(tx, user_, 1, 10, 1u << 20);
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].id, "note-bbbbbb");
    EXPECT_EQ(page[1].id, "note-aaaaaa");
    EXPECT_TRUE(page[1].deleted);
    EXPECT_EQ(tx.live_objects(user_), 1);
    EXPECT_EQ(tx.user_by_key(user_)->seq, 3);
  });
}

TEST_P(StoreTest, PagesStopAfterTheObjectThatFillsThem) {
  const std::string body(100, 'x');
  for (const char* id : {"note-aaaaaa", "note-bbbbbb", "note-cccccc"}) put(id, 1, body);
  store_->read([&](Tx& tx) {
    // Each body is 100 bytes, and a page takes another object while its total is below the limit.
    // With 100 the first object fills it; with 101 a second is added, for 200; with 250 a third.
    // Even a limit of 1 gives one object, so a puller always moves on.
    struct {
      std::size_t max_bytes;
      std::size_t expected;
    } cases[] = {{1, 1}, {100, 1}, {101, 2}, {250, 3}, {1u << 20, 3}};
    for (auto c : cases) {
      EXPECT_EQ(changes_since(tx, user_, 0, 10, c.max_bytes).size(), c.expected) << c.max_bytes;
    }
    // Here the limit of two objects ends the page, long before the bytes do.
    EXPECT_EQ(changes_since(tx, user_, 0, 2, 1u << 20).size(), 2u);
  });
}

TEST_P(StoreTest, KeepsTheLastFiftyRevisions) {
  for (int rev = 1; rev <= 60; ++rev)
    put("note-aaaaaa", rev, "{\"r\":" + std::to_string(rev) + "}");
  store_->read([&](Tx& tx) {
    // 60 revisions less the 50 kept leaves 11 as the oldest.
    EXPECT_FALSE(revision(tx, user_, "note", "note-aaaaaa", 10).has_value());
    EXPECT_TRUE(revision(tx, user_, "note", "note-aaaaaa", 11).has_value());
    EXPECT_EQ(**revision(tx, user_, "note", "note-aaaaaa", 60), "{\"r\":60}");
  });
}

TEST_P(StoreTest, FailedTransactionLeavesNothing) {
  EXPECT_THROW(store_->write([&](Tx& tx) {
    put_object(tx, user_, Object{"note", "note-aaaaaa", 1, 0, false, "{}", 1});
    // Thrown after the object was stored, so write() has to undo real changes and still pass the
    // exception on.
    throw StoreError("boom");
  }),
               StoreError);
  store_->read([&](Tx& tx) {
    EXPECT_FALSE(tx.object(user_, "note", "note-aaaaaa").has_value());
    // The counter is rolled back with the object; otherwise the next change would leave a gap in
    // the numbering.
    EXPECT_EQ(tx.user_by_key(user_)->seq, 0);
  });
}

TEST_P(StoreTest, OpResultsAreRememberedUntilForgotten) {
  store_->write([&](Tx& tx) { tx.remember_op(user_, "op-1", "{\"x\":1}", 1000); });
  store_->read([&](Tx& tx) {
    EXPECT_EQ(tx.op_result(user_, "op-1", 0).value_or(""), "{\"x\":1}");
    // The last argument is the oldest time still accepted. The result dates from 1000, so asking
    // with 2000 hides it although it is still stored.
    EXPECT_FALSE(tx.op_result(user_, "op-1", 2000).has_value());
  });
  store_->write([&](Tx& tx) { tx.forget_ops(2000); });
  // Asking with 0 accepts any age, so an empty answer means the result is really gone.
  store_->read([&](Tx& tx) { EXPECT_FALSE(tx.op_result(user_, "op-1", 0).has_value()); });
}

TEST_P(StoreTest, DeletingAUserRemovesEverythingItOwns) {
  put("note-aaaaaa", 1, "{}");
  store_->write([&](Tx& tx) {
    tx.put_device(Device{user_, "dev-1", "n", "web", 1, 1}, "tokenhash");
    tx.remember_op(user_, "op-1", "{}", 1);
    const unsigned char data[] = {1, 2, 3};
    tx.put_blob(user_, {"h", "image/png", 3}, data, 1);
    // The device, the remembered result and the blob were added in this same transaction, while
    // the note was committed before it; the deletion has to reach both kinds.
    tx.delete_user(user_);
  });
  store_->read([&](Tx& tx) {
    EXPECT_FALSE(tx.user_by_key(user_).has_value());
    EXPECT_FALSE(tx.device_by_token("tokenhash").has_value());
    EXPECT_FALSE(tx.object(user_, "note", "note-aaaaaa").has_value());
    EXPECT_FALSE(revision(tx, user_, "note", "note-aaaaaa", 1).has_value());
    EXPECT_FALSE(tx.op_result(user_, "op-1", 0).has_value());
    EXPECT_FALSE(tx.blob_meta(user_, "h").has_value());
  });
}

TEST_P(StoreTest, CollectsOnlyBlobsUnreferencedLongEnough) {
  const unsigned char data[] = {1};
  store_->write([&](Tx& tx) {
    tx.put_blob(user_, {"used", "image/png", 1}, data, 1);
    tx.put_blob(user_, {"unused", "image/png", 1}, data, 1);
    // The collector learns which blobs are in use from the hashes under "images" in a note's body,
    // so only "used" is referenced.
    put_object(tx, user_,
               Object{"note", "note-aaaaaa", 1, 0, false,
                      "{\"images\":[{\"id\":\"i\",\"hash\":\"used\"}]}", 1});
  });
  std::int64_t dropped = -1;
  // First run marks; a run before the age has passed keeps; a later one drops.
  store_->write([&](Tx& tx) { dropped = collect_blobs(tx, 100, 0); });
  EXPECT_EQ(dropped, 0);
  // The mark was set at 100, and a cutoff of 100 does not yet count it as older.
  store_->write([&](Tx& tx) { dropped = collect_blobs(tx, 200, 100); });
  EXPECT_EQ(dropped, 0);
  // With the cutoff at 101 the mark from 100 is older, and the blob goes.
  store_->write([&](Tx& tx) { dropped = collect_blobs(tx, 300, 101); });
  EXPECT_EQ(dropped, 1);
  store_->read([&](Tx& tx) {
    EXPECT_TRUE(tx.blob_meta(user_, "used").has_value());
    EXPECT_FALSE(tx.blob_meta(user_, "unused").has_value());
  });
}

// Bodies an earlier version stored with bare non-finite numbers or lone surrogate escapes are
// not strict JSON, yet their notes still list images: those blobs stay.
TEST_P(StoreTest, BlobsOfNotesStoredByEarlierVersionsStay) {
  const std::string images = "\"images\":[{\"id\":\"i\",\"hash\":\"kept\"}]";
  // In the last body the doubled backslash keeps the escape as text, so the stored JSON holds the
  // first half of a surrogate pair without the second.
  const std::vector<std::string> bodies = {
      "{\"remind_at\":Infinity," + images + "}",
      "{\"remind_at\":-Infinity,\"mood\":NaN," + images + "}",
      "{\"title\":\"cut \\ud83d\"," + images + "}",
  };
  const unsigned char data[] = {1};
  for (const auto& body : bodies) {
    SCOPED_TRACE(body);
    store_->write([&](Tx& tx) {
      tx.put_blob(user_, {"kept", "image/png", 1}, data, 1);
      // The rounds rewrite one note, so its rev continues from the stored one, or starts at 1 in
      // the first round.
      auto current = tx.object(user_, "note", "note-legacy");
      put_object(tx, user_,
                 Object{"note", "note-legacy", current ? current->rev + 1 : 1, 0, false, body, 1});
    });
    std::int64_t dropped = -1;
    store_->write([&](Tx& tx) { collect_blobs(tx, 100, 0); });
    // These are the times that drop an unreferenced blob in the case above: marked at 100, cutoff
    // 101. Zero here means the reference was found in spite of the broken JSON.
    store_->write([&](Tx& tx) { dropped = collect_blobs(tx, 300, 101); });
    EXPECT_EQ(dropped, 0);
    store_->read([&](Tx& tx) { EXPECT_TRUE(tx.blob_meta(user_, "kept").has_value()); });
  }
}

TEST_P(StoreTest, ReopensWithTheSameSchemaAndData) {
  put("note-aaaaaa", 1, "{}");
  // Closes the first handle before opening the next, so the data has to come from the database
  // itself.
  store_.reset();
  store_ = open();
  // The integrity check is made through SqliteStore; with PostgreSQL the cast gives null and the
  // check is left out.
  if (auto* sqlite = dynamic_cast<SqliteStore*>(store_.get())) {
    EXPECT_TRUE(sqlite->integrity_ok());
  }
  store_->read([&](Tx& tx) { EXPECT_TRUE(tx.object(user_, "note", "note-aaaaaa").has_value()); });
}

TEST_P(StoreTest, ATakenNameAddsNoUser) {
  std::int64_t again = -1;
  store_->write([&](Tx& tx) {
    // A taken name is reported by key 0 and not by an exception. The clash is on "alice", whatever
    // spelling or public id comes with it.
    again = tx.add_user(User{0, "pub-2", "ALICE", "h", "e", 0}, "alice", 2);
  });
  EXPECT_EQ(again, 0);
  store_->read([&](Tx& tx) {
    ASSERT_EQ(tx.users().size(), 1u);
    EXPECT_EQ(tx.users()[0].username, "Alice");
  });
}

TEST_P(StoreTest, InviteUsesRunOut) {
  // The length is given because the code holds a NUL byte, at which a plain C string would end: 9
  // letters and 3 raw bytes make 12.
  const std::string code("code-hash\x01\x00\xff", 12);
  store_->write([&](Tx& tx) { tx.add_invite(code, 2, 1); });
  // Each flag starts at the opposite of what is expected, so a callback that never ran would fail
  // the test.
  bool first = false, second = false, third = true;
  store_->write([&](Tx& tx) { first = tx.use_invite(code); });
  store_->write([&](Tx& tx) { second = tx.use_invite(code); });
  store_->write([&](Tx& tx) { third = tx.use_invite(code); });
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_FALSE(third);
  store_->read([&](Tx& tx) {
    ASSERT_EQ(tx.invites().size(), 1u);
    // A used-up invite stays in the list with 0 uses left.
    EXPECT_EQ(tx.invites()[0].uses_left, 0);
    EXPECT_EQ(tx.invites()[0].code_hash, code);
  });
}

// Client-chosen strings are kept byte for byte: two op ids that differ only after a NUL byte
// are two changes, and device names come back as sent.
TEST_P(StoreTest, ClientStringsAreKeptExactly) {
  // Lengths are in bytes: "pad" is 3, the NUL 1 and the two characters 3 each in UTF-8, which
  // makes 10.
  const std::string a("op\0a", 4), b("op\0b", 4), name("pad\0名字", 10);
  store_->write([&](Tx& tx) {
    tx.remember_op(user_, a, "{\"x\":1}", 1);
    tx.remember_op(user_, b, "{\"x\":2}", 1);
    tx.put_device(Device{user_, "dev-1", name, "web", 1, 1}, std::string("tok\0en", 6));
  });
  store_->read([&](Tx& tx) {
    EXPECT_EQ(tx.op_result(user_, a, 0).value_or(""), "{\"x\":1}");
    EXPECT_EQ(tx.op_result(user_, b, 0).value_or(""), "{\"x\":2}");
    // The part before the NUL must not match by itself, which it would if the id were cut there on
    // its way in.
    EXPECT_FALSE(tx.op_result(user_, "op", 0).has_value());
    auto d = tx.device_by_token(std::string("tok\0en", 6));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->name, name);
    EXPECT_FALSE(tx.device_by_token("tok").has_value());
    // The reverse case: a longer id must not be cut down to the stored "dev-1".
    EXPECT_FALSE(tx.device(user_, std::string("dev-1\0x", 7)).has_value());
  });
}

// Two handles on one database (two server processes) pushing for one user at once: every
// stored change gets its own seq, and together they are 1..N without a gap.
TEST_P(StoreTest, ConcurrentWritersNumberChangesWithoutGaps) {
  constexpr int writers = 4;
  constexpr int changes_each = 25;
  // Even writers use store_ and odd ones this handle, so threads compete both within one handle
  // and across two.
  auto second = open();
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::vector<std::int64_t> seqs;
  std::atomic<int> failures{0};
  for (int w = 0; w < writers; ++w) {
    Store& store = w % 2 == 0 ? *store_ : *second;
    // w is copied because the loop changes it while the threads run. The rest is captured by
    // reference and outlives them, as they are joined below.
    threads.emplace_back([&, w] {
      for (int i = 0; i < changes_each; ++i) {
        try {
          store.write([&](Tx& tx) {
            // Taking the user's lock before reading makes the read and the write one step; without
            // it two writers could see the same seq and rev and both store the next one.
            auto u = tx.lock_user(user_);
            ASSERT_TRUE(u.has_value());
            // The same object from every writer: its rev must grow by one each time too.
            auto cur = tx.object(user_, "note", "note-shared");
            auto o = put_object(
                tx, user_,
                Object{"note", "note-shared", cur ? cur->rev + 1 : 1, 0, false, "{}", 1});
            // Holds only if no other writer stored a change for this user since the lock was
            // taken.
            EXPECT_EQ(o.seq, u->seq + 1);
            std::lock_guard lock(mutex);
            seqs.push_back(o.seq);
          });
        } catch (const std::exception& e) {
          // An exception that left a thread's function would end the whole process, so it is
          // counted and reported here.
          ++failures;
          ADD_FAILURE() << "writer " << w << ": " << e.what();
        }
      }
    });
  }
  // After the joins no thread touches seqs any more, so it is read below without the mutex.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  std::set<std::int64_t> unique(seqs.begin(), seqs.end());
  // 4 writers with 25 changes each make 100 distinct numbers; with the lowest at 1 and the highest
  // at 100, none can be missing.
  ASSERT_EQ(unique.size(), static_cast<std::size_t>(writers * changes_each));
  EXPECT_EQ(*unique.begin(), 1);
  EXPECT_EQ(*unique.rbegin(), writers * changes_each);
  store_->read([&](Tx& tx) {
    EXPECT_EQ(tx.user_by_key(user_)->seq, writers * changes_each);
    // Every change went to the same note, so its rev has to end at 100 as well; a lost update
    // would leave it lower.
    EXPECT_EQ(tx.object(user_, "note", "note-shared")->rev, writers * changes_each);
  });
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Backend::sqlite, Backend::postgres),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                           // GoogleTest puts this at the end of the test's name, so it has to be
                           // unique and made of letters, digits or underscores.
                           return info.param == Backend::sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
