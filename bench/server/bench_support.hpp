// Shared by the server benchmark drivers: a server process on a free loopback port with a
// temporary data folder (ended by its PID), a keep-alive client and the server's memory.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Port 0 lets the kernel pick an unused port. The acceptor closes on return, which frees that port
// for the server to bind.
inline std::uint16_t free_port() {
  net::io_context ioc;
  tcp::acceptor a(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

// Owns one child process and its folder; both go when the object does. A copy would end the same
// child from two destructors, so keep each one in place and pass it by reference.
struct Server {
  pid_t pid = -1;
  std::uint16_t port = 0;
  std::filesystem::path dir;
  ~Server() {
    // A server that was not started, or whose fork failed, has -1 here, and kill would take that
    // as a signal to every process it may reach.
    if (pid > 0) {
      kill(pid, SIGTERM);
      // Polls 600 times at 50 ms, so the server has about 30 s to stop by itself. The last pass
      // kills it and waits for it, which leaves no zombie.
      for (int i = 0; i < 600; ++i) {
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (i == 599) {
          kill(pid, SIGKILL);
          waitpid(pid, &st, 0);
        }
      }
    }
    // The error-code form keeps a failed removal from throwing out of the destructor, which would
    // end the program.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// A keep-alive HTTP connection.
class Client {
 public:
  explicit Client(std::uint16_t port) : stream_(ioc_) {
    stream_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  }
  json::value post(const std::string& path, const std::string& body,
                   const std::string& token = {}) {
    auto res = exchange(path, body, token);
    if (res.result_int() != 200) throw std::runtime_error(path + ": " + res.body());
    return json::parse(res.body());
  }
  // The status alone, whatever it is.
  unsigned status(const std::string& path, const std::string& body) {
    return exchange(path, body, {}).result_int();
  }

 private:
  http::response<http::string_body> exchange(const std::string& path, const std::string& body,
                                             const std::string& token) {
    http::request<http::string_body> req{http::verb::post, path, 11};
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    req.body() = body;
    // Derives Content-Length from the body, so it has to come after the body is set.
    req.prepare_payload();
    http::write(stream_, req);
    http::response_parser<http::string_body> p;
    p.body_limit(256u << 20);
    http::read(stream_, buffer_, p);
    return p.release();
  }

  // Declared before the stream, which is built on it and has to be destroyed first.
  net::io_context ioc_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
};

enum class PasswordCost { cheap, real };

// Starts the binary with `serve`, open registration, the per-address sign-in limits lifted
// (every client of a benchmark comes from loopback), cheap hashing unless asked for the real
// cost, and the given flags; the descriptor limit is lowered first when `descriptors` is given.
// Returns when it answers.
inline void start(Server& s, const char* binary, std::vector<std::string> flags,
                  PasswordCost cost = PasswordCost::cheap, rlim_t descriptors = 0) {
  s.dir = std::filesystem::temp_directory_path() /
          ("tb-bench-" + std::to_string(getpid()) + "-" +
           std::to_string(Clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(s.dir);
  s.port = free_port();
  std::vector<std::string> args = {binary,
                                   "serve",
                                   "--listen",
                                   "127.0.0.1:" + std::to_string(s.port),
                                   "--data",
                                   (s.dir / "data").string(),
                                   "--registration",
                                   "open",
                                   "--sign-ins-per-address",
                                   "1000000000",
                                   "--registrations-per-address",
                                   "1000000000"};
  if (cost == PasswordCost::cheap) args.push_back("--cheap-password-hash-for-tests");
  args.insert(args.end(), flags.begin(), flags.end());
  s.pid = fork();
  if (s.pid == 0) {
    if (!freopen("/dev/null", "w", stderr)) _exit(126);
    if (descriptors > 0) {
      // Soft and hard limit are both lowered, so an unprivileged server cannot raise its own limit
      // again.
      rlimit lim{descriptors, descriptors};
      setrlimit(RLIMIT_NOFILE, &lim);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary, argv.data());
    // execv comes back only on failure. _exit leaves out the exit handlers and the stdio buffers
    // copied from the parent, which could otherwise be flushed twice.
    _exit(127);
  }
  // A plain TCP connect is the probe, tried up to 200 times with 25 ms between tries, about 5 s.
  for (int i = 0; i < 200; ++i) {
    try {
      Client probe(s.port);
      return;
    } catch (...) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
}

inline double percentile(std::vector<double> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  // q runs from 0 to 1 and the index is cut down: with 200 values and q 0.99 it is 0.99 * 199 =
  // 197.01, so element 197. The sort works on the copy taken by value.
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// Resident and peak resident memory of a process, in KiB.
inline long status_kib(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // field carries its colon, as in VmRSS:. From a line such as VmRSS: 51200 kB, stol skips the
    // blanks, reads 51200 and stops at the unit.
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

}  // namespace bench
