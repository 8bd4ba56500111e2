// Value rendering by format code: built-in numbers, dates and times, red negatives, the "#" fill,
// the General rule's character budget and the hand-over of custom codes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "biff_builder.h"
#include "format_fixture.h"
#include "support/print.h"

namespace xlstest {
namespace {

constexpr int32_t kSentinelColour = 0x123456;
constexpr uint8_t kSentinelAlignment = 0x2A;  // vertical 2, horizontal 2, wrap
constexpr int32_t kRed = 0x000000FF;
constexpr int32_t kWide = 16 * 120;  // 16 characters of a 10-point font

enum class Colour { unchanged, red };

struct Shown {
  bool isNull = true;
  std::string text;
  int32_t colour = 0;
  uint8_t alignment = 0;
};

Shown show(FormatContext& f, int32_t code, double v, int32_t width = kWide,
           int32_t pointSize = -1) {
  XlsCellRecord cell{};
  cell.attr.textColour = kSentinelColour;
  cell.attr.alignment = kSentinelAlignment;
  if (pointSize >= 0) {
    cell.attr.font.present = 1;
    cell.attr.font.pointSize = pointSize;
  }
  const char* text = xlsFormatValue(f.ctx, &cell, code, v, width, 0);
  Shown s;
  s.isNull = text == nullptr;
  if (text != nullptr) s.text = text;
  s.colour = cell.attr.textColour;
  s.alignment = cell.attr.alignment;
  return s;
}

struct Case {
  int32_t code;
  double value;
  const char* text;
  Colour colour = Colour::unchanged;
};

void expectShown(FormatContext& f, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const Shown s = show(f, c.code, c.value);
    ASSERT_FALSE(s.isNull) << "code " << c.code << " value " << c.value;
    EXPECT_EQ(s.text, c.text) << "code " << c.code << " value " << c.value;
    EXPECT_EQ(s.colour, c.colour == Colour::red ? kRed : kSentinelColour)
        << "code " << c.code << " value " << c.value;
    EXPECT_EQ(s.alignment, kSentinelAlignment) << "code " << c.code << " value " << c.value;
  }
}

TEST(FormatValue, NumberCodes) {
  FormatContext f;
  expectShown(f, {
                     {1, 1234.6, "1235"},
                     {1, -1234.6, "-1235"},
                     {2, 3.14159, "3.14"},
                     {2, -3.14159, "-3.14"},
                     {3, 1234567.891, "1,234,568"},
                     {3, -1234.4, "-1,234"},
                     {3, -0.4, "-0"},
                     {4, 1234567.891, "1,234,567.89"},
                     {5, 1234.4, "$1,234 "},
                     {5, -1234.4, "($1,234)"},
                     {6, 1234.5, "$1,234.50 "},
                     {6, -1234.5, "($1,234.50)"},
                     {7, 0.126, "13%"},
                     {7, -0.5, "-50%"},
                     {8, 0.125, "12.50%"},
                     {9, 12345.678, "1.23E+04"},
                     {9, -0.00012, "-1.20E-04"},
                     {20, 1234.4, "1,234 "},
                     {20, -1234.4, "(1,234)"},
                     {21, 1234.5, "1,234.50 "},
                     {21, -1234.5, "(1,234.50)"},
                     {22, 2.5, "2 1/2"},
                     {22, -2.5, "-2 1/2"},
                     {23, 3.1416, "3 14/99"},
                     {28, 0.1234, "12.3%"},
                     {29, 2.26, "2.3"},
                     {30, 1.23456, "1.235"},
                     {31, 1234.4, "$1,234 "},
                     {31, -1234.4, "$(1,234)"},
                     {31, 0, "$- "},
                     {32, 1234.5, "$1,234.50 "},
                     {32, -1234.5, "$(1,234.50)"},
                     {32, 0, "$-   "},
                     {33, 0, "- "},
                     {33, -1234.4, "(1,234)"},
                     {34, 0, "-   "},
                     {34, 1234.5, "1,234.50 "},
                 });
}

// Amounts written in place against the exact conversion (a buffer too small for the one-product
// layout takes it) with the separators put in by hand: whole numbers, halves and points just
// off them, from cents to beyond the one-product range.
TEST(FormatValue, AmountsMatchTheExactConversion) {
  FormatContext f;
  const auto exact = [](double v, int decimals) {
    char text[64];
    xlsPrintFixed(text, sizeof text, v, decimals);
    return std::string(text);
  };
  const auto group = [](std::string text) {
    const size_t point = std::min(text.find('.'), text.size());
    for (size_t at = point; at > 3; at -= 3) text.insert(at - 3, ",");
    return text;
  };
  uint64_t state = 0x9E3779B97F4A7C15u;
  for (int round = 0; round < 4000; ++round) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const int digits = int(state >> 59) % 16;  // 1 to 10^15 before the scaling
    const double whole = double((state >> 8) % uint64_t(std::pow(10.0, digits + 1)));
    const double offsets[] = {0.0, 0.5, 0.499999, 0.500001, 0.25};
    const double scale = std::pow(10.0, int(state >> 4) % 4);
    double v = (whole + offsets[(state >> 1) % 5]) / scale;
    if ((state >> 56) & 1) v = -v;
    for (const int code : {1, 2, 29, 30}) {
      const int decimals = code == 1 ? 0 : code == 2 ? 2 : code == 29 ? 1 : 3;
      EXPECT_EQ(show(f, code, v).text, exact(v, decimals)) << code << " " << v;
    }
    const std::string sign = v < 0 ? "-" : "";
    EXPECT_EQ(show(f, 3, v).text, sign + group(exact(std::fabs(v), 0))) << v;
    EXPECT_EQ(show(f, 4, v).text, sign + group(exact(std::fabs(v), 2))) << v;
    const std::string g2 = group(exact(std::fabs(v), 2));
    EXPECT_EQ(show(f, 21, v).text, v < 0 ? "(" + g2 + ")" : g2 + " ") << v;
  }
}

