// Load benchmark driver for tamblor-server: 50 clients pushing and pulling, peak memory under
// unauthenticated 32 MiB uploads, and new clients while thousands of idle connections are held.
// Prints numbers; nothing here passes or fails.
#include <boost/json/src.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "bench_support.hpp"

namespace {

using namespace bench;

constexpr int load_clients = 50;
constexpr int default_load_seconds = 60;
constexpr int uploads = 40;
constexpr std::size_t upload_bytes = 32u << 20;
constexpr int idle_connections = 5'000;
constexpr int idle_addresses = 100;
// Far below the 5,000 idle connections, so the crowd exceeds what the server can hold open at
// once.
constexpr rlim_t idle_descriptor_limit = 1024;
constexpr int new_clients = 100;
constexpr int pg_processes = 2;

// n serves as base_rev, as part of op_id and as the tail of the content, so successive pushes
// differ: id note-load7 with n 3 gives op_id note-load7-3 on base_rev 3. The text is joined
// unescaped, so epoch and id must not contain quotes or backslashes.
std::string one_note(const std::string& epoch, const std::string& id, int n) {
  return "{\"epoch\":\"" + epoch + "\",\"changes\":[{\"op_id\":\"" + id + "-" + std::to_string(n) +
         "\",\"type\":\"note\",\"id\":\"" + id + "\",\"base_rev\":" + std::to_string(n) +
         ",\"deleted\":false,\"body\":{\"folder_id\":null,\"title\":\"t\",\"content\":\"" +
         std::string(2048, 'x') + std::to_string(n) +
         "\",\"pinned\":false,\"diary_date\":null,\"mood\":0,\"created_at\":1,\"updated_at\":2,"
         "\"deleted_at\":null,"
         "\"remind_at\":null,\"images\":[]},\"mtime\":2}]}";
}

// A raw socket from a chosen loopback address (0 when it could not connect).
int connect_from(std::uint16_t port, const std::string& from) {
  // Close-on-exec keeps the socket out of servers started later, which would otherwise hold the
  // connection open.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  // The local port stays 0, so the kernel picks one and bind fixes just the source address. On
  // Linux the whole 127 block is loopback, so its other addresses need no setup. Either failure
  // gives -1.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// With a database URL: that many server processes on one PostgreSQL database, the clients
// spread over them; without: one process on SQLite.
void pushing_and_pulling(const char* binary, int seconds, const std::string& database,
                         int processes) {
  // Sized once and started in place, because the client threads reach the elements by reference.
  // They are destroyed on return, after the threads are joined, and that ends the processes.
  std::vector<Server> servers(static_cast<std::size_t>(processes));
  for (auto& one : servers) {
    start(
        one, binary,
        database.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--db", database});
  }
  std::atomic<long> requests{0}, errors{0};
  std::mutex m;
  std::vector<double> latencies;
  long peak = 0;
  std::atomic<bool> done{false};
  auto t0 = Clock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < load_clients; ++i) {
    threads.emplace_back([&, i] {
      std::vector<double> mine;
      try {
        // With two processes the even clients go to the first and the odd ones to the second.
        Client c(servers[static_cast<std::size_t>(i % processes)].port);
        auto acct = c.post("/v1/auth/register", "{\"username\":\"load" + std::to_string(i) +
                                                    "\",\"password\":\"password1\"}")
                        .as_object();
        std::string token(acct["token"].as_string()), epoch(acct["epoch"].as_string());
        std::int64_t cursor = 0;
        int n = 0;
        while (!done) {
          for (int step = 0; step < 2 && !done; ++step) {
            auto t = Clock::now();
            try {
              if (step == 0) {
                c.post("/v1/sync/push", one_note(epoch, "note-load" + std::to_string(i), n), token);
                // Reached only after a 200, so a failed push is sent again with the same op_id and
                // base_rev on the next round.
                ++n;
              } else {
                auto p =
                    c.post("/v1/sync/pull", "{\"cursor\":" + std::to_string(cursor) + "}", token)
                        .as_object();
                cursor = p["cursor"].as_int64();
              }
            } catch (...) {
              ++errors;
            }
            // Failed requests count here too, in the latencies and in the request total.
            mine.push_back(ms_since(t));
            ++requests;
          }
        }
      } catch (...) {
        ++errors;
      }
      // Samples are merged once per thread, so the clients do not contend for the lock while they
      // are being timed.
      std::lock_guard lock(m);
      latencies.insert(latencies.end(), mine.begin(), mine.end());
    });
  }
  while (ms_since(t0) < seconds * 1000.0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long rss = 0;
    // The sum is taken per sample, so the peak is that of the processes together, not the sum of
    // their separate peaks.
    for (auto& one : servers) rss += status_kib(one.pid, "VmRSS:");
    peak = std::max(peak, rss);
  }
  done = true;
  for (auto& t : threads) t.join();
  // Read after the joins, so requests that finish past the deadline are divided by the time they
  // really took.
  double secs = ms_since(t0) / 1000;
  std::printf(
      "load (%s, %d process%s): %d clients pushing and pulling for %.0f s: %.0f requests/s, p50 "
      "%.1f ms, "
      "p99 %.1f ms, %ld errors, server RSS peak %.1f MB in all\n",
      database.empty() ? "SQLite" : "PostgreSQL", processes, processes > 1 ? "es" : "",
      load_clients, secs, static_cast<double>(requests) / secs, percentile(latencies, 0.5),
      percentile(latencies, 0.99), errors.load(), peak / 1024.0);
}

void unauthenticated_uploads(const char* binary) {
  Server s;
  start(s, binary, {});
  long idle = status_kib(s.pid, "VmRSS:");
  std::string chunk(1u << 20, 'a');
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < uploads; ++i) {
    threads.emplace_back([&] {
      int fd = connect_from(s.port, "127.0.0.1");
      if (fd < 0) return;
      std::string head =
          "POST /v1/sync/push HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
          "Content-Length: " +
          std::to_string(upload_bytes) + "\r\n\r\n";
      ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      for (std::size_t sent = 0; sent < upload_bytes; sent += chunk.size()) {
        // A server that has answered may close early, which ends the loop. MSG_NOSIGNAL turns the
        // broken connection into an error return instead of a SIGPIPE that would end the
        // benchmark.
        if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
      }
      char buf[512];
      // The first 12 characters of a reply that starts HTTP/1.1 401 end with the status code, so
      // the search stays within the status line.
      if (::recv(fd, buf, sizeof buf, 0) > 0 &&
          std::string_view(buf, 12).find("401") != std::string_view::npos) {
        ++answered;
      }
      ::close(fd);
    });
  }
  for (auto& t : threads) t.join();
  // VmHWM is the kernel's high-water mark since the process began, so a short peak needs no
  // sampling while the uploads run.
  long peak = status_kib(s.pid, "VmHWM:");
  std::printf(
      "uploads: %d unauthenticated 32 MiB pushes (%d answered 401): server peak %.1f MB, idle %.1f "
      "MB, "
      "%.1f MB above idle\n",
      uploads, answered.load(), peak / 1024.0, idle / 1024.0, (peak - idle) / 1024.0);
}

void idle_crowd(const char* binary) {
  Server s;
  start(s, binary, {}, PasswordCost::cheap, idle_descriptor_limit);
  std::vector<int> held;
  for (int i = 0; i < idle_connections; ++i) {
    // Spreads the connections over 100 source addresses, 50 on each if none fails: i 0 ends in .2,
    // i 99 in .101 and i 100 in .2 again. The new clients below bind no address, so they come from
    // .1, outside the crowd.
    int fd = connect_from(s.port, "127.0.0." + std::to_string(2 + i % idle_addresses));
    if (fd >= 0) held.push_back(fd);
  }
  std::vector<double> waits;
  int answered = 0;
  for (int i = 0; i < new_clients; ++i) {
    auto t = Clock::now();
    try {
      Client c(s.port);
      c.post("/v1/auth/register",
             "{\"username\":\"crowd" + std::to_string(i) + "\",\"password\":\"password1\"}");
      ++answered;
    } catch (...) {
    }
    // A failed attempt is timed as well, so a refusal or a drop counts in the percentiles.
    waits.push_back(ms_since(t));
  }
  std::printf(
      "idle crowd: %zu idle connections from %d addresses (server at %lu descriptors); %d of %d "
      "new clients "
      "answered, p50 %.1f ms, max %.1f ms\n",
      held.size(), idle_addresses, static_cast<unsigned long>(idle_descriptor_limit), answered,
      new_clients, percentile(waits, 0.5), percentile(waits, 1.0));
  for (int fd : held) ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: load_bench PATH-TO-tamblor-server\n";
    return 2;
  }
  const char* env = std::getenv("TB_BENCH_SECONDS");
  int seconds = env ? std::atoi(env) : default_load_seconds;
  unauthenticated_uploads(argv[1]);
  idle_crowd(argv[1]);
  // atoi gives 0 for text that is not a number, so such a value, like a negative one, falls back
  // to the default.
  seconds = seconds > 0 ? seconds : default_load_seconds;
  pushing_and_pulling(argv[1], seconds, {}, 1);
  // Under tests/pg/with-postgres.sh (run.sh does that when the cluster tools are there).
  if (const char* pg = std::getenv("TB_TEST_PG"))
    pushing_and_pulling(argv[1], seconds, pg, pg_processes);
  return 0;
}
