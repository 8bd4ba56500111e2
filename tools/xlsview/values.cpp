// Cell values as data.
#include "values.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace xlsview {

const char* valueTypeName(int32_t type) {
  switch (type) {
    case xlsValueNumber:
      return "number";
    case xlsValueText:
      return "text";
    case xlsValueBoolean:
      return "boolean";
    case xlsValueError:
      return "error";
    default:
      return "blank";
  }
}

void appendShortest(std::string& out, double value) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

namespace {

// The civil date of a day count from 1970-01-01 (proleptic Gregorian).
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long long>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

// Days from 1970-01-01 to 1899-12-31 and to 1904-01-01.
constexpr long long kDay0Of1900 = -25568;
constexpr long long kDay0Of1904 = -24107;
// 10000-01-01 as a day count from 1970-01-01: no ISO year of four digits from there on.
constexpr long long kYear10000 = 2932897;

}  // namespace

size_t isoText(const XlsCellValue& v, char* out) {
  const bool date = (v.flags & xlsValueDate) != 0;
  const bool time = (v.flags & xlsValueTime) != 0;
  if (v.type != xlsValueNumber || (!date && !time) || !std::isfinite(v.number)) return 0;
  const bool from1904 = (v.flags & xlsValueDate1904) != 0;
  if (v.number < 0 || v.number >= 3.0e6) return 0;  // negative, or far past the year 9999
  // Seconds rounded to the nearest: 0.99999 of a day is midnight of the next. A date alone is
  // its serial's day, as the sheet shows it.
  const auto seconds = date && !time ? static_cast<long long>(std::floor(v.number)) * 86400
                                     : std::llround(v.number * 86400.0);
  long long serial = seconds / 86400;
  const long long secondOfDay = seconds % 86400;
  if (!date) {
    std::snprintf(out, kIsoCapacity, "%02lld:%02lld:%02lld", secondOfDay / 3600,
                  secondOfDay / 60 % 60, secondOfDay % 60);
    return 8;
  }
  long long day;
  if (from1904) {
    day = kDay0Of1904 + serial;
  } else {
    // The 1900 system counts a 29 February 1900 that never was (serial 60): serials before it
    // are one day later than a plain count from 1899-12-31 says.
    if (serial < 1 || serial == 60) return 0;
    if (serial > 60) --serial;
    day = kDay0Of1900 + serial;
  }
  if (day >= kYear10000) return 0;
  long long y;
  unsigned m, d;
  civilFromDays(day, y, m, d);
  int n;
  if (time) {
    n = std::snprintf(out, kIsoCapacity, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", y, m, d,
                      secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
  } else {
    n = std::snprintf(out, kIsoCapacity, "%04lld-%02u-%02u", y, m, d);
  }
  return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace xlsview
