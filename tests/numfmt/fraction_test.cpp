// Fraction sections with a fixed denominator, shown as the built-in fractions are shown: the
// value's 15 significant digits, the numerator rounded half away from zero, a zero whole part
// left out and a zero numerator as blanks.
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
      // Left to the General rule: whole parts beyond 32 bits, a denominator to be found, and
      // placeholders after the denominator.
      {"# ?/10", 3e9, nullptr},
      {"# ?\?/?\?", 1.5, nullptr},
      {"# ?/10 0", 1.5, nullptr},
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(std::string(c.code) + " with " + std::to_string(c.value));
    expectRenders(c);
  }
}
