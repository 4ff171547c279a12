// Benchmark driver for tamblor-server: starts the binary on a free loopback port with a
// temporary data folder, measures, prints, and ends the server by its PID.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>
#include <boost/json/src.hpp>

#include "bench_support.hpp"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>

using namespace bench;
namespace websocket = beast::websocket;

namespace {

constexpr int batch_notes = 100;
// 50 batches of 100 make the 5,000 notes of the throughput part; batches 50 to 99 later bring the
// user to pull_objects.
constexpr int push_batches = 50;
constexpr int pull_objects = 10'000;
constexpr std::size_t note_bytes = 2048;
constexpr int fanout_sockets = 1'000;
constexpr int fanout_pushes = 30;
constexpr int idle_sockets = 10'000;
constexpr int handshakes_in_flight = 200;
constexpr int flood_threads = 8;
constexpr int flood_seconds = 10;

std::string note_json(const std::string& content) {
  return json::serialize(json::object{{"folder_id", nullptr},
                                      {"title", "bench"},
                                      {"content", content},
                                      {"pinned", false},
                                      {"diary_date", nullptr},
                                      {"mood", 0},
                                      {"created_at", 1},
                                      {"updated_at", 2},
                                      {"deleted_at", nullptr},
                                      {"remind_at", nullptr},
                                      {"images", json::array()}});
}

// Note ids come from batch and position, so batch 3, position 7 is note-b3-7 with op_id
// op-note-b3-7. The changes go out with base_rev 0, so callers give each batch its own number. A
// null ids skips the collecting.
std::string batch_body(const std::string& epoch, int batch, const std::string& content,
                       std::vector<std::string>* ids) {
  std::string out = "{\"epoch\":\"" + epoch + "\",\"changes\":[";
  for (int i = 0; i < batch_notes; ++i) {
    std::string id = "note-b" + std::to_string(batch) + "-" + std::to_string(i);
    if (ids) ids->push_back(id);
    if (i) out += ",";
    out += "{\"op_id\":\"op-" + id + "\",\"type\":\"note\",\"id\":\"" + id +
           "\",\"base_rev\":0,\"deleted\":false,\"body\":" + note_json(content) + ",\"mtime\":2}";
  }
  return out + "]}";
}

// Writes the same note bodies, 50 transactions of 100 rows, straight into SQLite, which gives the
// rate that the HTTP pushes are compared with.
double bare_sqlite_rate(const std::filesystem::path& dir, const std::string& content) {
  sqlite3* db = nullptr;
  // Lies in the server's temporary folder, so both write to the same place and the file goes when
  // the server object does.
  sqlite3_open((dir / "bare.sqlite3").c_str(), &db);
  // In WAL mode, synchronous=FULL syncs the log at each commit, so the loop pays for one sync per
  // batch, not per row.
  sqlite3_exec(
      db,
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
      "CREATE TABLE objects(user_key INTEGER, type TEXT, id TEXT, rev INTEGER, seq INTEGER,"
      " deleted INTEGER, body TEXT, mtime INTEGER, PRIMARY KEY(user_key,type,id)) WITHOUT ROWID;",
      nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO objects VALUES(1,'note',?,1,?,0,?,2)", -1, &st, nullptr);
  std::string body = note_json(content);
  auto t0 = Clock::now();
  int seq = 0;
  for (int b = 0; b < push_batches; ++b) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < batch_notes; ++i) {
      std::string id = "note-b" + std::to_string(b) + "-" + std::to_string(i);
      // id ends with this pass of the loop, so SQLite is told to make its own copy.
      sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 2, ++seq);
      sqlite3_bind_text(st, 3, body.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(st);
      // A stepped statement has to be reset before its parameters can be bound again.
      sqlite3_reset(st);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  // Taken before the close, which may checkpoint the log into the database file.
  double secs = ms_since(t0) / 1000;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return push_batches * batch_notes / secs;
}

// Many WebSocket clients on one io_context: connect, wait for hello, record seq arrivals.
struct Sockets {
  // First member, so it is destroyed last, after the streams in conns that run on it.
  net::io_context ioc;
  std::uint16_t port;
  std::string token;
  // Held through unique_ptr, since pending operations keep its address while conns grows.
  struct Conn {
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buf;
    explicit Conn(net::io_context& ioc) : ws(ioc) {}
  };
  std::vector<std::unique_ptr<Conn>> conns;
  // ready and failed count settled connections, started those begun and target the sum asked of
  // open. They are plain ints because one thread at a time runs ioc.
  int ready = 0, failed = 0, started = 0, target = 0;
  std::vector<std::pair<std::int64_t, Clock::time_point>> seq_arrivals;  // (seq, time)
  std::mutex m;

  // Starts at most 200 connections; each one that becomes ready or fails starts the next. For
  // 1,000 that is 200 here and 800 from the callbacks. Runs ioc on the calling thread in 50 ms
  // slices, checking the counts between them, and gives up after 120 s.
  void open(int n) {
    target += n;
    for (int i = 0; i < std::min(n, handshakes_in_flight); ++i) start_one();
    auto deadline = Clock::now() + std::chrono::seconds(120);
    while (ready + failed < target && Clock::now() < deadline)
      ioc.run_for(std::chrono::milliseconds(50));
  }

  void start_one() {
    if (started >= target) return;
    ++started;
    conns.push_back(std::make_unique<Conn>(ioc));
    Conn* c = conns.back().get();
    // The decorator runs when the handshake request is built, later than this call, so it keeps
    // its own copy of the token.
    c->ws.set_option(websocket::stream_base::decorator([t = token](websocket::request_type& r) {
      r.set(http::field::sec_websocket_protocol, "tb1, " + t);
    }));
    beast::get_lowest_layer(c->ws).async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), port), [this, c](beast::error_code ec) {
          if (ec) return fail();
          c->ws.async_handshake("127.0.0.1", "/v1/ws", [this, c](beast::error_code ec) {
            if (ec) return fail();
            read(c, true);
          });
        });
  }

  void fail() {
    ++failed;
    start_one();
  }

  // Keeps one read pending per connection by calling itself after each message. The first message
  // is taken as the hello and lets the next connection start; later ones are recorded when they
  // carry seq. An error ends the chain.
  void read(Conn* c, bool first) {
    c->ws.async_read(c->buf, [this, c, first](beast::error_code ec, std::size_t) {
      if (ec) return;
      // Taken before the text is copied and parsed, so that work is not counted in this message's
      // delay.
      auto now = Clock::now();
      auto text = beast::buffers_to_string(c->buf.data());
      // Without this the next message would be appended to the old one.
      c->buf.consume(c->buf.size());
      if (first) {
        ++ready;
        start_one();
      } else if (text.find("\"seq\"") != std::string::npos) {
        auto v = json::parse(text);
        std::lock_guard lock(m);
        seq_arrivals.emplace_back(v.at("seq").as_int64(), now);
      }
      read(c, false);
    });
  }
};

