// xlsPrint against snprintf: for every conversion the display texts use, many values (random bit
// patterns over every exponent, decimal-looking values, exact halves at the rounding digit,
// negative zero, the extremes) must give the same bytes and the same result, truncation included.
// The number conversions of the cells against decimal arithmetic on the exact value: 15
// significant digits, then the digits shown, both rounded half away from zero.
#include "support/print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
};

// Values for the floating-point conversions.
std::vector<double> doubles(size_t randomCount) {
  std::vector<double> v = {0.0,
                           -0.0,
                           0.5,
                           -0.5,
                           1.5,
                           2.5,
                           -2.5,
                           0.125,
                           0.375,
                           -0.625,
                           1.0625,
                           0.005,
                           0.015,
                           0.025,
                           1e-5,
                           123.321,
                           2147483647.0,
                           2147483648.0,
                           -2147483648.0,
                           9007199254740993.0,
                           1e15,
                           1e16,
                           1e17,
                           1e22,
                           1e23,
                           1e100,
                           1e259,
                           1e300,
                           DBL_MAX,
                           -DBL_MAX,
                           DBL_MIN,
                           -DBL_MIN,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           DBL_EPSILON,
                           0.1,
                           0.2,
                           0.3,
                           2.675,
                           1.005,
                           999.9999999,
                           9.9999999999e-5};
  Rng rng{42};
  for (size_t i = 0; i < randomCount; ++i) {
    const uint64_t r = rng.next();
    double d;
    switch (i % 5) {
      case 0: {  // any bit pattern that is a finite number: every exponent
        uint64_t bits = rng.next();
        std::memcpy(&d, &bits, 8);
        if (!std::isfinite(d)) d = double(int64_t(r % 2000001) - 1000000);
        break;
      }
      case 1:  // decimal-looking values, as cells hold them
        d = double(int64_t(r % 2000000001) - 1000000000) / std::pow(10.0, double(r >> 60));
        break;
      case 2:  // exact halves and quarters at the rounding digit: k / 2^n
        d = double(int64_t(r % 200001) - 100000) / double(uint64_t(1) << (r >> 59));
        break;
      case 3:  // small and large magnitudes
        d = double(int64_t(r % 2000001) - 1000000) * std::pow(10.0, double(int64_t(r >> 57) - 64));
        break;
      default:  // whole numbers, some beyond 2^53
        d = double(int64_t(r >> (r & 31)) * ((r & 32) ? -1 : 1));
    }
    v.push_back(d);
  }
  return v;
}

std::vector<long> longs(size_t randomCount) {
  std::vector<long> v = {0,   1,     -1,       9,        10,      -10,    99,
                         100, 12345, LONG_MAX, LONG_MIN, INT_MAX, INT_MIN};
  Rng rng{7};
  for (size_t i = 0; i < randomCount; ++i) {
    const uint64_t r = rng.next();
    v.push_back(long(int64_t(r) >> (r & 63)));
  }
  return v;
}

constexpr size_t kRandom = 40000;
constexpr size_t kWide = 1400;

template <typename... Args>
void expectSame(size_t cap, const char* format, Args... args) {
  char expected[1400], got[1400];
  std::memset(expected, 0x5A, sizeof expected);
  std::memset(got, 0x5A, sizeof got);
  const int n = std::snprintf(expected, cap, format, args...);
  const int m = xlsPrint(got, cap, format, args...);
  ASSERT_EQ(n, m) << format;
  ASSERT_EQ(0, std::memcmp(expected, got, sizeof got))
      << format << ": \"" << std::string(expected, strnlen(expected, cap)) << "\" vs \""
      << std::string(got, strnlen(got, cap)) << "\"";
}

