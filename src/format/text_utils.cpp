// Number text utilities: handing texts to the host, digit grouping, fixed decimals, fractions.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "format/format.h"
#include "support/bytes.h"
#include "support/print.h"

char* xlsDupTextOf(const XlsContext* ctx, const char* text, size_t length) noexcept {
  auto* block = static_cast<char*>(ctx->textAlloc(ctx->textAllocContext, 0, length + 1, 0));
  if (block != nullptr) {
    xlsCopyBytes(block, text, length);
    block[length] = 0;
  }
  return block;
}

char* xlsDupText(const XlsContext* ctx, const char* text) noexcept {
  return xlsDupTextOf(ctx, text, std::strlen(text));
}

size_t xlsGroupDigitsAt(char thousandsSeparator, char decimalSeparator, char* text, size_t length,
                        size_t intDigits) noexcept {
  if (intDigits >= 4) {
    // Written in place from the right: the part from the '.' on moves right by the number of
    // separators, then the digits follow, a ',' before every third one from the right. A text
    // whose grouped form would need more than 511 bytes stays ungrouped (the callers' texts are
    // far shorter).
    const size_t tail = length - intDigits;  // from the '.' on, without the NUL
    const size_t separators = (intDigits - 1) / 3;
    if (intDigits + separators + tail < 512) {
      for (size_t i = tail + 1; i-- > 0;) text[intDigits + separators + i] = text[intDigits + i];
      size_t from = intDigits;
      size_t to = intDigits + separators;
      int inGroup = 0;
      while (from > 0) {
        text[--to] = text[--from];
        if (++inGroup == 3 && from > 0) {
          text[--to] = ',';
          inGroup = 0;
        }
      }
      length += separators;
    }
  }

  if (thousandsSeparator != ',' || decimalSeparator != '.') {
    // One pass, so the two characters may trade places.
    for (size_t i = 0; i < length; ++i) {
      if (text[i] == ',') {
        text[i] = thousandsSeparator;
      } else if (text[i] == '.') {
        text[i] = decimalSeparator;
      }
    }
  }
  return length;
}

void xlsGroupDigits(char thousandsSeparator, char decimalSeparator, char* text) noexcept {
  const size_t length = std::strlen(text);
  const void* point = std::memchr(text, '.', length);
  const size_t intDigits =
      point != nullptr ? static_cast<size_t>(static_cast<const char*>(point) - text) : length;
  xlsGroupDigitsAt(thousandsSeparator, decimalSeparator, text, length, intDigits);
}

size_t xlsFixedTextOf(char* text, double value, int32_t decimals) noexcept {
  const int n = xlsPrintFixed(text, kXlsWorkTextSize, value, static_cast<int>(decimals));
  if (n < 0 || n >= static_cast<int>(kXlsWorkTextSize)) {
    // Too long for a work text (magnitudes from about 1e265 on): the scientific form, which has
    // no trailing decimals to drop.
    return static_cast<size_t>(xlsPrintScientific(text, kXlsWorkTextSize, value, 2));
  }
  size_t end = static_cast<size_t>(n);
  while (end > 1 && text[end - 1] == '0') --end;
  if (end > 1 && text[end - 1] == '.') --end;
  text[end] = 0;
  return end;
}

void xlsFixedText(char* text, double value, int32_t decimals) noexcept {
  xlsFixedTextOf(text, value, decimals);
}

void xlsFractionText(char* text, double value, int32_t digits) noexcept {
  const bool twoDigits = digits == 2;
  // Whole parts beyond the 32-bit range, and values that are not numbers, have no fraction
  // text: they are written in scientific form (at most 10 characters).
  if (!(std::fabs(value) < 2147483648.0)) {
    xlsPrintScientific(text, kXlsFractionTextSize, value, 2);
    return;
  }
  // A negative value is written as a '-' and the fraction text of its magnitude ("-2 1/2"),
  // unless nothing but a zero whole part would show ("0    ", not "-0    ").
  const bool negative = value < 0.0;
  // The whole part and the fraction follow the value's 15 significant digits, as the digits of
  // every other format do: 0.99999999999999989 is 1.
  const double magnitude = xlsRoundSignificant(std::fabs(value));

  const auto whole = static_cast<int32_t>(magnitude);
  const double frac = magnitude - whole;
  int32_t bestNumerator = 0;
  int32_t bestDenominator = 0;
  double errorToBeat = frac;
  const int32_t maxDenominator = twoDigits ? 99 : 9;
  for (int32_t d = 2; d <= maxDenominator && errorToBeat != 0.0; ++d) {
    const auto n = static_cast<int32_t>(frac * d + 0.5);
    const double error = std::fabs(frac - static_cast<double>(n) / d);
    if (error < errorToBeat) {
      bestNumerator = n;
      bestDenominator = d;
      errorToBeat = error;
    }
  }

  const char* sign = negative && (whole != 0 || bestNumerator != 0) ? "-" : "";
  const long wholeL = whole;
  if (bestNumerator == 0) {
    xlsPrint(text, kXlsFractionTextSize, twoDigits ? "%s%ld      " : "%s%ld    ", sign, wholeL);
  } else if (whole == 0) {
    // The sign goes with the numerator: "-1/2", "-1/2 ", "-24/25".
    const int32_t numerator = negative ? -bestNumerator : bestNumerator;
    xlsPrint(text, kXlsFractionTextSize, twoDigits ? "%2d/%-2d" : "%d/%d", numerator,
             bestDenominator);
  } else {
    xlsPrint(text, kXlsFractionTextSize, twoDigits ? "%s%ld %2d/%-2d" : "%s%ld %d/%d", sign, wholeL,
             bestNumerator, bestDenominator);
  }
}
