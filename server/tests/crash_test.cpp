// A hard kill in the middle of a stream of pushes: the database opens consistent afterwards and
// every acknowledged change is there (on PostgreSQL: the database outlives the killed process).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "protocol_client.hpp"
#include "store/sqlite_store.hpp"

namespace {

using namespace tb::testing;
namespace json = boost::json;

constexpr int pushers = 3;
constexpr int batches_max = 2000;
constexpr int batch_size = 20;

TEST(Crash, KillDuringPushesLosesNothingAcknowledged) {
  auto data = std::filesystem::temp_directory_path() / ("tb-crash-" + std::to_string(getpid()));
  std::filesystem::create_directories(data);
  std::set<std::string> acknowledged;
  std::mutex mutex;
  Account account;
  {
    ServerProcess server({"--registration", "open"}, data);
    account = register_account(server.port(), "crashuser");
    std::atomic<int> total{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < pushers; ++t) {
      threads.emplace_back([&, t] {
        for (int b = 0; b < batches_max; ++b) {
          json::array changes;
          std::vector<std::string> ids;
          for (int i = 0; i < batch_size; ++i) {
            std::string id =
                "note-t" + std::to_string(t) + "b" + std::to_string(b) + "i" + std::to_string(i);
            ids.push_back(id);
            changes.push_back(change("op-" + id, "note", id, 0, note_body(std::string(500, 'x'))));
          }
          try {
            auto r = push(server.port(), account, changes);
            if (r.status != 200) return;
            std::lock_guard lock(mutex);
            for (auto& id : ids) acknowledged.insert(id);
            total += batch_size;
          } catch (const std::exception&) {
            return;  // the server is gone
          }
        }
      });
    }
    // Kill once a good number of pushes went through, while the others are in flight.
    for (int i = 0; i < 1000 && total < 600; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.kill_hard();
    for (auto& th : threads) th.join();
  }
  ASSERT_GT(acknowledged.size(), 0u);
  if (!uses_postgres()) {
    tb::store::SqliteStore store(data / "db" / "tamblor.sqlite3");
    EXPECT_TRUE(store.integrity_ok());
  }
  ServerProcess again({"--registration", "open"}, data);
  std::set<std::string> stored;
  std::int64_t cursor = 0;
  for (int page = 0; page < 1000; ++page) {
    auto p = post(again.port(), "/v1/sync/pull", json::object{{"cursor", cursor}, {"limit", 500}},
                  account.token)
                 .json();
    for (auto& c : p.at("changes").get_array()) stored.insert(std::string(c.at("id").get_string()));
    cursor = p.at("cursor").as_int64();
    if (!p.at("has_more").get_bool()) break;
  }
  for (const auto& id : acknowledged) EXPECT_TRUE(stored.contains(id)) << id;
  // Whole pushes only: every stored batch is complete.
  EXPECT_EQ(stored.size() % batch_size, 0u);
  again.stop();
  std::filesystem::remove_all(data);
}

}  // namespace
