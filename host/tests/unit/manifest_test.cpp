/*
 * Feeds small JSON texts to parseManifest for one fixed target and checks either the fields of the
 * result or the exact message of the refusal. The accepted cases cover which url and signature
 * pair is chosen and how optional fields behave. The refused cases pin the message shown for each
 * kind of unusable input, so rewording a message means changing it here too.
 */
#include "updater/manifest.hpp"

#include <gtest/gtest.h>

namespace {

using tb::updater::parseManifest;

constexpr std::string_view kTarget = "linux-x86_64";

TEST(Manifest, PrefersThisTargetsEntryAndFallsBackToTheTopLevel) {
  struct Case {
    std::string json;
    std::string url;
    std::string signature;
  };
  // The second case lists only darwin-aarch64, so the top-level pair is used. The third has no
  // platforms at all, and its upper-case scheme passes and comes back unchanged.
  const Case cases[] = {
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://r/l","signature":"c2ln"},
          "darwin-aarch64":{"url":"https://r/m","signature":"bWFj"}},
          "url":"https://r/top","signature":"dG9w"})",
       "https://r/l", "c2ln"},
      {R"({"version":"0.2.0","platforms":{"darwin-aarch64":{"url":"https://r/m","signature":"bWFj"}},
          "url":"https://r/top","signature":"dG9w"})",
       "https://r/top", "dG9w"},
      {R"({"version":"0.2.0","url":"HTTPS://r/top","signature":"dG9w"})", "HTTPS://r/top", "dG9w"},
  };
  for (const auto& c : cases) {
    const auto r = parseManifest(c.json, kTarget);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r.value().url, c.url);
    EXPECT_EQ(r.value().signature, c.signature);
    EXPECT_EQ(r.value().version, "0.2.0");
  }
}

TEST(Manifest, ReadsNotesAndDateWhenPresent) {
  const auto r = parseManifest(
      R"({"version":"1.0.0","notes":"修复","pub_date":"2026-01-01T00:00:00Z","url":"https://x","signature":"s"})",
      kTarget);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().notes, "修复");
  EXPECT_EQ(r.value().pubDate, "2026-01-01T00:00:00Z");
  // Without notes or pub_date the manifest is still accepted, and notes reads as empty.
  const auto bare =
      parseManifest(R"({"version":"1.0.0","url":"https://x","signature":"s"})", kTarget);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare.value().notes, "");
}

TEST(Manifest, RefusesUnusableManifestsWithAReason) {
  // A version must be a string in version form, so the number 2 and "latest" both fail. An empty
  // signature counts as a missing one.
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "更新信息无法读取"},
      {"[1,2]", "更新信息无法读取"},
      {R"({"url":"https://x","signature":"s"})", "更新信息里的版本号无效"},
      {R"({"version":2,"url":"https://x","signature":"s"})", "更新信息里的版本号无效"},
      {R"({"version":"latest","url":"https://x","signature":"s"})", "更新信息里的版本号无效"},
      {R"({"version":"1.0.0"})", "更新信息里没有适合本机的安装包"},
      {R"({"version":"1.0.0","url":"https://x"})", "更新信息里没有适合本机的安装包"},
      {R"({"version":"1.0.0","url":"https://x","signature":""})", "更新信息里没有适合本机的安装包"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"https://x"}}})",
       "更新信息里没有适合本机的安装包"},
      {R"({"version":"1.0.0","url":"http://x","signature":"s"})", "安装包地址必须是 https 地址"},
      {R"({"version":"1.0.0","url":"file:///tmp/x","signature":"s"})",
       "安装包地址必须是 https 地址"},
  };
  for (const auto& [json, reason] : cases) {
    const auto r = parseManifest(json, kTarget);
    ASSERT_FALSE(r) << json;
    EXPECT_EQ(r.error(), reason) << json;
  }
}

}  // namespace
