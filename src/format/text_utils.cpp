// Number text utilities: handing texts to the host, digit grouping, fixed decimals, fractions.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "format/format.h"
#include "support/bytes.h"
#include "support/print.h"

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
      // The tail (a few bytes) byte by byte, then three digits at a time; the first group (one
      // to three digits) stays where it is.
      for (size_t i = tail + 1; i-- > 0;) text[intDigits + separators + i] = text[intDigits + i];
      size_t from = intDigits;
      size_t to = intDigits + separators;
      while (from > 3) {
        from -= 3;
        to -= 3;
        const char a = text[from], b = text[from + 1], c = text[from + 2];
        text[to] = a;
        text[to + 1] = b;
        text[to + 2] = c;
        text[--to] = ',';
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

namespace {

// The sign of x * q - p, exact: fma rounds once, and a rounding never changes a sign.
double sideOf(double x, uint64_t p, uint64_t q) noexcept {
  return std::fma(x, static_cast<double>(q), -static_cast<double>(p));
}

// The largest k from 1 to kMax for which holds(k), given holds(1) and that holds is true up to
// some k and false after it. `estimate` is tried first (it is usually right); a binary search
// settles the rest.
template <typename Holds>
uint64_t largestHolding(uint64_t kMax, double estimate, Holds holds) noexcept {
  uint64_t k = 1;
  if (!(estimate < static_cast<double>(kMax))) {
    k = kMax;
  } else if (estimate > 1.0) {
    k = static_cast<uint64_t>(estimate);
  }
  if (holds(k) && (k == kMax || !holds(k + 1))) return k;
  uint64_t low = 1;          // holds
  uint64_t high = kMax + 1;  // treated as failing
  while (high - low > 1) {
    const uint64_t mid = low + (high - low) / 2;
    (holds(mid) ? low : high) = mid;
  }
  return low;
}

}  // namespace

XlsFraction xlsNearestFraction(double x, uint32_t maxDenominator) noexcept {
  constexpr uint64_t kLargest = 999'999'999;
  const uint64_t limit = maxDenominator < 1          ? 1
                         : maxDenominator > kLargest ? kLargest
                                                     : maxDenominator;
  if (!(x > 0.0)) return {0, 1};
  if (!(x < 1.0)) return {1, 1};
  // The Stern-Brocot walk between neighbours a/b <= x < c/d: each step moves one bound as far
  // towards x as it goes, so the walk takes as many steps as x has continued-fraction terms
  // (a few dozen at most), not one per denominator. When it stops, no fraction with a
  // denominator up to the limit lies between the bounds: the closest is one of them.
  uint64_t a = 0, b = 1, c = 1, d = 1;
  while (b + d <= limit) {
    const double mediant = sideOf(x, a + c, b + d);
    if (mediant == 0.0) return {static_cast<uint32_t>(a + c), static_cast<uint32_t>(b + d)};
    if (mediant > 0.0) {
      // x above the mediant: the lower bound moves up to (a + k c) / (b + k d).
      const uint64_t k =
          largestHolding((limit - b) / d,
                         (x * static_cast<double>(b) - static_cast<double>(a)) /
                             (static_cast<double>(c) - x * static_cast<double>(d)),
                         [&](uint64_t j) { return sideOf(x, a + j * c, b + j * d) >= 0.0; });
      a += k * c;
      b += k * d;
      if (sideOf(x, a, b) == 0.0) return {static_cast<uint32_t>(a), static_cast<uint32_t>(b)};
    } else {
      // x below the mediant: the upper bound moves down to (c + k a) / (d + k b).
      const uint64_t k =
          largestHolding((limit - d) / b,
                         (static_cast<double>(c) - x * static_cast<double>(d)) /
                             (x * static_cast<double>(b) - static_cast<double>(a)),
                         [&](uint64_t j) { return sideOf(x, c + j * a, d + j * b) <= 0.0; });
      c += k * a;
      d += k * b;
      if (sideOf(x, c, d) == 0.0) return {static_cast<uint32_t>(c), static_cast<uint32_t>(d)};
    }
  }
  const double belowError = std::fabs(x - static_cast<double>(a) / static_cast<double>(b));
  const double aboveError = std::fabs(x - static_cast<double>(c) / static_cast<double>(d));
  const bool below = belowError < aboveError || (belowError == aboveError && b <= d);
  return below ? XlsFraction{static_cast<uint32_t>(a), static_cast<uint32_t>(b)}
               : XlsFraction{static_cast<uint32_t>(c), static_cast<uint32_t>(d)};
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

  auto whole = static_cast<int64_t>(magnitude);
  const XlsFraction best =
      xlsNearestFraction(magnitude - static_cast<double>(whole), twoDigits ? 99 : 9);
  // 0/1 is no fraction at all, and a fraction that rounds up to a whole carries into the whole
  // part: 5.999 shows "6    ", as other spreadsheets show it.
  whole += best.denominator == 1 ? best.numerator : 0;
  const auto bestNumerator = static_cast<int32_t>(best.denominator == 1 ? 0 : best.numerator);
  const auto bestDenominator = static_cast<int32_t>(best.denominator);
  // The 15 digits, or the carry, may reach 2^31.
  if (whole > INT32_MAX) {
    xlsPrintScientific(text, kXlsFractionTextSize, value, 2);
    return;
  }

  const char* sign = negative && (whole != 0 || bestNumerator != 0) ? "-" : "";
  const long wholeL = static_cast<long>(whole);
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
