// Formatted output into character buffers for the display texts: the conversions the formatter
// uses (%d %ld %s %c %% %f %E with their flags, widths and precisions), written with
// std::to_chars instead of the C library's printf. The text is byte for byte what snprintf writes
// in the "C" locale, truncation included: at most cap - 1 characters and a NUL, and the result is
// the length of the whole text. Anything else (other conversions, infinities and NaN, very long
// fixed texts) goes to vsnprintf itself. Numbers shown in cells go through xlsPrintFixed and
// xlsPrintScientific below, which round as spreadsheets do.
#pragma once

#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

__attribute__((format(printf, 3, 4))) int xlsPrint(char* out, size_t cap, const char* format,
                                                   ...) noexcept;
int xlsVPrint(char* out, size_t cap, const char* format, va_list args) noexcept;

// "00" to "99", for writing digits two at a time.
inline constexpr char kXlsDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number conversions of the display texts, which round as spreadsheets do: the value is
// first taken to 15 significant digits, then rounded to the digits shown, both times half away
// from zero (2.675 with two decimals is "2.68", 2.5 with none "3", 1e17 + 1 "100000000000000000").
// The layout, the sign (also of a value that rounds to zero) and the truncation to cap are those
// of xlsPrint(out, cap, "%.*f", decimals, value) and "%.*E"; a negative decimals counts as 6, and
// infinities and NaN are written as xlsPrint writes them.
int xlsPrintFixed(char* out, size_t cap, double value, int decimals) noexcept;
int xlsPrintScientific(char* out, size_t cap, double value, int decimals) noexcept;
// The digits of a finite value taken to 15 significant digits (half away from zero), as
// xlsPrintScientific(out, cap, value, 14) shows them: writes 16 bytes at `digits`, of which the
// returned count (1 to 15) are the digits with trailing zeros dropped («0» for a zero), and sets
// `exponent` to the decimal exponent of the first digit (0 for a zero). The sign is not written.
size_t xlsSignificantDigits(double value, char* digits, int* exponent) noexcept;
// The double nearest to the value taken to 15 significant digits (half away from zero), for
// arithmetic that must follow the digits shown; magnitudes below 1e-8 and from 1e37 on, zeros
// and values that are not finite come back unchanged.
double xlsRoundSignificant(double value) noexcept;
// xlsPrint(out, cap, "%lld", value) without reading a format.
int xlsPrintInteger(char* out, size_t cap, long long value) noexcept;

// ---- Amounts: the common fixed texts in one floating-point product ----

// 10^0 to 10^19, each exact as a double.
inline constexpr double kXlsExactPowers[20] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                               1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                               1e14, 1e15, 1e16, 1e17, 1e18, 1e19};

// The digits xlsPrintFixed shows for a magnitude (finite, sign bit clear) with `decimals` (0 to
// 19) decimals, as one whole number: |value| × 10^decimals rounded as above. True when one
// floating-point product decides the rounding and the result lies below 10^13, as it does for
// nearly every amount; false for the rest, which then take the exact conversion.
//
// Why one product is enough: p = magnitude × 10^decimals is within p × 2^-53 of the exact
// product P (10^decimals is exact as a double). Taking the magnitude to 15 significant digits
// moves P by at most half a unit of its 15th digit, at most 0.5 × 10^-14 × P. Both roundings agree
// with rounding P once unless a half-integer lies within that distance of P, so a fractional part
// f of p with |f - 0.5| above p × 10^-14 (more than the two distances together) decides it. Below
// 10^13 the margin is under 0.1, and p - trunc(p) and f - 0.5 (for f from 0.25 on) are exact.
// A fractional part of exactly one half is decided too: h = (n + 0.5) / 10^decimals has at most 14
// significant digits and a 5, the magnitude lies within a 2^-53 part of h, far closer than half
// a unit of the 15th digit, so h is the magnitude to 15 digits and its half rounds away from zero.
inline bool xlsScaledFixed(double magnitude, int decimals, uint64_t* scaled) noexcept {
  if (static_cast<unsigned>(decimals) >= 20) return false;
  const double p = magnitude * kXlsExactPowers[decimals];
  if (!(p < 1e13)) return false;
  const auto n = static_cast<uint64_t>(static_cast<int64_t>(p));
  const double f = p - static_cast<double>(static_cast<int64_t>(n));
  const double margin = p * 1e-14;
  if (f - 0.5 > margin || f == 0.5) {
    *scaled = n + 1;
    return true;
  }
  if (0.5 - f > margin) {
    *scaled = n;
    return true;
  }
  return false;
}

inline constexpr uint64_t kXlsAsciiZeros = 0x3030303030303030u;

