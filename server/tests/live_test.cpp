// The live channel against the real binary: hello, ping, seq notices, revocation, bad tokens,
// socket limits and the graceful stop.
#include <gtest/gtest.h>

#include "protocol_client.hpp"

namespace {

using namespace tb::testing;
namespace json = boost::json;

// Parsing throws on text that is not JSON and at() throws when "t" is missing, so a malformed
// frame ends the test with an exception. A "pong" is bare text and must be compared directly
// instead.
std::string frame_type(const std::string& text) {
  return std::string(json::parse(text).at("t").get_string());
}

// Two devices of one account share the server here: the watcher holds the first device's token,
// and a later socket holds the second's. That shows which events reach one device and which reach
// the whole account.
TEST(Live, HelloPingSeqAndRevocation) {
  ServerProcess server({"--registration", "open"});
  auto a = register_account(server.port(), "liveuser");
  push(server.port(), a, json::array{change("l1", "note", "note-live01", 0, note_body("x"))});

  WsClient watcher(server.port(), a.token);
  EXPECT_EQ(watcher.selected_protocol(), "tb1");
  auto hello = json::parse(*watcher.read());
  EXPECT_EQ(hello.at("t"), "hello");
  // One change was stored before the socket opened, so the greeting already carries 1 and no
  // separate notice for it follows.
  EXPECT_EQ(hello.at("head_seq").as_int64(), 1);
  watcher.send("ping");
  EXPECT_EQ(*watcher.read(), "pong");
  // An answer to this frame would be read in place of the seq notice below and fail its type
  // check.
  watcher.send("{\"anything\":1}");  // ignored

  auto b = login(server.port(), "liveuser");
  auto r =
      push(server.port(), b, json::array{change("l2", "note", "note-live02", 0, note_body("y"))});
  auto seq = json::parse(*watcher.read());
  EXPECT_EQ(seq.at("t"), "seq");
  EXPECT_EQ(seq.at("seq").as_int64(), r.json().at("head_seq").as_int64());
  // A push that stores nothing moves nothing.
  push(server.port(), b, json::array{change("l2", "note", "note-live02", 0, note_body("y"))});
  // The ping works as a fence: a notice caused by the repeated push would be read here ahead of
  // "pong", so no timed wait for silence is needed.
  watcher.send("ping");
  EXPECT_EQ(*watcher.read(), "pong");

  // Revoking the watcher's device reaches its socket.
  WsClient other(server.port(), b.token);
  EXPECT_EQ(frame_type(*other.read()), "hello");
  post(server.port(), "/v1/account/revoke_device", json::object{{"device_id", a.device_id}},
       b.token);
  EXPECT_EQ(frame_type(*watcher.read()), "revoked");
  // The frame comes first and the close after it; the empty read marks the close, and only then is
  // the close code checked.
  EXPECT_FALSE(watcher.read().has_value());
  EXPECT_EQ(watcher.close_code(), 4001);
  other.send("ping");
  EXPECT_EQ(*other.read(), "pong");  // the other device stays connected

  // Account deletion revokes every socket of the account.
  post(server.port(), "/v1/account/delete", json::object{{"password", "password1"}}, b.token);
  EXPECT_EQ(frame_type(*other.read()), "revoked");
  EXPECT_FALSE(other.read().has_value());
  EXPECT_EQ(other.close_code(), 4001);
}

// Signing in again on the same device retires its old token, and with it the sockets opened
// with that token; a socket on the new token stays.
TEST(Live, SigningInAgainRevokesTheOldTokensSockets) {
  ServerProcess server({"--registration", "open"});
  auto a = register_account(server.port(), "reloginuser");
  WsClient old_socket(server.port(), a.token);
  EXPECT_EQ(frame_type(*old_socket.read()), "hello");
  auto again = login(server.port(), "reloginuser", "password1", a.device_id);
  // With a different device id the sign-in would just add a second device, and the revocation
  // expected below would have no cause.
  ASSERT_EQ(again.device_id, a.device_id);
  EXPECT_EQ(frame_type(*old_socket.read()), "revoked");
  EXPECT_FALSE(old_socket.read().has_value());
  EXPECT_EQ(old_socket.close_code(), 4001);

  WsClient fresh_socket(server.port(), again.token);
  EXPECT_EQ(frame_type(*fresh_socket.read()), "hello");
  auto r = push(server.port(), again,
                json::array{change("rl1", "note", "note-relog1", 0, note_body("x"))});
  auto seq = json::parse(*fresh_socket.read());
  EXPECT_EQ(seq.at("t"), "seq");
  EXPECT_EQ(seq.at("seq").as_int64(), r.json().at("head_seq").as_int64());
}

TEST(Live, BadTokensAndMissingSubprotocol) {
  ServerProcess server({"--registration", "open"});
  // Both tokens still complete the handshake with "tb1" selected; the refusal arrives as close
  // code 4001 without a frame before it.
  for (std::string token : {std::string(), std::string("bogus-token")}) {
    WsClient ws(server.port(), token);
    EXPECT_EQ(ws.selected_protocol(), "tb1");
    EXPECT_FALSE(ws.read().has_value());
    EXPECT_EQ(ws.close_code(), 4001);
  }
  auto a = register_account(server.port(), "notb1user");
  // The token is valid here, so it cannot be what makes the connection fail.
  EXPECT_THROW(WsClient(server.port(), a.token, false), std::exception);
}

// The limits are 2 per user and 3 in total. The socket s3 breaks the first while only two are
// open; t1 then takes the third place, which shows that a refused socket holds none. The socket t2
// is only the second of its user, so just the total can refuse it.
TEST(Live, SocketLimitsCloseWithTryAgainLater) {
  ServerProcess server({"--registration", "open", "--max-user-sockets", "2", "--max-sockets", "3"});
  auto a = register_account(server.port(), "limituser");
  auto b = register_account(server.port(), "limituser2");
  WsClient s1(server.port(), a.token), s2(server.port(), a.token);
  // Reading both greetings first makes sure the two places are taken before the third socket
  // tries.
  EXPECT_EQ(frame_type(*s1.read()), "hello");
  EXPECT_EQ(frame_type(*s2.read()), "hello");
  WsClient s3(server.port(), a.token);  // third of one user
  EXPECT_FALSE(s3.read().has_value());
  EXPECT_EQ(s3.close_code(), 1013);
  WsClient t1(server.port(), b.token);
  EXPECT_EQ(frame_type(*t1.read()), "hello");
  WsClient t2(server.port(), b.token);  // fourth in total
  EXPECT_FALSE(t2.read().has_value());
  EXPECT_EQ(t2.close_code(), 1013);
  // A closed socket frees its place.
  s1.close();
  // The server may notice the close a little later, so a refused attempt is repeated after 20 ms,
  // up to 50 times. The first greeting ends the test as passed.
  for (int i = 0; i < 50; ++i) {
    WsClient again(server.port(), a.token);
    auto f = again.read();
    if (f && frame_type(*f) == "hello") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the freed place was not reused";
}

TEST(Live, GracefulStopClosesSocketsWithGoingAway) {
  ServerProcess server({"--registration", "open"});
  auto a = register_account(server.port(), "stopuser");
  WsClient ws(server.port(), a.token);
  EXPECT_EQ(frame_type(*ws.read()), "hello");
  ::kill(server.pid(), SIGTERM);
  // Unlike a revocation, the stop sends no frame first: the next read is already the end, with
  // close code 1001.
  EXPECT_FALSE(ws.read().has_value());
  EXPECT_EQ(ws.close_code(), 1001);
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
