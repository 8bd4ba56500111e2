// Number text utilities: host texts, digit grouping, fixed decimals and fractions.
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "format_fixture.h"

namespace xlstest {
namespace {

// Two copies have to show up as exactly two text allocations and no heap call, so an extra
// temporary block, or a text taken from the general heap, fails the test even when the characters
// are right.
TEST(DupText, CopiesIntoOneHostTextBlock) {
  FormatContext f;
  // An empty text still gets a block of its own, which leaves null to mean that allocation failed,
  // as the next test expects.
  char* empty = xlsDupText(f.ctx, "");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  char* text = xlsDupText(f.ctx, "1,234");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "1,234");
  EXPECT_EQ(f.host.textAllocCalls, 2);
  EXPECT_EQ(f.host.heap.calls, 0) << "texts come from the text allocator alone";
}

TEST(DupText, NullWhenTheHostHasNoMemory) {
  TestHostOptions options;
  options.failTextAlloc = 1;
  FormatContext f(options);
  EXPECT_EQ(xlsDupText(f.ctx, "42"), nullptr);
}

// The input is written with '.' whatever the locale; the decimal argument replaces that point and
// the thousands argument goes between groups of three counted leftwards from it. With '.' and ',',
// "1234.5" becomes "1.234,5", and the decimals are not grouped.
TEST(GroupDigits, InsertsSeparatorsAndSwapsThem) {
  struct Case {
    char thousands, decimal;
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {',', '.', "1234567.891", "1,234,567.891"},
      {',', '.', "123456", "123,456"},
      {',', '.', "12", "12"},
      {',', '.', "999", "999"},
      {',', '.', "1000", "1,000"},
      {',', '.', "100000.50", "100,000.50"},
      {',', '.', "0.25", "0.25"},
      {'.', ',', "1234.5", "1.234,5"},
      {'.', ',', "1234567.891", "1.234.567,891"},
      {' ', ',', "1234567.5", "1 234 567,5"},
  };
  for (const Case& c : cases) {
    char text[64];
    // The grouping rewrites its argument in place and makes it longer, so each literal is first
    // copied into a writable buffer with room to spare.
    std::snprintf(text, sizeof text, "%s", c.in);
    xlsGroupDigits(c.thousands, c.decimal, text);
    EXPECT_STREQ(text, c.out) << c.in << " with '" << c.thousands << "' '" << c.decimal << "'";
  }
}

TEST(GroupDigits, LongestWorkTextFits) {
  // 270 digits: the grouped text needs 359 bytes, within the 512-byte work buffer.
  char text[512];
  std::string digits(270, '7');
  std::snprintf(text, sizeof text, "%s", digits.c_str());
  xlsGroupDigits(',', '.', text);
  // 270 digits make 90 full groups with 89 separators between them, and since the first group is
  // full, the first separator stands at index 3.
  EXPECT_EQ(std::strlen(text), 270u + 89u);
  EXPECT_EQ(text[3], ',');
}

// With 8 decimals, 0.000000001 rounds to 0.00000000 and is trimmed to "0"; its negative keeps the
// minus and gives "-0". Trimming stops at the point, so 100 does not lose its own zeros.
TEST(FixedText, DropsTrailingZerosAndPoint) {
  struct Case {
    double value;
    const char* out;
  };
  const Case cases[] = {
      {2.5, "2.5"}, {3, "3"}, {0.000000001, "0"}, {-0.000000001, "-0"}, {10.5, "10.5"},
      {100, "100"}, {0, "0"}, {-1.25, "-1.25"},   {0.125, "0.125"},
  };
  for (const Case& c : cases) {
    char text[kXlsWorkTextSize];
    xlsFixedText(text, c.value, 8);
    EXPECT_STREQ(text, c.out) << c.value;
  }
}

TEST(FixedText, TooLongForAWorkTextGivesScientificForm) {
  char text[kXlsWorkTextSize];
  xlsFixedText(text, -1e300, 8);
  EXPECT_STREQ(text, "-1.00E+300");
  xlsFixedText(text, 1e260, 8);  // 261 digits, '.', 8 decimals: fits
  // The point and 8 decimals count towards the room needed while formatting, 270 characters in
  // all, but are trimmed afterwards, which leaves the 261 digits.
  EXPECT_EQ(std::strlen(text), 261u);
}

struct FractionCase {
  double value;
  const char* out;
};

// The digits argument is the greatest number of denominator digits, so 1 allows up to 9 and 2 up
// to 99. The buffer has exactly the documented size, which every expected text must fit.
void expectFractions(int32_t digits, std::initializer_list<FractionCase> cases) {
  for (const FractionCase& c : cases) {
    char text[kXlsFractionTextSize];
    xlsFractionText(text, c.value, digits);
    EXPECT_STREQ(text, c.out) << c.value << " digits " << digits;
  }
}

// A fraction that vanishes is replaced by blanks of its full width, here one separator and three
// for "n/d", so that whole numbers line up with fractions. For 0.1, 1/9 is off by 0.011 and 1/8 by
// 0.025, so 1/9 wins.
TEST(FractionText, OneDigitDenominators) {
  expectFractions(1, {{0.5, "1/2"},
                      {2.5, "2 1/2"},
                      {0.25, "1/4"},
                      {0.1, "1/9"},
                      {2, "2    "},
                      {0.01, "0    "},
                      {0.96, "1    "},  // the closest is 1/1: it carries into the whole part
                      {5.999, "6    "},
                      {0, "0    "},
                      // The whole part of the 15-digit value, not of the binary one.
                      {0.99999999999999989, "1    "},
                      {2.9999999999999996, "3    "}});
}

TEST(FractionText, TwoDigitDenominators) {
  expectFractions(2, {{0.333, " 1/3 "},
                      {1.75, "1  3/4 "},
                      {0.1, " 1/10"},
                      {0.01, " 1/99"},
                      {0.96, "24/25"},
                      {3.1416, "3 14/99"},
                      {2, "2      "},
                      {0.99999999999999989, "1      "},
                      {0.999, "1      "},
                      {-0.999, "-1      "}});
}

// The closest fraction by trying every denominator in turn: the plain search that the fast one
// must agree with, ties going to the smaller denominator.
XlsFraction closestByEveryDenominator(double x, uint32_t limit) {
  // The search starts from 0/1, whose error is x itself, so a small x can end with a zero
  // numerator.
  XlsFraction best{0, 1};
  double bestError = std::fabs(x);
  for (uint32_t d = 1; d <= limit; ++d) {
    const auto n = static_cast<uint32_t>(std::floor(x * d + 0.5));
    const double error = std::fabs(x - static_cast<double>(n) / d);
    // The strict comparison keeps the earlier, smaller denominator on a tie. It also keeps results
    // in lowest terms, since 2/4 cannot displace 1/2. For x = 0.5 and limit 1, 1/1 is no closer
    // than 0/1, so 0/1 stays.
    if (error < bestError) {
      best = {n, d};
      bestError = error;
    }
  }
  return best;
}

TEST(NearestFraction, AgreesWithTryingEveryDenominator) {
  // The fixed seed repeats the same values on every run, so a mismatch can be reproduced.
  std::mt19937_64 random(13);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const uint32_t limit : {1u, 9u, 99u, 999u, 9999u}) {
    std::vector<double> values = {0.0, 0.5, 0.999999, 1e-9, 0.333, 0.96, 0.1416, 0.14159265358979};
    for (int i = 0; i < 2000; ++i) values.push_back(unit(random));
    // Exact fractions, the points halfway between two of them, and their neighbours.
    for (uint32_t d = 2; d <= 12; ++d) {
      for (uint32_t n = 1; n < d; ++n) {
        const double exact = static_cast<double>(n) / d;
        const double half = (exact + static_cast<double>(n + 1) / (d + 1)) / 2;
        for (const double v : {exact, half}) {
          // At a halfway point the winner can change with the last bit, so the adjacent doubles on
          // both sides are tried as well.
          values.insert(values.end(), {v, std::nextafter(v, 0.0), std::nextafter(v, 1.0)});
        }
      }
    }
    for (const double x : values) {
      const XlsFraction want = closestByEveryDenominator(x, limit);
      const XlsFraction got = xlsNearestFraction(x, limit);
      EXPECT_TRUE(got.numerator == want.numerator && got.denominator == want.denominator)
          << x << " up to " << limit << ": " << got.numerator << "/" << got.denominator << ", want "
          << want.numerator << "/" << want.denominator;
    }
  }
  // Large limits take a few steps per continued-fraction term, not one per denominator.
  const XlsFraction pi = xlsNearestFraction(0.14159265358979, 999'999'999);
  // Trying every denominator up to this limit would take far too long, so the result is compared
  // with known numbers instead of the plain search.
  EXPECT_EQ(pi.numerator, 35580937u);
  EXPECT_EQ(pi.denominator, 251290841u);
}

