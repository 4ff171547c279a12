/*
 * Runs the real server binary as a child process and talks to it as a client would, over HTTP, raw
 * TCP and WebSocket. A ServerProcess picks a free loopback port, starts the binary and waits until
 * /healthz answers, and its destructor stops the child before it clears away what it owns. The
 * request helpers build on each other: push calls post, post calls http_request, and that one also
 * fails the running test on an error code the shared protocol file does not list. The token and
 * epoch in the Account from register_account or login feed the later calls.
 */
#include "protocol_client.hpp"

#include <gtest/gtest.h>

#include "pg/scratch_db.hpp"
#include "protocol_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tb::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// This limit holds for each attempt, so a server that never answers takes about three times as
// long before the constructor throws.
constexpr auto start_timeout = std::chrono::seconds(20);
constexpr auto stop_timeout = std::chrono::seconds(15);
constexpr auto poll_step = std::chrono::milliseconds(20);
constexpr int start_attempts = 3;

// Port 0 lets the system choose. The acceptor closes on return, so the number is free again but
// not reserved.
std::uint16_t free_port() {
  net::io_context ioc;
  tcp::acceptor a(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

std::filesystem::path temp_dir() {
  std::random_device rd;
  auto p = std::filesystem::temp_directory_path() /
           ("tb-proto-" + std::to_string(rd()) + std::to_string(getpid()));
  std::filesystem::create_directories(p);
  return p;
}

// Starts argv[0] with stderr appended to `log`. stdout goes to `out`, which is emptied first, or
// to the log as well when `out` is null. A negative stdin_fd, an empty db_env or a zero
// descriptor_limit leaves that setting as inherited.
pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& log,
            const std::filesystem::path* out, int stdin_fd, const std::string& db_env = {},
            unsigned descriptor_limit = 0) {
  // execv wants a null-terminated array of non-const pointers. They point into the strings of
  // argv, which must stay unchanged until the child has called execv.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    // A server outlives no test process that crashed, and never holds the test's own output
    // open (a runner waits for that to close).
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    dup2(fd, 2);
    if (out) {
      int o = open(out->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(o, 1);
    } else {
      dup2(fd, 1);
    }
    if (stdin_fd >= 0) dup2(stdin_fd, 0);
    if (!db_env.empty()) setenv("TB_DB", db_env.c_str(), 1);
    if (descriptor_limit > 0) {
      // Soft and hard limit are set together, so an ordinary process cannot raise its own limit
      // again.
      rlimit lim{descriptor_limit, descriptor_limit};
      setrlimit(RLIMIT_NOFILE, &lim);
    }
    execv(args[0], args.data());
    // Reached only when execv failed. _exit skips the exit handlers and the buffered output that
    // the child copied from the test process.
    _exit(127);
  }
  return pid;
}

// Polls instead of blocking, so a hanging child cannot hang the test run. Returns the exit code,
// or 128 plus the signal number (SIGKILL, 9, gives 137), or -2 when the limit passed and the child
// has not been reaped.
int wait_exit(pid_t pid, std::chrono::steady_clock::duration limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(poll_step);
  }
  return -2;
}

// One database per data folder, named after the folder.
std::string database_for(const std::filesystem::path& data) {
  // Servers given the same folder get the same name and so share a database. std::hash has to
  // agree only within one run of the program.
  std::ostringstream name;
  name << "tb_srv_" << std::hex
       << std::hash<std::string>{}(std::filesystem::absolute(data).string());
  return name.str();
}

}  // namespace

bool uses_postgres() {
  const char* v = std::getenv("TB_TEST_DB");
  return v != nullptr && std::string_view(v) == "postgres";
}

// A folder passed in stays the caller's: the destructor leaves it and its database in place, so
// another server can be started on the same data. Without one, the object makes a folder of its
// own and removes both at the end.
ServerProcess::ServerProcess(std::vector<std::string> flags,
                             std::optional<std::filesystem::path> data_dir,
                             unsigned descriptor_limit)
    : descriptor_limit_(descriptor_limit) {
  if (data_dir) {
    data_ = *data_dir;
    own_data_ = false;
  } else {
    data_ = temp_dir();
  }
  // The log lies beside the data folder, not in it, and the destructor removes it in either case.
  log_ = data_.parent_path() / (data_.filename().string() + ".log");
  if (uses_postgres()) {
    db_name_ = database_for(data_);
    pg_create_database(db_name_);
    db_url_ = pg_url_for(db_name_);
  }
  // The free port may be taken by someone else before the server binds it: try a few.
  for (int attempt = 0; attempt < start_attempts; ++attempt) {
    if (start(flags)) return;
  }
  throw std::runtime_error("server did not start: " + log());
}

