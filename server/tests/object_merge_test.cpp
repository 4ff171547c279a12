// Field, image-set and profile merges, and the conflict copy.
#include <gtest/gtest.h>

#include "merge/object_merge.hpp"

namespace {

namespace json = boost::json;
using namespace tb::merge;

// Builds a complete note body and then writes the fields of `extra` over it, so a key given there
// replaces its default ({"mood", 4} turns 0 into 4). All other fields are equal from call to call,
// so a merge sees only the differences a test names.
json::object note(std::string_view content, std::int64_t updated, json::object extra = {}) {
  json::object n{{"folder_id", nullptr},   {"title", ""},
                 {"content", content},     {"pinned", false},
                 {"diary_date", nullptr},  {"mood", 0},
                 {"created_at", 100},      {"updated_at", updated},
                 {"deleted_at", nullptr},  {"remind_at", nullptr},
                 {"images", json::array()}};
  for (auto& kv : extra) n[kv.key()] = kv.value();
  return n;
}

// Size and creation time are the same for every image, so two of them differ in id, hash or sort
// alone.
json::object image(std::string_view id, std::string_view hash, int sort) {
  return {{"id", id}, {"hash", hash}, {"w", 1}, {"h", 1}, {"sort", sort}, {"created_at", 1}};
}

// Against the base, the pushed side changed only pinned, and the server changed mood and moved
// created_at from 100 to 50. All three changes survive although the server is newer: age does not
// matter where one side left a field alone. updated_at takes the later of 20 and 30.
TEST(MergeNote, FieldsChangedOnOneSideEach) {
  auto base = note("text", 10);
  auto local = note("text", 20, {{"pinned", true}});
  auto server = note("text", 30, {{"mood", 4}, {"created_at", 50}});
  auto m = merge_note(&base, local, server);
  EXPECT_EQ(m.body["pinned"], true);
  EXPECT_EQ(m.body["mood"], 4);
  EXPECT_EQ(m.body["created_at"], 50);
  EXPECT_EQ(m.body["updated_at"], 30);
  EXPECT_FALSE(m.needs_copy);
}

// Both sides move mood away from 1, the pushed one to 2 and the server to 3. At 40 against 30 the
// pushed 2 wins, at 20 against 30 the server's 3. The tie at 30 goes to the pushed side.
TEST(MergeNote, BothChangedAFieldTheNewerWins) {
  auto base = note("t", 10, {{"mood", 1}});
  struct {
    std::int64_t local_updated, server_updated;
    int expected_mood;
  } cases[] = {{40, 30, 2}, {20, 30, 3}, {30, 30, 2}};
  for (const auto& c : cases) {
    auto m = merge_note(&base, note("t", c.local_updated, {{"mood", 2}}),
                        note("t", c.server_updated, {{"mood", 3}}));
    EXPECT_EQ(m.body["mood"], c.expected_mood) << c.local_updated << " vs " << c.server_updated;
  }
}

// Both sides edit the same short line, so the pushed text stays whole even though it is the older
// one (2 against 3), and needs_copy tells the caller that the server's text would otherwise be
// lost. In the second merge the edits lie apart, one in the first line and one in an added
// paragraph, so no copy is asked for.
TEST(MergeNote, ConflictingTextKeepsPushedTextAndAsksForACopy) {
  auto base = note("a b c", 1);
  auto m = merge_note(&base, note("a B c", 2), note("a b C", 3));
  EXPECT_EQ(m.body["content"], "a B c");
  EXPECT_TRUE(m.needs_copy);
  auto far = merge_note(&base, note("A b c", 2), note("a b c\n\nmore.", 3));
  EXPECT_FALSE(far.needs_copy);
}

// Without a known base (a device pushing after an epoch reset, or a base revision no longer
// kept) both texts would count as inserted and be joined; instead one text wins and the other is
// kept as a copy, and equal texts stay as they are.
TEST(MergeNote, WithoutABaseTextsAreNeverJoined) {
  // In the "different texts" row the pushed note is the older one (20 against 30) and its text
  // still wins: for texts the side decides, not the age. A title that differs is enough to ask for
  // a copy, even when the contents match.
  struct {
    const char* name;
    json::object local, server;
    const char* content;
    const char* title;
    bool copy;
  } cases[] = {
      {"equal texts", note("line one\nline two\n", 20), note("line one\nline two\n", 10),
       "line one\nline two\n", "", false},
      {"different texts", note("mine\nedited since\n", 20), note("mine\n", 30),
       "mine\nedited since\n", "", true},
      {"different titles", note("same", 20, {{"title", "Pushed"}}),
       note("same", 10, {{"title", "Server"}}), "same", "Pushed", true},
      // An empty server text leaves nothing worth a copy.
      {"server empty", note("text\n", 20), note("", 10), "text\n", "", false},
  };
  for (const auto& c : cases) {
    auto m = merge_note(nullptr, c.local, c.server);
    EXPECT_EQ(m.body["content"], c.content) << c.name;
    EXPECT_EQ(m.body["title"], c.title) << c.name;
    EXPECT_EQ(m.needs_copy, c.copy) << c.name;
  }
  // Fields without a base: the newer side, as where both changed a field.
  auto m = merge_note(nullptr, note("t", 20, {{"pinned", true}}), note("t", 10, {{"mood", 3}}));
  EXPECT_EQ(m.body["pinned"], true);
  // The pushed note is newer (20 against 10), so its default mood of 0 beats the server's 3.
  // Without a base nothing shows that only the server had set it.
  EXPECT_EQ(m.body["mood"], 0);
  EXPECT_FALSE(m.needs_copy);
}

// Each side changes a different field, so a plain field merge would keep both and leave a diary
// entry inside a folder. The diary date wins and folder_id goes back to null.
TEST(MergeNote, DiaryEntriesStayOutOfFolders) {
  auto base = note("t", 1);
  auto m = merge_note(&base, note("t", 2, {{"diary_date", "2026-01-02"}}),
                      note("t", 3, {{"folder_id", "folder-1"}}));
  EXPECT_EQ(m.body["diary_date"], "2026-01-02");
  EXPECT_TRUE(m.body["folder_id"].is_null());
}

// i1 goes because the pushed side removed it and the server had left it as it was.
TEST(MergeNote, ImagesMergeByIdInServerOrder) {
  auto base = note("t", 1, {{"images", json::array{image("i1", "h1", 0), image("i2", "h2", 1)}}});
  // Pushed side removed i1 and added i3; the server changed i2 and added i4.
  auto local = note("t", 2, {{"images", json::array{image("i2", "h2", 1), image("i3", "h3", 2)}}});
  auto server = note(
      "t", 3,
      {{"images", json::array{image("i1", "h1", 0), image("i2", "h2", 5), image("i4", "h4", 3)}}});
  auto m = merge_note(&base, local, server);
  std::vector<std::string> ids;
  for (const auto& v : m.body["images"].get_array()) ids.emplace_back(v.at("id").get_string());
  // Server entries come first in the server's own order, then the pushed i3. The array is not
  // sorted by the sort field: i2 with sort 5 stands before i4 with sort 3.
  EXPECT_EQ(ids, (std::vector<std::string>{"i2", "i4", "i3"}));
  EXPECT_EQ(m.body["images"].get_array()[0].at("sort"), 5);
}

// Both sides rename the folder and the server is newer (9 against 5), so its name wins. parent_id
// changed on the server alone and would be kept at any age.
TEST(MergeFolder, ThreeWayFieldsNewerWinsOnBoth) {
  json::object base{{"parent_id", nullptr},
                    {"name", "A"},
                    {"created_at", 1},
                    {"updated_at", 1},
                    {"deleted_at", nullptr}};
  json::object local = base, server = base;
  local["name"] = "Local";
  local["updated_at"] = 5;
  server["name"] = "Server";
  server["parent_id"] = "folder-p";
  server["updated_at"] = 9;
  auto m = merge_folder(&base, local, server);
  EXPECT_EQ(m["name"], "Server");
  EXPECT_EQ(m["parent_id"], "folder-p");
  EXPECT_EQ(m["updated_at"], 9);
}

// Phrase "a" was removed by the pushed side and goes, "d" stays in its place from the server, and
// the pushed "c" follows. These bodies carry no updated_at to compare, so where both sides changed
// something (template t1, daily_goal) the pushed value wins.
TEST(MergeProfile, SetsInServerOrderWithNewEntriesAfter) {
  auto tpl = [](std::string_view id, std::string_view content) {
    return json::object{{"id", id}, {"name", id}, {"content", content}, {"diary", false}};
  };
  json::object base{{"phrases", json::array{"a", "b"}},
                    {"templates", json::array{tpl("t1", "x")}},
                    {"daily_goal", 100}};
  json::object local{{"phrases", json::array{"b", "c"}},
                     {"templates", json::array{tpl("t1", "pushed"), tpl("t2", "new")}},
                     {"daily_goal", 200}};
  json::object server{{"phrases", json::array{"a", "b", "d"}},
                      {"templates", json::array{tpl("t1", "server")}},
                      {"daily_goal", 300}};
  auto m = merge_profile(&base, local, server);
  EXPECT_EQ(m["phrases"], (json::array{"b", "d", "c"}));
  EXPECT_EQ(m["templates"], (json::array{tpl("t1", "pushed"), tpl("t2", "new")}));
  EXPECT_EQ(m["daily_goal"], 200);
}

// The note has no title, so the copy's title comes from its first line, without the heading mark
// and the tag, and with the marker added. The content itself stays untouched.
TEST(ConflictCopy, KeepsTheServerTextUnderAMarkedTitle) {
  auto server = note("# Heading #tag\nbody", 3, {{"folder_id", "folder-x"}});
  auto copy = conflict_copy(server, server, 777);
  EXPECT_EQ(copy["title"], "Heading（冲突副本）");
  EXPECT_EQ(copy["content"], "# Heading #tag\nbody");
  EXPECT_EQ(copy["folder_id"], "folder-x");
  // The id depends on nothing but its arguments, so working it out again gives the same copy,
  // while another number or another last argument gives a different one.
  EXPECT_EQ(conflict_copy_id("note-1", 4, "e1"), conflict_copy_id("note-1", 4, "e1"));
  EXPECT_NE(conflict_copy_id("note-1", 4, "e1"), conflict_copy_id("note-1", 5, "e1"));
  EXPECT_NE(conflict_copy_id("note-1", 4, "e1"), conflict_copy_id("note-1", 4, "e2"));
}

}  // namespace
