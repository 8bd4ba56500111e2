// Full values (xlsOptionFullValues): the General rule writes up to 15 significant digits whatever
// the column's width, and built-in and custom formats stay the author's presentation.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "biff_builder.h"
#include "format_fixture.h"

namespace xlstest {
namespace {

constexpr int32_t kNarrow = 8 * 120;  // 8 characters of a 10-point font

std::string show(FormatContext& f, int32_t code, double v, int32_t width = kNarrow) {
  XlsCellRecord cell{};
  const char* text = xlsFormatValue(f.ctx, &cell, code, v, width, 0);
  return text != nullptr ? text : "<null>";
}

struct FullCase {
  double value;
  const char* full;    // with the flag
  const char* fitted;  // without it, in 8 characters
};

constexpr FullCase kGeneralCases[] = {
    {14.754317602356753, "14.7543176023568", "14.7543"},
    {0.1 + 0.2, "0.3", "0.3"},
    {0.000009999, "0.000009999", "0.00001"},
    {12345678901.0, "12345678901", "1.23E+10"},
    {-14.754317602356753, "-14.7543176023568", "-14.754"},
    {-0.000009999, "-0.000009999", "-0"},
    {-0.0, "0", "0"},
    {0.0, "0", "0"},
    {1.0, "1", "1"},
    {-1234.5, "-1234.5", "-1234.5"},
    {1.5e-10, "1.5E-10", "1.50E-10"},
    {1.2345e20, "1.2345E+20", "1.23E+20"},
    {-1.2345e20, "-1.2345E+20", "-1.23E+20"},
    // The 1e15 boundary: below it plain digits, from it on mantissa and exponent; a value that
    // rounds to 1e15 at 15 digits counts as 1e15.
    {999999999999999.0, "999999999999999", "1.00E+15"},
    {-999999999999999.0, "-999999999999999", "-1.00E+15"},
    {1e15, "1E+15", "1.00E+15"},
    {999999999999999.9, "1E+15", "1.00E+15"},
    {123456789012345.67, "123456789012346", "1.23E+14"},
    // The 1e-9 boundary.
    {1e-9, "0.000000001", "1.00E-09"},
    {1.23456789012345e-9, "0.00000000123456789012345", "1.23E-09"},
    {9.99999999999999e-10, "9.99999999999999E-10", "1.00E-09"},
    {9.999999999999999e-10, "0.000000001", "1.00E-09"},
    {-1e-9, "-0.000000001", "-1.00E-09"},
    // Integers up to 2^53 keep 15 significant digits.
    {2147483648.0, "2147483648", "2.15E+09"},
    {9007199254740991.0, "9.00719925474099E+15", "9.01E+15"},
    {9007199254740992.0, "9.00719925474099E+15", "9.01E+15"},
    {1e100, "1E+100", "1.00E+100"},
    {1.7976931348623157e308, "1.79769313486232E+308", "1.80E+308"},
    {4.9e-324, "4.94065645841247E-324", "4.94E-324"},
};

TEST(FullValues, GeneralRuleWritesFifteenSignificantDigits) {
  FormatContext fitted;
  FormatContext full;
  full.ctx->optionFlags = xlsOptionFullValues;
  for (const FullCase& c : kGeneralCases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(show(full, 0, c.value), c.full);
    EXPECT_EQ(show(fitted, 0, c.value), c.fitted);
    // The column's width does not matter with the flag, a width of 0 included.
    EXPECT_EQ(show(full, 0, c.value, 120), c.full);
    EXPECT_EQ(show(full, 0, c.value, 0), c.full);
  }
  EXPECT_EQ(show(fitted, 0, 1.5, 0), "<null>");
  EXPECT_EQ(show(full, 999, 1.5), "<null>");  // the hidden format still hides
  EXPECT_EQ(show(full, 0, NAN), "#NUM!");
}

// Values with up to three decimals (and whole numbers) below 1e12 take a short path: over random
// such values, their neighbours one step away, and the ends of the range, the text is the one of
// "%.15g", which in this range writes the same 15 digits and the same plain layout.
TEST(FullValues, ShortDecimalsMatchFifteenDigits) {
  FormatContext full;
  full.ctx->optionFlags = xlsOptionFullValues;
  std::vector<double> values = {
      0.001,       -0.001,        0.5,   999999999999.999, -999999999999.999, 999999999999.0,
      1e12 - 0.25, 123456789.125, 0.0015};
  uint64_t state = 7;
  const auto next = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 11;
  };
  for (int i = 0; i < 20000; ++i) {
    const auto n = static_cast<double>(next() % 1000000000000000ull) * (i % 2 != 0 ? -1 : 1);
    const double scale[] = {1000.0, 4.0, 1.0, 100.0, 1e6};
    const double v = n / scale[i % 5];
    values.push_back(v);
    values.push_back(std::nextafter(v, 0.0));
    values.push_back(std::nextafter(v, 2 * v));
    // Below 10^5 with three decimals or fewer: the eight-digit layout.
    const double shortValue = static_cast<double>(next() % 100000000ull) / 1000.0;
    values.push_back(i % 2 != 0 ? -shortValue : shortValue);
  }
  values.insert(values.end(), {99999.999, -99999.999, 100000.0, 4000.0, 0.01, 0.1, 10.5, 12.03});
  char expected[64];
  for (double v : values) {
    // Beyond 1e12 a value may lie halfway between two 15-digit numbers, which "%.15g" rounds to
    // even and a spreadsheet away from zero.
    if (v == 0.0 || std::fabs(v) < 0.001 || std::fabs(v) >= 1e12) continue;
    std::snprintf(expected, sizeof expected, "%.15g", v);
    ASSERT_EQ(show(full, 0, v), expected) << v;
  }
}

// Built-in formats are the author's presentation; a General section of a custom code follows the
// General rule, and so the flag.
TEST(FullValues, FormatsOtherThanGeneralStayAsTheyAre) {
  FormatContext full;
  full.ctx->optionFlags = xlsOptionFullValues;
  full.format(Bytes{}.u16(164).u16(19).u8(0).str("\"Total: \"General;-0").v);
  full.format(Bytes{}.u16(165).u16(9).u8(0).str("0.000\" kg\"").v);
  struct Case {
    int32_t code;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {2, 14.754317602356753, "14.75"},
      {10, 35000.0, "10/28/95"},
      {9, 12345.678, "1.23E+04"},
      {164, 14.754317602356753, "Total: 14.7543176023568"},
      {164, -2.5, "-3"},
      {165, 14.754317602356753, "14.754 kg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(show(full, c.code, c.value), c.text);
  }
  FormatContext fitted;
  fitted.format(Bytes{}.u16(164).u16(19).u8(0).str("\"Total: \"General;-0").v);
  EXPECT_EQ(show(fitted, 164, 14.754317602356753), "Total: 14.7543");
}

TEST(FullValues, DecimalSeparatorOfTheDocument) {
  FormatContext full;
  full.ctx->optionFlags = xlsOptionFullValues;
  full.ctx->decimalSeparator = ',';
  EXPECT_EQ(show(full, 0, 14.754317602356753), "14,7543176023568");
  EXPECT_EQ(show(full, 0, 1.5e-10), "1,5E-10");
}

}  // namespace
}  // namespace xlstest
