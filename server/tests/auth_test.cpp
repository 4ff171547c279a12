// Password hashing and the limiter of failed sign-ins.
#include <gtest/gtest.h>

#include <sodium.h>

#include "auth/auth.hpp"
#include "util/crypto.hpp"

namespace {

using namespace tb::auth;

TEST(PasswordHasher, DefaultIsArgon2idAtInteractiveCost) {
  ASSERT_TRUE(tb::crypto::init());
  PasswordHasher hasher;
  std::string h = hasher.hash("correct horse");
  EXPECT_EQ(h.rfind("$argon2id$", 0), 0u);
  EXPECT_EQ(crypto_pwhash_str_needs_rehash(h.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                           crypto_pwhash_MEMLIMIT_INTERACTIVE),
            0);
  EXPECT_TRUE(hasher.verify(h, "correct horse"));
  EXPECT_FALSE(hasher.verify(h, "wrong horse"));
  EXPECT_FALSE(hasher.verify("garbage", "x"));
}

TEST(Tokens, RandomAndStoredOnlyAsHash) {
  auto a = new_token();
  auto b = new_token();
  EXPECT_NE(a.text, b.text);
  EXPECT_EQ(a.text.size(), 43u);  // 32 bytes in unpadded base64url
  EXPECT_EQ(a.hash, token_hash(a.text));
  EXPECT_EQ(a.hash.size(), 32u);
}

TEST(RateLimiter, TenFailuresPerWindowThenWait) {
  RateLimiter limiter(10, 600'000);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(limiter.retry_after("k", 1000 + i), 0);
    limiter.record_failure("k", 1000 + i);
  }
  // The oldest failure (t=1000) ages out at 601000.
  EXPECT_EQ(limiter.retry_after("k", 1010), 600);
  EXPECT_EQ(limiter.retry_after("k", 600'999), 1);
  EXPECT_EQ(limiter.retry_after("k", 601'000), 0);
  EXPECT_EQ(limiter.retry_after("other", 1010), 0);
}

}  // namespace
