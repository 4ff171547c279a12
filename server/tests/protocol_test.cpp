// The wire against the real binary: accounts, sync, blobs, HTTP rules and static files.
#include <gtest/gtest.h>

#include <sodium.h>
#include <sqlite3.h>
#include <pqxx/pqxx>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "pg/scratch_db.hpp"
#include "protocol_client.hpp"

namespace {

using namespace tb::testing;
namespace json = boost::json;

// The process id keeps names of different test processes apart, the atomic counter those of one
// process, also across threads. With process id 812 the first call for "user" gives "user812x1".
std::string unique_name(std::string_view prefix) {
  static std::atomic<int> n{0};
  return std::string(prefix) + std::to_string(getpid()) + "x" + std::to_string(++n);
}

// Gives lower-case hex, two digits a byte with the high half first, so the byte 0xAB becomes "ab".
// The 32 digest bytes make 64 characters, the length of the made-up hashes in the blob tests.
std::string sha256_hex(std::string_view data) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : d) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

std::string base64(std::string_view data) {
  std::string out(sodium_base64_ENCODED_LEN(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()),
                    data.size(), sodium_base64_VARIANT_ORIGINAL);
  // The encoded length counts the NUL that sodium_bin2base64 writes at the end, and this cuts it
  // off again. Three input bytes reserve 5 characters and keep 4.
  out.resize(out.size() - 1);
  return out;
}

// One open-registration server shared by the tests of this file; each test has its own account.
class Wire : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The web folder is filled before the server
  // starts on it. The file beside the folder, reached through the link leak.txt, gives StaticFiles
  // a target outside the served root.
  static void SetUpTestSuite() {
    // sodium_init answers 0 the first time, 1 when the library was already initialised and -1 on
    // failure, so both good answers pass.
    ASSERT_GE(sodium_init(), 0);
    web_ = std::filesystem::temp_directory_path() / ("tb-web-" + std::to_string(getpid()));
    std::filesystem::create_directories(web_ / "assets");
    // The inline script matters: StaticFiles expects a sha256 source in the page's content
    // security policy.
    std::ofstream(web_ / "index.html")
        << "<!doctype html><script>window.boot=1</script><p>笔记</p>";
    std::ofstream(web_ / "sw.js") << "self.x=1";
    // These 14 bytes are the content-length that the HEAD request in StaticFiles expects.
    std::ofstream(web_ / "assets" / "index-AbCd1234.js") << "console.log(1)";
    std::ofstream(web_.parent_path() / ("tb-secret-" + std::to_string(getpid()))) << "secret";
    std::filesystem::create_symlink(web_.parent_path() / ("tb-secret-" + std::to_string(getpid())),
                                    web_ / "leak.txt");
    // One MiB each for a single blob and for an account's total: small enough for
    // BlobsUploadCheckAndDownload and BlobQuota to go past them with one or two uploads.
    server_ = new ServerProcess({"--registration", "open", "--web", web_.string(), "--max-blob-mib",
                                 "1", "--blob-quota-mib", "1"});
  }
  // The server process goes first, then the folder it serves. remove_all deletes the link leak.txt
  // but not what it points to, so the file beside the folder needs its own removal.
  static void TearDownTestSuite() {
    delete server_;
    std::filesystem::remove_all(web_);
    std::filesystem::remove(web_.parent_path() / ("tb-secret-" + std::to_string(getpid())));
  }
  static std::uint16_t port() { return server_->port(); }
  // The account has the default password "password1", which the later login() calls and request
  // bodies rely on.
  Account fresh() { return register_account(port(), unique_name("user")); }

  // Static because gtest makes a new fixture object for each test, while the server process has to
  // last for all of them.
  static inline ServerProcess* server_ = nullptr;
  static inline std::filesystem::path web_;
};

// ---------------------------------------------------------------- accounts

TEST_F(Wire, RegisterAndLoginRules) {
  std::string name = unique_name("Mixed");
  auto a = register_account(port(), name);
  EXPECT_EQ(a.username, name);
  EXPECT_FALSE(a.epoch.empty());
  // The first row sends the existing name between blanks and still gets username_taken, so outer
  // blanks are dropped before the lookup. A blank inside a name is refused instead.
  struct {
    const char* what;
    json::object req;
    int status;
    const char* code;
  } cases[] = {
      {"name taken in another case",
       {{"username", " " + name + " "}, {"password", "password1"}},
       409,
       "username_taken"},
      {"name too short", {{"username", "ab"}, {"password", "password1"}}, 400, "bad_request"},
      {"name with a space", {{"username", "a b c"}, {"password", "password1"}}, 400, "bad_request"},
      {"password too short",
       {{"username", unique_name("p")}, {"password", "short"}},
       400,
       "bad_request"},
      {"username not a string", {{"username", 5}, {"password", "password1"}}, 400, "bad_request"},
  };
  for (auto& c : cases) {
    auto r = post(port(), "/v1/auth/register", c.req);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
    EXPECT_EQ(r.code(), c.code) << c.what;
  }
  // Seven characters, one short of the minimum that the message names. The text is compared in
  // full because it is what the user reads.
  auto short_pw = post(port(), "/v1/auth/register",
                       json::object{{"username", unique_name("q")}, {"password", "1234567"}});
  EXPECT_EQ(std::string(short_pw.json().at("error").at("message").get_string()), "密码至少 8 位");
  // Three characters are long enough, so it is the leading hyphen that breaks the rule; the one
  // message covers length, characters and first character alike.
  auto bad_name = post(port(), "/v1/auth/register",
                       json::object{{"username", "-x-"}, {"password", "password1"}});
  EXPECT_EQ(std::string(bad_name.json().at("error").at("message").get_string()),
            "账号名 3–64 位，用字母、数字、下划线、点、@ 或连字符，以字母或数字开头");

  auto wrong =
      post(port(), "/v1/auth/login", json::object{{"username", name}, {"password", "wrongpass"}});
  auto unknown = post(port(), "/v1/auth/login",
                      json::object{{"username", unique_name("nobody")}, {"password", "wrongpass"}});
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.code(), "invalid_credentials");
  // A wrong password and an unknown name must give the same status and the same body, byte for
  // byte, or the answer would tell which names have accounts.
  EXPECT_EQ(unknown.status, wrong.status);
  EXPECT_EQ(unknown.body, wrong.body);
  // A name no account can have (a NUL byte inside) is just as unknown.
  auto nul =
      post(port(), "/v1/auth/login",
           json::object{{"username", std::string("nul\0name", 8)}, {"password", "wrongpass"}});
  // The length 8 passed with the name keeps the NUL in it: 3 letters, the NUL and 4 letters.
  // Without the length the string would end at "nul".
  EXPECT_EQ(nul.status, wrong.status);
  EXPECT_EQ(nul.body, wrong.body);
  // The name begins with a capital M, so this signs in with a small one and shows that sign-in
  // ignores case. No device id is sent, hence the new device.
  auto b = login(port(), name.substr(0, 1) == "M" ? "m" + name.substr(1) : name);
  EXPECT_EQ(b.user_id, a.user_id);
  EXPECT_NE(b.device_id, a.device_id);
}

TEST_F(Wire, SigningInAgainReusesTheDeviceAndRetiresItsToken) {
  auto a = fresh();
  auto again = login(port(), a.username, "password1", a.device_id);
  EXPECT_EQ(again.device_id, a.device_id);
  // A device has one working token: signing in again with its id keeps the device but replaces the
  // token, so the earlier one is refused from then on.
  EXPECT_EQ(post(port(), "/v1/sync/state", json::object{}, a.token).status, 401);
  EXPECT_EQ(post(port(), "/v1/sync/state", json::object{}, again.token).status, 200);
  // A device id of someone else gives a new device.
  auto other = fresh();
  auto foreign = login(port(), a.username, "password1", other.device_id);
  // login() throws when it is refused, so getting here also shows that the foreign id is passed
  // over and does not make the sign-in fail.
  EXPECT_NE(foreign.device_id, other.device_id);
}

