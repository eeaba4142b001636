/*
 * Checks the helpers that pick a numbered part out of a text, decode "#" escapes, and turn text
 * into numbers and back. Parts count from 0, and a number outside the row gives an empty text, or
 * 0 where a number is wanted, rather than an error. Most tests walk a table and print the input
 * with a mismatch.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/Fields.h"
#include "support/Numbers.h"

namespace kld {
namespace {

TEST(FieldsTest, FieldTextSplitsAtCommas) {
  struct Case {
    int n;
    std::string row, field;
  } cases[] = {
      {0, "KLDMS.DRV,O,1", "KLDMS.DRV"},
      {1, "KLDMS.DRV,O,1", "O"},
      {2, "KLDMS.DRV,O,1", "1"},
      {3, "KLDMS.DRV,O,1", ""},
      {-1, "KLDMS.DRV,O,1", ""},
      {5, "a,b", ""},
      {1, "a,,c", ""},
      {2, "a,,c", "c"},
      {1, " a , b#Kc ,d", "b,c"},
      {0, "", ""},
  };
  // Splitting comes before decoding: in " a , b#Kc ,d" field 1 is "b#Kc", whose "#K" then becomes
  // a comma without starting a new field.
  for (const Case& c : cases) {
    EXPECT_EQ(FieldText(c.n, c.row).str(), c.field) << c.n << " " << c.row;
  }
  EXPECT_EQ(FieldUpper(0, "kldms.drv,o").str(), "KLDMS.DRV");
  // The count is one more than the commas, so an empty row still has one field.
  EXPECT_EQ(FieldCount(""), 1);
  EXPECT_EQ(FieldCount("a,b,,"), 4);
}

TEST(FieldsTest, UnescapeField) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {" #KA##B#Nx#Z #", ",A#B\nx#Z"},
      {"a# ", "a#"},  // a "#" before a blank is kept
      {"#L#k#n", "\r#k#n"},
      {"a#", "a"},
      {"###", "#"},
      {"#K ", ","},
  };
  // Codes are case-sensitive, so "#k" stays as it is. A lone "#" at the end is dropped: "###"
  // gives one "#" for the pair and nothing for the third.
  for (const Case& c : cases) {
    EXPECT_EQ(UnescapeField(c.in).str(), c.out) << c.in;
  }
}

TEST(FieldsTest, ParseWholeNumberAndFieldNumber) {
  struct Case {
    std::string text;
    int32_t value;
  } cases[] = {
      {"12", 12},
      {"-12", -12},
      {"--3", -3},
      {"1-2", 0},
      {"12a", 0},
      {"", 0},
      {"-", 0},
      {"0-5", -5},
      {" 7", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
  };
  // A minus counts while the value is still 0, so "0-5" gives -5 but "1-2" gives 0.
  for (const Case& c : cases) {
    EXPECT_EQ(ParseWholeNumber(c.text), c.value) << c.text;
  }
  // Characters that are no digits are skipped here, where ParseWholeNumber gives 0 for "12a".
  EXPECT_EQ(FieldNumber(1, "x,-1x2"), -12);
  EXPECT_EQ(FieldNumber(0, " 4 2 ,x"), 42);
  EXPECT_EQ(FieldNumber(9, "x"), 0);
}

TEST(FieldsTest, Tokens) {
  struct Case {
    std::string sep;
    int n;
    std::string text, token;
  } cases[] = {
      {"=", 1, "A=B=C", "B"}, {"=", 3, "A=B", ""},   {"=", 0, "A=B", "A"},
      {"=", 0, "AB", "AB"},   {"=", 1, "A=", ""},    {"::", 1, "a::b::c", "b"},
      {"x", 1, "aXbxc", "c"}, {"", 0, "abc", "abc"}, {"", 1, "abc", ""},
  };
  // Separators match by exact case, and an empty one leaves the whole text as token 0.
  for (const Case& c : cases) {
    EXPECT_EQ(TokenText(c.sep, c.n, c.text).str(), c.token)
        << c.sep << " " << c.n << " " << c.text;
  }
  EXPECT_EQ(TokenTrimmed("=", 0, " SCN = X").str(), "SCN");
  EXPECT_EQ(TokenTrimmed("=", 1, " SCN = X").str(), "X");
}

TEST(NumbersTest, DecimalAndHexText) {
  // The width is a minimum and counts digits without the sign.
  EXPECT_EQ(NumberText(-5, 2).str(), "-05");
  EXPECT_EQ(NumberText(7, 0).str(), "7");
  EXPECT_EQ(NumberText(123, 2).str(), "123");
  EXPECT_EQ(NumberText(0, 0).str(), "0");
  EXPECT_EQ(NumberText(INT32_MIN, 0).str(), "-2147483648");
  EXPECT_EQ(HexText(10, 2).str(), "0A");
  // Zero at width 0 has no hex digits at all, unlike NumberText, which gives "0".
  EXPECT_EQ(HexText(0, 0).str(), "");
  EXPECT_EQ(HexText(255, 1).str(), "FF");
  EXPECT_EQ(HexText(0xDEADBEEF, 4).str(), "DEADBEEF");
  const uint8_t bytes[] = {1, 171, 0, 255};
  // The numbers are start and count; 171 is 10 * 16 + 11, so "AB".
  EXPECT_EQ(BytesHex(bytes, 0, 2).str(), "01AB");
  EXPECT_EQ(BytesHex(bytes, 2, 2).str(), "00FF");
  EXPECT_EQ(BytesHex(bytes, -1, 2).str(), "");
  EXPECT_EQ(BytesHex(bytes, 0, 0).str(), "");
}

}  // namespace
}  // namespace kld