TEST(Print, FixedPrecisionMatchesSnprintf) {
  for (double d : doubles(kRandom)) {
    for (int precision : {0, 1, 2, 3, 8, 15, 17, 30}) {
      expectSame(kWide, "%.*f", precision, d);
    }
    expectSame(kWide, "%.*lf", 2, d);
    expectSame(kWide, "%.0lf", d);
    expectSame(kWide, "%.1lf", d);
    expectSame(kWide, "%.2lf", d);
    expectSame(kWide, "%.3lf", d);
    expectSame(kWide, "%lf", d);
    expectSame(kWide, "%.*lf%%", 1, d);
    expectSame(kWide, "%0*.0f", 6, d);
    expectSame(kWide, "%.0lf:%.2d:%.2d", d, 7, 30);
  }
}

// ---- The number conversions of the cells, against decimal arithmetic on the exact value ----

// The exact decimal expansion of |d| as digits with the point after `point` of them: glibc's
// printf writes every digit of a double when asked for enough decimals.
struct Decimal {
  std::string digits;
  size_t point;
};

Decimal exactOf(double d) {
  char text[1500];
  std::snprintf(text, sizeof text, "%.1080f", std::fabs(d));
  std::string s = text;
  const size_t dot = s.find('.');
  return {s.substr(0, dot) + s.substr(dot + 1), dot};
}

// Adds one at digit `last`, carrying leftwards; a carry out of the first digit adds a digit.
void incrementAt(Decimal& x, size_t last) {
  size_t i = last + 1;
  while (i > 0 && x.digits[i - 1] == '9') x.digits[--i] = '0';
  if (i == 0) {
    x.digits.insert(x.digits.begin(), '1');
    ++x.point;
  } else {
    ++x.digits[i - 1];
  }
}

// Keeps `keep` digits (keep >= 1), rounding half away from zero by the next one; the dropped
// digits become zeros.
void roundTo(Decimal& x, size_t keep) {
  if (keep >= x.digits.size()) return;
  const bool up = x.digits[keep] >= '5';
  for (size_t i = keep; i < x.digits.size(); ++i) x.digits[i] = '0';
  if (up) incrementAt(x, keep - 1);
}

size_t firstSignificant(const Decimal& x) { return x.digits.find_first_not_of('0'); }

// The value taken to 15 significant digits, half away from zero; the zeros after them are
// dropped (but not those of the whole part).
Decimal significant15(double d) {
  Decimal x = exactOf(d);
  const size_t first = firstSignificant(x);
  if (first == std::string::npos) {
    x.digits.resize(x.point);
  } else {
    roundTo(x, first + 15);
    x.digits.resize(std::max(firstSignificant(x) + 15, x.point));
  }
  return x;
}

// "%.*f" and "%.*E" of the 15-digit value x of d.
std::string expectedFixed(double d, Decimal x, int decimals) {
  const auto places = size_t(decimals);
  x.digits.resize(std::max(x.digits.size(), x.point + places + 1), '0');
  roundTo(x, x.point + places);
  std::string whole = x.digits.substr(0, x.point);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
  std::string text = (std::signbit(d) ? "-" : "") + whole;
  if (places > 0) text += "." + x.digits.substr(x.point, places);
  return text;
}

