// Scientific format codes: mantissa and exponent with the exponent step set by the placeholders
// in front of the point.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numfmt/engine.h"
#include "support/print.h"

namespace {

// Characters of the printed number before its point, sign excluded.
size_t integerDigitsOf(const char* number) noexcept {
  const char* p = number[0] == '-' ? number + 1 : number;
  const char* point = std::strchr(p, '.');
  return point != nullptr ? static_cast<size_t>(point - p) : std::strlen(p);
}

}  // namespace

void xlsFillExponent(char* output, const char* exponentPart, const char* exponentText) noexcept {
  const size_t length = strnlen(exponentPart, kSectionCapacity);
  if (length == 0) return;
  const bool negative = exponentText[0] == '-';
  const char* digits = negative ? exponentText + 1 : exponentText;
  char head[3] = {exponentPart[0] == 'E' ? 'E' : 'e', 0, 0};
  if (negative) {
    head[1] = '-';
  } else if (length >= 2 && exponentPart[1] == '+') {
    head[1] = '+';
  }
  xlsAppendOutput(output, head, 2);
  // A part of only the letter, or the letter and the sign rule, has no digit pattern: the digits
  // are shown as they are.
  const char* pattern = length >= 3 ? exponentPart + 2 : "";
  XlsPatternFill fill{};
  fill.groupingFromStart = true;
  fill.alwaysPlaceSurplus = true;
  char filled[kFillCapacity + 1];
  xlsFillPattern(filled, pattern, digits, strnlen(digits, 16), fill);
  xlsAppendOutput(output, filled, kFillCapacity);
}

int32_t xlsFormatScientific(char* output, char* sectionText, double value,
                            int32_t magnitudeFlag) noexcept {
  // Integer pattern, fraction pattern and exponent part; '"' and '\' make literals here.
  char integerPattern[kSectionBufferSize];
  char fractionPattern[kSectionBufferSize];
  char exponentPart[kSectionBufferSize];
  size_t lengths[3] = {0, 0, 0};
  char* parts[3] = {integerPattern, fractionPattern, exponentPart};
  size_t part = 0;
  int32_t n = 0;
  int32_t f = 0;
  bool anyPlaceholder = false;
  XlsLiteralScan literals;
  const size_t length = strnlen(sectionText, kSectionCapacity);
  for (size_t i = 0; i < length; ++i) {
    const char c = sectionText[i];
    const bool literal = literals.literal(c);
    if (!literal && part < 2 && (c == 'E' || c == 'e')) {
      part = 2;
    } else if (!literal && part == 0 && c == '.') {
      part = 1;
      continue;
    }
    if (!literal && xlsIsPlaceholder(c)) {
      anyPlaceholder = true;
      if (part == 0) ++n;
      if (part == 1) ++f;
    }
    parts[part][lengths[part]++] = c;
  }
  for (size_t k = 0; k < 3; ++k) parts[k][lengths[k]] = 0;

  // The mantissa text; a large f needs up to 255 decimals.
  const double a = std::fabs(value);
  char mantissa[640];
  int32_t e = 0;
  if (a == 0.0) {
    xlsPrint(mantissa, sizeof mantissa, "%.*f", f, 0.0);
  } else if (a >= 1.0 && n == 1) {
    // The exponent is taken from the printed text, so that a mantissa rounded up to 10 moves the
    // exponent with it (9.999 with two decimals is 1.00E+01).
    xlsPrint(mantissa, sizeof mantissa, "%.*E", f, a);
    char* letter = std::strchr(mantissa, 'E');
    if (letter != nullptr) {
      e = static_cast<int32_t>(std::strtol(letter + 1, nullptr, 10));
      *letter = 0;
    }
  } else if (n == 0) {
    // Without placeholders before the point the value is not normalised: below 1 as well as
    // from 1 up, the mantissa is the value and the exponent 0.
    xlsPrint(mantissa, sizeof mantissa, "%.*f", f, a);
  } else {
    const double step = std::pow(10.0, n);
    double m = a;
    if (a >= 1.0) {
      e = static_cast<int32_t>(std::floor(std::log10(a) / n)) * n;
      m = a / std::pow(10.0, e);
    } else {
      // Each step multiplies by at least 10, so the loop ends within about 330 steps.
      int32_t steps = 0;
      do {
        m *= step;
        ++steps;
      } while (m < 1.0);
      e = -n * steps;
    }
    xlsPrint(mantissa, sizeof mantissa, "%.*f", f, m);
    // Rounding may carry the mantissa to the next step (999.96 as "1000.0" with three
    // placeholders): then it moves one step and the exponent with it.
    if (integerDigitsOf(mantissa) > static_cast<size_t>(n)) {
      e += n;
      xlsPrint(mantissa, sizeof mantissa, "%.*f", f, m / step);
    }
  }

  char number[642];
  xlsPrint(number, sizeof number, "%s%s", value < 0.0 ? "-" : "", mantissa);
  char* point = std::strchr(number, '.');
  // Integer digits (sign included) beyond 63 characters are left to the General rule.
  if ((point != nullptr ? static_cast<size_t>(point - number) : std::strlen(number)) > 63) return 1;
  const char* fractionDigits = "";
  if (point != nullptr) {
    *point = 0;
    fractionDigits = point + 1;
  }
  xlsFillInteger(output, integerPattern, number, magnitudeFlag, anyPlaceholder ? 1 : 0);
  if (point != nullptr) xlsAppendOutput(output, ".", 1);
  xlsFillFraction(output, fractionPattern, fractionDigits);
  char exponentText[16];
  xlsPrint(exponentText, sizeof exponentText, "%d", e);
  xlsFillExponent(output, exponentPart, exponentText);
  return 0;
}
