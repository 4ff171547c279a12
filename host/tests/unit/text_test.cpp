/*
 * Runs three text helpers over tables of input and expected output: percent decoding, UTF-8 repair
 * and trimming. The tables concentrate on malformed and boundary input, where each helper must
 * return a defined result.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>

namespace {

using tb::util::percentDecode;
using tb::util::sanitizeUtf8;
using tb::util::trimUnicodeSpace;

struct Case {
  std::string input;
  std::string expected;
};

// A percent sign without two hex digits after it stays as it is. The zero-byte case gives its
// length, since a plain literal would end at that byte.
TEST(PercentDecode, DecodesEscapesAndKeepsMalformedOnes) {
  const Case cases[] = {
      {"%E7%AC%94%E8%AE%B0.md", "笔记.md"},
      {"a%2Fb", "a/b"},
      {"100%", "100%"},
      {"%zz%4", "%zz%4"},
      {"%4a%4A", "JJ"},
      {"%00x", std::string("\0x", 2)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(percentDecode(c.input), c.expected) << c.input;
}

// Each byte of the rejected sequences here gets its own U+FFFD: the overlong pair gives two, the
// surrogate three.
TEST(SanitizeUtf8, ReplacesEveryInvalidSequence) {
  const Case cases[] = {
      {"笔记", "笔记"},
      {"\xFF", "\xEF\xBF\xBD"},
      {"a\xC3", "a\xEF\xBF\xBD"},                                                // truncated
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
      {"😀", "😀"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeUtf8(c.input), c.expected) << c.input;
}

TEST(TrimUnicodeSpace, TrimsAllWhiteSpaceKindsAtBothEndsOnly) {
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\t\n笔记\r", "笔记"},
      {"\u3000全角\u3000", "全角"},
      {"\u00A0\u2003x\u2029", "x"},
      {"   ", ""},
      {"\u3000", ""},
      {"a\u3000b", "a\u3000b"},
      {"\u200Bzero", "\u200Bzero"},  // zero-width space is not white space
  };
  for (const auto& c : cases) EXPECT_EQ(trimUnicodeSpace(c.input), c.expected) << c.input;
}

}  // namespace
