// Checks of pushed objects and of account names.
#include <gtest/gtest.h>

#include "api/bodies.hpp"

namespace {

namespace json = boost::json;
using namespace tb::api;

std::string reason_of(ObjectType type, const json::value& body) {
  auto r = check_body(type, body);
  if (auto* rej = std::get_if<Rejection>(&r)) return rej->reason;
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
      {"content too long", ObjectType::note, json::object{{"content", long_content}}, "invalid_content"},
      {"content at the limit", ObjectType::note, json::object{{"content", max_content}}, "ok"},
      {"title too long", ObjectType::note, json::object{{"title", std::string(1001, 't')}}, "invalid_title"},
      {"too many images", ObjectType::note, json::object{{"images", many_images}}, "invalid_images"},
      {"empty folder name", ObjectType::folder, json::object{{"name", "  "}}, "invalid_name"},
      {"long folder name", ObjectType::folder, json::object{{"name", std::string(201, 'n')}}, "invalid_name"},
      {"folder ok", ObjectType::folder, json::object{{"name", "工作"}}, "ok"},
      {"phrases not strings", ObjectType::profile, json::object{{"phrases", json::array{1}}}, "bad_body"},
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