TEST_F(Wire, TokensAreCheckedOnEveryEndpoint) {
  // An endpoint that needs a token is covered here only once its path is in this list.
  const char* paths[] = {"/v1/auth/logout",
                         "/v1/account/info",
                         "/v1/account/revoke_device",
                         "/v1/auth/change_password",
                         "/v1/account/delete",
                         "/v1/sync/state",
                         "/v1/sync/pull",
                         "/v1/sync/push",
                         "/v1/blob/missing",
                         "/v1/blob/put",
                         "/v1/blob/get"};
  for (const char* p : paths) {
    for (std::string token : {std::string(), std::string("not-a-token")}) {
      // The body {} lacks fields that several of these endpoints need. A 401 instead of a 400
      // therefore shows that the token is checked before the body.
      auto r = post(port(), p, json::object{}, token);
      EXPECT_EQ(r.status, 401) << p;
      EXPECT_EQ(r.code(), "unauthorized") << p;
    }
  }
}

TEST_F(Wire, DevicesLogoutRevokeAndInfo) {
  auto a = fresh();
  auto b = login(port(), a.username);
  auto info = post(port(), "/v1/account/info", json::object{}, a.token).json();
  // devices refers into info, which has to be a named local: a reference into the temporary result
  // of json() would dangle after this statement.
  auto& devices = info.at("devices").get_array();
  ASSERT_EQ(devices.size(), 2u);
  // Counts the flags instead of looking at one position, so the test does not depend on the order
  // of the list. One of the two devices is the one asking.
  int current = 0;
  for (auto& d : devices) current += d.at("current").get_bool() ? 1 : 0;
  EXPECT_EQ(current, 1);
  // 1 << 20 is 1,048,576, the one MiB that SetUpTestSuite passes as --blob-quota-mib.
  EXPECT_EQ(info.at("usage").at("blob_quota_bytes").as_int64(), 1 << 20);

  EXPECT_EQ(post(port(), "/v1/account/revoke_device", json::object{{"device_id", "nope"}}, a.token)
                .status,
            404);
  EXPECT_EQ(
      post(port(), "/v1/account/revoke_device", json::object{{"device_id", b.device_id}}, a.token)
          .status,
      200);
  // Revoking ends b's token but leaves the session that asked for it, which can still log out on
  // the next line.
  EXPECT_EQ(post(port(), "/v1/sync/state", json::object{}, b.token).status, 401);
  EXPECT_EQ(post(port(), "/v1/auth/logout", json::object{}, a.token).status, 200);
  EXPECT_EQ(post(port(), "/v1/sync/state", json::object{}, a.token).status, 401);
}

TEST_F(Wire, ChangePasswordAndDeleteAccount) {
  auto a = fresh();
  auto b = login(port(), a.username);
  auto wrong =
      post(port(), "/v1/auth/change_password",
           json::object{{"old_password", "nope-nope"}, {"new_password", "password2"}}, a.token);
  // The status is the same as for a bad token, but the code differs: invalid_credentials here,
  // unauthorized there. That lets a client tell a mistyped password from a lost session.
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(wrong.code(), "invalid_credentials");
  auto ok = post(port(), "/v1/auth/change_password",
                 json::object{{"old_password", "password1"},
                              {"new_password", "password2"},
                              {"revoke_other_devices", true}},
                 a.token);
  EXPECT_EQ(ok.status, 200) << ok.body;
  // revoke_other_devices signs b out and spares a, the device that sent the request.
  EXPECT_EQ(post(port(), "/v1/sync/state", json::object{}, b.token).status, 401);
  EXPECT_EQ(post(port(), "/v1/sync/state", json::object{}, a.token).status, 200);
  // login() reports a refused sign-in as a runtime_error, which stands here for the old password
  // no longer working.
  EXPECT_THROW(login(port(), a.username, "password1"), std::runtime_error);
  auto c = login(port(), a.username, "password2");

  // Gives the account one stored object. Without it the count of 0 at the end would hold even if
  // deleting the account left its data behind.
  push(port(), c, json::array{change("op-del-1", "note", "note-deleteme", 0, note_body("x"))});
  // "password1" is the old password by now. The refusal must leave the account in place, since the
  // next request deletes it with the right one.
  auto bad = post(port(), "/v1/account/delete", json::object{{"password", "password1"}}, c.token);
  EXPECT_EQ(bad.code(), "invalid_credentials");
  EXPECT_EQ(
      post(port(), "/v1/account/delete", json::object{{"password", "password2"}}, c.token).status,
      200);
  EXPECT_EQ(post(port(), "/v1/sync/state", json::object{}, c.token).status, 401);
  EXPECT_EQ(post(port(), "/v1/auth/login",
                 json::object{{"username", a.username}, {"password", "password2"}})
                .status,
            401);
  // The name is free again, with nothing left of the old account.
  auto again = register_account(port(), a.username);
  EXPECT_EQ(
      post(port(), "/v1/sync/state", json::object{}, again.token).json().at("objects").as_int64(),
      0);
}

// Its own server: the failures also count against the loopback address that all tests share.
TEST(RateLimit, FailedSignInsAreLimited) {
  ServerProcess server({"--registration", "open"});
  auto port = [&] { return server.port(); };
  auto a = register_account(port(), unique_name("limited"));
  // Ten failures still get the plain 401. ASSERT stops the test when the limit strikes earlier,
  // because the checks after the loop count on exactly ten.
  for (int i = 0; i < 10; ++i) {
    auto r = post(port(), "/v1/auth/login",
                  json::object{{"username", a.username}, {"password", "badbadbad"}});
    ASSERT_EQ(r.status, 401);
  }
  // This attempt has the right password and is refused all the same: once the limit is reached, a
  // correct password from this address without a device id does not get through.
  auto limited = post(port(), "/v1/auth/login",
                      json::object{{"username", a.username}, {"password", "password1"}});
  EXPECT_EQ(limited.status, 429);
  EXPECT_EQ(limited.code(), "rate_limited");
  // A missing header gives an empty string from the map, on which stoi throws and so fails the
  // test. The JSON body has to carry the same number of seconds.
  auto retry = std::stoi(limited.headers["retry-after"]);
  EXPECT_GT(retry, 0);
  EXPECT_LE(retry, 600);
  EXPECT_EQ(limited.json().at("error").at("retry_after").as_int64(), retry);
}

// Behind a trusted reverse proxy every client has its own address, read from the right of
// X-Forwarded-For; guessing at a name from one address locks that address out of the name, not
// the owner, who is at most slowed down and never held back on a device of the account.
TEST(RateLimit, BehindATrustedProxyFailuresCountPerClient) {
  ServerProcess server({"--registration", "open", "--trusted-proxy", "127.0.0.1/32"});
  auto a = register_account(server.port(), unique_name("proxied"));
  auto attempt = [&](const std::string& forwarded, const std::string& password,
                     const std::string& device = {}) {
    json::object body{{"username", a.username}, {"password", password}};
    // Without a device the field is left out altogether, which makes the attempt one from a new
    // device.
    if (!device.empty()) body["device_id"] = device;
    return http_request(server.port(), "POST", "/v1/auth/login", json::serialize(body),
                        {{"X-Forwarded-For", forwarded}});
  };
  // The part left of the proxy's own entry is the client's say: changing it escapes nothing.
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(attempt("6.6.6." + std::to_string(i) + ", 203.0.113.5", "badbadbad").status, 401)
        << i;
  }
  // The same right-hand address with the correct password and nothing to its left: it is locked
  // out of this name.
  EXPECT_EQ(attempt("203.0.113.5", "password1").status, 429);
  // The owner on a device of the account gets in at once; from a new device at most after a
  // short wait.
  EXPECT_EQ(attempt("203.0.113.6", "password1", a.device_id).status, 200);
  auto fresh_device = attempt("203.0.113.7", "password1");
  // Both outcomes are right. Whether the short wait is over by now depends on how long the
  // requests before it took, so the test accepts a sign-in or a wait of at most one second.
  if (fresh_device.status == 429) {
    EXPECT_LE(std::stoi(fresh_device.headers["retry-after"]), 1);
  } else {
    EXPECT_EQ(fresh_device.status, 200) << fresh_device.body;
  }

  // Without --trusted-proxy the header is nobody's word: all of it is the peer's address.
  ServerProcess direct({"--registration", "open"});
  auto b = register_account(direct.port(), unique_name("direct"));
  // Ten different forwarded addresses, but one peer: every request comes from loopback, and that
  // is what the failures count against on this server.
  for (int i = 0; i < 10; ++i) {
    auto r = http_request(
        direct.port(), "POST", "/v1/auth/login",
        json::serialize(json::object{{"username", b.username}, {"password", "badbadbad"}}),
        {{"X-Forwarded-For", "198.51.100." + std::to_string(i)}});
    ASSERT_EQ(r.status, 401);
  }
  auto spoofed = http_request(
      direct.port(), "POST", "/v1/auth/login",
      json::serialize(json::object{{"username", b.username}, {"password", "password1"}}),
      {{"X-Forwarded-For", "198.51.100.99"}});
  EXPECT_EQ(spoofed.status, 429);
}