bool ServerProcess::start(const std::vector<std::string>& flags) {
  port_ = free_port();
  std::vector<std::string> argv = {
      TB_SERVER_BINARY, "serve", "--listen", "127.0.0.1:" + std::to_string(port_), "--data",
      (data_ / "db").string(), "--cheap-password-hash-for-tests",
      // Every test signs in from the loopback address; a test of
      // these limits gives its own (a later flag wins).
      "--sign-ins-per-address", "1000000", "--registrations-per-address", "1000000"};
  // The caller's flags go last so that they override the defaults above.
  argv.insert(argv.end(), flags.begin(), flags.end());
  // The server reads its database from the environment, the admin commands from the flag.
  pid_ = spawn(argv, log_, nullptr, -1, db_url_, descriptor_limit_);
  auto deadline = std::chrono::steady_clock::now() + start_timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      // Until the server listens, the connection is refused and http_request throws; that only
      // means trying again.
      if (http_request(port_, "GET", "/healthz").status == 200) return true;
    } catch (const std::exception&) {
    }
    int status = 0;
    // The child ended early, for example because its port was taken. waitpid has reaped it, so the
    // pid is forgotten at once: the system may give that number to another process, which stop()
    // must not signal.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(poll_step);
  }
  // No child may be left running when the next attempt overwrites pid_.
  kill_hard();
  return false;
}

ServerProcess::~ServerProcess() {
  // The server has to be down before its folder and database are removed, or it would still be
  // using them.
  if (pid_ > 0) stop();
  std::error_code ec;
  if (own_data_) std::filesystem::remove_all(data_, ec);
  if (own_data_ && !db_name_.empty()) {
    try {
      pg_drop_database(db_name_);
    } catch (const std::exception&) {
      // The throwaway cluster goes with its folder anyway.
    }
  }
  std::filesystem::remove(log_, ec);
}

// Holds the output of all start attempts and the stderr of admin commands too, since they append
// to the same file.
std::string ServerProcess::log() const {
  std::ifstream in(log_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Asks for an orderly end with SIGTERM. Returns the exit code, or -1 when no server was running or
// it had to be killed after the time limit.
int ServerProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int code = wait_exit(pid_, stop_timeout);
  if (code == -2) {
    kill_hard();
    return -1;
  }
  pid_ = -1;
  return code;
}

void ServerProcess::kill_hard() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  // Waiting reaps the child, which would otherwise stay behind as a zombie.
  wait_exit(pid_, stop_timeout);
  pid_ = -1;
}

// Runs one admin command on the server's data and returns its exit code with its stdout, or -2 as
// the code if it did not end in time. The files for input and output have fixed names in the data
// folder, so commands on one folder must run one after another.
std::pair<int, std::string> ServerProcess::admin(const std::vector<std::string>& words,
                                                 const std::string& stdin_text) {
  std::vector<std::string> argv = {TB_SERVER_BINARY, "--data", (data_ / "db").string(),
                                   "--cheap-password-hash-for-tests"};
  if (!db_url_.empty()) {
    argv.push_back("--db");
    argv.push_back(db_url_);
  }
  argv.insert(argv.end(), words.begin(), words.end());
  auto in_path = data_ / "admin.in";
  auto out_path = data_ / "admin.out";
  { std::ofstream(in_path) << stdin_text; }
  // The braces around the stream closed the file, so the text is on its way to the reader in full.
  // The child gets its own duplicate of this descriptor, and the parent closes its copy after the
  // fork.
  int in_fd = open(in_path.c_str(), O_RDONLY);
  pid_t pid = spawn(argv, log_, &out_path, in_fd);
  close(in_fd);
  int code = wait_exit(pid, stop_timeout);
  std::ifstream out(out_path);
  std::stringstream ss;
  ss << out.rdbuf();
  return {code, ss.str()};
}

