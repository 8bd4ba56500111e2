// Numeric and scientific format codes: placeholders, grouping, scaling, literals, the sign, '@',
// and the exponent step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"

using namespace xlstest;

namespace {

void expectAll(const RenderCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const RenderCase& c = cases[i];
    SCOPED_TRACE(std::string(c.code) + " with " + std::to_string(c.value));
    expectRenders(c);
  }
}

}  // namespace

TEST(NumericFormat, IntegerFillingAndGrouping) {
  const RenderCase kCases[] = {
      {"#,##0", 1234567, "1,234,567"},
      {"#,##0", 123, "123"},
      {"#,##0", 1234, "1,234"},
      {"#,##0", 123456, "123,456"},
      {"#,##0", 0, "0"},
      {"00000", 123, "00123"},
      {"0,000", 5, "0,005"},
      {"000-00-0000", 123456789, "123-45-6789"},
      {"#", 0, ""},
      {"#", 7, "7"},
      {"#0", 0, "0"},
      {"0", 1234567, "1234567"},  // surplus digits go in front
      {"#,#", 1234567, "1,234,567"},
      {"\"a\"0\"b\"", 123, "a123b"},  // surplus digits stay right of the literals on their left
      {"0\"x\"0", 123, "12x3"},
      {"$#,##0", -5, "-$5"},
      {"\"Total \"0", -5, "-Total 5"},
      {"???", 5, "  5"},
      {"?,??0", 5, " ,  5"},
      {"#,##0", -0.4, "-0"},
      {"\\#0", 5, "#5"},
      {"_-#,##0_-", 1234, " 1,234 "},
      {"(#,##0)", -1234, "-(1,234)"},
      {"\"x\"", 5, "x"},
      {"\"x\"", -5, "-x"},
      {"x", 12, "x"},
  };
  expectAll(kCases, std::size(kCases));
}

TEST(NumericFormat, SurplusDigitsAreGroupedLikeThePatternDigits) {
  const RenderCase kCases[] = {
      {"###,##0", 1234567, "1,234,567"},
      {"#,###", 1234567890, "1,234,567,890"},
      {"##,##0", 123456789, "123,456,789"},
      {"#,##0", 1234567, "1,234,567"},
      {"0,000", 1234567, "1,234,567"},
      {"$###,##0.00", -1234567.5, "-$1,234,567.50"},
      {"\"a\"###,##0", 1234567, "a1,234,567"},
      {"000", 1234567, "1234567"},  // no grouping: none for the surplus either
      {"###,##0", 123456, "123,456"},
  };
  expectAll(kCases, std::size(kCases));
}

TEST(NumericFormat, FractionFilling) {
  const RenderCase kCases[] = {
      {"0.00", 2.5, "2.50"},
      {"0.##", 1.5, "1.5"},
      {"0.##", 2, "2."},
      {"0.0#", 1.5, "1.5"},
      {"#.##", 0.5, ".5"},
      {"0.?", 2, "2.0"},
      {"0.0?", 2.5, "2.50"},
      {".00", 12.5, "12.50"},
      {".00", 0.5, "0.50"},
      {"0.00", -5, "-5.00"},
      {"0.00", -0.001, "-0.00"},
      {"#,##0.000", 123.5, "123.500"},
      {"#,##0.000", 1234567.891, "1,234,567.891"},
      {"#,##0.00", -1234567.891, "-1,234,567.89"},
      {"0.0\"x\"0", 1.25, "1.2x5"},
      {"0.0,0", 1.25, "1.2,5"},
      {"0.0 \\m", 1, "1.0 m"},
      {"0.0_)", 1, "1.0 "},
      {"0.", 5, "5"},
      {"0.\"x\"", 5, "5"},
      {"0\".\"0", 5, "0.5"},
      {"0.0.0", 1.25, "1.2.5"},
  };
  expectAll(kCases, std::size(kCases));
}

TEST(NumericFormat, SignAndMagnitudeFlag) {
  const RenderCase kCases[] = {
      {"0.00;0.00", -5, "5.00"},   {"0.00;(0.00)", -5, "(5.00)"},
      {"0.00;(0.00)", 0, "0.00"},  {"0;-0;0.0", 0, "0.0"},
      {"[<=-10]0;0", -20, "20"},   {"[<=-10]0;0", -5, "5"},
      {"[>100]0.0;0", 50, "50"},   {"[>100]0.0;0", 150, "150.0"},
      {"0;0;\"zero\"", 0, "zero"}, {"[Red]0;[Blue]-0", -3, "-3", 0x00FF0000},
  };
  expectAll(kCases, std::size(kCases));
}