// The sign is taken off before the search and shown only if something other than zero remains:
// -0.01 gives "0    ". With two digits, the minus takes the place of the blank before a one-digit
// numerator, so -0.5 gives "-1/2 ".
TEST(FractionText, NegativeValuesShowASignAndTheMagnitudesFraction) {
  expectFractions(1, {{-2.5, "-2 1/2"}, {-0.5, "-1/2"}, {-2, "-2    "}, {-0.01, "0    "}});
  expectFractions(2, {{-0.5, "-1/2 "}, {-0.96, "-24/25"}, {-1.75, "-1  3/4 "}});
}

// 2147483647, the largest signed 32-bit integer, is the last whole part shown with a fraction;
// from 2147483648 on, the text changes to scientific form.
TEST(FractionText, WholePartsBeyond32BitsAndNonNumbers) {
  expectFractions(1, {{2147483647.5, "2147483647 1/2"},
                      {2147483648.0, "2.15E+09"},
                      {2147483647.9999998, "2.15E+09"},  // 15 digits reach 2^31
                      {-1e300, "-1.00E+300"},
                      {HUGE_VAL, "INF"},
                      {-HUGE_VAL, "-INF"}});
  // The longest text fits the documented room.
  char text[kXlsFractionTextSize];
  // A sign, ten digits, a blank and five characters of fraction make 17 characters, plus the
  // terminator.
  xlsFractionText(text, -2147483647.99, 2);
  EXPECT_STREQ(text, "-2147483647 98/99");
}

}  // namespace
}  // namespace xlstest
