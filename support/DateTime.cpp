#include "support/DateTime.h"

#include <cmath>

namespace kld {

namespace {

constexpr double kMsPerDay = 86400000.0;
// Half a millisecond in days: lifts values lying just below a whole
// millisecond onto it before they are split.
constexpr double kHalfMs = 0.5 / kMsPerDay;
constexpr int64_t kDaysPer400Years = 146097;
constexpr int64_t kDaysPer100Years = 36524;
constexpr int64_t kDaysPer4Years = 1461;

int MonthLength(int year, int month) {
  static const int kLengths[12] = {31, 28, 31, 30, 31, 30,
                                   31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : kLengths[month - 1];
}

}  // namespace

bool LeapYear(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

DateTime DayNumber(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > MonthLength(year, month)) {
    return 0;
  }
  int64_t y = year - 1;
  int64_t days = y * 365 + y / 4 - y / 100 + y / 400 + day;
  for (int m = 1; m < month; ++m) days += MonthLength(year, m);
  return static_cast<DateTime>(days);
}

void SplitDayNumber(DateTime value, int& year, int& month, int& day) {
  year = month = day = 0;
  double shifted = std::floor(value + kHalfMs);
  // Beyond any calendar the system uses; also keeps the integer exact.
  if (!(shifted >= 1) || shifted > 1e15) return;
  int64_t t = static_cast<int64_t>(shifted) - 1;
  int64_t y = 1 + 400 * (t / kDaysPer400Years);
  t %= kDaysPer400Years;
  int64_t q = t / kDaysPer100Years;
  t %= kDaysPer100Years;
  if (q == 4) {
    q = 3;
    t += kDaysPer100Years;
  }
  y += 100 * q;
  q = t / kDaysPer4Years;
  t %= kDaysPer4Years;
  y += 4 * q;
  q = t / 365;
  t %= 365;
  if (q == 4) {
    q = 3;
    t += 365;
  }
  y += q;
  if (y > 2000000000) return;
  int m = 1;
  while (t >= MonthLength(static_cast<int>(y), m)) {
    t -= MonthLength(static_cast<int>(y), m);
    ++m;
  }
  year = static_cast<int>(y);
  month = m;
  day = static_cast<int>(t) + 1;
}

DateTime TimeFraction(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 ||
      second >= 60 || millisecond < 0 || millisecond >= 1000) {
    return 0;
  }
  int64_t ms = (static_cast<int64_t>(hour) * 60 + minute) * 60000 +
               second * 1000 + millisecond;
  return static_cast<double>(ms) / kMsPerDay;
}

void SplitTimeFraction(DateTime value, int& hour, int& minute, int& second,
                       int& millisecond) {
  double shifted = value + kHalfMs;
  double fraction = shifted - std::trunc(shifted);
  if (!std::isfinite(fraction)) fraction = 0;
  int64_t m = static_cast<int64_t>(std::trunc(fraction * kMsPerDay));
  int64_t minutes = m / 60000;
  hour = static_cast<int>(minutes / 60);
  minute = static_cast<int>(minutes % 60);
  second = static_cast<int>((m % 60000) / 1000);
  millisecond = static_cast<int>((m % 60000) % 1000);
}

DateTime DateTimeFromStamp(DosStamp stamp) {
  uint32_t date = stamp >> 16;
  uint32_t time = stamp & 0xFFFF;
  DateTime day = DayNumber(static_cast<int>(date >> 9) + 1980,
                           static_cast<int>((date >> 5) & 15),
                           static_cast<int>(date & 31));
  DateTime fraction = TimeFraction(static_cast<int>(time >> 11),
                                   static_cast<int>((time >> 5) & 63),
                                   static_cast<int>(time & 31) * 2, 0);
  return day + fraction;
}

DosStamp StampFromDateTime(DateTime value) {
  int year, month, day;
  SplitDayNumber(value, year, month, day);
  if (year < 1980 || year > 2099) return 0;
  int hour, minute, second, ms;
  SplitTimeFraction(value, hour, minute, second, ms);
  uint32_t time = static_cast<uint32_t>(hour * 2048 + minute * 32 + second / 2);
  uint32_t date = static_cast<uint32_t>((year - 1980) * 512 + month * 32 + day);
  return date << 16 | time;
}

namespace {

// Reads "06.04.99 02:13" and its relatives; every failed step gives false.
class LiteralScanner {
 public:
  explicit LiteralScanner(const CountedString& text) : text_(text) {}

  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  // At most 4 digits: a fifth is left for the next step, which then fails.
  bool Number(int& value) {
    SkipBlanks();
    value = 0;
    size_t begin = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9' &&
           value < 1000) {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    return pos_ > begin;
  }
  bool Mark(char c) {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

 private:
  const CountedString& text_;
  size_t pos_ = 0;
};

}  // namespace

DateTime ParseDateTimeLiteral(const CountedString& text, int currentYear) {
  LiteralScanner scan(text);
  int day, month, year;
  if (!scan.Number(day) || !scan.Mark('.') || !scan.Number(month)) return 0;
  if (scan.Mark('.')) {
    if (!scan.Number(year)) return 0;
    // A two-digit year below 80 is one after 1999: no release of the
    // drivers is older than 1980, so "05" can only mean 2005.
    if (year < 80) {
      year += 2000;
    } else if (year <= 99) {
      year += 1900;
    }
  } else {
    year = currentYear;
  }
  scan.SkipBlanks();
  DateTime date = DayNumber(year, month, day);
  if (date == 0) return 0;
  if (scan.AtEnd()) return date;

  int hour, minute, second = 0;
  if (!scan.Number(hour) || !scan.Mark(':') || !scan.Number(minute)) return 0;
  if (scan.Mark(':') && !scan.Number(second)) return 0;
  if (hour >= 24 || minute >= 60 || second >= 60) return 0;
  return date + TimeFraction(hour, minute, second, 0);
}

int CurrentYear(Platform& platform) { return platform.DosGetDate().year; }

}  // namespace kld