TEST(NumericFormat, Scaling) {
  const RenderCase kCases[] = {
      {"0.0%", 0.125, "12.5%"},
      {"0%", 0, "0%"},
      {"0%%", 0.5, "50%%"},
      {"0_%", 5, "5 "},
      {"0\\%", 5, "5%"},
      {"\"%\"0", 5, "%5"},
      {"0.0,", 1500, "1.5"},
      {"0.0,", 0, "0.0"},
      {"#,##0,", 1234567, "1,235"},
      {"0.0,,\"M\"", 12345678, "12.3M"},
      {"0,\" k\"", 1500, "2 k"},
      {"0,0", 1500, "1,500"},
      {"0.0%,", 1500, "150000.0%,"},
      {"\"0\",", 1500, "0"},
  };
  expectAll(kCases, std::size(kCases));
  // The scaling commas leave the section text.
  char section[kSectionBufferSize] = "#,##0,,\"x,\"";
  EXPECT_DOUBLE_EQ(xlsScaleForSection(5e6, section), 5.0);
  EXPECT_STREQ(section, "#,##0\"x,\"");
}

// A section with a '@' outside quotes and escapes is for texts: a number is shown by the other
// sections, or by the General rule (null here) when there are none, as other spreadsheets show
// it. A quoted or escaped '@' is a literal.
TEST(NumericFormat, TextPlaceholder) {
  const RenderCase kCases[] = {
      {"@", 123, nullptr},
      {"[Red]@", 1.5, nullptr},  // no section's colour
      {"\"x\"@", 1.5, nullptr},
      {"$$@", 123, nullptr},
      {"\\$@", 7, nullptr},
      {"\"$$\"@", 7, nullptr},
      {"@ 0", 12, nullptr},
      {"@.00", 1.5, nullptr},
      {"0;@", -5, "-5"},  // the first section for every number, minus sign included
      {"0;@", -1.2, "-1"},
      {"@;0.0", -1.25, "-1.3"},
      {"[Blue]0;@;[Red]0", -5, "5", 0x000000FF},  // the sections left: positive and negative
      {"0.00\"@\"", 5, "5"},
      {"\"@\"0", -5, "-@5"},  // the minus that no placeholder took is
                              // shown in front
      {"\"@\"00", -5, "@-5"},
      {"0;\"@\"0", -5, "@5"},
      {"\\@0", 12, "@12"},
  };
  expectAll(kCases, std::size(kCases));
}

// Digits, percentages and mantissas are rounded from the value's 15 significant digits, half
// away from zero.
TEST(NumericFormat, HalvesRoundAwayFromZero) {
  const RenderCase kCases[] = {
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"#,##0", 11962.5, "11,963"},
      {"0.00", 2.675, "2.68"},
      {"0.00", 9.995, "10.00"},
      {"0.00;(0.00)", -9.995, "(10.00)"},
      {"0.0%", 0.0625, "6.3%"},
      {"0%", 0.125, "13%"},
      {"#,##0.0,", 1250, "1.3"},
      {"0.00E+00", 1.125, "1.13E+00"},
      {"0.00E+00", -9.995, "-1.00E+01"},
      {"##0.0E+0", 12.25, "12.3E+0"},
      {"##0.0E+0", 0.01225, "12.3E-3"},
      {"0.000", 1e15 + 0.5, "1000000000000000.000"},
  };
  expectAll(kCases, std::size(kCases));
}

TEST(NumericFormat, BeyondTheWorkingCapacities) {
  const RenderCase kCases[] = {
      // Integer digits beyond 63 characters are left to the General rule.
      {"0", 1e63, nullptr},
      {"#,##0.00", -1e70, nullptr},
      {"[Red]0", 1e300, nullptr, 0x000000FF},
  };
  expectAll(kCases, std::size(kCases));
  EngineContext e;
  // 63 digits: still shown, 15 of them significant.
  EXPECT_EQ(e.apply("0", 1e62).value_or("<null>"), "1" + std::string(62, '0'));
  // Long patterns are filled whole and cut at the output capacity.
  const auto zeros = e.apply(std::string(255, '0'), 5);
  ASSERT_TRUE(zeros.has_value());
  EXPECT_EQ(*zeros, std::string(254, '0') + "5");
  const auto decimals = e.apply("0." + std::string(253, '0'), 0.5);
  ASSERT_TRUE(decimals.has_value());
  EXPECT_EQ(*decimals, "0.5" + std::string(252, '0'));
  const auto cut = e.apply("\"" + std::string(200, 'x') + "\"#,##0", 1e60);
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->size(), kOutputCapacity);
  EXPECT_EQ(cut->substr(0, 204), std::string(200, 'x') + "1,00");
}

