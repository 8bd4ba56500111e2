// xlsPrint against snprintf: for every conversion the display texts use, many values (random bit
// patterns over every exponent, decimal-looking values, exact halves at the rounding digit,
// negative zero, the extremes) must give the same bytes and the same result, truncation included.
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

constexpr size_t kRandom = 40000;
constexpr size_t kWide = 1400;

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

// The direct conversions of the hot paths: the same text and result as "%.*f" and "%lld", at
// every capacity that matters (too small ones go through the general path).
TEST(Print, DirectConversionsMatchSnprintf) {
  const auto same = [](size_t cap, int n, const char* expected, int m, const char* got) {
    ASSERT_EQ(n, m);
    ASSERT_EQ(0, std::memcmp(expected, got, cap == 0 ? 0 : std::min<size_t>(cap, size_t(n) + 1)));
  };
  char expected[1400], got[1400];
  for (double d : doubles(kRandom)) {
    for (int precision : {0, 1, 2, 6, 8, 19, 20}) {
      for (size_t cap : {kWide, size_t(24), size_t(8)}) {
        const int n = std::snprintf(expected, cap, "%.*f", precision, d);
        const int m = xlsPrintFixed(got, cap, d, precision);
        same(cap, n, expected, m, got);
      }
    }
  }
  for (long l : longs(kRandom)) {
    for (size_t cap : {kWide, size_t(24), size_t(3)}) {
      const int n = std::snprintf(expected, cap, "%lld", static_cast<long long>(l));
      const int m = xlsPrintInteger(got, cap, l);
      same(cap, n, expected, m, got);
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
