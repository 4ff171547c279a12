// Bodies stored with non-finite numbers read back as null, and text that merely holds the words
// stays as it is.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "api/stored_numbers.hpp"

namespace {

using tb::api::without_non_finite;

TEST(StoredNumbers, BareNonFiniteWordsBecomeNull) {
  struct {
    const char* stored;
    const char* read;  // nullptr: unchanged
  } cases[] = {
      {R"({"created_at":Infinity,"updated_at":-Infinity,"mood":NaN})",
       R"({"created_at":null,"updated_at":null,"mood":null})"},
      {R"({"images":[{"w":Infinity}],"content":"x"})", R"({"images":[{"w":null}],"content":"x"})"},
      {R"({"content":"Infinity and NaN are words","title":"say \"NaN\" Infinity"})", nullptr},
      {R"({"content":"a \\","w":NaN})", R"({"content":"a \\","w":null})"},
      {R"({"created_at":1})", nullptr},
  };
  for (const auto& c : cases) {
    auto r = without_non_finite(c.stored);
    if (c.read == nullptr) {
      EXPECT_FALSE(r.has_value()) << c.stored;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.stored;
    EXPECT_EQ(*r, c.read);
    boost::system::error_code ec;
    (void)boost::json::parse(*r, ec);
    EXPECT_FALSE(ec) << *r;
  }
}

}  // namespace