TEST(NumericFormat, FillersDirectly) {
  char out[kOutputBufferSize] = {};
  xlsFillInteger(out, "#,##0", "-1234", 0, 1);
  EXPECT_STREQ(out, "-1,234");
  std::memset(out, 0, sizeof out);
  xlsFillInteger(out, "#,##0", "-1234", 1, 1);
  EXPECT_STREQ(out, "1,234");
  std::memset(out, 0, sizeof out);
  xlsFillInteger(out, "\"x\"", "42", 0, 0);  // no placeholder: the digits are not shown
  EXPECT_STREQ(out, "x");
  std::memset(out, 0, sizeof out);
  xlsFillInteger(out, "\"x\"", "42", 0, 1);  // a placeholder elsewhere: surplus shown
  EXPECT_STREQ(out, "x42");
  std::memset(out, 0, sizeof out);
  xlsFillFraction(out, "0#?#", "1000");
  EXPECT_STREQ(out, "10");
}

// A section compiled for a fast path, and whether it should take it.
struct Section {
  const char* text;
  bool plain;
};

// Each section, compiled, must take the fast path that `plain` selects as expected, and render
// every value with both signs' rules as it does with that path turned off (the token walk).
template <size_t N>
void expectFastPathMatchesWalk(const Section (&sections)[N], const std::vector<double>& values,
                               bool XlsCompiledSection::*plain,
                               int32_t (*render)(XlsOutput&, const XlsCompiledSection&, double,
                                                 int32_t) noexcept) {
  for (const Section& section : sections) {
    XlsCompiledSection compiled{};
    xlsCompileSection(section.text, &compiled);
    EXPECT_EQ(compiled.*plain, section.plain) << section.text;
    XlsCompiledSection walked = compiled;
    walked.*plain = false;
    for (double value : values) {
      for (int32_t magnitudeFlag : {0, 1}) {
        char fast[kOutputBufferSize] = {}, slow[kOutputBufferSize] = {};
        XlsOutput a{fast, 0}, b{slow, 0};
        ASSERT_EQ(render(a, compiled, value, magnitudeFlag),
                  render(b, walked, value, magnitudeFlag));
        a.finish();
        b.finish();
        ASSERT_STREQ(fast, slow) << section.text << " with " << value;
      }
    }
  }
}

// Plain amounts (literals, "0" or "#,##0", zeros, literals) are laid out by the fixed-amount
// writer: for each such section, and a few that look alike but are not plain, the text must be
// the token walk's, for amounts, halves and their neighbours, signs, zeros and the range's ends.
TEST(NumericFormat, PlainAmountsMatchTheTokenWalk) {
  // Literals too long to keep with the section, and a head that leaves the output less room
  // than the in-place layout needs.
  const std::string longHead = '"' + std::string(240, 'x') + "\"#,##0.00";
  const Section kSections[] = {
      {R"(#,##0.00" kilograms a litre")", true},
      {longHead.c_str(), true},
      {"0", true},
      {"0.00", true},
      {"#,##0", true},
      {R"(#,##0.00_))", true},
      {R"(\(#,##0.00\))", true},
      {R"(#,##0.00\ \k\g)", true},
      {R"(\-#,##0.00" kg")", true},
      {"$#,##0.000", true},
      {"0.0%", true},
      {R"(#,##0.0,,\ \M)", true},
      {"0.0000000", true},
      {"#,###", false},
      {"0.0#", false},
      {"00.00", false},
      {R"(#,##0.00 "@")", false},
  };

  std::vector<double> values = {0.0,   -0.0, 0.5,         -0.5,       0.125,
                                2.675, 1e-9, 999999.995,  1e12 + 0.5, 9.999999999999e12,
                                1e13,  1e15, -123456.785, 1e300};
  uint64_t state = 11;
  for (int i = 0; i < 3000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double amount = double(int64_t(state >> 20) % 100000000000) / 1000.0;
    values.push_back(amount);
    values.push_back(std::nextafter(amount, 0.0));
    values.push_back(-std::nextafter(amount, 2 * amount + 1));
  }
  expectFastPathMatchesWalk(kSections, values, &XlsCompiledSection::plainAmount, xlsRenderNumber);
}