// Attempts count from the moment they begin: a burst of concurrent wrong passwords (with the
// real password cost, so that they overlap) lets exactly the allowed number through.
TEST(RateLimit, ABurstOfWrongPasswordsLetsExactlyTenThrough) {
  ServerProcess server({"--registration", "open", "--cheap-password-hash-for-tests=0"});
  auto a = register_account(server.port(), unique_name("burst"));
  constexpr int burst = 40;
  // Sized before the threads start, so that each thread writes an element of its own and no lock
  // is needed; growing the vector from the threads would be a data race.
  std::vector<int> statuses(burst);
  std::vector<std::thread> threads;
  for (int i = 0; i < burst; ++i) {
    // i is captured by value because the loop goes on changing it. The other captures are
    // references, valid because all threads are joined before this scope ends.
    threads.emplace_back([&, i] {
      statuses[i] = post(server.port(), "/v1/auth/login",
                         json::object{{"username", a.username}, {"password", "wrongwrong"}})
                        .status;
    });
  }
  for (auto& t : threads) t.join();
  // The counts may be read once the threads are joined. 10 and 30 add up to the 40 requests, so
  // any other status, such as a 500, fails one of the two checks.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 401), 10);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), burst - 10);
}

// Successful sign-ins and new accounts are bounded per address as well.
TEST(RateLimit, SuccessfulSignInsAndRegistrationsPerAddress) {
  // Small bounds, so that a handful of requests reaches them: three sign-ins and two registrations
  // for the one address the test has.
  ServerProcess server({"--registration", "open", "--sign-ins-per-address", "3",
                        "--registrations-per-address", "2"});
  auto reg = [&](const std::string& name) {
    return post(server.port(), "/v1/auth/register",
                json::object{{"username", name}, {"password", "password1"}});
  };
  auto first = unique_name("quota");
  EXPECT_EQ(reg(first).status, 200);
  EXPECT_EQ(reg(unique_name("quota")).status, 200);
  auto third = reg(unique_name("quota"));
  EXPECT_EQ(third.status, 429);
  EXPECT_EQ(third.code(), "rate_limited");
  EXPECT_GT(std::stoi(third.headers["retry-after"]), 600);  // the hour of the registration window
  // A registration is a sign-in too: one more is allowed, then none.
  auto in = [&] {
    return post(server.port(), "/v1/auth/login",
                json::object{{"username", first}, {"password", "password1"}});
  };
  // The two registrations used two of the three sign-ins and the refused third used none, so this
  // sign-in is the third and the next one goes over.
  EXPECT_EQ(in().status, 200);
  EXPECT_EQ(in().status, 429);
}

// An account keeps at most 50 devices: one more sign-in drops the longest-unused device, whose
// token stops working and whose socket is told so.
TEST_F(Wire, TheDeviceLimitDropsTheLongestUnusedDevice) {
  auto a = fresh();
  WsClient oldest(port(), a.token);
  // Takes the greeting off the socket, so that the next frame read at the end of the test is the
  // one about the revocation.
  EXPECT_EQ(json::parse(*oldest.read()).at("t"), "hello");
  // Every later device is seen after the first one.
  const auto first_seen = post(port(), "/v1/account/info", json::object{}, a.token)
                              .json()
                              .at("devices")
                              .at(0)
                              .at("last_seen_at")
                              .as_int64();
  // Waits until the clock has left the millisecond of first_seen. A device signed in within that
  // same millisecond would tie with the first one, and which of them is the longest unused would
  // be open.
  while (std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
             .count() <= first_seen) {
    std::this_thread::yield();
  }
  std::vector<Account> devices;
  // 49 sign-ins and the device from the registration make 50. That is exactly the limit, so
  // nothing is dropped yet and the first token still answers the request below.
  for (int i = 1; i < 50; ++i) devices.push_back(login(port(), a.username));
  EXPECT_EQ(post(port(), "/v1/account/info", json::object{}, a.token)
                .json()
                .at("devices")
                .get_array()
                .size(),
            50u);
  auto newest = login(port(), a.username);
  auto info = post(port(), "/v1/account/info", json::object{}, newest.token).json();
  EXPECT_EQ(info.at("devices").get_array().size(), 50u);
  EXPECT_EQ(post(port(), "/v1/sync/state", json::object{}, a.token).status, 401);
  // These 49 and the newest make up the 50 devices, so the sign-in beyond the limit cost one
  // device and no more.
  for (const auto& d : devices)
    EXPECT_EQ(post(port(), "/v1/sync/state", json::object{}, d.token).status, 200);
  // The order counts: first the frame that says why, then the close. close_code() is looked at
  // after read() came back empty, which is when it holds the reason.
  EXPECT_EQ(json::parse(*oldest.read()).at("t"), "revoked");
  EXPECT_FALSE(oldest.read().has_value());
  EXPECT_EQ(oldest.close_code(), 4001);
}

// ---------------------------------------------------------------- sync

TEST_F(Wire, PushPullPagesAndState) {
  auto a = fresh();
  json::array changes;
  for (int i = 0; i < 5; ++i) {
    changes.push_back(change("op-page-" + std::to_string(i), "note",
                             "note-page" + std::to_string(i), 0,
                             note_body("text " + std::to_string(i))));
  }
  // Each stored change takes the next number of the account's own sequence. Five on a new account
  // bring head_seq to 5, whatever other accounts on this server have stored.
  auto r = push(port(), a, changes).json();
  EXPECT_EQ(r.at("head_seq").as_int64(), 5);
  for (auto& res : r.at("results").get_array()) EXPECT_EQ(res.at("status"), "ok");

  std::int64_t cursor = 0;
  std::vector<std::string> ids;
  // Five changes at two a page need three pages. The bound of ten turns a has_more that stays true
  // into a failed check instead of an endless loop.
  for (int page = 0; page < 10; ++page) {
    auto p = post(port(), "/v1/sync/pull",
                  json::object{{"cursor", cursor}, {"limit", 2}, {"epoch", a.epoch}}, a.token)
                 .json();
    for (auto& c : p.at("changes").get_array()) ids.emplace_back(c.at("id").get_string());
    // Taken before the loop can end, because the cursor of the last page is checked below as well:
    // it has to be the 5 of head_seq.
    cursor = p.at("cursor").as_int64();
    if (!p.at("has_more").get_bool()) break;
  }
  EXPECT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids.front(), "note-page0");
  EXPECT_EQ(cursor, 5);
  // A pull may leave the epoch out and is answered all the same. At the head of the sequence the
  // cursor comes back unchanged.
  auto empty = post(port(), "/v1/sync/pull", json::object{{"cursor", 5}}, a.token).json();
  EXPECT_EQ(empty.at("cursor").as_int64(), 5);
  EXPECT_FALSE(empty.at("has_more").get_bool());
  EXPECT_EQ(post(port(), "/v1/sync/state", json::object{}, a.token).json().at("objects").as_int64(),
            5);
}

TEST_F(Wire, EpochMismatch) {
  auto a = fresh();
  auto pull = post(port(), "/v1/sync/pull", json::object{{"cursor", 0}, {"epoch", "old"}}, a.token);
  EXPECT_EQ(pull.status, 409);
  EXPECT_EQ(pull.code(), "epoch_mismatch");
  // push() sends the epoch of the account it is given, so a copy carries the wrong one and a keeps
  // the right one for the pushes that follow.
  Account stale = a;
  stale.epoch = "old";
  auto p =
      push(port(), stale, json::array{change("op-e", "note", "note-epoch1", 0, note_body("x"))});
  EXPECT_EQ(p.status, 409);
  EXPECT_EQ(p.code(), "epoch_mismatch");
  // Nothing was stored by the refused push.
  EXPECT_EQ(post(port(), "/v1/sync/state", json::object{}, a.token).json().at("objects").as_int64(),
            0);
  // An admin epoch reset keeps the data and refuses the old epoch.
  push(port(), a, json::array{change("op-e2", "note", "note-epoch2", 0, note_body("x"))});
  // The command works on the database of the running server, which must take up the new epoch
  // without a restart.
  auto [code, out] = server_->admin({"epoch", "reset", a.username});
  ASSERT_EQ(code, 0);
  // a still holds the epoch from before the reset. Even a push without changes is refused, so the
  // epoch is compared whether or not there is something to store.
  EXPECT_EQ(push(port(), a, json::array{}).status, 409);
  auto st = post(port(), "/v1/sync/state", json::object{}, a.token).json();
  // The command prints the new epoch and a line end, and that has to be the epoch the server now
  // reports.
  EXPECT_EQ(std::string(st.at("epoch").get_string()) + "\n", out);
  EXPECT_EQ(st.at("objects").as_int64(), 1);
}