TEST(FormatValue, EngineeringNotationStepsTheExponentByThree) {
  // Format index 48, "##0.0E+0", as the custom engine renders that code.
  FormatContext f;
  expectShown(f, {
                     {48, 12.3, "12.3E+0"},
                     {48, 1234, "1.2E+3"},
                     {48, 12345, "12.3E+3"},
                     {48, 1234567, "1.2E+6"},
                     {48, 123456789, "123.5E+6"},
                     {48, 0.05, "50.0E-3"},
                     {48, 0.0005, "500.0E-6"},
                     {48, 100, "100.0E+0"},
                     {48, 999.96, "1.0E+3"},  // rounding carries the mantissa to the next step
                     {48, 0, "0.0E+0"},
                     {48, -12.3, "-12.3E+0"},
                     {48, 1e300, "1.0E+300"},
                 });
  EXPECT_EQ(show(f, 48, NAN).text, "#NUM!");
  f.ctx->decimalSeparator = ',';
  EXPECT_EQ(show(f, 48, 12.3).text, "12,3E+0");
}

// Digits are rounded as spreadsheets round them: the value to 15 significant digits, then half
// away from zero to the digits shown (2.675 is a little below 2.675 in binary).
TEST(FormatValue, HalvesRoundAwayFromZero) {
  FormatContext f;
  expectShown(f, {
                     {1, 2.5, "3"},
                     {1, -2.5, "-3"},
                     {1, 11962.5, "11963"},
                     {2, 2.675, "2.68"},
                     {2, 9.995, "10.00"},
                     {2, -9.995, "-10.00"},
                     {3, 11962.5, "11,963"},
                     {3, 999999.5, "1,000,000"},
                     {4, 1.005, "1.01"},
                     {5, 0.5, "$1 "},
                     {6, -2.675, "($2.68)"},
                     {7, 0.125, "13%"},
                     {8, 0.00625, "0.63%"},
                     {9, 1.125, "1.13E+00"},
                     {9, 9.995, "1.00E+01"},
                     {28, 0.0625, "6.3%"},
                     {29, 0.25, "0.3"},
                     {30, 1.0005, "1.001"},
                     {31, 2.5, "$3 "},
                     {34, -0.125, "(0.13)"},
                     {1, 1e15 + 0.5, "1000000000000000"},
                     {1, 9007199254740993.0, "9007199254740990"},
                 });
}

TEST(FormatValue, RedNegatives) {
  FormatContext f;
  expectShown(f, {
                     {-20, -1234.4, "(1,234)", Colour::red},
                     {-20, 1234.4, "1,234 "},
                     {20, -1234.4, "(1,234)"},
                     {-5, -1234.4, "($1,234)", Colour::red},
                     {-6, -1, "($1.00)", Colour::red},
                     {-21, -1, "(1.00)", Colour::red},
                     {-21, 0, "0.00 "},
                 });
}

