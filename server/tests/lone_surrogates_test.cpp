// Lone-surrogate escapes in request text: found exactly, replaced by a marker the text does not
// hold, and mended to U+FFFD after parsing.
#include <gtest/gtest.h>

#include "api/lone_surrogates.hpp"

namespace {

namespace json = boost::json;
using namespace tb::api;

TEST(LoneSurrogates, OnlyUnpairedEscapesAreMarked) {
  struct {
    const char* name;
    std::string text;
    bool marked;
  } cases[] = {
      {"plain", R"({"s":"abc"})", false},
      {"a pair", R"({"s":"\ud83d\ude00"})", false},
      {"a pair in upper case", R"({"s":"\uD83D\uDE00"})", false},
      {"an escaped backslash before u", R"({"s":"\\ud800"})", false},
      {"a lone high half", R"({"s":"x\ud800y"})", true},
      {"a lone high half at the end", R"({"s":"\ud800"})", true},
      {"a lone low half", R"({"s":"\udc00"})", true},
      {"high then a plain escape", R"({"s":"\ud800\u0041"})", true},
      {"two highs", R"({"s":"\ud83d\ud83d\ude00"})", true},
      {"after an escaped backslash", R"({"s":"\\\ud800"})", true},
  };
  for (const auto& c : cases) {
    auto r = mark_lone_surrogates(c.text);
    EXPECT_EQ(r.kind == Marking::marked, c.marked) << c.name;
    if (r.kind != Marking::marked) continue;
    boost::system::error_code ec;
    auto v = json::parse(r.marked.text, ec);
    ASSERT_FALSE(ec) << c.name << ": " << r.marked.text;
    EXPECT_TRUE(mend_marked(v, r.marked.marker)) << c.name;
    // Whatever was well-formed around the lone half is kept.
    std::string mended(v.at("s").get_string());
    EXPECT_NE(mended.find("\xEF\xBF\xBD"), std::string::npos) << c.name;
  }
  auto two = mark_lone_surrogates(R"({"s":"\ud83d\ud83d\ude00"})");
  auto v = json::parse(two.marked.text);
  mend_marked(v, two.marked.marker);
  EXPECT_EQ(v.at("s").get_string(), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

TEST(LoneSurrogates, TheMarkerIsNeverAnExistingCharacter) {
  // The first candidates are taken by the text itself, raw and escaped: the marker is another.
  std::string text = "{\"a\":\"\xEF\xB7\x90\",\"b\":\"\\uFDD1\",\"c\":\"\\ud800\"}";
  auto r = mark_lone_surrogates(text);
  ASSERT_EQ(r.kind, Marking::marked);
  EXPECT_EQ(r.marked.marker, U'\uFDD2');
  auto v = json::parse(r.marked.text);
  EXPECT_TRUE(mend_marked(v.at("c"), r.marked.marker));
  EXPECT_FALSE(mend_marked(v.at("a"), r.marked.marker));
  EXPECT_FALSE(mend_marked(v.at("b"), r.marked.marker));
  EXPECT_EQ(v.at("a").get_string(), "\xEF\xB7\x90");

  // With every candidate in use nothing can be told apart: the request stays malformed.
  std::string full = "{\"s\":\"";
  for (char32_t c = 0xFDD0; c <= 0xFDEF; ++c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
    full += buf;
  }
  full += "\\ufffe\\uffff\\ud800\"}";
  EXPECT_EQ(mark_lone_surrogates(full).kind, Marking::unmarkable);
}

}  // namespace
