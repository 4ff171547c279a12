// Test-side helpers: a server process on a free loopback port with its own data folder
// (ended by its PID), a blocking HTTP client and a WebSocket client. With TB_TEST_DB=postgres
// (under tests/pg/with-postgres.sh) every server runs on PostgreSQL instead: one database per
// data folder, so servers given the same folder share one database.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tb::testing {

namespace json = boost::json;

// Whether the servers of this run use PostgreSQL (TB_TEST_DB=postgres).
bool uses_postgres();

class ServerProcess {
 public:
  // Starts `serve` with the given extra flags; waits until /healthz answers. A descriptor limit,
  // when given, is the process's hard and soft limit of open files.
  explicit ServerProcess(std::vector<std::string> flags = {},
                         std::optional<std::filesystem::path> data_dir = std::nullopt,
                         unsigned descriptor_limit = 0);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& data_dir() const { return data_; }
  pid_t pid() const { return pid_; }
  // The PostgreSQL database of this server (empty on SQLite).
  const std::string& database() const { return db_name_; }
  std::string log() const;
  // SIGTERM and wait; returns the exit status, or -1 after the SIGKILL fallback.
  int stop();
  void kill_hard();
  // Runs an admin command on the same data folder; returns exit code and stdout.
  std::pair<int, std::string> admin(const std::vector<std::string>& words,
                                    const std::string& stdin_text = "");

 private:
  bool start(const std::vector<std::string>& flags);

  std::filesystem::path data_;
  std::string db_name_;  // PostgreSQL runs only
  std::string db_url_;
  std::filesystem::path log_;
  bool own_data_ = true;
  unsigned descriptor_limit_ = 0;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  json::value json() const;
  std::string code() const;  // error.code, or ""
};

HttpAnswer http_request(std::uint16_t port, std::string_view method, std::string_view target,
                        std::string_view body = {},
                        const std::map<std::string, std::string>& headers = {});
HttpAnswer post(std::uint16_t port, std::string_view path, const json::value& body,
                const std::string& token = {});
// Sends bytes as they are and reads one answer (for malformed requests).
std::string raw_exchange(std::uint16_t port, std::string_view bytes);

struct Account {
  std::string user_id, username, device_id, token, epoch;
};
Account register_account(std::uint16_t port, const std::string& username,
                         const std::string& password = "password1", const std::string& invite = {});
Account login(std::uint16_t port, const std::string& username,
              const std::string& password = "password1", const std::string& device_id = {});

class WsClient {
 public:
  // Offers "tb1" and the token (when `offer_tb1`).
  WsClient(std::uint16_t port, const std::string& token, bool offer_tb1 = true);
  std::string selected_protocol() const { return protocol_; }
  // The next text frame, or nothing when the socket closed (close_code() then tells why).
  std::optional<std::string> read(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void send(const std::string& text);
  int close_code() const { return close_code_; }
  void close();

 private:
  boost::asio::io_context ioc_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  std::string protocol_;
  int close_code_ = 0;
};

json::object note_body(std::string_view content, std::int64_t updated_at = 1000,
                       std::string_view title = "");
json::object change(std::string_view op_id, std::string_view type, std::string_view id,
                    std::int64_t base_rev, const json::value& body, bool deleted = false);
HttpAnswer push(std::uint16_t port, const Account& a, json::array changes);

}  // namespace tb::testing