TEST_F(Wire, ReplayedOpIdsAnswerTheSameAndStoreNothing) {
  auto a = fresh();
  json::array batch{change("op-r1", "note", "note-replay", 0, note_body("one")),
                    change("op-r2", "folder", "folder-replay", 0, json::object{{"name", "F"}})};
  auto first = push(port(), a, batch).json();
  auto second = push(port(), a, batch).json();
  // The results match in full, revisions included, and head_seq stays the same: the second push
  // took no sequence number.
  EXPECT_EQ(first.at("results"), second.at("results"));
  EXPECT_EQ(first.at("head_seq"), second.at("head_seq"));
  // The same op_id twice in one push also stores once.
  auto twice = push(port(), a,
                    json::array{change("op-r3", "note", "note-replay2", 0, note_body("a")),
                                change("op-r3", "note", "note-replay2", 0, note_body("a"))})
                   .json();
  auto& res = twice.at("results").get_array();
  EXPECT_EQ(res[0], res[1]);
  // note-replay, folder-replay and note-replay2 took one number each. Storing op-r3 twice would
  // make it 4.
  EXPECT_EQ(twice.at("head_seq").as_int64(), 3);
}

// A resent change whose first answer was lost, after another device moved the object on: the
// answer is the object as it is now, so that the resending device ends on the latest revision
// instead of keeping its own old one for good. Nothing is stored again.
TEST_F(Wire, ReplaysAfterAnotherDeviceEditAnswerTheLatestRevision) {
  auto a = fresh();
  auto b = login(port(), a.username);
  auto profile = [](json::array phrases) {
    return json::object{
        {"phrases", std::move(phrases)}, {"templates", json::array{}}, {"daily_goal", 0}};
  };
  // The three bodies of a row become revisions 1, 2 and 3 of one object. There is a row for each
  // type because their bodies have different fields, and a folder's has no time at all.
  struct {
    const char* type;
    const char* id;
    const char* key;  // the field that tells the versions apart
    json::object first, second, later;
  } cases[] = {
      {"note", "note-lost01", "content", note_body("one", 10), note_body("two", 20),
       note_body("three", 30)},
      {"folder", "folder-lost1", "name", json::object{{"name", "F1"}}, json::object{{"name", "F2"}},
       json::object{{"name", "F3"}}},
      {"profile", "profile", "phrases", profile({"a"}), profile({"a", "b"}),
       profile({"a", "b", "c"})},
  };
  for (auto& c : cases) {
    std::string op = std::string("op-lost-") + c.type;
    // base_rev 0 says that the device knows of no stored version. The change becomes revision 1,
    // the base that the second change names.
    push(port(), a, json::array{change(op + "-1", c.type, c.id, 0, c.first)});
    // A's second change is stored, but its answer never arrives.
    auto lost = push(port(), a, json::array{change(op + "-2", c.type, c.id, 1, c.second)}).json();
    EXPECT_EQ(lost.at("results").at(0).at("status"), "ok") << c.type;
    // B edits on top of it.
    push(port(), b, json::array{change(op + "-3", c.type, c.id, 2, c.later)});
    // A resends its second change.
    auto again = push(port(), a, json::array{change(op + "-2", c.type, c.id, 1, c.second)}).json();
    // A's resent change, with the same op id and base as before. The one step that head_seq has
    // moved since the lost answer is B's edit.
    auto& r = again.at("results").at(0);
    // An op id that comes again gets its first answer while the object has not moved, as the test
    // before shows. Here the object is at revision 3, so the answer is "merged" and carries B's
    // body.
    EXPECT_EQ(r.at("status"), "merged") << c.type << ": " << r;
    EXPECT_EQ(r.at("rev").as_int64(), 3) << c.type;
    EXPECT_EQ(r.at("body").at(c.key), c.later.at(c.key)) << c.type;
    // Stored nothing: the log did not move.
    EXPECT_EQ(again.at("head_seq"), lost.at("head_seq").as_int64() + 1) << c.type;
  }
}

// After an epoch reset (a restore from backup) the devices push with base_rev 0 against
// objects the server has: equal texts change nothing, different ones keep both texts apart.
TEST_F(Wire, PushesAfterAnEpochResetNeverJoinTexts) {
  auto a = fresh();
  push(port(), a,
       json::array{change("er1", "note", "note-reset1", 0, note_body("same\n", 10, "T")),
                   change("er2", "note", "note-reset2", 0, note_body("server text\n", 10, "T"))});
  auto [code, epoch] = server_->admin({"epoch", "reset", a.username});
  ASSERT_EQ(code, 0);
  // The command's output ends in a newline, which is not part of the epoch. With the old epoch in
  // a, the next push would get a 409.
  a.epoch = epoch.substr(0, epoch.find('\n'));
  // The op ids are new on purpose: er1 or er2 again would be answered as replays and the texts
  // would not be compared.
  auto r = push(port(), a,
                json::array{
                    change("er3", "note", "note-reset1", 0, note_body("same\n", 10, "T")),
                    change("er4", "note", "note-reset2", 0, note_body("device text\n", 20, "T"))})
               .json();
  auto& same = r.at("results").at(0);
  EXPECT_EQ(same.at("status"), "merged");
  EXPECT_EQ(same.at("rev").as_int64(), 1);  // nothing changed
  auto& differ = r.at("results").at(1);
  EXPECT_EQ(differ.at("status"), "merged");
  EXPECT_EQ(differ.at("body").at("content"), "device text\n");
  auto all =
      post(port(), "/v1/sync/pull", json::object{{"cursor", 0}, {"limit", 500}}, a.token).json();
  std::vector<std::string> copies;
  for (auto& c : all.at("changes").get_array()) {
    // The copy has an id of its own that the test does not know beforehand, so it is found as
    // whatever is neither of the two notes.
    if (c.at("id") == "note-reset1" || c.at("id") == "note-reset2") continue;
    copies.emplace_back(c.at("body").at("content").get_string());
    EXPECT_EQ(c.at("body").at("title"), "T（冲突副本）");
  }
  // Exactly one copy, holding the server's text: the note with equal texts must not leave one.
  EXPECT_EQ(copies, std::vector<std::string>{"server text\n"});
}

TEST_F(Wire, RejectionsNameTheirReason) {
  auto a = fresh();
  // A null body belongs to a deletion, so v4, which sends one without the deleted flag, is refused
  // like the array in v5. v3 fails because a profile goes under the id "profile".
  struct {
    json::object change;
    const char* reason;
  } cases[] = {
      {change("v1", "card", "note-valid1", 0, note_body("x")), "bad_type"},
      {change("v2", "note", "BAD", 0, note_body("x")), "invalid_id"},
      {change("v3", "profile", "notprofile", 0, json::object{}), "invalid_id"},
      {change("v4", "note", "note-valid1", 0, nullptr), "bad_body"},
      {change("v5", "note", "note-valid1", 0, json::array{}), "bad_body"},
      {change("v6", "note", "note-valid1", 0, note_body(std::string(600'001, 'x'))),
       "invalid_content"},
      {change("v7", "note", "note-valid1", 0, note_body("x", 1, std::string(1001, 't'))),
       "invalid_title"},
      {change("v8", "folder", "folder-valid", 0, json::object{{"name", ""}}), "invalid_name"},
  };
  json::array changes;
  for (auto& c : cases) changes.push_back(c.change);
  auto r = push(port(), a, changes).json();
  auto& results = r.at("results").get_array();
  // The loop below uses one index for results and cases, which relies on one result per change in
  // the order sent. ASSERT keeps it from running past the end.
  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].at("status"), "rejected") << i;
    EXPECT_EQ(results[i].at("reason"), cases[i].reason) << i;
  }
  // A rejected change takes no sequence number, so the account is still at its start.
  EXPECT_EQ(r.at("head_seq").as_int64(), 0);
  // Mood is clamped, not refused.
  auto body = note_body("m");
  // 42 is stored as 5. The check reads the body back with a pull, which shows what was stored and
  // not just how the push was answered.
  body["mood"] = 42;
  push(port(), a, json::array{change("v9", "note", "note-mood01", 0, body)});
  auto p = post(port(), "/v1/sync/pull", json::object{{"cursor", 0}}, a.token).json();
  EXPECT_EQ(p.at("changes").at(0).at("body").at("mood").as_int64(), 5);
}