// The eight decimal digits of v (below 10^8), most significant first, as eight characters in
// memory order: the two halves of four digits, each split into two pairs, each pair into two
// digits, all lanes at once (the multiplications by 10486 / 2^20 and 103 / 2^10 divide by 100
// and by 10 exactly in these ranges).
inline uint64_t xlsEightDigits(uint32_t v) noexcept {
  uint64_t x = uint64_t{v / 10000} | uint64_t{v % 10000} << 32;
  const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Fu;
  x = (x - hundreds * 100) << 16 | hundreds;
  const uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Fu;
  x = (x - tens * 10) << 8 | tens;
  x += kXlsAsciiZeros;
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// How many of the eight characters of a word read in memory order (as xlsEightDigits gives
// them) are '0' before the first other one: 8 when all are.
inline size_t xlsLeadingZeroChars(uint64_t word) noexcept {
  const uint64_t nonZero = word ^ kXlsAsciiZeros;
  if (nonZero == 0) return 8;
  // The first character in memory is the lowest byte on a little-endian machine, the highest on
  // a big-endian one.
  const int bits = std::endian::native == std::endian::big ? std::countl_zero(nonZero)
                                                           : std::countr_zero(nonZero);
  return static_cast<size_t>(bits) / 8;
}

// How many of the eight characters of such a word are '0' after the last other one: 8 when all
// are.
inline size_t xlsTrailingZeroChars(uint64_t word) noexcept {
  const uint64_t nonZero = word ^ kXlsAsciiZeros;
  if (nonZero == 0) return 8;
  const int bits = std::endian::native == std::endian::big ? std::countr_zero(nonZero)
                                                           : std::countl_zero(nonZero);
  return static_cast<size_t>(bits) / 8;
}

// The layout of xlsPutScaled from 16 digits with leading zeros ending at digits + 16, `count`
// of them significant (one at least), for up to 15 decimals.
inline size_t xlsLayOutDigits(char* out, const char* digits, size_t count, int decimals, char point,
                              bool grouping, char separator) noexcept {
  const auto places = static_cast<size_t>(decimals);
  const size_t whole = count > places ? count - places : 1;
  const char* from = digits + 16 - places - whole;
  size_t n = whole;
  if (grouping && whole > 3) {
    // The first group of one to three digits, then a separator before every three.
    n = (whole - 1) % 3 + 1;
    std::memcpy(out, from, 4);
    for (size_t at = n; at < whole; at += 3) {
      out[n] = separator;
      std::memcpy(out + n + 1, from + at, 4);
      n += 4;
    }
  } else {
    std::memcpy(out, from, 16);
  }
  if (places > 0) {
    out[n] = point;
    std::memcpy(out + n + 1, digits + 16 - places, 16);
    n += places + 1;
  }
  out[n] = 0;
  return n;
}

// xlsPutScaled beyond eight digits or 15 decimals.
[[gnu::noinline]] size_t xlsPutScaledLong(char* out, uint64_t scaled, int decimals, char point,
                                          bool grouping, char separator) noexcept;

// The digits of `scaled` (below 10^16) laid out as a fixed text with `decimals` (0 to 19)
// decimals: at least one digit before the point, `point` between, and a `separator` between
// groups of three whole digits when `grouping`. Writes the text and a NUL at `out` (at most 22
// characters, but fixed-size moves use 48 bytes of room there) and returns its length.
inline size_t xlsPutScaled(char* out, uint64_t scaled, int decimals, char point, bool grouping,
                           char separator) noexcept {
  if (scaled < 100000000 && decimals <= 15) {
    // Eight digits at once, with eight zeros before them; the digits shown are the significant
    // ones (one for a zero), or the decimals and a zero before the point.
    char digits[32];
    std::memcpy(digits, &kXlsAsciiZeros, 8);
    const uint64_t eight = xlsEightDigits(static_cast<uint32_t>(scaled));
    std::memcpy(digits + 8, &eight, 8);
    const size_t lead = xlsLeadingZeroChars(eight);
    const size_t count = lead < 8 ? 8 - lead : 1;
    return xlsLayOutDigits(out, digits, count, decimals, point, grouping, separator);
  }
  return xlsPutScaledLong(out, scaled, decimals, point, grouping, separator);
}

// Room xlsPutFixed needs at its output: the sign, the text and the fixed-size moves after it.
inline constexpr size_t kXlsFixedTextRoom = 50;

// The common case of xlsPrintFixed, inline: the text of a value whose digits xlsScaledFixed
// decides (finite, below 10^13 once scaled), written with a NUL at `out`, which has
// kXlsFixedTextRoom bytes of room. Returns the text's length, or -1 (nothing written) for the
// other values, which xlsPrintFixed takes.
inline int xlsPutFixed(char* out, double value, int decimals) noexcept {
  uint64_t shown;
  if (!xlsScaledFixed(std::fabs(value), decimals, &shown)) return -1;
  size_t length = 0;
  if (std::signbit(value)) out[length++] = '-';
  length += xlsPutScaled(out + length, shown, decimals, '.', false, 0);
  return static_cast<int>(length);
}