std::string expectedScientific(double d, Decimal x, int decimals) {
  const auto places = size_t(decimals);
  int exponent = 0;
  std::string mantissa(places + 1, '0');
  size_t first = firstSignificant(x);
  if (first != std::string::npos) {
    x.digits.resize(std::max(x.digits.size(), first + places + 2), '0');
    roundTo(x, first + places + 1);
    first = firstSignificant(x);
    exponent = int(x.point) - int(first) - 1;
    mantissa = x.digits.substr(first, places + 1);
  }
  char e[16];
  std::snprintf(e, sizeof e, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return (std::signbit(d) ? "-" : "") + mantissa.substr(0, 1) +
         (places > 0 ? "." + mantissa.substr(1) : "") + e;
}

// Values where the rounding is decided: decimal halves at every digit count (the double nearest
// to them, and the doubles just below and above), 15-digit halves, exact binary halves, carries.
std::vector<double> halves(size_t randomCount) {
  std::vector<double> v = {0.0625,
                           2.5,
                           -2.5,
                           11962.5,
                           2.675,
                           -2.675,
                           1.005,
                           9.995,
                           -9.995,
                           99.95,
                           0.5,
                           0.05,
                           0.125,
                           1e15,
                           -1e15,
                           1e15 + 5,
                           1000000000000005.0,
                           9999999999999995.0,
                           999999.5,
                           0.00000023841857910156250,
                           1e16,
                           1e17 + 8,
                           123456789012345678.0,
                           1.5e300};
  Rng rng{99};
  for (size_t i = 0; i < randomCount; ++i) {
    const uint64_t r = rng.next();
    const int places = int(r % 18);  // digits after the point, then the 5
    const auto digits = std::to_string((r >> 8) % (uint64_t(10) << (r >> 60)));
    const std::string text = digits + "5e-" + std::to_string(places + 1);
    const double d = std::strtod(text.c_str(), nullptr) * ((r & 1) ? -1 : 1);
    v.push_back(d);
    v.push_back(std::nextafter(d, 0.0));
    v.push_back(std::nextafter(d, d * 2));
  }
  return v;
}

// At every capacity that matters: the text cut to cap - 1 characters, the full length returned.
void expectConversion(size_t cap, const std::string& expected, int got, const char* text, double d,
                      int decimals, const char* what) {
  ASSERT_EQ(got, int(expected.size())) << what << " " << decimals << " of " << d;
  const size_t shown = std::min(expected.size(), cap - 1);
  ASSERT_EQ(std::string(text, strnlen(text, cap)), expected.substr(0, shown))
      << what << " " << decimals << " of " << d;
}

TEST(Print, DirectConversionsRoundLikeASpreadsheet) {
  std::vector<double> values = doubles(kRandom);
  for (double d : halves(kRandom)) values.push_back(d);
  char got[1400];
  for (double d : values) {
    const Decimal x = significant15(d);
    for (int decimals : {0, 1, 2, 3, 6, 8, 14, 15, 19, 20, 30}) {
      const std::string fixed = expectedFixed(d, x, decimals);
      for (size_t cap : {kWide, size_t(24), size_t(8)}) {
        expectConversion(cap, fixed, xlsPrintFixed(got, cap, d, decimals), got, d, decimals,
                         "fixed");
      }
    }
    for (int decimals : {0, 1, 2, 3, 6, 13, 14, 16}) {
      const std::string scientific = expectedScientific(d, x, decimals);
      for (size_t cap : {kWide, size_t(8)}) {
        expectConversion(cap, scientific, xlsPrintScientific(got, cap, d, decimals), got, d,
                         decimals, "scientific");
      }
    }
    // The bare digits and exponent: those of the 14-decimal scientific text, trailing zeros off.
    const std::string scientific = expectedScientific(d, x, 14);
    const size_t at = scientific[0] == '-' ? 1 : 0;
    std::string digits = scientific.substr(at, 1) + scientific.substr(at + 2, 14);
    digits.erase(std::max<size_t>(digits.find_last_not_of('0') + 1, 1));
    char bare[16];
    int exponent = 0;
    const size_t count = xlsSignificantDigits(d, bare, &exponent);
    ASSERT_EQ(std::string(bare, count), digits) << d;
    ASSERT_EQ(exponent, d == 0.0 ? 0 : std::stoi(scientific.substr(at + 17))) << d;
  }
}

// The one-product rounding of amounts, on the values where it is closest to wrong: scaled
// values a few units in the last place and a few margins (10^-14 of the value) from a half,
// exact halves, and the range's end at 10^13, at every decimal count it takes. Where it decides,
// its digits and their layout (grouped or not) must be those of the exact conversion.
TEST(Print, OneProductRoundingMatchesTheExactConversion) {
  Rng rng{7};
  size_t decided = 0;
  char got[64];
  for (int round = 0; round < 20000; ++round) {
    const uint64_t r = rng.next();
    const int decimals = int(r % 20);
    const double power = std::pow(10.0, decimals);
    // A whole scaled value of 1 to 13 digits, then a half, a point just off it, or nothing.
    const double whole = double((r >> 8) % (uint64_t(1) << (r >> 59 & 31) << 12) % 10000000000000);
    const double offsets[] = {0.0, 0.5, 0.5 + 1e-14 * whole, 0.5 - 1e-14 * whole, 0.25, 0.999};
    const double scaled = whole + offsets[(r >> 5) % 6];
    double value = scaled / power;
    for (int step = (r >> 40) % 5; step > 0; --step) value = std::nextafter(value, 2 * value + 1);
    if ((r >> 45) & 1) value = std::nextafter(value, 0.0);
    uint64_t shown = 0;
    if (!xlsScaledFixed(value, decimals, &shown)) continue;
    ++decided;
    const std::string expected = expectedFixed(value, significant15(value), decimals);
    const size_t length = xlsPutScaled(got, shown, decimals, '.', false, 0);
    ASSERT_EQ(std::string(got, length), expected) << value << " " << decimals;
    // Grouped as the display does it: a separator before every third whole digit.
    std::string grouped = expected;
    const size_t point = std::min(grouped.find('.'), grouped.size());
    for (size_t at = point; at > 3; at -= 3) grouped.insert(at - 3, " ");
    std::replace(grouped.begin(), grouped.end(), '.', ',');
    ASSERT_EQ(std::string(got, xlsPutScaled(got, shown, decimals, ',', true, ' ')), grouped)
        << value << " " << decimals;
  }
  EXPECT_GT(decided, size_t(10000));  // the fast path takes most of them
  uint64_t shown = 0;
  EXPECT_FALSE(xlsScaledFixed(1e13, 0, &shown));  // from 10^13 on: the exact path
  EXPECT_FALSE(xlsScaledFixed(1.5, 20, &shown));
  ASSERT_TRUE(xlsScaledFixed(0.125, 2, &shown));  // an exact half rounds away from zero
  EXPECT_EQ(shown, 13u);
}

// The reference itself, on the cases a user sees.
TEST(Print, SpreadsheetRoundingExamples) {
  struct Case {
    double value;
    int decimals;
    const char* fixed;
  };
  const Case cases[] = {
      {0.0625 * 100, 1, "6.3"},
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {11962.5, 0, "11963"},
      {2.675, 2, "2.68"},
      {9.995, 2, "10.00"},
      {-9.995, 2, "-10.00"},
      {1.005, 2, "1.01"},
      {0.125, 2, "0.13"},
      {-0.001, 2, "-0.00"},
      {1e15 + 0.5, 0, "1000000000000000"},
      {9007199254740993.0, 0, "9007199254740990"},
      {1000000000000005.0, 0, "1000000000000010"},
  };
  char got[64];
  for (const Case& c : cases) {
    EXPECT_EQ(expectedFixed(c.value, significant15(c.value), c.decimals), c.fixed) << c.value;
    xlsPrintFixed(got, sizeof got, c.value, c.decimals);
    EXPECT_STREQ(got, c.fixed) << c.value;
  }
  xlsPrintScientific(got, sizeof got, 9.995, 2);
  EXPECT_STREQ(got, "1.00E+01");
  xlsPrintScientific(got, sizeof got, 1.125, 2);
  EXPECT_STREQ(got, "1.13E+00");
  xlsPrintScientific(got, sizeof got, -2.5e-300, 0);
  EXPECT_STREQ(got, "-3E-300");
}

TEST(Print, RoundSignificantFollowsTheDigitsShown) {
  EXPECT_EQ(xlsRoundSignificant(2.675), 2.675);
  EXPECT_EQ(xlsRoundSignificant(0.1 + 0.2), 0.3);
  EXPECT_EQ(xlsRoundSignificant(0.99999999999999989), 1.0);
  EXPECT_EQ(xlsRoundSignificant(-5.9999999999999991), -6.0);
  EXPECT_EQ(xlsRoundSignificant(1234.5), 1234.5);
  EXPECT_EQ(xlsRoundSignificant(1e-300), 1e-300);
  EXPECT_EQ(xlsRoundSignificant(0.0), 0.0);
}

TEST(Print, IntegerConversionMatchesSnprintf) {
  char expected[1400], got[1400];
  for (long l : longs(kRandom)) {
    for (size_t cap : {kWide, size_t(24), size_t(3)}) {
      const int n = std::snprintf(expected, cap, "%lld", static_cast<long long>(l));
      const int m = xlsPrintInteger(got, cap, l);
      ASSERT_EQ(n, m);
      ASSERT_EQ(0, std::memcmp(expected, got, std::min<size_t>(cap, size_t(n) + 1)));
    }
  }
}

TEST(Print, ScientificMatchesSnprintf) {
  for (double d : doubles(kRandom)) {
    expectSame(kWide, "%.2E", d);
    for (int precision : {0, 1, 3, 6, 16}) expectSame(kWide, "%.*E", precision, d);
  }
}

TEST(Print, IntegersMatchSnprintf) {
  for (long l : longs(kRandom)) {
    const int i = int(l);
    expectSame(kWide, "%ld", l);
    expectSame(kWide, "%d", i);
    expectSame(kWide, "%.2d", i);
    expectSame(kWide, "%.1d", i);
    expectSame(kWide, "%02d", i);
    expectSame(kWide, "%04d", i % 100000);
    expectSame(kWide, "%0*d", int(l & 7), i);
    expectSame(kWide, "%2d/%-2d", i % 100, i % 97);
    expectSame(kWide, "%s%ld %2d/%-2d", "-", l, i % 100, i % 97);
    expectSame(kWide, "%ld:%.2d:%.2d", l, i % 60, i % 61);
  }
  expectSame(kWide, "%.0d", 0);
  expectSame(kWide, "%.0d|%5.3d|%-5.3d|%05d|%-05d", 0, 7, -7, -42, 42);
}

TEST(Print, TextsAndMixedFormats) {
  expectSame(kWide, "%d-%s-%.2d", 5, "Jan", 7);
  expectSame(kWide, "%c%s ", '$', "1,234");
  expectSame(kWide, "(%c%s)", '$', "1,234");
  expectSame(kWide, "%s%s", "-", "12");
  expectSame(kWide, "%s", "");
  expectSame(kWide, "%5s|%-5s|%.2s|%c|%3c", "ab", "cd", "efgh", 'x', 'y');
  expectSame(kWide, "100%%");
  expectSame(kWide, "plain text");
}

// Truncation: at most cap - 1 characters and a NUL, the full length returned; cap 0 writes
// nothing. Non-finite values and conversions outside the fast set go to snprintf itself.
TEST(Print, TruncationAndFallbacks) {
  const std::vector<double> values = doubles(200);
  for (size_t cap : {size_t(0), size_t(1), size_t(2), size_t(5), size_t(18)}) {
    for (double d : values) {
      expectSame(cap, "%.*f", 8, d);
      expectSame(cap, "%.2E", d);
    }
    expectSame(cap, "%s%ld      ", "-", 123456789L);
    expectSame(cap, "%d/%d", 1234, 5678);
  }
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (double d : {inf, -inf, nan, -nan}) {
    expectSame(kWide, "%.2f", d);
    expectSame(kWide, "%.2E", d);
    expectSame(kWide, "%0*.0f", 8, d);
  }
  expectSame(kWide, "%+d %x %g %5.1f%%", 5, 255u, 0.5, 2.25);
  expectSame(kWide, "%.700f", 1e300);
}

}  // namespace
