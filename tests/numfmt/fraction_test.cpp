// Fraction sections, with a written denominator or one to be found, shown as the built-in
// fractions are shown: the value's 15 significant digits, a zero whole part left out and a zero
// numerator as blanks.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"

using namespace xlstest;

TEST(FractionFormat, FixedDenominators) {
  const RenderCase kCases[] = {
      {"# ?/10", -1.2, "-1 2/10"},
      {"# ?/10", 12.35, "12 4/10"},  // 123.5 tenths: half away from zero
      {"# ?/10", 0.5, "5/10"},       // no whole part of 0, nor the blank before the numerator
      {"# ?/10", 1, "1     "},       // a numerator of 0: blanks as wide as the fraction
      {"# ?/10", 0, "0     "},
      {"# ?/10", -0.04, "0     "},  // nothing but a zero whole part: no minus
      {"# ?/10", 0.96, "1     "},   // the numerator rounds up into the whole part
      {"# ?/10", 9.99, "10     "},
      {"# ?\?/16", -1.2, "-1  3/16"},  // the numerator right-aligned under its placeholders
      {"# ?\?/16", 0.04, " 1/16"},
      {"# ?\?/16", -0.04, "- 1/16"},
      {"# ?\?/16", 12.35, "12  6/16"},
      {"?/100", 12.35, "1235/100"},  // no whole part: the value in hundredths
      {"?/100", -1.2, "-120/100"},
      {"?/100", 0, "0/100"},
      {"0 ?/10", 0.5, "0 5/10"},  // a '0' shows a whole part of 0
      {"# 00/10", 1, "1 00/10"},  // a '0' numerator shows a numerator of 0
      {"# 00/10", -1.2, "-1 02/10"},
      {"# #/10", 1, "1"},  // a '#' numerator shows nothing of a numerator of 0
      {"#,##0 ?/10", 1234567.891, "1,234,567 9/10"},
      {"# ?/10\" in\"", -1.2, "-1 2/10 in"},
      {"# ?/10\" in\"", 2, "2      in"},
      {"\"x\"?/10", 0.5, "x5/10"},
      {"# ?/10;[Red](# ?/10)", -1.2, "(1 2/10)", 0x000000FF},
      // Left to the General rule: whole parts beyond 32 bits and placeholders after the
      // denominator.
      {"# ?/10", 3e9, nullptr},
      {"# ?/10 0", 1.5, nullptr},
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(std::string(c.code) + " with " + std::to_string(c.value));
    expectRenders(c);
  }
}

// The closest fraction whose denominator has as many digits as its placeholders (ties: the smaller
// denominator), laid out as under a written denominator; the denominator is aligned left.
TEST(FractionFormat, DenominatorsToBeFound) {
  const RenderCase kCases[] = {
      {"# ?/?", 1.25, "1 1/4"},
      {"# ?/?", -1.25, "-1 1/4"},
      {"# ?/?", 0.5, "1/2"},
      {"# ?/?", 0.1, "1/9"},      // 1/9 is closer than 0/1 and 1/8
      {"# ?/?", 0.05, "0    "},   // 0/1 is the closest: a zero numerator
      {"# ?/?", -0.04, "0    "},  // nothing but a zero whole part: no minus
      {"# ?/?", 5.999, "6    "},  // 1/1 is the closest: it carries into the whole part
      {"# ?/?", 0.95, "1    "},
      {"# ?\?/?\?", 1.25, "1  1/4 "},  // numerator right-aligned, denominator left-aligned
      {"# ?\?/?\?", 3.1416, "3 14/99"},
      {"# ?\?/?\?", 0.001, "0      "},
      {"# ?\?/?\?", -0.5, "- 1/2 "},
      {"# ??\?/??\?", 3.14159265, "3  16/113"},
      {"# ?/?", 0.99999999999999989, "1    "},  // from the 15-digit value
      {"?/?", 1.25, "5/4"},                     // no whole part: the value in that many parts
      {"?/??\?", 1.25, "5/4  "},
      {"?/?", -1.5, "-3/2"},
      {"?/?", 0, "0/1"},
      {"?/?", 123456789.5, "246913579/2"},
      {"0 ?/?", 0.25, "0 1/4"},
      {"0 ?/?", 3, "3    "},
      {"# 0/0", 0.25, "1/4"},
      {"# ?/0?", 0.25, "1/04"},  // a '0' shows a leading zero of the denominator
      {"# ?/00", 0.25, "1/04"},
      {"# #/#", 2, "2"},
      {"#,##0 ?\?/?\?", 12345.678, "12,345 40/59"},
      {"\"x\"# ?/?\" y\"", 1.5, "x1 1/2 y"},
      {"# ?/?;[Red]-# ?/?", -1.5, "-1 1/2", 0x000000FF},
      {"# ?/?????????", 3.14159265358979, "3 35580937/251290841"},
      // Left to the General rule: whole parts beyond 32 bits, wholes of more than 15 digits in
      // parts, more than nine placeholders, and a digit other than 0 among them.
      {"# ?/?", 2147483648.5, nullptr},
      {"?/?????????", 2000000000.12346, nullptr},
      {"# ?/??????????", 0.5, nullptr},
      {"# ?/1?", 0.25, nullptr},
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(std::string(c.code) + " with " + std::to_string(c.value));
    expectRenders(c);
  }
}
