// The three-way text merge: the shared vectors that the client's merge also runs, plus the
// diff's own slide and give-up rules.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>
#include <sstream>

#include "merge/text_merge.hpp"

namespace {

namespace json = boost::json;
using tb::merge::merge_text;

std::string vectors_path() {
  return std::string(TB_SOURCE_DIR) + "/core/text/merge-vectors.json";
}

// A missing file skips the test, but an empty array fails it, so it cannot pass without comparing
// anything.
TEST(MergeVectors, EveryVectorMatches) {
  std::ifstream in(vectors_path());
  if (!in) GTEST_SKIP() << "no shared vectors at " << vectors_path();
  std::stringstream ss;
  ss << in.rdbuf();
  json::value all = json::parse(ss.str());
  ASSERT_TRUE(all.is_array());
  ASSERT_GT(all.get_array().size(), 0u);
  for (const auto& v : all.get_array()) {
    const auto& o = v.get_object();
    std::string name(o.at("name").get_string());
    SCOPED_TRACE(name);
    auto result = merge_text(o.at("base").get_string(), o.at("local").get_string(),
                             o.at("incoming").get_string(), o.at("localWins").get_bool());
    // A null expectation means the merge must decline and return no result; "conflicted" is not
    // looked at for such a vector.
    if (o.at("expected").is_null()) {
      EXPECT_FALSE(result.has_value());
      continue;
    }
    // A failure here ends the whole test, so the vectors after this one do not run; the trace
    // tells which one it was.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->text, std::string(o.at("expected").get_string()));
    EXPECT_EQ(result->conflicted, o.at("conflicted").get_bool());
  }
}

struct Case {
  const char* name;
  const char* base;
  const char* local;
  const char* incoming;
  bool local_wins;
  const char* expected;
  bool conflicted;
};

// In the first case b and c change with only a space between them, so they count as one conflict:
// local's "B c" is taken whole and incoming's C is lost. With "x y" between the edits both
// survive, while a single word is still too little. When both sides append a line, incoming's
// comes first even though local wins, and no conflict is reported.
TEST(MergeText, DocumentedCases) {
  const Case cases[] = {
      {"one space between edits", "a b c", "a B c", "a b C", true, "a B c", true},
      {"two words between edits", "a b x y c", "a B x y c", "a b x y C", true, "a B x y C", false},
      {"one word between edits", "a b x c", "a B x c", "a b x C", true, "a B x c", true},
      {"sentence boundary", "first.\nsecond.", "First.\nsecond.", "first.\nSecond.", true,
       "First.\nSecond.", false},
      {"both append a line", "x", "x\nL", "x\nI", true, "x\nI\nL", false},
      {"same change once", "a b c", "a X c", "a X c", true, "a X c", false},
      {"incoming wins when asked", "a b c", "a B c", "a b C", false, "a b C", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = merge_text(c.base, c.local, c.incoming, c.local_wins);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, c.expected);
    EXPECT_EQ(r->conflicted, c.conflicted);
  }
}

// Tokens must cover the input without gap, overlap or normalisation. The sample mixes CRLF, a lone
// CR, a tab, a wide space and characters of two to four bytes, where a wrong split would lose or
// change bytes.
TEST(MergeText, TokensJoinBackToTheText) {
  const std::string text = "Hello, 世界!\r\n  tab\there\u3000x\r😀 naïve ×2";
  std::string joined;
  for (auto t : tb::merge::merge_tokens(text)) joined += t;
  EXPECT_EQ(joined, text);
}

TEST(DiffSequences, DeletionOfARepeatedLineSlidesToTheFirst) {
  const std::int32_t a[] = {1, 1, 1};
  const std::int32_t b[] = {1, 1};
  tb::merge::WorkBudget budget{1'000'000};
  auto hunks = tb::merge::diff_sequences(a, b, budget);
  ASSERT_TRUE(hunks.has_value());
  ASSERT_EQ(hunks->size(), 1u);
  // Removing any one of the three equal elements gives the same result, so the position is a
  // matter of rule: the hunk must take one element at index 0 and insert nothing.
  EXPECT_EQ((*hunks)[0], (tb::merge::Hunk{0, 1, 0, 0}));
}

TEST(DiffSequences, GivesUpBeyondTheEditCap) {
  std::vector<std::int32_t> a, b;
  // Even numbers against odd ones share no element, so the shortest script is 3000 deletions plus
  // 3000 insertions. The diff must return nothing instead of a partial list of hunks.
  for (int i = 0; i < 3000; ++i) {
    a.push_back(i * 2);
    b.push_back(i * 2 + 1);
  }
  tb::merge::WorkBudget budget{tb::merge::merge_budget};
  EXPECT_FALSE(tb::merge::diff_sequences(a, b, budget).has_value());
}

}  // namespace