// Hostile content refuses the change that carries it, never the batch: a lone surrogate (half
// an emoji) and numbers no JSON reader can hold again (1e400 is stored as Infinity otherwise).
TEST_F(Wire, HostileContentRefusesOnlyItsOwnChange) {
  auto a = fresh();
  // The JSON is put together as text because a json::value could not carry these cases: a double
  // has no 1e400, and a lone surrogate has to go out as its escape. Nothing is escaped here, so op
  // and id must be plain.
  auto raw_change = [](const std::string& op, const std::string& id, const std::string& body) {
    return "{\"op_id\":\"" + op + "\",\"type\":\"note\",\"id\":\"" + id +
           "\",\"base_rev\":0,\"deleted\":false,\"body\":" + body + ",\"mtime\":1}";
  };
  struct {
    const char* id;
    std::string body;
    const char* status;
  } cases[] = {
      {"note-hostile1", R"({"title":"t","content":"half \ud83d here"})", "rejected"},
      {"note-hostile2", R"({"title":"cut\udc00","content":"x"})", "rejected"},
      {"note-hostile3", R"({"content":"x","created_at":1e400})", "rejected"},
      {"note-hostile4", R"({"content":"x","updated_at":-1e400})", "rejected"},
      {"note-hostile5",
       R"({"content":"x","images":[{"id":"i","hash":"h","w":1e999,"h":1,"sort":0,"created_at":1}]})",
       "rejected"},
      {"note-hostile6", R"({"content":"whole \ud83d\ude00 emoji","updated_at":5})", "ok"},
  };
  std::string changes;
  for (auto& c : cases)
    changes += (changes.empty() ? "" : ",") + raw_change(std::string("op-") + c.id, c.id, c.body);
  auto r = http_request(port(), "POST", "/v1/sync/push",
                        "{\"epoch\":\"" + a.epoch + "\",\"changes\":[" + changes + "]}",
                        {{"Authorization", "Bearer " + a.token}});
  // The push as a whole succeeds although five of its six changes are refused.
  ASSERT_EQ(r.status, 200) << r.body;
  auto answer = r.json();
  auto& results = answer.at("results").get_array();
  ASSERT_EQ(results.size(), std::size(cases));
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i].at("status"), cases[i].status) << cases[i].id << ": " << results[i];
    EXPECT_EQ(results[i].at("id"), cases[i].id);
    // The string_view makes this a comparison of texts; == on two char pointers would compare
    // addresses.
    if (std::string_view(cases[i].status) == "rejected") {
      EXPECT_EQ(results[i].at("reason"), "invalid_content") << cases[i].id;
    }
  }
  auto pulled = post(port(), "/v1/sync/pull", json::object{{"cursor", 0}}, a.token);
  // Infinity is no JSON, so one stored body with it would make the whole page unreadable for the
  // device that pulls.
  EXPECT_EQ(pulled.body.find("Infinity"), std::string::npos) << pulled.body;
  auto page = pulled.json();
  auto& list = page.at("changes").get_array();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].at("body").at("content"), "whole 😀 emoji");

  // A merged answer never echoes such a number either: the server's object is what it holds.
  auto stale = http_request(
      port(), "POST", "/v1/sync/push",
      "{\"epoch\":\"" + a.epoch + "\",\"changes\":[" +
          raw_change("op-hostile7", "note-hostile6", R"({"content":"y","created_at":1e400})") +
          "]}",
      {{"Authorization", "Bearer " + a.token}});
  // note-hostile6 is stored by now, so a change to it with base_rev 0 is one that would be merged,
  // and a merged answer carries a body. The number has to be refused before that.
  EXPECT_EQ(stale.body.find("Infinity"), std::string::npos) << stale.body;
  EXPECT_EQ(stale.json().at("results").at(0).at("reason"), "invalid_content");

  // Outside a push the field is named.
  struct {
    const char* path;
    std::string body;
    const char* message;
  } refused[] = {
      {"/v1/auth/login", R"({"username":"ab\ud800c","password":"password1"})",
       "账号名里有无法识别的字符，请删掉后再试"},
      {"/v1/auth/login",
       "{\"username\":\"" + a.username +
           R"(","password":"password1","device_name":"Chrome \udc00"})",
       "设备名称里有无法识别的字符，请删掉后再试"},
      {"/v1/auth/register", R"({"username":"someone1","password":"pass\ud800word"})",
       "密码里有无法识别的字符，请删掉后再试"},
  };
  // The second row has the right name and password, so the device name is all that can be refused.
  // Each message tells which field to correct.
  for (auto& c : refused) {
    auto answer = http_request(port(), "POST", c.path, c.body, {});
    EXPECT_EQ(answer.status, 400) << c.body;
    EXPECT_EQ(answer.code(), "bad_request");
    EXPECT_EQ(answer.json().at("error").at("message"), c.message) << c.body;
  }
}

TEST_F(Wire, ConcurrentEditsMergeAndConflictsKeepACopy) {
  auto a = fresh();
  push(port(), a,
       json::array{change("m1", "note", "note-merge1", 0, note_body("a b x y c", 10, "Title"))});
  push(port(), a,
       json::array{change("m2", "note", "note-merge1", 1, note_body("a B x y c", 20, "Title"))});
  // Far-apart edits from a device still at rev 1.
  auto far =
      push(port(), a,
           json::array{change("m3", "note", "note-merge1", 1, note_body("a b x y C", 30, "Title"))})
          .json();
  auto& r = far.at("results").at(0);
  // The common base is revision 1, "a b x y c". The server has since turned b into B, the device
  // turned c into C, and the merge keeps both words. Compared without that base, the two texts
  // would look like a conflict.
  EXPECT_EQ(r.at("status"), "merged");
  EXPECT_EQ(r.at("rev").as_int64(), 3);
  EXPECT_EQ(r.at("body").at("content"), "a B x y C");
  // The later of the two times, 20 on the server and 30 on the device.
  EXPECT_EQ(r.at("body").at("updated_at").as_int64(), 30);

  // A conflicting edit: the pushed text wins in the note, the server's text becomes a copy.
  auto clash =
      push(
          port(), a,
          json::array{change("m4", "note", "note-merge1", 3, note_body("a B x y C!", 40, "Title")),
                      change("m5", "note", "note-merge1", 3, note_body("a B x y C?", 50, "Title"))})
          .json();
  // m4 and m5 both build on revision 3. m4 is stored first, so m5 arrives with an old base and
  // adds its own character at the place where m4 added one; that cannot be joined.
  auto& merged = clash.at("results").at(1);
  EXPECT_EQ(merged.at("status"), "merged");
  EXPECT_EQ(merged.at("body").at("content"), "a B x y C?");
  auto all =
      post(port(), "/v1/sync/pull", json::object{{"cursor", 0}, {"limit", 500}}, a.token).json();
  bool copy_found = false;
  for (auto& c : all.at("changes").get_array()) {
    if (c.at("id") == "note-merge1") continue;
    copy_found = true;
    EXPECT_EQ(c.at("body").at("title"), "Title（冲突副本）");
    EXPECT_EQ(c.at("body").at("content"), "a B x y C!");
  }
  // The loop checks what it finds and would pass with no copy at all, so the flag makes sure that
  // there was one.
  EXPECT_TRUE(copy_found);
}

