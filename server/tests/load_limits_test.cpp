// The server under a hostile or unlucky load, against the real binary: bodies of strangers,
// idle connections, huge pulls, blocked writers, a second server on one folder, and headers.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <pqxx/pqxx>

#include "pg/scratch_db.hpp"
#include "protocol_client.hpp"

namespace {

using namespace tb::testing;
namespace json = boost::json;
using namespace std::chrono_literals;

// Long enough for any answer the server owes at once; far shorter than its own timers (the
// header, body and keep-alive waits), so that waiting on one of those fails instead.
constexpr auto answer_wait = 8s;

std::string unique_name(std::string_view prefix) {
  static std::atomic<int> n{0};
  return std::string(prefix) + std::to_string(getpid()) + "L" + std::to_string(++n);
}

// A plain TCP connection from a chosen loopback address, read with a deadline.
class Conn {
 public:
  Conn(std::uint16_t port, const char* from = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
      throw std::runtime_error("bind");
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
      throw std::runtime_error("connect");
  }
  ~Conn() { ::close(fd_); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;  // the server may close early; what it answered is still readable
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // The next answer's head (what arrived of it when the connection ends or the wait runs out).
  std::string head() {
    while (in_.find("\r\n\r\n") == std::string::npos && read_more()) {
    }
    auto end = in_.find("\r\n\r\n");
    std::string out = in_.substr(0, end == std::string::npos ? in_.size() : end + 4);
    in_.erase(0, out.size());
    return out;
  }
  // Whether the server closes the connection (reading and dropping what comes before).
  bool closed_by_server() {
    while (read_more()) {
    }
    return eof_;
  }
  // Whether the server has closed it by now, without waiting; nothing else may be pending.
  bool closed_now() {
    pollfd p{fd_, POLLIN, 0};
    char byte = 0;
    return ::poll(&p, 1, 0) == 1 && ::recv(fd_, &byte, 1, MSG_PEEK) == 0;
  }
  int fd() const { return fd_; }

 private:
  bool read_more() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(answer_wait).count())) <= 0)
      return false;
    char buf[4096];
    auto n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    in_.append(buf, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  std::string in_;
  bool eof_ = false;
};

std::string status_of(const std::string& head) {
  return head.substr(0, head.find("\r\n"));
}

std::string push_head(std::size_t length, const std::string& token, std::string_view extra = {}) {
  std::string h =
      "POST /v1/sync/push HTTP/1.1\r\nHost: x\r\nContent-Type: "
      "application/json\r\nContent-Length: " +
      std::to_string(length) + "\r\n";
  if (!token.empty()) h += "Authorization: Bearer " + token + "\r\n";
  return h + std::string(extra) + "\r\n";
}

// ---------------------------------------------------------------- bodies

TEST(Load, StrangersGetTheirAnswerBeforeTheirBodyIsRead) {
  ServerProcess server({"--registration", "open"});
  for (const std::string token : {"", "not-a-token"}) {
    for (const char* path : {"/v1/sync/push", "/v1/blob/put", "/v1/sync/pull"}) {
      Conn c(server.port());
      // The body is announced and never sent: only the headers can answer.
      std::string head = push_head(30u << 20, token);
      head.replace(head.find("/v1/sync/push"), 13, path);
      if (std::string_view(path) == "/v1/sync/pull")
        head.replace(head.find("31457280"), 8, "60000");
      c.send(head);
      auto answer = c.head();
      EXPECT_NE(status_of(answer).find(" 401 "), std::string::npos)
          << path << " [" << token << "] " << answer;
    }
  }
}

TEST(Load, BodiesInFlightShareOneBudget) {
  ServerProcess server({"--registration", "open", "--max-body-mib-in-flight", "32"});
  auto a = register_account(server.port(), unique_name("budget"));
  const std::size_t part = 20u << 20;
  // The first body is admitted (the server asks for it) and then held back.
  Conn first(server.port());
  first.send(push_head(part, a.token, "Expect: 100-continue\r\n"));
  ASSERT_NE(first.head().find(" 100 "), std::string::npos);
  Conn second(server.port());
  second.send(push_head(part, a.token));
  auto refused = second.head();
  EXPECT_NE(status_of(refused).find(" 503 "), std::string::npos) << refused;
  EXPECT_NE(refused.find("Retry-After: "), std::string::npos) << refused;
  // Once the first is answered its bytes are free again.
  first.send(std::string(part, ' '));
  EXPECT_NE(first.head().find(" 400 "), std::string::npos);
  Conn third(server.port());
  third.send(push_head(part, a.token, "Expect: 100-continue\r\n"));
  EXPECT_NE(third.head().find(" 100 "), std::string::npos);
}

