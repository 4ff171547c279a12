/*
 * Checks how window geometry is saved to and read from one JSON text that holds an entry for each
 * window name. updateWindowState takes the previous text and returns the new one, and
 * parseWindowState reads one entry back or reports that there is none.
 */
#include "app/window_state.hpp"

#include <gtest/gtest.h>

namespace {

using tb::app::parseWindowState;
using tb::app::updateWindowState;

TEST(WindowState, RoundTripsEveryField) {
  // Visible and decorated are false here because they default to true, so a flag lost on the way
  // would show.
  tb::shell::WindowGeometry g{-40, 25, 900, 600, true, false, false, false};
  const auto parsed = parseWindowState(updateWindowState("", "main", g), "main");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->x, -40);
  EXPECT_EQ(parsed->y, 25);
  EXPECT_EQ(parsed->width, 900);
  EXPECT_EQ(parsed->height, 600);
  EXPECT_TRUE(parsed->maximized);
  EXPECT_FALSE(parsed->fullscreen);
  EXPECT_FALSE(parsed->visible);
  EXPECT_FALSE(parsed->decorated);
}

TEST(WindowState, KeepsOtherWindowsAndReplacesOnlyThisOne) {
  const std::string before =
      R"({"other":{"x":1,"y":2,"width":3,"height":4},"main":{"x":0,"y":0,"width":10,"height":10}})";
  const auto after = updateWindowState(before, "main", {5, 6, 700, 800});
  EXPECT_EQ(parseWindowState(after, "other")->width, 3);
  EXPECT_EQ(parseWindowState(after, "main")->height, 800);
  // A damaged previous file is replaced rather than kept.
  EXPECT_EQ(parseWindowState(updateWindowState("{oops", "main", {1, 2, 3, 4}), "main")->x, 1);
}

TEST(WindowState, DamagedOrOddFilesMeanNoSavedState) {
  // Position and size must all be present as numbers, and a width of zero or less is refused. The
  // last two widths or positions, 1e300 and 2^64 - 1, are too large to be kept.
  const char* cases[] = {
      "",
      "not json",
      "[]",
      R"({"main":[]})",
      R"({"other":{"x":1,"y":2,"width":3,"height":4}})",
      R"({"main":{"x":1,"y":2,"width":3}})",
      R"({"main":{"x":"1","y":2,"width":3,"height":4}})",
      R"({"main":{"x":1,"y":2,"width":0,"height":4}})",
      R"({"main":{"x":1,"y":2,"width":-5,"height":4}})",
      R"({"main":{"x":1e300,"y":2,"width":3,"height":4}})",
      R"({"main":{"x":1,"y":2,"width":18446744073709551615,"height":4}})",
  };
  for (const char* text : cases) EXPECT_FALSE(parseWindowState(text, "main")) << text;
}

TEST(WindowState, MissingFlagsTakeTheirDefaults) {
  // The string "yes" is not a boolean, so maximized falls back to false as if it were missing.
  const auto g =
      parseWindowState(R"({"main":{"x":1,"y":2,"width":3,"height":4,"maximized":"yes"}})", "main");
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->maximized);
  EXPECT_TRUE(g->visible);
  EXPECT_TRUE(g->decorated);
}

}  // namespace
