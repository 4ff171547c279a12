// The live registry: notices reach every socket of the user, revocation only the named device
// (or all), limits per user and in total.
#include <gtest/gtest.h>

#include "live/hub.hpp"

namespace {

using namespace tb::live;

struct FakeSocket : Socket {
  std::vector<std::string> frames;
  int revoked = 0, gone = 0;
  void send_text(std::string t) override { frames.push_back(std::move(t)); }
  void revoke() override { ++revoked; }
  void going_away() override { ++gone; }
};

TEST(Hub, FanOutRevokeAndLimits) {
  Hub hub(4, 2);
  auto a1 = std::make_shared<FakeSocket>(), a2 = std::make_shared<FakeSocket>(),
       a3 = std::make_shared<FakeSocket>(), b1 = std::make_shared<FakeSocket>(),
       b2 = std::make_shared<FakeSocket>(), c1 = std::make_shared<FakeSocket>();
  EXPECT_EQ(hub.add(a1, 1, "dev-a", "token-dev-a"), Hub::Admit::ok);
  EXPECT_EQ(hub.add(a2, 1, "dev-b", "token-dev-b"), Hub::Admit::ok);
  EXPECT_EQ(hub.add(a3, 1, "dev-c", "token-dev-c"), Hub::Admit::too_many);  // per user
  EXPECT_EQ(hub.add(b1, 2, "dev-x", "token-dev-x"), Hub::Admit::ok);
  EXPECT_EQ(hub.add(b2, 2, "dev-y", "token-dev-y"), Hub::Admit::ok);
  EXPECT_EQ(hub.add(c1, 3, "dev-z", "token-dev-z"), Hub::Admit::too_many);  // in total

  hub.seq(1, 7);
  EXPECT_EQ(a1->frames, std::vector<std::string>{"{\"t\":\"seq\",\"seq\":7}"});
  EXPECT_EQ(a2->frames.size(), 1u);
  EXPECT_TRUE(b1->frames.empty());

  hub.revoke(1, std::string("dev-b"));
  EXPECT_EQ(a2->revoked, 1);
  EXPECT_EQ(a1->revoked, 0);
  EXPECT_EQ(hub.size(), 3u);
  hub.revoke(2, std::nullopt);
  EXPECT_EQ(b1->revoked + b2->revoked, 2);
  EXPECT_EQ(hub.size(), 1u);

  // A socket that is gone is skipped by the fan-out.
  a1.reset();
  hub.seq(1, 8);
  EXPECT_EQ(hub.add(c1, 3, "dev-z", "token-dev-z"), Hub::Admit::ok);
  hub.close_all();
  EXPECT_EQ(c1->gone, 1);
  EXPECT_EQ(hub.size(), 0u);
}

// A device that signed in again keeps only the sockets of its new token; a token that no
// longer signs in loses its own sockets and no other.
TEST(Hub, TokensRetireTheirOwnSockets) {
  Hub hub(10, 10);
  auto old1 = std::make_shared<FakeSocket>(), fresh = std::make_shared<FakeSocket>(),
       other = std::make_shared<FakeSocket>();
  hub.add(old1, 1, "dev-a", "token-old");
  hub.add(fresh, 1, "dev-a", "token-new");
  hub.add(other, 1, "dev-b", "token-b");
  hub.replace_token(1, "dev-a", "token-new");
  EXPECT_EQ(old1->revoked, 1);
  EXPECT_EQ(fresh->revoked, 0);
  EXPECT_EQ(other->revoked, 0);
  hub.revoke_token(1, "token-b");
  EXPECT_EQ(other->revoked, 1);
  EXPECT_EQ(fresh->revoked, 0);
  EXPECT_EQ(hub.size(), 1u);
  EXPECT_EQ(hub.members().at(0).token_hash, "token-new");
}

}  // namespace
