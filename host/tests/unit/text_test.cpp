#include <gtest/gtest.h>
#include "util/text.hpp"
TEST(Text, Placeholder) { EXPECT_EQ(tb::util::asciiLower("AbC"), "abc"); }