TEST(Load, ABodyOfTinyValuesIsRefusedInsteadOfParsedWhole) {
  ServerProcess server({"--registration", "open"});
  auto a = register_account(server.port(), unique_name("tiny"));
  // Thirty MiB of one-digit numbers: as a document tree some twenty times that.
  std::string body = "{\"epoch\":\"" + a.epoch + "\",\"changes\":[";
  while (body.size() < (30u << 20)) body += "1,";
  body += "1]}";
  auto r = http_request(server.port(), "POST", "/v1/sync/push", body,
                        {{"Authorization", "Bearer " + a.token}});
  EXPECT_EQ(r.status, 413) << r.body;
  EXPECT_EQ(r.code(), "too_large");
  EXPECT_EQ(http_request(server.port(), "GET", "/healthz").status, 200);
}

// ---------------------------------------------------------------- connections

// Waits (at most answer_wait) until the server closes one of the connections, then counts how
// many it has closed.
int count_closed_by_server(const std::vector<std::unique_ptr<Conn>>& conns) {
  std::vector<pollfd> fds;
  for (const auto& c : conns) fds.push_back({c->fd(), POLLIN, 0});
  if (::poll(fds.data(), fds.size(),
             static_cast<int>(std::chrono::milliseconds(answer_wait).count())) <= 0)
    return 0;
  int closed = 0;
  for (const auto& c : conns) closed += c->closed_now() ? 1 : 0;
  return closed;
}

TEST(Load, IdleConnectionsGiveWayAndBusyOnesAreRefusedPolitely) {
  ServerProcess server({"--registration", "open", "--max-connections-per-address", "3"});
  auto a = register_account(server.port(), unique_name("conns"));
  {
    std::vector<std::unique_ptr<Conn>> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<Conn>(server.port(), "127.0.0.2"));
    // Make sure all three are admitted before the newcomer comes.
    for (auto& c : idle) {
      c->send("OPTIONS /v1/sync/push HTTP/1.1\r\nHost: x\r\n\r\n");
      ASSERT_NE(c->head().find(" 204 "), std::string::npos);
    }
    Conn fresh(server.port(), "127.0.0.2");
    fresh.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(status_of(fresh.head()).find(" 200 "), std::string::npos);
    // One idle connection made room. Which one is the oldest by the server's clock: a session
    // counts as idle once its answer's write completes, which the client cannot see, so the
    // order is checked in the unit test of the admission list, not here.
    EXPECT_EQ(count_closed_by_server(idle), 1);
    // Another address has its own share.
    Conn other(server.port(), "127.0.0.3");
    other.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(status_of(other.head()).find(" 200 "), std::string::npos);
  }
  // Three requests in progress (bodies still coming) hold their places: a fourth hears 503.
  std::vector<std::unique_ptr<Conn>> busy;
  for (int i = 0; i < 3; ++i) {
    busy.push_back(std::make_unique<Conn>(server.port(), "127.0.0.4"));
    busy.back()->send(push_head(1000, a.token, "Expect: 100-continue\r\n"));
    ASSERT_NE(busy.back()->head().find(" 100 "), std::string::npos);
  }
  Conn late(server.port(), "127.0.0.4");
  late.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
  auto answer = late.head();
  EXPECT_NE(status_of(answer).find(" 503 "), std::string::npos) << answer;
  EXPECT_NE(answer.find("Retry-After: "), std::string::npos) << answer;
}