TEST(FormatValue, DocumentSeparatorsAndCurrency) {
  FormatContext f;
  f.ctx->thousandsSeparator = '.';
  f.ctx->decimalSeparator = ',';
  f.ctx->currencySymbol = '#';
  expectShown(f, {
                     {4, 1234567.891, "1.234.567,89"},
                     {3, 1234567.891, "1.234.568"},
                     {6, -1234.5, "(#1.234,50)"},
                     {8, 0.125, "12,50%"},
                     {2, 3.14159, "3,14"},
                     {9, 12345.678, "1,23E+04"},
                     {1, 1234.6, "1235"},
                     {38, 35000, "28.10.95"},  // dates keep their own points
                 });
  // The General rule puts in the decimal separator too.
  EXPECT_EQ(show(f, 0, 3.14159265358979, 5 * 120).text, "3,14");
}

TEST(FormatValue, DateAndTimeCodes) {
  FormatContext f;
  const double s = 35000.75;  // 28 October 1995, 18:00
  expectShown(f, {
                     {10, s, "10/28/95"},
                     {11, s, "28-Oct-95"},
                     {12, s, "28-Oct"},
                     {13, s, "Oct-95"},
                     {14, s, "6:00 PM"},
                     {15, s, "6:00:00 PM"},
                     {16, s, "18:00"},
                     {17, s, "18:00:00"},
                     {18, s, "10/28/95 18:00"},
                     {24, s, "28"},
                     {25, s, "Oct"},
                     {26, s, "00:00"},
                     {27, s, "840018:00:00"},
                     {35, s, "10/28"},
                     {36, s, "10/28/95"},
                     {37, s, "28.10"},
                     {38, s, "28.10.95"},
                     {39, s, "28.Oct 95"},
                     {40, s, "October 95"},
                     {41, s, "28.October 1995"},
                     {42, s, "28.10.95 6:00 PM"},
                     {43, s, "28.10.95 18:00"},
                     {44, s, "28.10.95"},
                     {45, s, "28-Oct."},
                     {42, 35000.25, "28.10.95 6:00 AM"},
                     {36, 36530, "01/05/00"},
                     {44, 36530, "05.01.00"},
                     {35, 36530, "1/5"},
                     {10, 0, "1/0/00"},
                     {10, 60, "2/29/00"},
                     {14, 0, "12:00 AM"},
                     {14, 0.5, "12:00 PM"},
                     {14, 0.75, "6:00 PM"},
                     {26, 1.0 / 1440, "01:00"},
                     {27, 1.5, "36:00:00"},
                     // Below one day the elapsed hours show as well.
                     {27, 0.25, "6:00:00"},
                     {27, 0.5 + 90.0 / 86400, "12:01:30"},
                     {27, 1e8, "2400000000:00:00"},
                 });
  f.ctx->date1904 = true;
  expectShown(f, {{10, s, "10/29/99"}, {16, s, "18:00"}, {10, 0, "1/1/04"}});
}

// The dates and times made of numbers only, across the calendar and the clock, against the
// printf layout of the serial's parts.
TEST(FormatValue, NumericDatesAndTimesMatchTheirParts) {
  FormatContext f;
  struct Layout {
    int32_t code;
    const char* printf;  // of month, day, two-digit year, hour, minute, second
  };
  const Layout kLayouts[] = {
      {10, "%1$d/%2$d/%3$02d"},
      {16, "%4$d:%5$02d"},
      {17, "%4$d:%5$02d:%6$02d"},
      {18, "%1$d/%2$d/%3$02d %4$d:%5$02d"},
      {24, "%2$d"},
      {26, "%5$02d:%6$02d"},
      {35, "%1$d/%2$d"},
      {36, "%1$02d/%2$02d/%3$02d"},
      {37, "%2$d.%1$d"},
      {38, "%2$d.%1$d.%3$02d"},
      {43, "%2$d.%1$d.%3$02d %4$d:%5$02d"},
      {44, "%2$02d.%1$02d.%3$02d"},
  };
  for (const bool date1904 : {false, true}) {
    f.ctx->date1904 = date1904;
    // Days 0 to 60 (the 1900 leap day), then steps through ten thousand years, each with a time
    // of day that moves through the clock (the last second rounds up to 24:00:00).
    for (double serial = 0; serial < 3e6; serial = serial < 70 ? serial + 1 : serial * 1.01 + 7) {
      const double day = std::floor(serial);
      const double v = day + std::fmod(day * 0.618, 1.0) * (serial < 5 ? 0.0 : 1.0);
      for (const double value : {v, day + 86399.7 / 86400}) {
        int32_t y = 0, m = 0, d = 0, hh = 0, mm = 0, ss = 0;
        xlsSerialToDate(date1904 ? value + 1462 : value, &y, &m, &d);
        xlsSerialToTime(value, &hh, &mm, &ss);
        for (const Layout& l : kLayouts) {
          char expected[64];
          std::snprintf(expected, sizeof expected, l.printf, m, d, y % 100, hh, mm, ss);
          EXPECT_EQ(show(f, l.code, value).text, expected) << l.code << " " << value;
        }
      }
    }
  }
}

