// Date and time serials of the 1900 date system.
#include <cmath>
#include <random>

#include "format_fixture.h"

namespace xlstest {
namespace {

struct Ymd {
  int32_t y, m, d;
  bool operator==(const Ymd&) const = default;
};
// Lets GoogleTest print a readable date when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Ymd& v) {
  return os << v.y << '-' << v.m << '-' << v.d;
}

Ymd dateOf(double serial) {
  Ymd r{};
  xlsSerialToDate(serial, &r.y, &r.m, &r.d);
  return r;
}

// The year-by-year walk that defines the calendar, with 1900 counted as a leap year.
Ymd walk(double serial) {
  // The negated test also catches NaN, for which every comparison is false. Serials from 2^31 up
  // become 0 too, since they would not fit the int32_t cast below.
  if (!(serial < 2147483648.0)) serial = 0;
  if (serial <= 0) return {1900, 1, 0};
  auto days = static_cast<int32_t>(serial);
  static constexpr int32_t kMonths[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                             {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};
  int32_t year = 1900;
  // Counting 1900 as a leap year makes serial 60 the 29th of February 1900 and shifts each later
  // date by one day.
  const auto leap = [](int32_t y) {
    return y == 1900 || (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  };
  while (days > (leap(year) ? 366 : 365)) days -= leap(year++) ? 366 : 365;
  // Both loops compare with a strict "greater than", so a last day stays in its period: 366 is 31
  // December 1900, and 367 becomes day 1 of 1901.
  int32_t month = 0;
  while (days > kMonths[leap(year)][month]) days -= kMonths[leap(year)][month++];
  return {year, month + 1, days};
}

TEST(SerialToDate, KnownDates) {
  struct Case {
    double serial;
    Ymd date;
  };
  // 1462 is the distance between the 1904 and 1900 date systems. Serials that are not positive,
  // not finite or at least 2^31 all give day 0 of January 1900.
  const Case cases[] = {
      {1, {1900, 1, 1}},
      {59, {1900, 2, 28}},
      {60, {1900, 2, 29}},
      {61, {1900, 3, 1}},
      {366, {1900, 12, 31}},
      {367, {1901, 1, 1}},
      {35000, {1995, 10, 28}},
      {35000.99, {1995, 10, 28}},
      {36526, {2000, 1, 1}},
      {36585, {2000, 2, 29}},
      {36586, {2000, 3, 1}},
      {2958465, {9999, 12, 31}},
      {0 + 1462, {1904, 1, 1}},
      {0, {1900, 1, 0}},
      {-1, {1900, 1, 0}},
      {-5e9, {1900, 1, 0}},
      {3000000000.0, {1900, 1, 0}},
      {2147483648.0, {1900, 1, 0}},
      {NAN, {1900, 1, 0}},
      {HUGE_VAL, {1900, 1, 0}},
      {-HUGE_VAL, {1900, 1, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(dateOf(c.serial), c.date) << c.serial;
}

TEST(SerialToDate, MatchesTheYearByYearWalk) {
  for (int32_t s = -2; s <= 100000; ++s) {
    ASSERT_EQ(dateOf(s), walk(s)) << s;
  }
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int32_t> any(100000, 2147483647);
  // Only 40 samples, because the walk steps through up to some 5.9 million years for each; the
  // first is the largest int32_t.
  for (int i = 0; i < 40; ++i) {
    const int32_t s = i == 0 ? 2147483647 : any(rng);
    ASSERT_EQ(dateOf(s + 0.5), walk(s)) << s;
  }
  // Beyond the walk's reach: the calendar repeats every 400 years (146097 days), up to the last
  // serial.
  std::uniform_int_distribution<int32_t> far(100000, 2147483647 - 146097);
  for (int i = 0; i < 200000; ++i) {
    const int32_t s = i == 0 ? 2147483647 - 146097 : far(rng);
    const Ymd a = dateOf(s), b = dateOf(s + 146097);
    ASSERT_EQ(b, (Ymd{a.y + 400, a.m, a.d})) << s;
  }
}

struct Hms {
  int32_t h, m, s;
  bool operator==(const Hms&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Hms& v) {
  return os << v.h << ':' << v.m << ':' << v.s;
}
Hms timeOf(double serial) {
  Hms r{};
  xlsSerialToTime(serial, &r.h, &r.m, &r.s);
  return r;
}

TEST(SerialToTime, KnownTimes) {
  struct Case {
    double serial;
    Hms time;
  };
  // 0.999999 of a day is 86399.9 seconds and rounds up to 24:00:00 without wrapping to midnight.
  // For -0.25 all three parts are negative and total -21599 seconds, one short of a quarter day.
  const Case cases[] = {
      {0, {0, 0, 0}},
      {0.5, {12, 0, 0}},
      {0.75, {18, 0, 0}},
      {1.25, {6, 0, 0}},
      {35000.75, {18, 0, 0}},
      {0.999999, {24, 0, 0}},
      {-0.25, {-5, -59, -59}},
      {NAN, {0, 0, 0}},
      {HUGE_VAL, {0, 0, 0}},
      {-HUGE_VAL, {0, 0, 0}},
      // Whole multiples of 2^23 - 1 days go at once; the time of day stays.
      {8388607.0 * 3 + 0.25, {6, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(timeOf(c.serial), c.time) << c.serial;
}

TEST(SerialToTime, HugeSerialsEndPromptly) {
  // Taking off 2^23 - 1 days per step would need about 1.2e13 steps for 1e20, and would never
  // change 1.7e308 at all. Such a loop would hang the test.
  for (double serial : {1e20, 1.7e308, 8388607.0 * 1e6, 9.007199254740993e15}) {
    const Hms t = timeOf(serial);
    EXPECT_GE(t.h * 3600 + t.m * 60 + t.s, 0) << serial;
    // The upper bound is inclusive because 24:00:00 is a valid result.
    EXPECT_LE(t.h * 3600 + t.m * 60 + t.s, 86400) << serial;
  }
}

}  // namespace
}  // namespace xlstest
