// The program's calendar: DateTime (day number + fraction of the day) and
// DosStamp (the packed date and time DOS keeps for a file).
#pragma once

#include <cstdint>

#include "platform/Platform.h"
#include "support/CountedString.h"

namespace kld {

// Day 1 is 1 January of year 1; the fraction is the time of day. 0 = none.
using DateTime = double;
// Date word high (year-1980, month, day), time word low (h, m, s/2).
using DosStamp = uint32_t;

bool LeapYear(int year);
DateTime DayNumber(int year, int month, int day);
void SplitDayNumber(DateTime value, int& year, int& month, int& day);
DateTime TimeFraction(int hour, int minute, int second, int millisecond);
void SplitTimeFraction(DateTime value, int& hour, int& minute, int& second,
                       int& millisecond);
DateTime DateTimeFromStamp(DosStamp stamp);
// 0 outside the years 1980 to 2099.
DosStamp StampFromDateTime(DateTime value);

// "06.04.99 02:13" and its relatives; 0 when malformed. currentYear stands in
// for a literal without year.
DateTime ParseDateTimeLiteral(const CountedString& text, int currentYear);

// The year of the system date.
int CurrentYear(Platform& platform);

}  // namespace kld
