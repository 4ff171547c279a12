// Several server processes on one PostgreSQL database: a push on one process reaches the live
// sockets held by another as a seq notice, a revocation on one closes the other's sockets with
// 4001, and a process whose subscription broke catches up once it is back. Only in the
// PostgreSQL run (TB_TEST_DB=postgres); SQLite serves one process.
#include <gtest/gtest.h>

#include <pqxx/pqxx>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "pg/scratch_db.hpp"
#include "protocol_client.hpp"

namespace {

using namespace tb::testing;
namespace json = boost::json;

constexpr int frames_max = 10;

std::string frame_type(const std::string& text) {
  return std::string(json::parse(text).at("t").get_string());
}

// Reads until a seq notice with `seq` arrives (a catch-up may announce an older head first).
bool sees_seq(WsClient& ws, std::int64_t seq) {
  for (int i = 0; i < frames_max; ++i) {
    auto f = ws.read();
    if (!f) return false;
    auto v = json::parse(*f);
    if (v.at("t") == "seq" && v.at("seq").as_int64() == seq) return true;
  }
  return false;
}

// Reads until the socket closes; true when it said revoked and closed with 4001.
bool sees_revocation(WsClient& ws) {
  bool revoked = false;
  for (int i = 0; i < frames_max; ++i) {
    auto f = ws.read();
    if (!f) return revoked && ws.close_code() == 4001;
    revoked = revoked || frame_type(*f) == "revoked";
  }
  return false;
}

class MultiProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!uses_postgres()) GTEST_SKIP() << "several processes share a PostgreSQL database only";
    data_ = std::filesystem::temp_directory_path() /
            ("tb-multi-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(data_);
    a_ = std::make_unique<ServerProcess>(std::vector<std::string>{"--registration", "open"}, data_);
    b_ = std::make_unique<ServerProcess>(std::vector<std::string>{"--registration", "open"}, data_);
  }
  void TearDown() override {
    std::string db = a_ ? a_->database() : std::string();
    a_.reset();
    b_.reset();
    if (!db.empty()) pg_drop_database(db);
    if (!data_.empty()) std::filesystem::remove_all(data_);
  }

  std::filesystem::path data_;
  std::unique_ptr<ServerProcess> a_, b_;
};

TEST_F(MultiProcess, NoticesAndRevocationsReachTheOtherProcess) {
  ASSERT_EQ(a_->database(), b_->database());
  auto first = register_account(a_->port(), "crossuser");
  auto second = login(b_->port(), "crossuser");  // one account, seen by both processes
  WsClient on_b(b_->port(), first.token);
  WsClient on_a(a_->port(), second.token);
  EXPECT_EQ(json::parse(*on_b.read()).at("head_seq").as_int64(), 0);
  EXPECT_EQ(frame_type(*on_a.read()), "hello");

  // A push on A: the socket on B hears of it, as does A's own.
  auto r =
      push(a_->port(), first, json::array{change("x1", "note", "note-cross1", 0, note_body("a"))});
  ASSERT_EQ(r.status, 200) << r.body;
  auto head = r.json().at("head_seq").as_int64();
  EXPECT_TRUE(sees_seq(on_b, head));
  EXPECT_TRUE(sees_seq(on_a, head));
  // And the other way round; the numbering continues across processes.
  auto r2 =
      push(b_->port(), second, json::array{change("x2", "note", "note-cross2", 0, note_body("b"))});
  ASSERT_EQ(r2.status, 200) << r2.body;
  EXPECT_EQ(r2.json().at("head_seq").as_int64(), head + 1);
  EXPECT_TRUE(sees_seq(on_a, head + 1));
  EXPECT_TRUE(sees_seq(on_b, head + 1));

  // Revoking the first device on A closes its socket on B; the other device stays connected.
  auto rv = post(a_->port(), "/v1/account/revoke_device",
                 json::object{{"device_id", first.device_id}}, second.token);
  ASSERT_EQ(rv.status, 200) << rv.body;
  EXPECT_TRUE(sees_revocation(on_b));
  on_a.send("ping");
  EXPECT_EQ(*on_a.read(), "pong");

  // Deleting the account on B closes every socket of it on A.
  ASSERT_EQ(
      post(b_->port(), "/v1/account/delete", json::object{{"password", "password1"}}, second.token)
          .status,
      200);
  EXPECT_TRUE(sees_revocation(on_a));
}

// Signing in again on one process retires the old token's sockets on the other, and only those.
TEST_F(MultiProcess, SigningInAgainRetiresTheOldTokenOnTheOtherProcess) {
  auto first = register_account(a_->port(), "relogcross");
  WsClient old_socket(b_->port(), first.token);
  EXPECT_EQ(frame_type(*old_socket.read()), "hello");
  auto again = login(a_->port(), "relogcross", "password1", first.device_id);
  ASSERT_EQ(again.device_id, first.device_id);
  EXPECT_TRUE(sees_revocation(old_socket));
  WsClient new_socket(b_->port(), again.token);
  EXPECT_EQ(frame_type(*new_socket.read()), "hello");
  auto third = login(a_->port(), "relogcross", "password1", first.device_id);
  // The notice of the third sign-in spares no socket of the second token.
  EXPECT_TRUE(sees_revocation(new_socket));
  WsClient newest(b_->port(), third.token);
  EXPECT_EQ(frame_type(*newest.read()), "hello");
  newest.send("ping");
  EXPECT_EQ(*newest.read(), "pong");
}