TEST(FormatValue, NegativeDatesFillTheCellWithHashes) {
  FormatContext f;
  for (int32_t code : {10, 16, 18, 27, 45}) {
    const Shown s = show(f, code, -1);
    EXPECT_EQ(s.text, "#") << code;
    EXPECT_EQ(s.alignment, 0x1E) << code;  // vertical bits kept, left with fill
    EXPECT_EQ(s.colour, kSentinelColour) << code;
  }
  EXPECT_EQ(show(f, 10, -HUGE_VAL).text, "#");
  // Custom date and time codes show a negative value as the built-in ones do, in the colour of
  // their section; a number section of the same code shows it.
  const char* kCustom[] = {"yy",   "[Red]HH:MM:SS\\ AM/PM", "[h]:mm", "mm:ss.0", "m/d;@", "0;m/d",
                           "m/d;0"};
  for (size_t i = 0; i < std::size(kCustom); ++i)
    f.format(body8::format(uint16_t(164 + i), kCustom[i]).v);
  for (int32_t code = 164; code < 170; ++code) {
    const Shown s = show(f, code, -1.2);
    EXPECT_EQ(s.text, "#") << code;
    EXPECT_EQ(s.alignment, 0x1E) << code;
    EXPECT_EQ(s.colour, code == 165 ? kRed : 0) << code;
  }
  EXPECT_EQ(show(f, 170, -1.2).text, "1") << "m/d;0: a number section shows a negative value";
  EXPECT_EQ(show(f, 164, 1.2).text, "00");
}

TEST(FormatValue, GeneralRuleFitsTheColumn) {
  FormatContext f;
  struct GeneralCase {
    double value;
    int32_t fitChars;
    const char* text;
  };
  const GeneralCase cases[] = {
      {42, 2, "42"},
      {42, 16, "42"},
      {42, 1, "4.20E+01"},
      {3.14159265358979, 5, "3.14"},
      {0.000000001, 16, "1.00E-09"},
      {-0.000000001, 16, "-1.00E-09"},
      // Whole numbers beyond 32 bits stay whole numbers; other values keep their decimals.
      {3000000000.0, 9, "3.00E+09"},
      {3000000000.0, 10, "3000000000"},
      {9999999999.0, 16, "9999999999"},
      {1e20, 21, "100000000000000000000"},
      {1e20, 20, "1.00E+20"},
      {3000000000.25, 16, "3000000000.25"},
      {3000000000.25, 12, "3000000000"},
      {2.5, 1, "3"},
      {2.4, 1, "2"},
      {-2.5, 1, "-2.50E+00"},
      {2.5, 0, "2.50E+00"},
      {12.345, 4, "12"},
      {0.1 + 0.2, 16, "0.3"},
      // Rounded, not cut, to the characters that fit (one less than the column for a text
      // with a point); a carry into a new digit stays within the column.
      {0.78869999999999996, 6, "0.789"},
      {14.7543176023568, 10, "14.754318"},
      {2.675, 5, "2.68"},
      {0.7999999, 6, "0.8"},
      {9.9999, 5, "10"},
      {-9.9999, 5, "-10"},
      {99.96, 4, "100"},
      {999999.5, 6, "1.00E+06"},
      {999999.5, 7, "1000000"},
      {0.0004, 4, "0"},
      {-2147483648.0, 16, "-2147483648"},
      {-2147483648.0, 10, "-2.15E+09"},
      {-3000000000.5, 16, "-3000000000.5"},
      {-3000000000.0, 16, "-3000000000"},
      {-3000000000.0, 10, "-3.00E+09"},
      // The integer part fills the column: the rounded whole number, when it fits.
      {12.345, 2, "12"},
      {99.7, 2, "9.97E+01"},
      {-12.75, 3, "-13"},
      // Beyond the work texts: scientific form.
      {1e300, 400, "1.00E+300"},
      {-1e300, 400, "-1.00E+300"},
  };
  for (const GeneralCase& c : cases) {
    EXPECT_EQ(show(f, 0, c.value, c.fitChars * 120 + 60).text, c.text)
        << c.value << " in " << c.fitChars;
  }
  // Codes without a rule of their own use the General rule.
  for (int32_t code : {19, 46, 100, 163}) EXPECT_EQ(show(f, code, 2.5).text, "2.5") << code;
}

