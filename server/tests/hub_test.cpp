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
  EXPECT_EQ(hub.add(a1, 1, "dev-a"), Hub::Admit::ok);
  EXPECT_EQ(hub.add(a2, 1, "dev-b"), Hub::Admit::ok);
  EXPECT_EQ(hub.add(a3, 1, "dev-c"), Hub::Admit::too_many);  // per user
  EXPECT_EQ(hub.add(b1, 2, "dev-x"), Hub::Admit::ok);
  EXPECT_EQ(hub.add(b2, 2, "dev-y"), Hub::Admit::ok);
  EXPECT_EQ(hub.add(c1, 3, "dev-z"), Hub::Admit::too_many);  // in total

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
  EXPECT_EQ(hub.add(c1, 3, "dev-z"), Hub::Admit::ok);
  hub.close_all();
  EXPECT_EQ(c1->gone, 1);
  EXPECT_EQ(hub.size(), 0u);
}

}  // namespace