// Concurrent pushes of one user through both processes: every change gets its own seq.
TEST_F(MultiProcess, ConcurrentPushesThroughBothProcessesNumberWithoutGaps) {
  constexpr int rounds = 20;
  auto acc = register_account(a_->port(), "racer");
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::set<std::int64_t> seqs;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      auto port = t == 0 ? a_->port() : b_->port();
      for (int i = 0; i < rounds; ++i) {
        std::string id = "note-race" + std::to_string(t) + "x" + std::to_string(i);
        auto r = push(port, acc,
                      json::array{change("op-" + id, "note", id, 0, note_body("r")),
                                  change("op2-" + id, "note", "note-shared", 0, note_body(id))});
        ASSERT_EQ(r.status, 200) << r.body;
        auto answer = r.json();
        std::lock_guard lock(mutex);
        for (auto& res : answer.at("results").get_array()) {
          if (res.at("status") == "rejected") ADD_FAILURE() << res;
          // A change stored as sent takes a seq of its own.
          if (res.at("status") == "ok") {
            EXPECT_TRUE(seqs.insert(res.at("seq").as_int64()).second) << res;
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  auto pulled =
      post(a_->port(), "/v1/sync/pull", json::object{{"cursor", 0}, {"limit", 500}}, acc.token)
          .json();
  auto& changes = pulled.at("changes").get_array();
  // Every object once, in ascending seq: the new notes, the shared one and the conflict copies
  // its merges made.
  EXPECT_GT(changes.size(), static_cast<std::size_t>(2 * rounds));
  std::int64_t last = 0;
  for (auto& c : changes) {
    EXPECT_GT(c.at("seq").as_int64(), last);
    last = c.at("seq").as_int64();
  }
  ASSERT_FALSE(seqs.empty());
  EXPECT_GE(pulled.at("cursor").as_int64(), *seqs.rbegin());
  EXPECT_FALSE(pulled.at("has_more").get_bool());
  // The shared note was stored once per push (as sent or merged), each time as the next rev.
  auto state = post(b_->port(), "/v1/sync/state", json::object{}, acc.token).json();
  EXPECT_EQ(state.at("objects").as_int64(), static_cast<std::int64_t>(changes.size()));
  auto shared = std::find_if(changes.begin(), changes.end(),
                             [](auto& c) { return c.at("id") == "note-shared"; });
  ASSERT_NE(shared, changes.end());
  EXPECT_EQ(shared->at("rev").as_int64(), 2 * rounds);
}

// One name signed up through both processes at once: one account, every other attempt is told
// the name is taken (never an internal error).
TEST_F(MultiProcess, RacingSignUpsOfOneNameMakeOneAccount) {
  constexpr int attempts = 8;
  std::vector<std::thread> threads;
  std::atomic<int> made{0}, taken{0};
  for (int i = 0; i < attempts; ++i) {
    threads.emplace_back([&, i] {
      auto r = post(i % 2 == 0 ? a_->port() : b_->port(), "/v1/auth/register",
                    json::object{{"username", "samename"}, {"password", "password1"}});
      if (r.status == 200) {
        ++made;
      } else if (r.code() == "username_taken") {
        ++taken;
      } else {
        ADD_FAILURE() << r.status << " " << r.body;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(taken, attempts - 1);
}

// B loses its subscription (its listening connection is ended by the database); what happened
// meanwhile reaches B's sockets once it has subscribed again.
TEST_F(MultiProcess, AProcessCatchesUpAfterItsSubscriptionBroke) {
  auto first = register_account(a_->port(), "catchup");
  auto second = login(a_->port(), "catchup");
  auto third = login(a_->port(), "catchup");
  WsClient watcher(b_->port(), first.token);
  WsClient doomed(b_->port(), second.token);
  WsClient retired(b_->port(), third.token);
  EXPECT_EQ(frame_type(*watcher.read()), "hello");
  EXPECT_EQ(frame_type(*doomed.read()), "hello");
  EXPECT_EQ(frame_type(*retired.read()), "hello");
  {
    pqxx::connection c(pg_url_for(a_->database()));
    pqxx::nontransaction n(c);
    auto ended = n.exec(
        "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
        "WHERE datname = current_database() AND query ILIKE 'LISTEN%'");
    // One listener per server process.
    ASSERT_EQ(ended.size(), 2u);
  }
  auto r =
      push(a_->port(), first, json::array{change("c1", "note", "note-catch1", 0, note_body("a"))});
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(post(a_->port(), "/v1/account/revoke_device",
                 json::object{{"device_id", second.device_id}}, first.token)
                .status,
            200);
  // The third device signs in again meanwhile: its old token signs in no more.
  login(a_->port(), "catchup", "password1", third.device_id);
  EXPECT_TRUE(sees_seq(watcher, r.json().at("head_seq").as_int64()));
  EXPECT_TRUE(sees_revocation(doomed));
  EXPECT_TRUE(sees_revocation(retired));
}

}  // namespace