// Another user's small pulls while sign-ins with the real password cost flood the server (from
// loopback, whose per-address limits start() lifts, so that every sign-in is hashed; `flags`
// are added to the server's).
void sign_in_flood(const char* binary, const std::vector<std::string>& flags) {
  Server s;
  start(s, binary, flags, PasswordCost::real);
  Client c(s.port);
  auto victim =
      c.post("/v1/auth/register", R"({"username":"victim","password":"password1"})").as_object();
  c.post("/v1/auth/register", R"({"username":"flooder","password":"password1"})");
  std::string token(victim["token"].as_string());
  const std::string pull = R"({"cursor":0,"limit":10})";
  // Sends the next pull once the last is answered. The cursor stays 0, so each pull asks for the
  // same thing; a status other than 200 throws.
  auto pulls = [&](Clock::time_point until, std::vector<double>& out) {
    while (Clock::now() < until) {
      auto t = Clock::now();
      c.post("/v1/sync/pull", pull, token);
      out.push_back(ms_since(t));
    }
  };
  std::vector<double> idle, flooded;
  pulls(Clock::now() + std::chrono::seconds(2), idle);
  std::atomic<bool> stop{false};
  std::atomic<int> ok{0}, refused{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < flood_threads; ++i) {
    flood.emplace_back([&] {
      Client f(s.port);
      while (!stop) {
        auto st = f.status("/v1/auth/login", R"({"username":"flooder","password":"password1"})");
        (st == 200 ? ok : refused)++;
      }
    });
  }
  auto started = Clock::now();
  pulls(started + std::chrono::seconds(flood_seconds), flooded);
  stop = true;
  // Joined before the counters are printed, so sign-ins in progress are counted and their time is
  // in the rate.
  for (auto& t : flood) t.join();
  std::printf(
      "sign-in flood (%d clients, %d s, real password cost): %.0f sign-ins/s answered (%d ok, %d "
      "refused); "
      "another user's pull p50 %.1f ms, p99 %.1f ms (before the flood: p50 %.1f ms, p99 %.1f ms)\n",
      flood_threads, flood_seconds, (ok + refused) / (ms_since(started) / 1000), ok.load(),
      refused.load(), percentile(flooded, 0.5), percentile(flooded, 0.99), percentile(idle, 0.5),
      percentile(idle, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: server_bench PATH-TO-tamblor-server [--sign-in-flood-only] "
                 "[FLOOD-SERVER-FLAG...]\n";
    return 2;
  }
  std::vector<std::string> rest(argv + 2, argv + argc);
  const bool flood_only = !rest.empty() && rest.front() == "--sign-in-flood-only";
  if (flood_only) rest.erase(rest.begin());
  if (flood_only) {
    sign_in_flood(argv[1], rest);
    return 0;
  }
  Server s;
  // One user later holds 10,000 sockets, so both caps are set above that.
  bench::start(s, argv[1], {"--max-user-sockets", "20000", "--max-sockets", "20000"});
  Client c(s.port);
  auto acct =
      c.post("/v1/auth/register", R"({"username":"bench","password":"password1"})").as_object();
  std::string token(acct["token"].as_string()), epoch(acct["epoch"].as_string());

  // 1. Push throughput against the bare loop.
  std::string content(note_bytes, 'x');
  std::vector<std::string> bodies;
  // Built before the clock starts, so composing the JSON is not charged to the server.
  for (int b = 0; b < push_batches; ++b) bodies.push_back(batch_body(epoch, b, content, nullptr));
  auto t0 = Clock::now();
  for (const auto& body : bodies) c.post("/v1/sync/push", body, token);
  double push_rate = push_batches * batch_notes / (ms_since(t0) / 1000);
  double bare_rate = bare_sqlite_rate(s.dir, content);
  std::printf(
      "push: %.0f notes/s over HTTP (batches of %d, 2 KB each); bare SQLite %.0f rows/s; ratio "
      "%.2f\n",
      push_rate, batch_notes, bare_rate, push_rate / bare_rate);

  // 2. Pull of 10,000 objects.
  for (int b = push_batches; b < pull_objects / batch_notes; ++b)
    c.post("/v1/sync/push", batch_body(epoch, b, content, nullptr), token);
  // Restarted after the extra pushes, which are not part of the pull time.
  t0 = Clock::now();
  std::int64_t cursor = 0, pulled = 0;
  // 10,000 objects at 500 a page take 20 pages; the bound keeps a has_more that stays true from
  // looping forever.
  for (int page = 0; page < 1000; ++page) {
    auto p =
        c.post("/v1/sync/pull", "{\"cursor\":" + std::to_string(cursor) + ",\"limit\":500}", token)
            .as_object();
    pulled += static_cast<std::int64_t>(p["changes"].as_array().size());
    cursor = p["cursor"].as_int64();
    if (!p["has_more"].as_bool()) break;
  }
  std::printf("pull: %lld objects in %.0f ms (pages of 500)\n", static_cast<long long>(pulled),
              ms_since(t0));

  // 3. Notice delay over 1,000 sockets of one user.
  {
    Sockets socks;
    socks.port = s.port;
    socks.token = token;
    socks.open(fanout_sockets);
    // open has returned, so running ioc passes to this thread. The pending reads keep it busy
    // until stop.
    std::thread loop([&] { socks.ioc.run_for(std::chrono::seconds(120)); });
    std::vector<std::pair<std::int64_t, Clock::time_point>> sent;
    for (int i = 0; i < fanout_pushes; ++i) {
      std::string id = "note-fan" + std::to_string(i);
      std::string body = "{\"epoch\":\"" + epoch + "\",\"changes\":[{\"op_id\":\"fan" +
                         std::to_string(i) + "\",\"type\":\"note\",\"id\":\"" + id +
                         "\",\"base_rev\":0,\"body\":" + note_json("x") + "}]}";
      // Taken before the post, so the delay covers handling the push as well as passing on the
      // notice.
      auto t = Clock::now();
      auto r = c.post("/v1/sync/push", body, token).as_object();
      sent.emplace_back(r["head_seq"].as_int64(), t);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The loop has to end before seq_arrivals is read without the lock and before socks is
    // destroyed.
    socks.ioc.stop();
    loop.join();
    std::vector<double> delays;
    for (auto& [seq, at] : socks.seq_arrivals) {
      for (auto& [sseq, st] : sent) {
        // Pairs a notice with the push whose answer gave the same number as head_seq; notices
        // without a partner are dropped.
        if (sseq == seq)
          delays.push_back(std::chrono::duration<double, std::milli>(at - st).count());
      }
    }
    std::sort(delays.begin(), delays.end());
    auto pct = [&](double q) {
      return delays.empty() ? -1.0 : delays[static_cast<std::size_t>(q * (delays.size() - 1))];
    };
    std::printf("seq notice over %d sockets (%d ready): %zu notices, p50 %.1f ms, p99 %.1f ms\n",
                fanout_sockets, socks.ready, delays.size(), pct(0.5), pct(0.99));
  }
  // Leaves the server time to drop the closed sockets before its memory is read as the baseline.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // 4. Resident memory with 10,000 idle sockets.
  {
    long before = bench::status_kib(s.pid, "VmRSS:");
    Sockets socks;
    socks.port = s.port;
    socks.token = token;
    socks.open(idle_sockets);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long after = bench::status_kib(s.pid, "VmRSS:");
    std::printf("idle sockets: %d open (%d failed); server RSS %.1f MB before, %.1f MB with them\n",
                socks.ready, socks.failed, before / 1024.0, after / 1024.0);
  }
  sign_in_flood(argv[1], rest);
  return 0;
}