TEST_F(Wire, DeletionsAndTombstones) {
  auto a = fresh();
  // A deletion of an unknown object stores a tombstone.
  auto unknown =
      push(port(), a, json::array{change("d1", "note", "note-ghost1", 0, nullptr, true)}).json();
  EXPECT_EQ(unknown.at("results").at(0).at("status"), "ok");
  EXPECT_EQ(unknown.at("results").at(0).at("rev").as_int64(), 1);
  // A stale deletion of a changed object loses; the object stays.
  push(port(), a, json::array{change("d2", "note", "note-keep01", 0, note_body("v1"))});
  push(port(), a, json::array{change("d3", "note", "note-keep01", 1, note_body("v2"))});
  auto stale =
      push(port(), a, json::array{change("d4", "note", "note-keep01", 1, nullptr, true)}).json();
  auto& s = stale.at("results").at(0);
  // d4 deletes on the strength of revision 1 while the note is at 2. The answer gives the live
  // note with its revision unchanged, so a device that acts on old knowledge cannot remove a newer
  // text.
  EXPECT_EQ(s.at("status"), "merged");
  EXPECT_FALSE(s.at("deleted").get_bool());
  EXPECT_EQ(s.at("body").at("content"), "v2");
  EXPECT_EQ(s.at("rev").as_int64(), 2);
  // An up-to-date deletion stores a tombstone; an edit of it from an old base brings it back.
  push(port(), a, json::array{change("d5", "note", "note-keep01", 2, nullptr, true)});
  auto pulled = post(port(), "/v1/sync/pull", json::object{{"cursor", 0}}, a.token).json();
  bool tomb = false;
  for (auto& c : pulled.at("changes").get_array()) {
    // A tombstone is still sent in a pull, with the deleted flag and no body; this is how other
    // devices learn of the deletion.
    if (c.at("id") == "note-keep01") tomb = c.at("deleted").get_bool() && c.at("body").is_null();
  }
  EXPECT_TRUE(tomb);
  // note-ghost1 and note-keep01 are both tombstones by now, and neither counts as an object.
  EXPECT_EQ(post(port(), "/v1/sync/state", json::object{}, a.token).json().at("objects").as_int64(),
            0);
  auto back =
      push(port(), a, json::array{change("d6", "note", "note-keep01", 2, note_body("v3"))}).json();
  EXPECT_EQ(back.at("results").at(0).at("status"), "merged");
  EXPECT_EQ(back.at("results").at(0).at("body").at("content"), "v3");
  // The revisions of note-keep01 run 1 for v1, 2 for v2, 3 for the deletion and 4 for v3. The
  // count goes on through a tombstone, and the stale d4 took no number.
  EXPECT_EQ(back.at("results").at(0).at("rev").as_int64(), 4);
}

TEST_F(Wire, ProfileMerges) {
  auto a = fresh();
  auto profile = [](json::array phrases, int goal) {
    return json::object{
        {"phrases", std::move(phrases)}, {"templates", json::array{}}, {"daily_goal", goal}};
  };
  push(port(), a, json::array{change("p1", "profile", "profile", 0, profile({"a"}, 100))});
  push(port(), a, json::array{change("p2", "profile", "profile", 1, profile({"a", "b"}, 100))});
  auto r =
      push(port(), a, json::array{change("p3", "profile", "profile", 1, profile({"a", "c"}, 300))})
          .json();
  auto& m = r.at("results").at(0);
  EXPECT_EQ(m.at("status"), "merged");
  // From the base [a] the server added b and the device added c. Both additions stay, the server's
  // before the device's.
  EXPECT_EQ(m.at("body").at("phrases"), (json::array{"a", "b", "c"}));
  // The server's goal is still the 100 of the base and the device alone changed it, so its 300
  // stands.
  EXPECT_EQ(m.at("body").at("daily_goal").as_int64(), 300);
}

// ---------------------------------------------------------------- blobs

TEST_F(Wire, BlobsUploadCheckAndDownload) {
  auto a = fresh();
  // The escape ends after 89 because P is no hex digit. A byte above 0x7F at the front is no valid
  // UTF-8, so the data has to be handled as bytes and not as text.
  const std::string data = "\x89PNG fake image bytes";
  const std::string hash = sha256_hex(data);
  auto missing =
      post(port(), "/v1/blob/missing", json::object{{"hashes", json::array{hash.c_str()}}}, a.token)
          .json();
  EXPECT_EQ(missing.at("missing"), (json::array{hash.c_str()}));
  // Something that is no hash is an error of the request and is not reported as a missing blob.
  EXPECT_EQ(post(port(), "/v1/blob/missing", json::object{{"hashes", json::array{"XYZ"}}}, a.token)
                .status,
            400);

  // The "too large" row has 1,048,586 bytes, ten more than the one MiB allowed. Its hash is wrong
  // too, so the 413 shows that the size is checked before the hash. "hash mismatch" sends a
  // well-formed hash that belongs to other data.
  struct {
    const char* what;
    json::object req;
    int status;
    const char* code;
  } cases[] = {
      {"bad base64", {{"hash", hash}, {"mime", "image/png"}, {"data", "@@@="}}, 400, "bad_request"},
      {"bad hash",
       {{"hash", "abc"}, {"mime", "image/png"}, {"data", base64(data)}},
       400,
       "bad_request"},
      {"hash mismatch",
       {{"hash", std::string(64, 'a')}, {"mime", "image/png"}, {"data", base64(data)}},
       400,
       "hash_mismatch"},
      {"too large",
       {{"hash", std::string(64, 'b')},
        {"mime", "image/png"},
        {"data", base64(std::string((1 << 20) + 10, 'x'))}},
       413,
       "too_large"},
  };
  for (auto& c : cases) {
    auto r = post(port(), "/v1/blob/put", c.req, a.token);
    EXPECT_EQ(r.status, c.status) << c.what << r.body;
    EXPECT_EQ(r.code(), c.code) << c.what;
  }
  json::object put{{"hash", hash}, {"mime", "image/png"}, {"data", base64(data)}};
  EXPECT_EQ(post(port(), "/v1/blob/put", put, a.token).status, 200);
  EXPECT_EQ(post(port(), "/v1/blob/put", put, a.token).status, 200);  // existing: no-op
  auto got = post(port(), "/v1/blob/get", json::object{{"hash", hash}}, a.token);
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, data);
  EXPECT_EQ(got.headers["content-type"], "image/png");
  auto none = post(port(), "/v1/blob/get", json::object{{"hash", std::string(64, 'c')}}, a.token);
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.code(), "not_found");
  // Blobs are per user.
  auto b = fresh();
  // b asks for the hash that a has just downloaded and gets the same 404 as for a blob that nobody
  // stored, so the answer does not tell that another account has it.
  EXPECT_EQ(post(port(), "/v1/blob/get", json::object{{"hash", hash}}, b.token).status, 404);

  // A type that is not type/subtype is stored as the neutral type.
  const std::string other = "other bytes";
  post(port(), "/v1/blob/put",
       json::object{{"hash", sha256_hex(other)}, {"mime", "not a type"}, {"data", base64(other)}},
       a.token);
  EXPECT_EQ(post(port(), "/v1/blob/get", json::object{{"hash", sha256_hex(other)}}, a.token)
                .headers["content-type"],
            "application/octet-stream");
}