// Throws when the body is not JSON; code() below does not.
json::value HttpAnswer::json() const {
  return json::parse(body);
}

// For {"error": {"code": "username_taken"}} this gives username_taken. Any other shape, including
// a body that is not JSON, gives an empty string, so it can be called on every answer.
std::string HttpAnswer::code() const {
  boost::system::error_code ec;
  auto v = json::parse(body, ec);
  if (ec || !v.is_object()) return "";
  auto* e = v.get_object().if_contains("error");
  if (!e || !e->is_object()) return "";
  auto* c = e->get_object().if_contains("code");
  return c && c->is_string() ? std::string(c->get_string()) : "";
}

HttpAnswer http_request(std::uint16_t port, std::string_view method, std::string_view target,
                        std::string_view body, const std::map<std::string, std::string>& headers) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(std::chrono::seconds(60));
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> req{http::string_to_verb(method), target, 11};
  req.set(http::field::host, "127.0.0.1");
  for (const auto& [k, v] : headers) req.set(k, v);
  // A POST without a body still passes through prepare_payload, which gives it a Content-Length of
  // 0.
  if (!body.empty() || method == "POST") {
    req.body() = std::string(body);
    req.prepare_payload();
  }
  http::write(stream, req);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Beast's default limit for a response body is smaller, and a large answer would end in an
  // error.
  parser.body_limit(64u << 20);
  // An answer to HEAD may name a Content-Length but carries no body; without skip the parser would
  // wait for bytes that never come.
  if (method == "HEAD") parser.skip(true);
  http::read(stream, buffer, parser);
  auto res = parser.release();
  HttpAnswer out;
  out.status = res.result_int();
  for (const auto& f : res) {
    std::string name(f.name_string());
    // Header names are case-insensitive, so tests look them up in lower case. If a name repeats,
    // the last value stays.
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers[name] = std::string(f.value());
  }
  out.body = res.body();
  // Every error the server answers with is one the client knows: the shared file lists them.
  if (out.status >= 400) {
    if (auto code = out.code(); !code.empty() && !shared_error_codes().contains(code)) {
      ADD_FAILURE() << "error code \"" << code << "\" is missing from core/sync/protocol.json";
    }
  }
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  return out;
}

// The Authorization header is left out when the token is empty, which is how a request without a
// sign-in is made.
HttpAnswer post(std::uint16_t port, std::string_view path, const json::value& body,
                const std::string& token) {
  std::map<std::string, std::string> h = {{"Content-Type", "application/json"},
                                          {"X-TB-Client", "web"}};
  if (!token.empty()) h["Authorization"] = "Bearer " + token;
  return http_request(port, "POST", path, json::serialize(body), h);
}

// Sends the bytes as they are, so a test can send what an HTTP library would refuse to build.
// Returns once the blank line after the headers has arrived or the connection ends; part of a body
// may follow it.
std::string raw_exchange(std::uint16_t port, std::string_view bytes) {
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(std::chrono::seconds(20));
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  net::write(stream, net::buffer(bytes));
  std::string out;
  beast::error_code ec;
  char buf[4096];
  for (;;) {
    std::size_t n = stream.read_some(net::buffer(buf), ec);
    out.append(buf, n);
    if (ec || out.find("\r\n\r\n") != std::string::npos) break;
  }
  return out;
}

// Throws on any status but 200, so a test that expects a refusal calls post itself.
Account register_account(std::uint16_t port, const std::string& username,
                         const std::string& password, const std::string& invite) {
  json::object req{
      {"username", username}, {"password", password}, {"device_name", "test"}, {"platform", "web"}};
  if (!invite.empty()) req["invite_code"] = invite;
  auto a = post(port, "/v1/auth/register", req);
  if (a.status != 200) throw std::runtime_error("register failed: " + a.body);
  // Taken by value, because json() returns a temporary that is gone after this statement.
  auto o = a.json().get_object();
  return {std::string(o["user_id"].get_string()), std::string(o["username"].get_string()),
          std::string(o["device_id"].get_string()), std::string(o["token"].get_string()),
          std::string(o["epoch"].get_string())};
}

