/*
 * Checks version comparison and parsing through tables of text. One list in rising order is
 * compared pair by pair in both directions, and the others hold equal and malformed versions.
 */
#include "updater/version.hpp"

#include <gtest/gtest.h>

namespace {

using tb::updater::isNewer;
using tb::updater::parseVersion;

TEST(Version, OrdersBySemanticVersioningRules) {
  // Each version is newer than the one before it.
  const char* ascending[] = {"0.0.9",      "0.1.0-alpha",  "0.1.0-alpha.1", "0.1.0-alpha.beta",
                             "0.1.0-beta", "0.1.0-beta.2", "0.1.0-beta.11", "0.1.0-rc.1",
                             "0.1.0",      "0.1.1",        "0.2.0",         "0.10.0",
                             "1.0.0",      "10.0.0"};
  for (std::size_t i = 1; i < std::size(ascending); ++i) {
    EXPECT_TRUE(isNewer(ascending[i], ascending[i - 1]))
        << ascending[i] << " > " << ascending[i - 1];
    EXPECT_FALSE(isNewer(ascending[i - 1], ascending[i])) << ascending[i - 1];
  }
}

TEST(Version, EqualVersionsAreNotNewer) {
  // A leading v and build metadata after the plus sign do not affect the order.
  const std::pair<const char*, const char*> same[] = {
      {"0.1.0", "0.1.0"}, {"v0.1.0", "0.1.0"}, {"0.1.0+build.7", "0.1.0"}};
  for (const auto& [a, b] : same) {
    EXPECT_FALSE(isNewer(a, b)) << a;
    EXPECT_FALSE(isNewer(b, a)) << a;
  }
}

TEST(Version, RejectsMalformedText) {
  const char* bad[] = {"",       "1",      "1.2",      "1.2.3.4",    "01.2.3",
                       "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
                       "a.b.c",  "1.2.-3", " 1.2.3",   "1.2.3 ",     "99999999999999999999.0.0"};
  for (const char* text : bad) {
    EXPECT_FALSE(parseVersion(text)) << text;
    // Malformed text is not newer even than 0.0.0. The 20-digit major number is refused because it
    // does not fit in 64 bits.
    EXPECT_FALSE(isNewer(text, "0.0.0")) << text;
  }
}

}  // namespace