TEST_F(Wire, BlobQuota) {
  auto a = fresh();
  // The fill character gives each upload its own hash. With the same data the second one would be
  // a blob the server already has and would not test the quota.
  auto upload = [&](char fill) {
    // 600,000 bytes fit into the 1,048,576 of the quota once but not twice. Each upload stays
    // below the size limit of a single blob, so the second refusal comes from the total.
    std::string data(600'000, fill);
    return post(
        port(), "/v1/blob/put",
        json::object{{"hash", sha256_hex(data)}, {"mime", "image/jpeg"}, {"data", base64(data)}},
        a.token);
  };
  EXPECT_EQ(upload('a').status, 200);
  auto over = upload('b');
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.code(), "quota_exceeded");
  auto usage = post(port(), "/v1/account/info", json::object{}, a.token).json().at("usage");
  // The refused upload leaves no trace in the usage: one blob and its 600,000 bytes.
  EXPECT_EQ(usage.at("blob_count").as_int64(), 1);
  EXPECT_EQ(usage.at("blob_bytes").as_int64(), 600'000);
}

// ---------------------------------------------------------------- HTTP rules

TEST_F(Wire, MalformedRequestsGetClearErrors) {
  auto a = fresh();
  // Takes the body as text, so that broken JSON can be sent. The token is valid, which leaves the
  // body as the reason for a refusal.
  auto send = [&](std::string_view path, std::string_view body) {
    return http_request(
        port(), "POST", path, body,
        {{"Authorization", "Bearer " + a.token}, {"Content-Type", "application/json"}});
  };
  // A wrong JSON type in op_id, base_rev or deleted fails the whole push with a 400. An unknown
  // type name, a bad id or a bad body refuses just its own change, as RejectionsNameTheirReason
  // shows.
  struct {
    const char* path;
    const char* body;
  } bad[] = {
      {"/v1/sync/pull", "{"},
      {"/v1/sync/pull", "[]"},
      {"/v1/sync/pull", "\"x\""},
      {"/v1/sync/pull", "{\"cursor\":\"1\"}"},
      {"/v1/sync/pull", "{\"limit\":1.5}"},
      {"/v1/sync/push", "{\"epoch\":1,\"changes\":[]}"},
      {"/v1/sync/push", "{\"changes\":{}}"},
      {"/v1/sync/push", "{\"changes\":[1]}"},
      {"/v1/sync/push", "{\"changes\":[{\"op_id\":5,\"type\":\"note\",\"id\":\"note-aaaaaa\"}]}"},
      {"/v1/sync/push",
       "{\"changes\":[{\"op_id\":\"o\",\"type\":\"note\",\"id\":\"note-aaaaaa\",\"base_rev\":\"1\"}"
       "]}"},
      {"/v1/sync/push",
       "{\"changes\":[{\"op_id\":\"o\",\"type\":\"note\",\"id\":\"note-aaaaaa\",\"deleted\":"
       "\"yes\"}]}"},
      {"/v1/blob/missing", "{\"hashes\":\"x\"}"},
      {"/v1/auth/login", "{\"username\":[],\"password\":\"x\"}"},
      {"/v1/auth/login", "\xff\xfe"},
  };
  for (auto& c : bad) {
    auto r = send(c.path, c.body);
    EXPECT_EQ(r.status, 400) << c.path << " " << c.body << " -> " << r.body;
    EXPECT_EQ(r.code(), "bad_request") << c.body;
  }
  auto unknown = send("/v1/nothing/here", "{}");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.code(), "not_found");
  // The path exists but not for GET, hence 405 and not 404. No token is sent, so the method is
  // checked before the sign-in.
  EXPECT_EQ(http_request(port(), "GET", "/v1/sync/state").status, 405);
  // The server still answers after all of that.
  EXPECT_EQ(http_request(port(), "GET", "/healthz").status, 200);
}

TEST_F(Wire, BodyLimits) {
  auto a = fresh();
  // Blanks between JSON tokens change nothing in the meaning, so the 66,560 bytes leave the size
  // as the one thing that can be wrong. Sign-in refuses that size and a push takes it.
  std::string big_small(65 * 1024, ' ');
  auto r =
      http_request(port(), "POST", "/v1/auth/login", "{\"username\":\"x\"" + big_small + "}", {});
  EXPECT_EQ(r.status, 413);
  EXPECT_EQ(r.code(), "too_large");
  // The same size is fine where the large limit applies.
  auto ok = http_request(port(), "POST", "/v1/sync/push",
                         "{\"epoch\":\"" + a.epoch + "\",\"changes\":[]" + big_small + "}",
                         {{"Authorization", "Bearer " + a.token}});
  EXPECT_EQ(ok.status, 200) << ok.body;
  // Beyond 32 MiB the answer comes from the declared length alone.
  auto huge = raw_exchange(
      port(), "POST /v1/sync/push HTTP/1.1\r\nHost: x\r\nContent-Length: 40000000\r\n\r\n{");
  // One byte of the 40,000,000 declared is sent; 32 MiB are 33,554,432. A server that read the
  // body first would keep waiting here. The blanks around 413 match the status line and not digits
  // inside some other number.
  EXPECT_NE(huge.find(" 413 "), std::string::npos) << huge;
}