TEST(FormatValue, FontSizeSetsTheBudget) {
  FormatContext f;
  EXPECT_EQ(show(f, 0, 3.14159265358979, kWide, 20).text, "3.14159");  // 8 characters
  // A 0-point font counts as 10 points.
  EXPECT_EQ(show(f, 0, 3.14159265358979, kWide, 0).text, "3.14159265");
  EXPECT_EQ(show(f, 0, 3.14159265358979, kWide).text, "3.14159265");
  EXPECT_EQ(show(f, 0, 3.14159265358979, -kWide).text, "3.14E+00");  // no room at all
}

TEST(FormatValue, ValuesThatAreNotNumbers) {
  FormatContext f;
  expectShown(f, {
                     {0, HUGE_VAL, "#NUM!"},
                     {0, -HUGE_VAL, "#NUM!"},
                     {0, NAN, "#NUM!"},
                     {4, HUGE_VAL, "#NUM!"},
                     {10, NAN, "#NUM!"},
                     {22, NAN, "#NUM!"},
                     {-20, -HUGE_VAL, "#NUM!", Colour::red},
                 });
}

TEST(FormatValue, HugeValuesNeverOverflowTheWorkTexts) {
  FormatContext f;
  expectShown(f, {
                     {1, 1e300, "1.00E+300"},
                     {2, -1e300, "-1.00E+300"},
                     {4, 1e300, "1.00E+300"},
                     {5, -1e300, "-1.00E+300"},
                     {7, 1e307, "1.00E+307"},
                     {8, 1e300, "1.00E+300"},
                     {31, 1e300, "1.00E+300"},
                     {27, 1e300, "1.00E+300"},
                     {22, 1e300, "1.00E+300"},
                 });
  // Grouped amounts just below the limit still show in full.
  const Shown s = show(f, 4, 1e199);
  EXPECT_EQ(s.text.size(), 200u + 66u + 3u);
}

TEST(FormatValue, HiddenFormatAndZeroWidthGiveNothing) {
  FormatContext f;
  for (double v : {-5.0, 0.0, 42.0}) {
    for (const Shown& s : {show(f, 999, v), show(f, -20, v, 0), show(f, 10, v, 0)}) {
      EXPECT_TRUE(s.isNull) << v;
      EXPECT_EQ(s.colour, kSentinelColour);
      EXPECT_EQ(s.alignment, kSentinelAlignment);
    }
  }
  EXPECT_EQ(f.host.textAllocCalls, 0);
}

TEST(FormatValue, CustomCodeWithoutTextFallsBackToGeneral) {
  FormatContext f;
  f.ctx->sectionColour = 0x00FF00;
  const Shown s = show(f, 164, 2.5);
  EXPECT_EQ(s.text, "2.5");
  EXPECT_EQ(s.colour, 0x00FF00) << "a custom code takes the section colour";
  // A negative code of 164 and up turns red for a negative value, then goes to the engine.
  const Shown red = show(f, -164, -2.5);
  EXPECT_EQ(red.text, "-2.5");
  EXPECT_EQ(red.colour, 0x00FF00) << "the section colour follows the red of the code";
}

TEST(FormatValue, NoTextMemoryGivesNull) {
  TestHostOptions options;
  options.failTextAlloc = 1;
  FormatContext f(options);
  XlsCellRecord cell{};
  cell.attr.textColour = kSentinelColour;
  EXPECT_EQ(xlsFormatValue(f.ctx, &cell, -20, -3, kWide, 0), nullptr);
  EXPECT_EQ(cell.attr.textColour, kRed) << "attribute changes stay";
  EXPECT_EQ(f.host.heap.calls, 0) << "no allocation besides the text";
}

}  // namespace
}  // namespace xlstest