// Plain scientific sections ("0.00E+00") skip the token fills: the text must be the walk's for
// every finite magnitude (the renderer gets no other), rounding carries, zeros, signs and exponents
// of one to three digits.
TEST(ScientificFormat, PlainSectionsMatchTheTokenWalk) {
  const Section kSections[] = {
      {"0.000E+00", true}, {"0E+00", true},       {"0.00E-00", true},    {"0.0e+0", true},
      {"0.00E+000", true}, {"0.00E+0000", false}, {"#.00E+00", false},   {"##0.0E+0", false},
      {"0.0#E+00", false}, {"0.00E+#0", false},   {"0.00\xE+00", false}, {"0.00E+", false},
  };
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                9.9995,
                                0.99995,
                                9.99999999999999e99,
                                1e-300,
                                5e-324,
                                1.7976931348623157e308,
                                123456.789,
                                -0.000125};
  uint64_t state = 5;
  for (int i = 0; i < 2000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const double mantissa = double(int64_t(state >> 20) % 1999999 - 999999);
    values.push_back(mantissa * std::pow(10.0, int(state >> 8) % 620 - 320));
  }
  expectFastPathMatchesWalk(kSections, values, &XlsCompiledSection::plainScientific,
                            xlsRenderScientific);
}

TEST(ScientificFormat, StepsAndSigns) {
  const RenderCase kCases[] = {
      {"0.00E+00", 12345, "1.23E+04"},
      {"0.00E+00", -0.00012, "-1.20E-04"},
      {"0.00E+00", 0.1, "1.00E-01"},
      {"0.00E+00", 1, "1.00E+00"},
      {"0.00E+00", 0, "0.00E+00"},
      {"0.00E+00;0.00E+00", -12345, "1.23E+04"},
      {"##0.0E+0", 12345, "12.3E+3"},
      {"##0.0E+0", 1234567, "1.2E+6"},
      {"##0.0E+0", 0.05, "50.0E-3"},
      {"##0.0E+0", 0.0005, "500.0E-6"},
      {"##0.0E+0", 1000, "1.0E+3"},
      {"0E+00", 12345, "1E+04"},
      {"0.0e-00", 12345, "1.2e04"},
      {"0.0e-00", 0.012, "1.2e-02"},
      {"#.##E+00", 1500, "1.5E+03"},
      {"0.00E+0", 1e100, "1.00E+100"},
      {"0.00E+0", 1e-100, "1.00E-100"},
      {"0.00E+0000", 12345, "1.23E+0,004"},
      {"0.00E+#", 1, "1.00E+0"},
      {"0.00E+00", 1.7976931348623157e308, "1.80E+308"},
      {"0.00E+00", 5e-324, "4.94E-324"},
      {"[Blue]0.0E+0", -2, "-2.0E+0", 0x00FF0000},
      {"\"m=\"0.0E+0\" s\"", 2, "m=2.0E+0 s"},
      // A mantissa rounded up to the next step moves the exponent with it.
      {"0.00E+00", 9.999, "1.00E+01"},
      {"0.0E+0", 0.09999, "1.0E-1"},
      {"##0.0E+0", 999.96, "1.0E+3"},
      {"##0.0E+0", 0.00099996, "1.0E-3"},
      // Without placeholders before the point the value is not normalised.
      {".00E+00", 12345, "12345.00E+00"},
      {".00E+00", 0.5, "0.50E+00"},
      {"\"x\"E+00", 0.5, "x1E+00"},  // a half rounds away from zero
      // An exponent part without a digit pattern shows the digits as they are.
      {"0.00E", 12345, "1.23E4"},
      {"0.00E+", 12345, "1.23E+4"},
      {"0.00E+", 0.0012345, "1.23E-3"},
      {"0.00e", -12345, "-1.23e4"},
  };
  expectAll(kCases, std::size(kCases));
}

TEST(ScientificFormat, ExponentFillerDirectly) {
  char out[kOutputBufferSize] = {};
  xlsFillExponent(out, "E+00", "-7");
  EXPECT_STREQ(out, "E-07");
  std::memset(out, 0, sizeof out);
  xlsFillExponent(out, "e-0", "12");
  EXPECT_STREQ(out, "e12");
  std::memset(out, 0, sizeof out);
  xlsFillExponent(out, "E+\"x\"0", "123");
  EXPECT_STREQ(out, "E+x123");
  std::memset(out, 0, sizeof out);
  xlsFillExponent(out, "", "5");
  EXPECT_STREQ(out, "");
}
