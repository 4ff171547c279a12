// The connection caps and the body budget on their own: who gives way, who is refused, and that
// a place given back is counted once.
#include <gtest/gtest.h>

#include <vector>

#include "http/admission.hpp"

namespace {

using tb::http_server::BodyBudget;
using tb::http_server::Connections;
using tb::http_server::ConnectionSlot;

TEST(Connections, IdleOnesGiveWayOldestFirstAndBusyOnesHoldTheirPlace) {
  Connections c(3, 2);
  std::vector<int> evicted;
  auto a1 = c.admit("a");
  auto a2 = c.admit("a");
  a1->idle([&] { evicted.push_back(1); });
  a2->idle([&] { evicted.push_back(2); });
  // The address is at its share: its longest idle connection goes.
  auto a3 = c.admit("a");
  ASSERT_TRUE(a3);
  EXPECT_EQ(evicted, std::vector<int>{1});
  // A busy connection is never asked to go.
  a2->busy();
  a3->busy();
  EXPECT_FALSE(c.admit("a"));
  // Another address still fits under the total; then the total is reached.
  auto b1 = c.admit("b");
  ASSERT_TRUE(b1);
  b1->busy();
  EXPECT_FALSE(c.admit("c"));
  // The evicted connection closing gives nothing back twice: still full.
  a1.reset();
  EXPECT_FALSE(c.admit("c"));
  // A closed busy one does.
  b1.reset();
  EXPECT_TRUE(c.admit("c"));
}

TEST(Connections, AnEmptyAddressCountsInTheTotalOnly) {
  Connections c(3, 1);
  auto p1 = c.admit("");
  auto p2 = c.admit("");
  ASSERT_TRUE(p1 && p2);
  p1->busy();
  p2->busy();
  auto a1 = c.admit("a");
  ASSERT_TRUE(a1);
  a1->busy();
  EXPECT_FALSE(c.admit(""));
  // A place given back by one of them returns to the total.
  p1.reset();
  EXPECT_TRUE(c.admit(""));
}

TEST(BodyBudget, ALoneBodyAlwaysFitsAndReleasedBytesReturn) {
  BodyBudget budget(100);
  auto big = budget.reserve(150);
  ASSERT_TRUE(big);
  EXPECT_FALSE(budget.reserve(1));
  big.reset();
  auto a = budget.reserve(60);
  ASSERT_TRUE(a);
  EXPECT_TRUE(budget.reserve(40));
  EXPECT_FALSE(budget.reserve(41));
}

}  // namespace