// A trusted proxy carries many clients over its connections, so its address has no share of its
// own: only the total holds it back.
TEST(Load, ATrustedProxyIsNotHeldToOneAddressShare) {
  ServerProcess server({"--registration", "open", "--max-connections-per-address", "2",
                        "--trusted-proxy", "127.0.0.5/32"});
  auto a = register_account(server.port(), unique_name("proxy"));
  std::vector<std::unique_ptr<Conn>> busy;
  for (int i = 0; i < 4; ++i) {
    busy.push_back(std::make_unique<Conn>(server.port(), "127.0.0.5"));
    busy.back()->send(push_head(1000, a.token, "Expect: 100-continue\r\n"));
    auto head = busy.back()->head();
    ASSERT_NE(head.find(" 100 "), std::string::npos) << i << ": " << head;
  }
}

TEST(Load, OutOfDescriptorsNewClientsHearTheServerIsBusy) {
  // Live sockets hold descriptors outside the connection cap: enough of them use up the rest.
  constexpr unsigned descriptors = 96;
  ServerProcess server({"--registration", "open", "--max-user-sockets", "1000"}, std::nullopt,
                       descriptors);
  auto a = register_account(server.port(), unique_name("fds"));
  std::vector<std::unique_ptr<WsClient>> sockets;
  for (unsigned i = 0; i < descriptors; ++i) {
    try {
      auto ws = std::make_unique<WsClient>(server.port(), a.token);
      auto hello = ws->read(answer_wait);
      if (!hello || hello->find("hello") == std::string::npos) break;
      sockets.push_back(std::move(ws));
    } catch (const std::exception&) {
      break;
    }
  }
  ASSERT_LT(sockets.size(), descriptors);
  Conn late(server.port());
  late.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
  auto answer = late.head();
  EXPECT_NE(status_of(answer).find(" 503 "), std::string::npos) << answer;
  EXPECT_NE(answer.find("Retry-After: "), std::string::npos) << answer;
}

