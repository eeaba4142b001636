#include <gtest/gtest.h>

#include <string>

#include "support/Text.h"

namespace kld {
namespace {

TEST(TextTest, CTextCopiesStopAtTheirLimits) {
  char buf[300];
  EXPECT_STREQ(ToCText(buf, "C:\\WIN"), "C:\\WIN");
  EXPECT_STREQ(ToCTextMax(buf, "ABCDEF", 3), "ABC");
  EXPECT_STREQ(ToCTextMax(buf, "AB", 79), "AB");
  EXPECT_EQ(FromCText(nullptr), CountedString());
  EXPECT_EQ(FromCText("xy\0z"), CountedString("xy"));
  std::string longText(400, 'q');
  EXPECT_EQ(FromCText(longText.c_str()).size(), 255u);
}

TEST(TextTest, UpperTextMapsWesternLetters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"setup.inf 1-9_", "SETUP.INF 1-9_"},
      {"\xE4\xF6\xFC\xE9\xE0\xFE", "\xC4\xD6\xDC\xC9\xC0\xDE"},
      {"\xF7\xDF\xB5", "\xF7\xDF\xB5"},  // division sign, sharp s, micro
      {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F"},
      {"\xC4\x8A{}[]", "\xC4\x8A{}[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperText(c.in).str(), c.out) << c.in;
  }
  const uint8_t* table = AnsiUpperTable();
  int changed = 0;
  for (int b = 0; b < 256; ++b) changed += table[b] != b;
  EXPECT_EQ(changed, 26 + 30 + 4);
}

TEST(TextTest, TrimBlanksRemovesOnlySpaces) {
  EXPECT_EQ(TrimBlanks("  a b  ").str(), "a b");
  EXPECT_EQ(TrimBlanks("\ta\t ").str(), "\ta\t");
  EXPECT_EQ(TrimBlanks("    ").str(), "");
}

TEST(TextTest, ReplaceFirstIgnoresCaseAndReplacesOnce) {
  CountedString text("a_b_c");
  EXPECT_TRUE(ReplaceFirst("_", " ", text));
  EXPECT_EQ(text.str(), "a b_c");
  while (ReplaceFirst("_", " ", text)) {
  }
  EXPECT_EQ(text.str(), "a b c");

  CountedString line("device=c:\\win\\MOUSE.drv");
  EXPECT_TRUE(ReplaceFirst("mouse.DRV", "KLDMS.DRV", line));
  EXPECT_EQ(line.str(), "device=c:\\win\\KLDMS.DRV");

  CountedString same("abc");
  EXPECT_FALSE(ReplaceFirst("", "x", same));
  EXPECT_FALSE(ReplaceFirst("abcd", "x", same));
  EXPECT_EQ(same.str(), "abc");

  CountedString cut("12345");
  EXPECT_TRUE(ReplaceFirst("3", "xyz", cut, 4));
  EXPECT_EQ(cut.str(), "12xy");
}

TEST(TextTest, PathHelpers) {
  struct Case {
    std::string path, withBackslash, pathPart, namePart;
  } cases[] = {
      {"C:\\WINDOWS", "C:\\WINDOWS\\", "C:\\", "WINDOWS"},
      {"C:\\", "C:\\", "C:\\", ""},
      {"", "\\", "", ""},
      {"C:\\A\\B.TXT", "C:\\A\\B.TXT\\", "C:\\A\\", "B.TXT"},
      {"C:B.TXT", "C:B.TXT\\", "C:", "B.TXT"},
      {"B.TXT", "B.TXT\\", "", "B.TXT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithBackslash(c.path).str(), c.withBackslash) << c.path;
    EXPECT_EQ(PathPart(c.path).str(), c.pathPart) << c.path;
    EXPECT_EQ(NamePart(c.path).str(), c.namePart) << c.path;
  }
  EXPECT_EQ(WithBackslash("C:\\WIN", 6).str(), "C:\\WIN");
  EXPECT_EQ(WithBackslash(std::string(255, 'a')).size(), 255u);
}

TEST(TextTest, TextPositionIsOneBasedAndExact) {
  EXPECT_EQ(TextPosition("3.10", "13.10.0.0"), 2u);
  EXPECT_EQ(TextPosition("3.10", "3.11.0.0"), 0u);
  EXPECT_EQ(TextPosition("abc", "ABC"), 0u);
  EXPECT_EQ(TextPosition("", "ABC"), 0u);
}

}  // namespace
}  // namespace kld
