// Password hashing, tokens and the limits on sign-ins.
#include <gtest/gtest.h>

#include <sodium.h>

#include "auth/auth.hpp"
#include "auth/sign_in_guard.hpp"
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

AttemptKey key(std::string name, std::string address, AttemptKind kind = AttemptKind::sign_in,
               bool known_device = false) {
  return {std::move(address), std::move(name), kind, known_device};
}

// The seconds to wait, or 0 when the attempt began (and was ended as `outcome` says).
std::int64_t attempt(SignInGuard& g, const AttemptKey& k, std::int64_t now, bool fails = true) {
  auto r = g.begin(k, now);
  if (auto* wait = std::get_if<std::int64_t>(&r)) return *wait;
  auto& a = std::get<Attempt>(r);
  fails ? a.failed() : a.succeeded();
  return 0;
}

TEST(SignInGuard, FailuresCountPerNameAndAddressThenWaitForTheWindow) {
  SignInGuard g;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(attempt(g, key("alice", "1.1.1.1"), 1000 + i), 0) << i;
  // The oldest failure (t=1000) ages out at 601000.
  EXPECT_EQ(attempt(g, key("alice", "1.1.1.1"), 1010), 600);
  EXPECT_EQ(attempt(g, key("alice", "1.1.1.1"), 600'999), 1);
  // Another address may still try the name; it is slowed down, not locked.
  EXPECT_EQ(attempt(g, key("alice", "2.2.2.2"), 1010), 1);
  EXPECT_EQ(attempt(g, key("alice", "2.2.2.2"), 2010, false), 0);
  // The same address may try another name, up to its own limit over all names.
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(attempt(g, key("bob" + std::to_string(i), "1.1.1.1"), 2000), 0) << i;
  EXPECT_EQ(attempt(g, key("carol", "1.1.1.1"), 2000), 599);
}

TEST(SignInGuard, AFailingNameWaitsLongerAfterEachFailureButNotForItsDevices) {
  SignInGuard g;
  std::int64_t t = 0;
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(attempt(g, key("alice", "10.0.0." + std::to_string(i)), t), 0);
  // Beyond the free failures each one makes the next wait twice as long: 1 s, 2 s, 4 s …
  for (std::int64_t delay : {1'000, 2'000, 4'000, 8'000}) {
    EXPECT_EQ(attempt(g, key("alice", "10.0.1.1"), t + delay - 1), 1) << delay;  // 1 ms short
    t += delay;
    EXPECT_EQ(attempt(g, key("alice", "10.0.1.2"), t), 0) << delay;
  }
  // A device of the account is not held back by the wait (its own address limits still hold).
  EXPECT_EQ(attempt(g, key("alice", "10.0.2.1"), t, false), 16);
  EXPECT_EQ(attempt(g, key("alice", "10.0.2.1", AttemptKind::sign_in, true), t, false), 0);
  // Registration failures do not slow a name down.
  SignInGuard r;
  for (int i = 0; i < 30; ++i)
    attempt(r, key("bob", "10.1.0." + std::to_string(i), AttemptKind::registration), 0);
  EXPECT_EQ(attempt(r, key("bob", "10.2.0.1"), 0, false), 0);
}

TEST(SignInGuard, AttemptsInFlightCountAndOnlyTheirOutcomeStays) {
  SignInGuard g;
  std::vector<Attempt> open;
  for (int i = 0; i < 10; ++i)
    open.push_back(std::get<Attempt>(g.begin(key("alice", "1.1.1.1"), 0)));
  // Ten under way: the eleventh waits although none has failed yet.
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(g.begin(key("alice", "1.1.1.1"), 0)));
  // Those that succeed give their failure marks back; those that end without an outcome give
  // everything back.
  for (int i = 0; i < 5; ++i) open[i].succeeded();
  open.clear();
  EXPECT_EQ(attempt(g, key("alice", "1.1.1.1"), 0), 0);
}

TEST(SignInGuard, SuccessfulSignInsAndRegistrationsAreBoundedPerAddress) {
  GuardLimits limits;
  limits.sign_ins_per_address = 4;
  limits.registrations_per_address = 2;
  SignInGuard g(limits);
  EXPECT_EQ(attempt(g, key("a1", "1.1.1.1", AttemptKind::registration), 0, false), 0);
  EXPECT_EQ(attempt(g, key("a2", "1.1.1.1", AttemptKind::registration), 0, false), 0);
  EXPECT_EQ(attempt(g, key("a3", "1.1.1.1", AttemptKind::registration), 0, false), 3600);
  EXPECT_EQ(attempt(g, key("a1", "1.1.1.1"), 0, false), 0);
  EXPECT_EQ(attempt(g, key("a1", "1.1.1.1"), 0, false), 0);
  EXPECT_EQ(attempt(g, key("a1", "1.1.1.1"), 0, false), 600);
  // Failed ones do not use the allowance up; other addresses have their own.
  EXPECT_EQ(attempt(g, key("a1", "2.2.2.2"), 0, true), 0);
  EXPECT_EQ(attempt(g, key("a1", "2.2.2.2"), 0, false), 0);
  // A password check of a signed-in device is no sign-in.
  EXPECT_EQ(attempt(g, key("a1", "1.1.1.1", AttemptKind::password_check, true), 0, false), 0);
}

}  // namespace