TEST(Load, ConnectionCloseIsHonouredEverywhere) {
  auto web = std::filesystem::temp_directory_path() / ("tb-web-close-" + std::to_string(getpid()));
  std::filesystem::create_directories(web);
  std::ofstream(web / "index.html") << "<!doctype html><p>x</p>";
  ServerProcess server({"--web", web.string()});
  for (const char* line : {"GET /healthz", "HEAD /healthz", "GET /", "GET /missing.js",
                           "OPTIONS /v1/sync/push", "POST /v1/sync/state", "GET /v1/sync/state"}) {
    Conn c(server.port());
    c.send(std::string(line) +
           " HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_FALSE(c.head().empty()) << line;
    EXPECT_TRUE(c.closed_by_server()) << line;
  }
  std::filesystem::remove_all(web);
}

// ---------------------------------------------------------------- headers

TEST(Load, FramingReferrersAndOversizedHeaders) {
  auto web = std::filesystem::temp_directory_path() / ("tb-web-frame-" + std::to_string(getpid()));
  std::filesystem::create_directories(web);
  std::ofstream(web / "index.html") << "<!doctype html><script>window.boot=1</script>";
  ServerProcess server({"--web", web.string()});
  struct {
    const char* method;
    const char* target;
  } targets[] = {{"GET", "/"},
                 {"GET", "/healthz"},
                 {"GET", "/nothing"},
                 {"POST", "/v1/sync/state"},
                 {"OPTIONS", "/v1/sync/push"}};
  for (auto t : targets) {
    auto r = http_request(server.port(), t.method, t.target,
                          t.method == std::string("POST") ? "{}" : "");
    EXPECT_EQ(r.headers["x-frame-options"], "DENY") << t.target;
    EXPECT_EQ(r.headers["referrer-policy"], "no-referrer") << t.target;
    EXPECT_NE(r.headers["content-security-policy"].find("frame-ancestors 'none'"),
              std::string::npos)
        << t.target;
  }
  // The page keeps its own policy, with framing forbidden inside it.
  auto page = http_request(server.port(), "GET", "/");
  EXPECT_NE(page.headers["content-security-policy"].find("script-src 'self' 'sha256-"),
            std::string::npos);

  Conn c(server.port());
  c.send("GET /healthz HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(17 * 1024, 'a') +
         "\r\n\r\n");
  EXPECT_NE(status_of(c.head()).find(" 431 "), std::string::npos);
  EXPECT_EQ(http_request(server.port(), "GET", "/healthz").status, 200);
  std::filesystem::remove_all(web);
}

// ---------------------------------------------------------------- pulls

TEST(Load, PullPagesAreCappedByBytesAndStillMakeProgress) {
  ServerProcess server({"--registration", "open"});
  auto a = register_account(server.port(), unique_name("pages"));
  const int notes = 24;
  json::array changes;
  for (int i = 0; i < notes; ++i) {
    std::string id = "note-big" + std::to_string(i);
    changes.push_back(
        change("op-" + id, "note", id, 0, note_body(std::string(590'000, 'a' + i % 26))));
  }
  ASSERT_EQ(push(server.port(), a, std::move(changes)).status, 200);
  std::int64_t cursor = 0;
  int pages = 0, seen = 0;
  for (bool more = true; more && pages < notes + 2; ++pages) {
    auto r = post(server.port(), "/v1/sync/pull", json::object{{"cursor", cursor}, {"limit", 500}},
                  a.token);
    ASSERT_EQ(r.status, 200);
    auto o = r.json().get_object();
    auto n = static_cast<int>(o["changes"].get_array().size());
    more = o["has_more"].get_bool();
    if (pages == 0) {
      EXPECT_LT(n, notes);
      EXPECT_TRUE(more);
    }
    seen += n;
    cursor = o["cursor"].get_int64();
  }
  EXPECT_EQ(seen, notes);
}

TEST(Load, ReadersAreNotQueuedBehindABlockedWriter) {
  if (uses_postgres()) GTEST_SKIP() << "SQLite only";
  ServerProcess server({"--registration", "open"});
  auto a = register_account(server.port(), unique_name("readers"));
  ASSERT_EQ(push(server.port(), a,
                 json::array{change("op-r1", "note", "note-reader1", 0, note_body("x"))})
                .status,
            200);
  // Another process holds the write lock of the file, so the server's writer has to wait.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((server.data_dir() / "db" / "tamblor.sqlite3").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto writer = std::async(std::launch::async, [&] {
    return push(server.port(), a,
                json::array{change("op-r2", "note", "note-reader2", 0, note_body("y"))})
        .status;
  });
  // Give the push the time to reach the writer; a reader must not wait behind it.
  std::this_thread::sleep_for(300ms);
  auto pull = post(server.port(), "/v1/sync/pull", json::object{{"cursor", 0}}, a.token);
  EXPECT_EQ(pull.status, 200);
  EXPECT_EQ(writer.wait_for(0s), std::future_status::timeout) << "the pull waited for the writer";
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(writer.get(), 200);
}

// ---------------------------------------------------------------- operators

TEST(Load, ASecondServerOnTheSameFolderRefusesToStart) {
  if (uses_postgres()) GTEST_SKIP() << "one folder per SQLite file";
  ServerProcess first;
  try {
    ServerProcess second({}, first.data_dir());
    ADD_FAILURE() << "the second server started";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("another server is already running"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(http_request(first.port(), "GET", "/healthz").status, 200);
  // Admin commands still work beside it.
  EXPECT_EQ(first.admin({"user", "list"}).first, 0);
}

TEST(Load, HealthSaysWhenTheDatabaseIsGone) {
  if (!uses_postgres()) GTEST_SKIP() << "PostgreSQL only: an embedded file does not go away";
  ServerProcess server;
  EXPECT_EQ(http_request(server.port(), "GET", "/healthz").status, 200);
  // The database stops taking connections and drops the server's.
  pqxx::connection admin(*pg_cluster());
  pqxx::nontransaction n(admin);
  n.exec0("ALTER DATABASE " + n.quote_name(server.database()) + " ALLOW_CONNECTIONS false");
  n.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = " +
         n.quote(server.database()));
  auto down = http_request(server.port(), "GET", "/healthz");
  EXPECT_EQ(down.status, 503) << down.body;
  n.exec0("ALTER DATABASE " + n.quote_name(server.database()) + " ALLOW_CONNECTIONS true");
}

}  // namespace
