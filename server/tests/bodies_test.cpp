// Checks of pushed objects and of account names.
#include <gtest/gtest.h>

#include <limits>

#include "api/bodies.hpp"

namespace {

namespace json = boost::json;
using namespace tb::api;

std::string reason_of(ObjectType type, const json::value& body) {
  auto r = check_body(type, body);
  if (auto* rej = std::get_if<Rejection>(&r)) return std::string(rej->reason);
  return "ok";
}

TEST(CheckBody, ReasonsPerType) {
  const std::string long_content(600'001, 'x');
  const std::string max_content(600'000, 'x');
  json::array many_images;
  for (int i = 0; i < 201; ++i) many_images.push_back(json::object{{"id", "i"}, {"hash", "h"}});
  struct {
    const char* name;
    ObjectType type;
    json::value body;
    const char* reason;
  } cases[] = {
      {"not an object", ObjectType::note, json::array{}, "bad_body"},
      {"title of wrong type", ObjectType::note, json::object{{"title", 5}}, "bad_body"},
      {"images not a list", ObjectType::note, json::object{{"images", "x"}}, "bad_body"},
      {"content too long", ObjectType::note, json::object{{"content", long_content}},
       "invalid_content"},
      {"content at the limit", ObjectType::note, json::object{{"content", max_content}}, "ok"},
      {"title too long", ObjectType::note, json::object{{"title", std::string(1001, 't')}},
       "invalid_title"},
      {"too many images", ObjectType::note, json::object{{"images", many_images}},
       "invalid_images"},
      {"empty folder name", ObjectType::folder, json::object{{"name", "  "}}, "invalid_name"},
      {"long folder name", ObjectType::folder, json::object{{"name", std::string(201, 'n')}},
       "invalid_name"},
      {"folder ok", ObjectType::folder, json::object{{"name", "工作"}}, "ok"},
      {"phrases not strings", ObjectType::profile, json::object{{"phrases", json::array{1}}},
       "bad_body"},
      {"profile ok", ObjectType::profile, json::object{{"phrases", json::array{"hi"}}}, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason_of(c.type, c.body), c.reason) << c.name;
}

TEST(CheckBody, ContentLimitCountsUtf16Units) {
  // 300,001 emoji are 600,002 UTF-16 units.
  std::string emoji;
  for (int i = 0; i < 300'001; ++i) emoji += "😀";
  EXPECT_EQ(reason_of(ObjectType::note, json::object{{"content", emoji}}), "invalid_content");
}

TEST(CheckBody, NoteIsCanonicalWithMoodClamped) {
  struct {
    json::value mood;
    int expected;
  } cases[] = {{9, 5}, {-3, 0}, {3.9, 3}, {2, 2}};
  for (const auto& c : cases) {
    auto r = check_body(ObjectType::note, json::object{{"mood", c.mood}, {"extra", 1}});
    auto& body = std::get<json::object>(r);
    EXPECT_EQ(body["mood"], c.expected);
    EXPECT_FALSE(body.contains("extra"));
    EXPECT_EQ(body.size(), 11u);
  }
}

// Every number of a body must be finite and within what a client can hold: a stored Infinity
// would be echoed in every pull as text no JSON reader accepts.
TEST(CheckBody, NumbersOutOfRangeRejectTheChange) {
  const double inf = std::numeric_limits<double>::infinity();
  auto image_with = [](std::string_view key, json::value v) {
    json::object img{{"id", "i"}, {"hash", "h"}, {"w", 1},
                     {"h", 1},    {"sort", 0},   {"created_at", 1}};
    img[key] = std::move(v);
    return json::object{{"images", json::array{img}}};
  };
  struct {
    const char* name;
    ObjectType type;
    json::value body;
    const char* reason;
  } cases[] = {
      {"created_at infinite", ObjectType::note, json::object{{"created_at", inf}},
       "invalid_content"},
      {"updated_at -infinite", ObjectType::note, json::object{{"updated_at", -inf}},
       "invalid_content"},
      {"updated_at past any date", ObjectType::note, json::object{{"updated_at", 9e15}},
       "invalid_content"},
      {"deleted_at infinite", ObjectType::note, json::object{{"deleted_at", inf}},
       "invalid_content"},
      {"remind_at beyond 64 bits", ObjectType::note,
       json::object{{"remind_at", 1.8446744073709552e19}}, "invalid_content"},
      {"mood infinite", ObjectType::note, json::object{{"mood", inf}}, "invalid_content"},
      {"image width infinite", ObjectType::note, image_with("w", inf), "invalid_content"},
      {"image height negative", ObjectType::note, image_with("h", -1), "invalid_content"},
      {"image sort huge", ObjectType::note, image_with("sort", 1e300), "invalid_content"},
      {"image time infinite", ObjectType::note, image_with("created_at", inf), "invalid_content"},
      {"folder time infinite", ObjectType::folder, json::object{{"name", "F"}, {"created_at", inf}},
       "invalid_content"},
      {"folder trash time huge", ObjectType::folder,
       json::object{{"name", "F"}, {"deleted_at", -1e300}}, "invalid_content"},
      {"daily goal infinite", ObjectType::profile, json::object{{"daily_goal", inf}},
       "invalid_content"},
      {"latest date", ObjectType::note, json::object{{"updated_at", 8.64e15}}, "ok"},
      {"earliest date", ObjectType::note, json::object{{"created_at", -8.64e15}}, "ok"},
      {"fractional time", ObjectType::note, json::object{{"created_at", 1.5}}, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason_of(c.type, c.body), c.reason) << c.name;
}

TEST(CheckBody, DailyGoalIsClampedLikeTheClientDoes) {
  struct {
    json::value goal;
    std::int64_t expected;
  } cases[] = {{5e6, 1'000'000}, {-4, 0}, {250.7, 250}, {1'000'000, 1'000'000}};
  for (const auto& c : cases) {
    auto r = check_body(ObjectType::profile, json::object{{"daily_goal", c.goal}});
    EXPECT_EQ(std::get<json::object>(r)["daily_goal"], c.expected) << json::serialize(c.goal);
  }
}

TEST(ValidId, Rules) {
  EXPECT_TRUE(valid_id(ObjectType::note, "3f2a9c1e-0000-4000-8000-000000000000"));
  EXPECT_TRUE(valid_id(ObjectType::folder, "abc_de"));
  EXPECT_FALSE(valid_id(ObjectType::note, "abcde"));
  EXPECT_FALSE(valid_id(ObjectType::note, "-abcdef"));
  EXPECT_FALSE(valid_id(ObjectType::note, "ABCDEF"));
  EXPECT_FALSE(valid_id(ObjectType::note, std::string(65, 'a')));
  EXPECT_FALSE(valid_id(ObjectType::note, "../../etc"));
  EXPECT_TRUE(valid_id(ObjectType::profile, "profile"));
  EXPECT_FALSE(valid_id(ObjectType::profile, "other1"));
}

TEST(ValidUsername, Rules) {
  EXPECT_TRUE(valid_username("alice"));
  EXPECT_TRUE(valid_username("A.b@c-d_e"));
  EXPECT_FALSE(valid_username("ab"));
  EXPECT_FALSE(valid_username("_alice"));
  EXPECT_FALSE(valid_username("ali ce"));
  EXPECT_FALSE(valid_username("张三三"));
  EXPECT_FALSE(valid_username(std::string(65, 'a')));
}

}  // namespace
