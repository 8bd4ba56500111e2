// Date and time format codes: fields, names, the 12-hour clock, the month-or-minute decision,
// weekdays, fractional seconds, elapsed time and the 1904 date system.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"

using namespace xlstest;

namespace {

// Builds a serial: whole days plus the time as a fraction of 86400 seconds. Nothing is
// range-checked, and the seconds may have decimals, which the rounding cases rely on. at(1, 12,
// 30, 0) is 1 + 45000/86400, about 1.5208.
constexpr double at(int32_t days, int32_t hour, int32_t minute, double second) {
  return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// 5 March 1999 (a Friday), 14:07:09.
constexpr int32_t kMarch5th1999 = 36224;
const double kSample = at(kMarch5th1999, 14, 7, 9);

// Each row is rendered in a fresh context by expectRenders, so no colour or cached code carries
// over from the row before. A row that names no colour also checks that the section colour stays
// 0.
void expectAll(const RenderCase* cases, size_t count, bool date1904 = false) {
  for (size_t i = 0; i < count; ++i) {
    const RenderCase& c = cases[i];
    SCOPED_TRACE(std::string(c.code) + " with " + std::to_string(c.value));
    expectRenders(c, date1904);
  }
}

}  // namespace

// A run of letters longer than a known field is split: "mmmmmm" is read as "mmmmm" and "m", giving
// "M3", and "yyy" as "yy" and a lone "y", which shows nothing.
TEST(DateTimeFormat, Fields) {
  const RenderCase kCases[] = {
      {"dd/mm/yyyy", kSample, "05/03/1999"},
      {"d-mmm-yy", kSample, "5-Mar-99"},
      {"mmmm d, yyyy", kSample, "March 5, 1999"},
      {"mmmmm", kSample, "M"},
      {"m/d", kSample, "3/5"},
      {"h:mm AM/PM", kSample, "2:07 PM"},
      {"hh:mm:ss", kSample, "14:07:09"},
      {"mm:ss", kSample, "07:09"},
      {"h:mm a/p", kSample, "2:07 p"},
      {"h:mm am/pm", kSample, "2:07 pm"},
      {"d MMM", kSample, "5 Mar"},
      {"yyy", kSample, "99"},
      {"yyyyy", kSample, "1999"},
      {"mmmmmm", kSample, "M3"},
      {"mmmm", at(36192, 0, 0, 0), "Feburary"},
      {"mmm", at(36192, 0, 0, 0), "Feb"},
      {"d_)", kSample, "5 "},
      {"d\\h", kSample, "5h"},
      {"d\"", kSample, "5"},  // a quote never closed drops the rest
      {"d \"of\" mmmm", kSample, "5 of March"},
      {"d a", kSample, "5 "},  // an 'a' that begins no AM/PM code shows nothing
      {"h A/P", kSample, "2 P"},
      {"y", kSample, ""},
      {"[Red]dd", kSample, "05", 0x000000FF},
      {"d", 0, "0"},  // day 0 of January 1900
  };
  expectAll(kCases, std::size(kCases));
}

TEST(DateTimeFormat, CodesInCapitalsReadAsSmallLetters) {
  // One day and 12:30 hours tells the two kinds of hour apart: [h] counts 24 + 12 = 36, while h
  // shows the 12 of the clock.
  const double dayAndHalf = at(1, 12, 30, 0);
  const RenderCase kCases[] = {
      {"YYYY-MM-DD HH:MM:SS", kSample, "1999-03-05 14:07:09"},
      {"YYYY", kSample, "1999"},
      {"YY", kSample, "99"},
      {"YYM", kSample, "993"},
      {"DD/MM/YYYY", kSample, "05/03/1999"},
      {"M/D/YY", kSample, "3/5/99"},
      {"D-MMM-YY", kSample, "5-Mar-99"},
      {"MMMM MMMMM", kSample, "March M"},
      {"DDDD\", \"MMMM\\ DD\", \"YYYY", kSample, "Friday, March 05, 1999"},
      {"Ddd mMm", kSample, "Fri Mar"},
      {"H:MM", kSample, "14:07"},  // MM after an hour is the minute
      {"MM:SS", kSample, "07:09"},
      {"H:MM:SS AM/PM", kSample, "2:07:09 PM"},
      {"hh:mm A/P", kSample, "02:07 P"},
      {"h:mm Am/pM", kSample, "2:07 PM"},  // the marker takes the case of its first letter
      {"h:mm aM/Pm", kSample, "2:07 pm"},
      {"[h]:mm", dayAndHalf, "36:30"},
      {"[H]:MM", dayAndHalf, "36:30"},
      {"H:MM", dayAndHalf, "12:30"},
      {"[MM]:SS", at(0, 1, 2, 3), "62:03"},
      {"[SS]", at(0, 0, 1, 5), "65"},
      {"[Red]YYYY", kSample, "1999", 0x000000FF},
      {"[$-409]MMM YYYY", kSample, "Mar 1999"},
      {"[$USD-409]\\ YYYY", kSample, "USD 1999"},  // the currency text keeps its capitals
      {"\"HH\"0", 5, "HH5"},
      {"\\D0", 5, "D5"},
      {"0.0E+00", 12345, "1.2E+04"},
  };
  expectAll(kCases, std::size(kCases));
}

// Hours 0 and 12 both show as 12, and 13 to 23 lose 12. The marker switches the hour field even
// when it stands before it, as in "AM/PM h:mm"; without a marker midnight is 0.
TEST(DateTimeFormat, TwelveHourClock) {
  const RenderCase kCases[] = {
      {"h:mm AM/PM", at(1, 0, 30, 0), "12:30 AM"},
      {"h AM/PM", at(1, 12, 0, 0), "12 PM"},
      {"AM/PM h:mm", at(1, 13, 5, 0), "PM 1:05"},
      {"h:mm AM/PM", at(1, 11, 59, 0), "11:59 AM"},
      {"hh AM/PM", at(1, 23, 0, 0), "11 PM"},
      {"h", at(1, 0, 5, 0), "0"},
      {"hh", at(1, 0, 5, 0), "00"},
      {"hh:mm", at(1, 23, 59, 59.6), "24:00"},  // the clock's rounding carries to hour 24
  };
  expectAll(kCases, std::size(kCases));
}

// An m field is the minute when the nearest field before it is an hour or the nearest after it is
// a second; otherwise it is the month. Literals in between do not matter ("m \"x\" s" gives 7),
// but another field does ("m d s" gives 3). In "m:m:ss" the first m follows the second one and is
// a minute too. An elapsed hour counts as an hour.
TEST(DateTimeFormat, MonthOrMinute) {
  const RenderCase kCases[] = {
      {"yyyy-mm-dd", kSample, "1999-03-05"},
      {"hh:mm", kSample, "14:07"},
      {"mm:ss", kSample, "07:09"},
      {"h:mm:ss mm", kSample, "14:07:09 03"},
      {"h\"h\"mm", at(1, 14, 7, 0), "14h07"},
      {"m", kSample, "3"},
      {"h m", kSample, "14 7"},
      {"m h", kSample, "3 14"},
      {"m \"x\" s", kSample, "7 x 9"},
      {"m d s", kSample, "3 5 9"},
      {"m:m:ss", kSample, "7:7:09"},
      {"[h]:mm", 1.5 + 7 / 1440.0, "36:07"},
  };
  expectAll(kCases, std::size(kCases));
}

// The weekday follows from the day number modulo 7, with 0 for Saturday and 1 for Sunday: 36224
// leaves 6, a Friday. The offsets around that date cover all seven names. "ddddd" splits into the
// full name and a day number.
TEST(DateTimeFormat, Weekdays) {
  const RenderCase kCases[] = {
      {"dddd", kSample, "Friday"},
      {"ddd", kSample, "Fri"},
      {"dddd", kMarch5th1999 - 1, "Thrusday"},
      {"ddd", kMarch5th1999 - 1, "Thr"},
      {"dddd", kMarch5th1999 + 2, "Sunday"},
      {"dddd", kMarch5th1999 + 3, "Monday"},
      {"ddd", kMarch5th1999 + 4, "Tue"},
      {"ddd", kMarch5th1999 + 5, "Wed"},
      {"dddd", kMarch5th1999 + 1, "Saturday"},
      {"dddd", 1, "Sunday"},  // 1 January 1900 counts as a Sunday
      {"dddd", 0.5, "Saturday"},
      {"dddd", -3, nullptr},  // a negative serial shows no date: the cell is filled with "#"
      {"ddddd", kSample, "Friday5"},
      {"dddd, mmmm d", kSample, "Friday, March 5"},
  };
  expectAll(kCases, std::size(kCases));
}

// The zeros after the point set the precision to which the seconds are rounded, and a carry goes
// on into the whole seconds: 9.96 with one digit gives 10.0. When fields differ in precision, the
// shorter one cuts its digits, so 9.25 shows as 09.2 beside 09.25. A point with no zero after it
// is a plain separator.
TEST(DateTimeFormat, FractionalSeconds) {
  const RenderCase kCases[] = {
      {"hh:mm:ss.00", at(1, 14, 7, 9.25), "14:07:09.25"},
      {"ss.0", at(1, 0, 0, 9.75), "09.8"},
      {"ss.0", at(1, 0, 0, 9.96), "10.0"},
      {"ss.000", at(1, 0, 0, 9.1234), "09.123"},
      {"ss.0000", at(1, 0, 0, 9.1234), "09.1230"},  // three digits at most, then a literal '0'
      {"ss.0 ss.00", at(1, 0, 0, 9.25), "09.2 09.25"},
      {"h:mm:ss.0", at(1, 23, 59, 59.99), "24:00:00.0"},
      {"dd.mm.yy", kSample, "05.03.99"},
      {"s.", kSample, "9."},
  };
  expectAll(kCases, std::size(kCases));
}

TEST(DateTimeFormat, ElapsedTime) {
  const RenderCase kCases[] = {
      {"[h]:mm:ss", 1.5, "36:00:00"},
      {"[h]:mm:ss", 0.25, "6:00:00"},
      {"[hh]", 0.25, "06"},
      {"[h]", 100.25, "2406"},
      {"[mm]:ss", 0.5 + 9 / 86400.0, "720:09"},
      {"[m]", 2, "2880"},
      {"[ss]", 1, "86400"},
      {"[MM]:ss", 1, "1440:00"},
      {"[SS]", 1, "86400"},
      {"[s].00", 1 + 0.5 / 86400.0, "86400.50"},
      {"[h]:mm", 0.999999, "24:00"},
      {"[h]:mm AM/PM", 1.75, "42:00 PM"},  // elapsed hours stay off the 12-hour clock
      {"[h", 1.5, ""},                     // an unclosed bracket takes the code with it
  };
  expectAll(kCases, std::size(kCases));
}

TEST(DateTimeFormat, DateSystem1904) {
  // Date fields move by 1462 days; time fields and elapsed counts do not.
  const double value = kSample - 1462;
  const RenderCase kCases[] = {
      {"yyyy-mm-dd hh:mm:ss", value, "1999-03-05 14:07:09"},
      {"dddd", value, "Friday"},
      {"dddd d mmm yyyy", 0, "Friday 1 Jan 1904"},
      {"[h]", 1.5, "36"},
  };
  // The flag reaches the context of every row. Were elapsed counts shifted too, the last row would
  // show 35124 hours instead of 36.
  expectAll(kCases, std::size(kCases), true);
}

// Fifty times "January " is 400 characters, more than the output holds. The text must be cut at
// exactly the capacity and still be terminated, with its beginning intact, instead of being
// refused.
TEST(DateTimeFormat, LongRenderingsAreCut) {
  EngineContext e;
  std::string code;
  for (int i = 0; i < 50; ++i) code += "mmmm ";  // 250 characters, 100 fields
  const auto shown = e.apply(code, at(36161, 0, 0, 0));
  // This has to be an ASSERT, because the lines below dereference the optional, which must not be
  // done when it is empty.
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(shown->size(), kOutputCapacity);
  EXPECT_EQ(shown->substr(0, 16), "January January ");
}
