// Date and time serial arithmetic of the 1900 date system.
#include <cmath>
#include <cstdint>

#include "format/format.h"

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1 to 12).
constexpr int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) noexcept {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Serial 0 of the Gregorian reckoning: 31 December 1899.
constexpr int64_t kSerialEpoch = daysFromCivil(1899, 12, 31);

}  // namespace

void xlsSerialToDate(double serial, int32_t* year, int32_t* month, int32_t* day) noexcept {
  // Serials beyond the signed 32-bit day count, and NaN, count like 0.
  if (!(serial > -2147483649.0 && serial < 2147483648.0)) serial = 0.0;
  const auto days = static_cast<int32_t>(serial);
  if (days <= 0) {
    *year = 1900;
    *month = 1;
    *day = 0;
    return;
  }
  // The day count holds a 29 February 1900 (serial 60); from serial 61 (1 March 1900) on it is
  // the Gregorian count plus one.
  if (days <= 60) {
    *year = 1900;
    *month = days <= 31 ? 1 : 2;
    *day = days <= 31 ? days : days - 31;
    return;
  }
  // The date in constant time, on the calendar that starts each year on 1 March (so that the
  // leap day ends it): n counts the days from 0000-03-01. Centuries, then years within them,
  // then months and days come from multiplications and shifts that divide exactly on these
  // ranges (2939745 / 2^32 / 4 and 2141 / 2^16 step through the years and the months).
  const uint64_t n = static_cast<uint64_t>(days - 1 + kSerialEpoch + 719468);
  const uint64_t n1 = 4 * n + 3;
  const auto century = static_cast<uint32_t>(n1 / 146097);
  const auto dayOfCentury = static_cast<uint32_t>(n1 % 146097 / 4);
  const uint64_t p2 = uint64_t{2939745} * (4 * uint64_t{dayOfCentury} + 3);
  const auto yearOfCentury = static_cast<uint32_t>(p2 >> 32);
  const auto dayOfYear = static_cast<uint32_t>(p2 & 0xFFFFFFFFu) / 2939745 / 4;
  const uint32_t n3 = 2141 * dayOfYear + 197913;
  const uint32_t m = n3 >> 16;
  const uint32_t d = (n3 & 0xFFFF) / 2141 + 1;
  const bool januaryOrFebruary = dayOfYear >= 306;
  *year = static_cast<int32_t>(100 * century + yearOfCentury + (januaryOrFebruary ? 1 : 0));
  *month = static_cast<int32_t>(januaryOrFebruary ? m - 12 : m);
  *day = static_cast<int32_t>(d);
}

void xlsSerialToTime(double serial, int32_t* hour, int32_t* minute, int32_t* second) noexcept {
  if (!std::isfinite(serial)) {
    *hour = *minute = *second = 0;
    return;
  }
  // Whole multiples of 2^23 - 1 days are taken off at once, leaving a serial of at most that
  // many days (exactly that many when the serial is a multiple); the time of day is unchanged.
  constexpr double kStep = 8388607.0;
  if (serial > kStep) {
    serial = std::fmod(serial, kStep);
    if (serial == 0.0) serial = kStep;
  }
  const double wholeDays = std::trunc(serial);
  // |serial - wholeDays| < 1, so the second count lies within +-86400.
  const auto secondsOfDay = static_cast<int32_t>((serial - wholeDays) * 86400.0 + 0.5);
  *second = secondsOfDay % 60;
  *minute = (secondsOfDay / 60) % 60;
  *hour = secondsOfDay / 3600;
}
