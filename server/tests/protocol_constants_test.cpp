// The server's side of the constants shared with the sync client (core/sync/protocol.json):
// the client's tests check theirs against the same file, so neither side can change one alone.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/bodies.hpp"
#include "http/responses.hpp"
#include "limits.hpp"
#include "live/ws_session.hpp"
#include "protocol_file.hpp"

namespace {

namespace json = boost::json;

// A key the object lacks throws from at(), and a number that has no exact 64-bit integer form
// throws from value_to, so a damaged file fails the test instead of comparing as 0.
std::int64_t number(const json::object& o, std::string_view key) {
  return json::value_to<std::int64_t>(o.at(key));
}

TEST(SharedConstants, TheServerUsesTheSharedValues) {
  const auto protocol = tb::testing::protocol_file();
  const auto& live = protocol.at("live").as_object();
  const auto& limits = protocol.at("limits").as_object();
  EXPECT_EQ(live.at("subprotocol").as_string(), tb::live::subprotocol);
  EXPECT_EQ(number(live, "close_revoked"), tb::live::revoked_close_code);
  EXPECT_EQ(live.at("ping").as_string(), tb::live::ping_frame);
  EXPECT_EQ(live.at("pong").as_string(), tb::live::pong_frame);
  // The file gives the idle time in milliseconds; the conversion makes count() mean milliseconds
  // as well, also when the limit is declared in seconds or minutes.
  EXPECT_EQ(number(live, "socket_idle_ms"),
            std::chrono::milliseconds(tb::limits::socket_idle).count());
  // Pairs a key of the file's "limits" object with the server's own constant. A bound that gets no
  // row here is not compared.
  const std::pair<const char*, std::int64_t> bounds[] = {
      {"note_content_max", tb::limits::note_content_max},
      {"note_title_max", tb::limits::note_title_max},
      {"note_images_max", tb::limits::note_images_max},
      {"daily_goal_max", tb::limits::daily_goal_max},
      {"time_ms_max", static_cast<std::int64_t>(tb::limits::time_ms_max)},
      {"pull_limit_max", tb::limits::pull_limit_max},
      {"push_changes_max", tb::limits::push_changes_max},
      {"missing_hashes_max", tb::limits::missing_hashes_max},
  };
  // The key goes into the failure message because all rows fail on this same line.
  for (const auto& [key, ours] : bounds) EXPECT_EQ(number(limits, key), ours) << key;
}

TEST(SharedConstants, IdLengthsAndTheClientHeader) {
  const auto protocol = tb::testing::protocol_file();
  const auto& limits = protocol.at("limits").as_object();
  // Both ends come from the file, so the checks below measure valid_id itself: one character less
  // than the minimum and one more than the maximum fail, the two ends pass.
  const auto shortest = static_cast<std::size_t>(number(limits, "id_length_min"));
  const auto longest = static_cast<std::size_t>(number(limits, "id_length_max"));
  using tb::api::ObjectType;
  EXPECT_FALSE(tb::api::valid_id(ObjectType::note, std::string(shortest - 1, 'a')));
  EXPECT_TRUE(tb::api::valid_id(ObjectType::note, std::string(shortest, 'a')));
  EXPECT_TRUE(tb::api::valid_id(ObjectType::note, std::string(longest, 'a')));
  EXPECT_FALSE(tb::api::valid_id(ObjectType::note, std::string(longest + 1, 'a')));
  // A browser sends the client's header only when the preflight allows it.
  const auto preflight = tb::http_server::preflight_response(
      tb::http_server::Request{boost::beast::http::verb::options, "/v1/sync/pull", 11});
  // An absent field reads as an empty text, which makes the search below fail.
  const std::string allowed(preflight[boost::beast::http::field::access_control_allow_headers]);
  EXPECT_NE(allowed.find(std::string(protocol.at("http").at("client_header").as_string())),
            std::string::npos)
      << allowed;
}

}  // namespace
