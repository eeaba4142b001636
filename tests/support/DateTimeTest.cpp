/*
 * Checks the conversions between calendar dates, times of day, packed stamps and date text, which
 * all meet in one DateTime value: its whole part is the day number, its fraction the part of the
 * day. The tests build a value, split it again and compare the parts, often folded into one
 * decimal number so that a single comparison covers several. Zero stands for an invalid date, and
 * the tests use it to tell good input from bad. The stamp and text tests build on the day and time
 * functions that the first two tests check.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/DateTime.h"

namespace kld {
namespace {

struct Parts {
  int year, month, day, hour, minute, second;
};

// Splits the date and the time of one value in two calls and drops the milliseconds.
Parts Split(DateTime value) {
  Parts p{};
  int ms;
  SplitDayNumber(value, p.year, p.month, p.day);
  SplitTimeFraction(value, p.hour, p.minute, p.second, ms);
  return p;
}

TEST(DateTimeTest, DayNumbersRoundTrip) {
  // Day 1 is 1 January of the year 1, which leaves 0 free to mean "no date".
  EXPECT_EQ(DayNumber(1999, 4, 6), 729850);
  EXPECT_EQ(DayNumber(1, 1, 1), 1);
  struct Case {
    int y, m, d;
    bool valid;
  } cases[] = {
      {2000, 2, 29, true},  {1900, 2, 29, false}, {2004, 2, 29, true},
      {1999, 2, 29, false}, {1999, 12, 31, true}, {1999, 13, 1, false},
      {1999, 4, 31, false}, {0, 1, 1, false},     {9999, 12, 31, true},
      {10000, 1, 1, false}, {1600, 12, 31, true}, {2100, 3, 1, true},
  };
  // The leap-year cases follow the Gregorian rule: 2000 divides by 400 and has a 29 February, 1900
  // divides by 100 only and has none. Years run from 1 to 9999.
  for (const Case& c : cases) {
    DateTime v = DayNumber(c.y, c.m, c.d);
    ASSERT_EQ(v != 0, c.valid) << c.y << "-" << c.m << "-" << c.d;
    if (!c.valid) continue;
    int y, m, d;
    SplitDayNumber(v, y, m, d);
    // 29 February 2000 folds to 20000229.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    SplitDayNumber(v - 1, y, m, d);  // the day before follows on
    EXPECT_EQ(DayNumber(y, m, d), v - 1);
  }
  int y, m, d;
  SplitDayNumber(DayNumber(1900, 3, 1) - 1, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 19000228);
  SplitDayNumber(0.5, y, m, d);
  EXPECT_EQ(y + m + d, 0);
  // Every day of a 400-year cycle splits back to itself.
  for (int day = DayNumber(1600, 1, 1); day < DayNumber(2001, 1, 1); ++day) {
    SplitDayNumber(day, y, m, d);
    // The assertion leaves the test at the first bad day instead of reporting each day that
    // follows.
    ASSERT_EQ(DayNumber(y, m, d), day);
  }
}

TEST(DateTimeTest, TimeFractions) {
  // Each of these three is one past the largest value of its part, and the result is 0, the same
  // as for midnight.
  EXPECT_EQ(TimeFraction(24, 0, 0, 0), 0);
  EXPECT_EQ(TimeFraction(0, 60, 0, 0), 0);
  EXPECT_EQ(TimeFraction(0, 0, 0, 1000), 0);
  EXPECT_DOUBLE_EQ(TimeFraction(12, 0, 0, 0), 0.5);
  int h, mi, s, ms;
  SplitTimeFraction(729850 + TimeFraction(23, 59, 59, 999), h, mi, s, ms);
  EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 235959999);
  // A value just below a whole millisecond counts as that millisecond.
  SplitTimeFraction(TimeFraction(2, 13, 0, 0) - 1e-12, h, mi, s, ms);
  EXPECT_EQ(h * 10000000 + mi * 100000 + s * 1000 + ms, 21300000);
}

TEST(DateTimeTest, StampsPackAndUnpack) {
  DateTime v = DayNumber(1999, 4, 6) + TimeFraction(2, 13, 0, 0);
  // The upper half 0x2686 holds the date as 19 years after 1980, month 4, day 6; the lower half
  // 0x11A0 holds hour 2, minute 13, second 0.
  EXPECT_EQ(StampFromDateTime(v), 0x268611A0u);
  EXPECT_DOUBLE_EQ(DateTimeFromStamp(0x268611A0u), v);
  // Dates before 1980 or after 2099 give the stamp 0.
  EXPECT_EQ(StampFromDateTime(DayNumber(1979, 12, 31)), 0u);
  EXPECT_EQ(StampFromDateTime(DayNumber(2100, 1, 1)), 0u);
  EXPECT_EQ(StampFromDateTime(0), 0u);
  DosStamp last =
      StampFromDateTime(DayNumber(2099, 12, 31) + TimeFraction(23, 59, 59, 0));
  Parts p = Split(DateTimeFromStamp(last));
  EXPECT_EQ(p.year, 2099);
  // A stamp counts seconds in steps of two: 59 is stored as 29 and comes back as 58.
  EXPECT_EQ(p.second, 58);
  EXPECT_EQ(p.hour * 100 + p.minute, 2359);
  // An invalid date part contributes nothing; the time still counts.
  EXPECT_DOUBLE_EQ(DateTimeFromStamp(0x000011A0u), TimeFraction(2, 13, 0, 0));
  // The time part 0xFFFF reads as hour 31, minute 63, which is out of range, so only the date
  // remains.
  EXPECT_EQ(DateTimeFromStamp(0x2686FFFFu), DayNumber(1999, 4, 6));
}

TEST(DateTimeTest, ParseDateTimeLiteral) {
  struct Case {
    std::string text;
    bool valid;
    Parts want;
  } cases[] = {
      {"06.04.99 02:13", true, {1999, 4, 6, 2, 13, 0}},
      {"6.4.1999", true, {1999, 4, 6, 0, 0, 0}},
      {" 6 . 4 . 1999 ", true, {1999, 4, 6, 0, 0, 0}},
      {"06.04.99 02:13:30 and more", true, {1999, 4, 6, 2, 13, 30}},
      {"06.04", true, {2026, 4, 6, 0, 0, 0}},
      {"06.04 10:00", true, {2026, 4, 6, 10, 0, 0}},
      // Two-digit years: below 80 after 1999, from 80 on the 1900s.
      {"06.04.00", true, {2000, 4, 6, 0, 0, 0}},
      {"01.01.05 10:00", true, {2005, 1, 1, 10, 0, 0}},
      {"31.12.79", true, {2079, 12, 31, 0, 0, 0}},
      {"01.01.80", true, {1980, 1, 1, 0, 0, 0}},
      {"06.04.100", true, {100, 4, 6, 0, 0, 0}},
      {"31.02.99", false, {}},
      {"06.04.99 25:00", false, {}},
      {"06.04.99 02:60", false, {}},
      {"06.04.99 02:13:", false, {}},
      {"06.04.99 02", false, {}},
      {"06.04.99 x", false, {}},
      {"12345.1.99", false, {}},
      {"06.04.", false, {}},
      {"", false, {}},
      {"06-04-99", false, {}},
  };
  // The table puts the day before the month. A time needs its minutes, and a colon after them
  // needs seconds; text after the seconds is ignored, but "x" in place of a time is refused.
  for (const Case& c : cases) {
    // 2026 is the year for a text that names none, such as "06.04".
    DateTime v = ParseDateTimeLiteral(c.text, 2026);
    ASSERT_EQ(v != 0, c.valid) << c.text;
    if (!c.valid) continue;
    Parts p = Split(v);
    EXPECT_EQ(p.year, c.want.year) << c.text;
    EXPECT_EQ(p.month * 100 + p.day, c.want.month * 100 + c.want.day) << c.text;
    EXPECT_EQ(p.hour * 10000 + p.minute * 100 + p.second,
              c.want.hour * 10000 + c.want.minute * 100 + c.want.second)
        << c.text;
  }
  // 2 hours 13 minutes are 133 of 1440 minutes, or 0.0923611 of a day. The text has its own year,
  // so the 0 is not used.
  EXPECT_NEAR(ParseDateTimeLiteral("06.04.99 02:13", 0), 729850.0923611, 1e-7);
}

}  // namespace
}  // namespace kld