Account login(std::uint16_t port, const std::string& username, const std::string& password,
              const std::string& device_id) {
  json::object req{
      {"username", username}, {"password", password}, {"device_name", "test"}, {"platform", "web"}};
  // With a device id the sign-in is for that existing device; without one the field is not sent.
  if (!device_id.empty()) req["device_id"] = device_id;
  auto a = post(port, "/v1/auth/login", req);
  if (a.status != 200) throw std::runtime_error("login failed: " + a.body);
  auto o = a.json().get_object();
  return {std::string(o["user_id"].get_string()), std::string(o["username"].get_string()),
          std::string(o["device_id"].get_string()), std::string(o["token"].get_string()),
          std::string(o["epoch"].get_string())};
}

WsClient::WsClient(std::uint16_t port, const std::string& token, bool offer_tb1) : ws_(ioc_) {
  beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(20));
  beast::get_lowest_layer(ws_).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  // The token travels in the subprotocol header: "abc" is offered as "tb1, abc", an empty token as
  // "tb1, none", and without offer_tb1 the token stands alone.
  std::string offer = offer_tb1 ? "tb1, " + (token.empty() ? std::string("none") : token) : token;
  // The decorator edits the upgrade request, so it has to be set before the handshake.
  ws_.set_option(
      beast::websocket::stream_base::decorator([offer](beast::websocket::request_type& r) {
        r.set(http::field::sec_websocket_protocol, offer);
      }));
  beast::websocket::response_type res;
  ws_.handshake(res, "127.0.0.1", "/v1/ws");
  protocol_ = std::string(res[http::field::sec_websocket_protocol]);
  // The deadline set above would otherwise still apply and end a later read.
  beast::get_lowest_layer(ws_).expires_never();
}

// Returns one message, or nullopt once the connection has ended, with the close code stored. A
// timeout throws instead, so a test cannot take silence for a close.
std::optional<std::string> WsClient::read(std::chrono::milliseconds timeout) {
  beast::flat_buffer buffer;
  // would_block serves as "not finished yet": it stays until the handler has run.
  beast::error_code result = net::error::would_block;
  ws_.async_read(buffer, [&](beast::error_code ec, std::size_t) { result = ec; });
  // After an earlier run went out of work the context counts as stopped, and run_for would return
  // at once without this.
  ioc_.restart();
  ioc_.run_for(timeout);
  if (result == net::error::would_block) {
    // Timed out: give up on the socket.
    beast::get_lowest_layer(ws_).close();
    // The handler holds references to buffer and result on this stack. Closing the socket cancels
    // the read, and this second run lets the handler finish before the exception unwinds them.
    ioc_.restart();
    ioc_.run_for(std::chrono::seconds(1));
    throw std::runtime_error("timed out waiting for a frame");
  }
  if (result) {
    close_code_ = ws_.reason().code;
    return std::nullopt;
  }
  return beast::buffers_to_string(buffer.data());
}

void WsClient::send(const std::string& text) {
  ws_.write(net::buffer(text));
}

void WsClient::close() {
  // The error is dropped, so closing a socket the server has already closed does not throw.
  beast::error_code ec;
  ws_.close(beast::websocket::close_code::normal, ec);
}

json::object note_body(std::string_view content, std::int64_t updated_at, std::string_view title) {
  return {{"folder_id", nullptr}, {"title", title},           {"content", content},
          {"pinned", false},      {"diary_date", nullptr},    {"mood", 0},
          {"created_at", 100},    {"updated_at", updated_at}, {"deleted_at", nullptr},
          {"remind_at", nullptr}, {"images", json::array()}};
}

// A deletion is sent with a null body, whatever body was passed in.
json::object change(std::string_view op_id, std::string_view type, std::string_view id,
                    std::int64_t base_rev, const json::value& body, bool deleted) {
  return {{"op_id", op_id},     {"type", type},
          {"id", id},           {"base_rev", base_rev},
          {"deleted", deleted}, {"body", deleted ? json::value(nullptr) : body},
          {"mtime", 1000}};
}

// Sends the epoch the account got when it signed in, so an Account kept across an epoch change
// still pushes with the old one.
HttpAnswer push(std::uint16_t port, const Account& a, json::array changes) {
  return post(port, "/v1/sync/push",
              json::object{{"epoch", a.epoch}, {"changes", std::move(changes)}}, a.token);
}

}  // namespace tb::testing