TEST_F(Wire, CorsAndCacheHeaders) {
  // A browser sends the preflight without the Authorization header, so it has to succeed without a
  // token.
  auto pre =
      http_request(port(), "OPTIONS", "/v1/sync/push", {},
                   {{"Origin", "https://example.org"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.headers["access-control-allow-origin"], "*");
  EXPECT_EQ(pre.headers["access-control-allow-methods"], "POST");
  EXPECT_EQ(pre.headers["access-control-allow-headers"],
            "Authorization, Content-Type, X-TB-Client");
  EXPECT_EQ(pre.headers["access-control-max-age"], "86400");
  // An unknown client name gets the same answer as a known one. The 401 is for the missing token,
  // and the error has to carry the cross-origin headers too, or a browser would keep it from the
  // page's script.
  for (const auto& client : {"web", "something-else"}) {
    auto r = http_request(port(), "POST", "/v1/sync/state", "{}", {{"X-TB-Client", client}});
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.headers["access-control-allow-origin"], "*");
    // Scripts of another origin can read just a few response headers by default, and Retry-After
    // is not among them, so it has to be listed.
    EXPECT_EQ(r.headers["access-control-expose-headers"], "Retry-After");
    EXPECT_EQ(r.headers["cache-control"], "no-store");
  }
}

TEST_F(Wire, StaticFiles) {
  auto index = http_request(port(), "GET", "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_EQ(index.headers["cache-control"], "no-cache");
  EXPECT_EQ(index.headers["x-content-type-options"], "nosniff");
  // 'self' does not cover the script written into index.html; the hash of its text is what lets
  // the browser run it.
  EXPECT_NE(index.headers["content-security-policy"].find("script-src 'self' 'sha256-"),
            std::string::npos);
  // sw.js and index.html keep their names when their content changes, so a browser has to ask
  // again before it uses its stored copy.
  EXPECT_EQ(http_request(port(), "GET", "/sw.js").headers["cache-control"], "no-cache");
  auto asset = http_request(port(), "GET", "/assets/index-AbCd1234.js");
  // 31,536,000 seconds are 365 days. Keeping a file that long without asking works as long as
  // changed content gets a new file name.
  EXPECT_EQ(asset.headers["cache-control"], "public, max-age=31536000, immutable");
  EXPECT_EQ(asset.headers["content-type"], "text/javascript; charset=utf-8");
  auto head = http_request(port(), "HEAD", "/assets/index-AbCd1234.js");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "14");
  EXPECT_EQ(http_request(port(), "GET", "/missing.js").status, 404);
  EXPECT_EQ(http_request(port(), "GET", "/leak.txt").status, 404);  // symlink out of the folder
  // Sent as raw bytes so that the path reaches the server as written here. The targets use plain
  // dots as well as %2e for a dot and %2f for a slash, so the check has to hold after decoding
  // too.
  for (const char* target :
       {"/../tb-secret", "/assets/../../x", "/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc/passwd"}) {
    auto raw = raw_exchange(port(), std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(raw.find(" 404 "), std::string::npos) << target << raw;
  }
  // The file exists, so the 405 is about the method.
  EXPECT_EQ(http_request(port(), "POST", "/index.html", "x").status, 405);
}

TEST_F(Wire, AccessLogHoldsNoSecrets) {
  std::string password = "very-secret-password";
  auto a = register_account(port(), unique_name("log"), password);
  // A request with a token, so that the log gets a line with both a path and a signed-in user.
  post(port(), "/v1/sync/state", json::object{}, a.token);
  std::string log = server_->log();
  // The two checks for what the log does hold come first in meaning as well: with an empty log the
  // two after them would pass and show nothing.
  EXPECT_NE(log.find("POST /v1/sync/state 200"), std::string::npos);
  EXPECT_NE(log.find(a.user_id), std::string::npos);
  EXPECT_EQ(log.find(a.token), std::string::npos);
  EXPECT_EQ(log.find(password), std::string::npos);
}

// Runs one statement on the server's own database, behind its back.
void run_sql(ServerProcess& server, const std::string& sql) {
  if (uses_postgres()) {
    pqxx::connection c(pg_url_for(server.database()));
    // A nontransaction runs the statement without a transaction around it, so it takes effect at
    // once and needs no commit.
    pqxx::nontransaction(c).exec(sql);
    return;
  }
  sqlite3* db = nullptr;
  // ASSERT returns from this function and not from the test that called it. It can be used here
  // because the function returns void.
  ASSERT_EQ(sqlite3_open((server.data_dir() / "db" / "tamblor.sqlite3").c_str(), &db), SQLITE_OK);
  // The running server has the same file open. The statement waits up to ten seconds for a lock to
  // clear instead of failing at once as busy.
  sqlite3_busy_timeout(db, 10'000);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A body stored before numbers were checked, with Infinity in it, reads back as valid JSON and
// still merges (instead of being replaced as unreadable).
TEST(StoredBodies, NonFiniteNumbersStoredEarlierReadAsNull) {
  ServerProcess server({"--registration", "open"});
  auto a = register_account(server.port(), "oldbodyuser");
  push(server.port(), a,
       json::array{change("ob1", "note", "note-oldbody", 0, note_body("first line\n", 10))});
  // Makes revision 2, so that the text of revision 1 can serve as the common base of the merge at
  // the end.
  push(server.port(), a,
       json::array{
           change("ob1b", "note", "note-oldbody", 1, note_body("first line\nserver line\n", 15))});
  // The text is the one of revision 2; what differs is the numbers, which a push would refuse.
  // Only the body column is set, so the revision and the place in the sequence stay as they were.
  run_sql(server,
          "UPDATE objects SET body = '{\"folder_id\":null,\"title\":\"\",\"content\":\"first "
          "line\\nserver line\\n\",\"pinned\":false,"
          "\"diary_date\":null,\"mood\":0,\"created_at\":Infinity,\"updated_at\":NaN,\"deleted_"
          "at\":null,"
          "\"remind_at\":-Infinity,\"images\":[]}' WHERE id = 'note-oldbody'");
  auto pulled = post(server.port(), "/v1/sync/pull", json::object{{"cursor", 0}}, a.token);
  ASSERT_EQ(pulled.status, 200);
  auto page = pulled.json();  // throws when the answer is no JSON
  auto& body = page.at("changes").at(0).at("body");
  // JSON has no way to write Infinity, so such a number is sent as null and the rest of the body
  // stays readable.
  EXPECT_TRUE(body.at("created_at").is_null());
  EXPECT_TRUE(body.at("remind_at").is_null());
  // A device still at rev 1 adds a line of its own: every line survives the merge.
  auto merged = push(server.port(), a,
                     json::array{change("ob2", "note", "note-oldbody", 1,
                                        note_body("device line\nfirst line\n", 20))});
  ASSERT_EQ(merged.status, 200);
  auto r = merged.json().at("results").at(0);
  EXPECT_EQ(r.at("status"), "merged");
  // From the base "first line" the server added a line below and the device one above. If the
  // stored body counted as unreadable, "server line" would be missing here.
  EXPECT_EQ(r.at("body").at("content"), "device line\nfirst line\nserver line\n");
}

// A store failure (here: a table the server needs is gone for a while) answers 500, is logged
// with the user it happened to, and heals once the table is back.
TEST(StoreFailure, FiveHundredsAreLoggedWithTheirUserAndRecover) {
  ServerProcess server({"--registration", "open"});
  auto a = register_account(server.port(), "failinguser");
  auto rename = [&](const char* from, const char* to) {
    run_sql(server, std::string("ALTER TABLE ") + from + " RENAME TO " + to);
  };
  // Done after the registration, which therefore still works; the push is what meets the missing
  // table.
  rename("ops", "ops_away");
  auto failed =
      push(server.port(), a, json::array{change("sf1", "note", "note-fail01", 0, note_body("x"))});
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.code(), "internal");
  // The search finds the line of the failed request, and the check below cuts it at its newline.
  // Looking through the whole log would also accept the user id from some other line.
  std::string log = server.log();
  auto line = log.find("POST /v1/sync/push 500");
  ASSERT_NE(line, std::string::npos) << log;
  EXPECT_NE(log.substr(line, log.find('\n', line) - line).find(a.user_id), std::string::npos)
      << log;
  rename("ops_away", "ops");
  // Resends the change under the same op id, as a device does when it got no usable answer. The
  // server has not been restarted in between.
  auto healed =
      push(server.port(), a, json::array{change("sf1", "note", "note-fail01", 0, note_body("x"))});
  EXPECT_EQ(healed.status, 200) << healed.body;
  EXPECT_EQ(healed.json().at("results").at(0).at("status"), "ok");
}

// ---------------------------------------------------------------- registration modes

TEST(Registration, InviteAndClosedModes) {
  ServerProcess invite_server({"--registration", "invite"});
  auto port = invite_server.port();
  // The first code is printed on stderr when there are no accounts.
  std::string log = invite_server.log();
  // The constructor has waited for the server to answer, so what it prints at its start is in the
  // log by now.
  auto at = log.find("registration: ");
  ASSERT_NE(at, std::string::npos) << log;
  // 14 is the length of "registration: ", blank included, and the code runs from there to the end
  // of the line. With the text found at 100 and the newline at 130 the code has 130 - 100 - 14 =
  // 16 characters.
  std::string first = log.substr(at + 14, log.find('\n', at) - at - 14);
  auto reg = [&](const std::string& name, const std::string& code) {
    return post(port, "/v1/auth/register",
                json::object{{"username", name}, {"password", "password1"}, {"invite_code", code}});
  };
  auto wrong = reg("invitee1", "wrong-code");
  EXPECT_EQ(wrong.status, 403);
  EXPECT_EQ(wrong.code(), "forbidden");
  EXPECT_EQ(std::string(wrong.json().at("error").at("message").get_string()), "");
  // Blanks around a code are ignored. The name is the one just refused with a wrong code, so a
  // failed attempt does not take the name.
  EXPECT_EQ(reg("invitee1", " " + first + " ").status, 200);
  EXPECT_EQ(reg("invitee2", first).status, 403);  // used up

  // The server keeps running while the command adds the invite, and it has to accept the new code
  // without a restart.
  auto [code, out] = invite_server.admin({"invite", "create", "--uses", "2"});
  ASSERT_EQ(code, 0);
  std::string two = out.substr(0, out.find('\n'));
  // invitee2 was turned away with the used code and gets in with this one. It and invitee3 take
  // the two uses, so invitee4 is refused.
  EXPECT_EQ(reg("invitee2", two).status, 200);
  EXPECT_EQ(reg("invitee3", two).status, 200);
  EXPECT_EQ(reg("invitee4", two).status, 403);
  auto listed = invite_server.admin({"invite", "list"});
  EXPECT_EQ(listed.second.find(first), std::string::npos);  // codes are stored hashed only

  // Admin user commands.
  EXPECT_EQ(invite_server.admin({"user", "add", "AdminMade"}, "password9\n").first, 0);
  // The command reads the password from its standard input, up to the newline. The account was
  // added as AdminMade and is found as adminmade, so names set by the command ignore case as well.
  EXPECT_EQ(post(port, "/v1/auth/login",
                 json::object{{"username", "adminmade"}, {"password", "password9"}})
                .status,
            200);
  // The new password has to work at once on the running server, and the name is given in the other
  // case this time.
  EXPECT_EQ(invite_server.admin({"user", "passwd", "adminmade"}, "password8\n").first, 0);
  EXPECT_EQ(post(port, "/v1/auth/login",
                 json::object{{"username", "AdminMade"}, {"password", "password8"}})
                .status,
            200);
  EXPECT_NE(invite_server.admin({"user", "list"}).second.find("AdminMade"), std::string::npos);
  EXPECT_EQ(invite_server.admin({"user", "delete", "AdminMade"}).first, 0);
  EXPECT_EQ(post(port, "/v1/auth/login",
                 json::object{{"username", "AdminMade"}, {"password", "password8"}})
                .status,
            401);
  // What the command has to do depends on the store: a copy of the file on SQLite, a refusal that
  // leaves no file on PostgreSQL.
  auto backup = invite_server.data_dir() / "copy.sqlite3";
  if (uses_postgres()) {
    // A database server is backed up with its own tools; the command says so and writes nothing.
    EXPECT_EQ(invite_server.admin({"backup", backup.string()}).first, 1);
    EXPECT_FALSE(std::filesystem::exists(backup));
  } else {
    EXPECT_EQ(invite_server.admin({"backup", backup.string()}).first, 0);
    EXPECT_TRUE(std::filesystem::exists(backup));
  }
  EXPECT_EQ(invite_server.admin({"gc"}).first, 0);

  ServerProcess closed({"--registration", "closed"});
  auto c = post(closed.port(), "/v1/auth/register",
                json::object{{"username", "someone"}, {"password", "password1"}});
  // The status is the same as for a bad invite code, but the code is registration_closed and not
  // forbidden, so a client can tell that no invite would help.
  EXPECT_EQ(c.status, 403);
  EXPECT_EQ(c.code(), "registration_closed");
}

}  // namespace
