// Formatted output of the display texts without the C library's printf machinery: integers are
// written digit by digit and floating-point values by std::to_chars with a fixed precision, which
// gives the exactly rounded decimal text that printf gives. The number conversions of the
// display texts round as spreadsheets do instead, from the double's bits with 128-bit products.
#include "support/print.h"

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

// std::to_chars lives in the (uninstrumented) C++ runtime: under MemorySanitizer the text it
// writes must be marked as written, or every use of it is reported.
#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#include <sanitizer/msan_interface.h>
#define XLS_UNDER_MSAN 1
#endif
#endif
inline void xlsMarkWritten([[maybe_unused]] const char* text,
                           [[maybe_unused]] size_t len) noexcept {
#ifdef XLS_UNDER_MSAN
  __msan_unpoison(text, len);
#endif
}

namespace {

// The text being written: characters beyond cap - 1 are counted, not stored, as snprintf does.
struct Sink {
  char* out;
  size_t cap;
  size_t n = 0;

  void put(char c) noexcept {
    if (n + 1 < cap) out[n] = c;
    ++n;
  }
  void put(const char* s, size_t len) noexcept {
    if (n + 1 < cap) {
      const size_t room = cap - 1 - n;
      std::memcpy(out + n, s, len < room ? len : room);
    }
    n += len;
  }
  void repeat(char c, size_t count) noexcept {
    for (size_t i = 0; i < count; ++i) put(c);
  }
  void finish() noexcept {
    if (cap != 0) out[n < cap ? n : cap - 1] = 0;
  }
};

struct Spec {
  bool left = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // -1: not given
};

// A signed integer as %d writes it: at least `precision` digits (none for a zero of precision
// 0), padded to the width with spaces, or with zeros when the 0 flag is given without precision.
void putInteger(Sink& sink, const Spec& spec, long long value) noexcept {
  char digits[24];
  size_t len = 0;
  unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  if (!(magnitude == 0 && spec.precision == 0)) {
    char reversed[24];
    do {
      reversed[len++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    for (size_t i = 0; i < len; ++i) digits[i] = reversed[len - 1 - i];
  }
  const size_t sign = value < 0 ? 1 : 0;
  const size_t precisionZeros = spec.precision > 0 && static_cast<size_t>(spec.precision) > len
                                    ? static_cast<size_t>(spec.precision) - len
                                    : 0;
  const size_t body = sign + precisionZeros + len;
  const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  const size_t padding = width > body ? width - body : 0;
  if (spec.left) {
    if (sign) sink.put('-');
    sink.repeat('0', precisionZeros);
    sink.put(digits, len);
    sink.repeat(' ', padding);
  } else if (spec.zero && spec.precision < 0) {
    if (sign) sink.put('-');
    sink.repeat('0', padding + precisionZeros);
    sink.put(digits, len);
  } else {
    sink.repeat(' ', padding);
    if (sign) sink.put('-');
    sink.repeat('0', precisionZeros);
    sink.put(digits, len);
  }
}

// A finished number text (its sign, if any, first) padded to the width.
void putNumberText(Sink& sink, const Spec& spec, const char* text, size_t len) noexcept {
  const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
  const size_t padding = width > len ? width - len : 0;
  if (spec.left) {
    sink.put(text, len);
    sink.repeat(' ', padding);
  } else if (spec.zero) {
    const size_t sign = len != 0 && text[0] == '-' ? 1 : 0;
    sink.put(text, sign);
    sink.repeat('0', padding);
    sink.put(text + sign, len - sign);
  } else {
    sink.repeat(' ', padding);
    sink.put(text, len);
  }
}

// ---- Spreadsheet rounding ----
//
// A number is shown as spreadsheets show it: first taken to 15 significant decimal digits, then
// rounded to the digits shown, both times half away from zero. So 2.675 (in binary a little
// below) is 2.67500000000000 and shows as "2.68" with two decimals, 0.0625 as "0.063" with three.

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};
constexpr uint64_t kLowest15 = kPow10[14];  // the smallest 15-digit number
constexpr uint64_t kPast15 = kPow10[15];

struct U128 {
  uint64_t hi;
  uint64_t lo;
};

constexpr U128 multiply(uint64_t a, uint64_t b) noexcept {
#if defined(__SIZEOF_INT128__)
  __extension__ const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return {static_cast<uint64_t>(p >> 64), static_cast<uint64_t>(p)};
#else
  const uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu)};
#endif
}

// 10^0 to 10^22 as 128-bit numbers: 10^22 times a 53-bit mantissa still fits.
constexpr int kMaxScale = 22;
struct Pow10Table {
  U128 v[kMaxScale + 1];
};
constexpr Pow10Table makePow10Table() noexcept {
  Pow10Table t{};
  t.v[0] = {0, 1};
  for (int i = 1; i <= kMaxScale; ++i) {
    const U128 low = multiply(t.v[i - 1].lo, 10);
    t.v[i] = {t.v[i - 1].hi * 10 + low.hi, low.lo};
  }
  return t;
}
constexpr Pow10Table kPow10Wide = makePow10Table();
static_assert(kPow10Wide.v[19].hi == 0 && kPow10Wide.v[19].lo == kPow10[19]);
static_assert(kPow10Wide.v[22].hi == 542 && kPow10Wide.v[22].lo == 0x19E0C9BAB2400000u);

// |value| = digits × 10^exponent, with 10^14 <= digits < 10^15 (digits 0 for a zero).
struct Significant {
  uint64_t digits;
  int exponent;
};

// Magnitudes below 1e-8 or from 2^64 on: the C++ runtime's exactly rounded 15 digits. Its ties
// go to even, but no such double lies exactly halfway between two 15-digit numbers, so its
// rounding is the one wanted: a halfway point below 1e-8 has 5^22 (more than any 16-digit odd
// number) in its denominator, and one from 2^64 on an odd part of at least 5^5 times a 16-digit
// number, where the odd part of a double is below 2^53.
[[gnu::noinline]] Significant significantByRuntime(double magnitude) noexcept {
  char text[40];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 14);
  xlsMarkWritten(text, static_cast<size_t>(r.ptr - text));
  // "d.ddddddddddddde+xx"
  uint64_t digits = static_cast<uint64_t>(text[0] - '0');
  for (int i = 2; i < 16; ++i) digits = digits * 10 + static_cast<uint64_t>(text[i] - '0');
  const bool negative = text[17] == '-';
  int exponent = 0;
  for (const char* p = text + 18; p < r.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  return {digits, (negative ? -exponent : exponent) - 14};
}

// The magnitude of a finite double (sign bit clear) to 15 significant digits, half away from
// zero. The value is m × 2^e2 with m below 2^53; with k the decimal exponent of the value,
// m × 2^e2 × 10^(14 - k) is computed exactly (one 64 × 128-bit product and a shift, or a 64-bit
// division for the large values) and rounded up when the first bit or digit dropped says so.
[[gnu::always_inline]] inline Significant significantOf(uint64_t bits) noexcept {
  const int biased = static_cast<int>(bits >> 52);
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int e2;
  if (biased == 0) {
    if (m == 0) return {0, 0};
    e2 = -1074;  // subnormals
  } else {
    m |= uint64_t{1} << 52;
    e2 = biased - 1075;
  }
  // The value lies in [2^(length - 1), 2^length): k is floor(log10 2^(length - 1)) (the
  // multiply-shift is exact in this range), or one more when the value reaches the next power
  // of ten. The quotient's digit count checks it (a power below 1 is not exact as a double).
  double magnitude;
  std::memcpy(&magnitude, &bits, 8);
  const int length = 64 - std::countl_zero(m) + e2;
  if (length < -26 || length > 64) return significantByRuntime(magnitude);
  static constexpr double kNextPower[28] = {
      1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
      1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
  int k = ((length - 1) * 78913) >> 18;  // -9 to 18
  if (magnitude >= kNextPower[k + 9]) ++k;
  for (int attempt = 0; attempt < 3; ++attempt) {
    uint64_t quotient;
    bool up;
    if (k <= 14) {
      const int scale = 14 - k;
      if (scale > kMaxScale) break;
      const U128& power = kPow10Wide.v[scale];
      uint64_t factor = m;
      int shift = 0;
      if (e2 >= 0) {
        factor = m << e2;  // a whole number below 10^16 here
      } else {
        shift = -e2;
      }
      const U128 low = multiply(factor, power.lo);
      const U128 product = {low.hi + factor * power.hi, low.lo};
      // With k off by one at most, the quotient is below 10^16: it fits 64 bits. The bit
      // below it says whether the rest reaches one half.
      if (shift == 0) {
        quotient = product.lo;
        up = false;
      } else if (shift < 64) {
        quotient = (product.lo >> shift) | (product.hi << (64 - shift));
        up = ((product.lo >> (shift - 1)) & 1) != 0;
      } else {
        quotient = product.hi >> (shift - 64);
        up = ((shift == 64 ? product.lo >> 63 : product.hi >> (shift - 65)) & 1) != 0;
      }
    } else {
      uint64_t numerator = m;
      uint64_t denominator = kPow10[k - 14];
      if (e2 >= 0) {
        numerator = m << e2;
      } else {
        denominator <<= -e2;
      }
      quotient = numerator / denominator;
      const uint64_t rest = numerator % denominator;
      up = rest >= denominator - rest;
    }
    if (quotient < kLowest15) {
      --k;
      continue;
    }
    if (quotient >= kPast15) {
      ++k;
      continue;
    }
    quotient += up ? 1 : 0;
    if (quotient == kPast15) {
      quotient = kLowest15;
      ++k;
    }
    return {quotient, k - 14};
  }
  return significantByRuntime(magnitude);
}

// Division of a number below 2^51 by 10^q (q 1 to 15) as a multiplication: with
// L = ceil(log2 10^q) and m = ceil(2^(51 + L) / 10^q), m × 10^q exceeds 2^(51 + L) by less than
// 2^L, so (x × m) >> (51 + L) is the quotient for every such x. A hardware division would cost
// tens of cycles on every cell.
struct Reciprocal {
  uint64_t factor;
  int shift;
};
struct ReciprocalTable {
  Reciprocal v[16];
};
constexpr ReciprocalTable makeReciprocals() noexcept {
  ReciprocalTable t{};
  for (int q = 1; q <= 15; ++q) {
    const uint64_t d = kPow10[q];
    int l = 0;
    while ((uint64_t{1} << l) < d) ++l;
    // ceil(2^(51 + l) / d) from 2^(51 + l) = hi:lo, by long division in two 64-bit halves.
    const int total = 51 + l;
    const uint64_t hi = total >= 64 ? uint64_t{1} << (total - 64) : 0;
    const uint64_t lo = total >= 64 ? 0 : uint64_t{1} << total;
    // (hi × 2^64 + lo) / d with hi < d: done bit by bit, which a constant expression may.
    uint64_t quotient = 0, rest = hi;
    for (int bit = 63; bit >= 0; --bit) {
      const bool top = (rest >> 63) != 0;
      rest = (rest << 1) | ((lo >> bit) & 1);
      quotient <<= 1;
      if (top || rest >= d) {
        rest -= d;
        quotient |= 1;
      }
    }
    t.v[q] = {quotient + (rest != 0 ? 1 : 0), total};
  }
  return t;
}
constexpr ReciprocalTable kReciprocals = makeReciprocals();
static_assert(kReciprocals.v[1].factor == 0xCCCCCCCCCCCCD && kReciprocals.v[1].shift == 55);

// digits / 10^drop, half away from zero (drop 1 and up; the digits are below 10^15).
inline uint64_t dropDigits(uint64_t digits, int drop) noexcept {
  if (drop > 15) return 0;
  const Reciprocal& r = kReciprocals.v[drop];
  const U128 p = multiply(digits + kPow10[drop] / 2, r.factor);
  return r.shift >= 64 ? p.hi >> (r.shift - 64) : (p.lo >> r.shift) | (p.hi << (64 - r.shift));
}

// The decimal digits of v, most significant first, ending at `end`; returns their start.
// v is below 10^16; a zero gives "0". Writes the 16 bytes before `end`.
inline char* putDigits(char* end, uint64_t v) noexcept {
  uint64_t first;
  if (v < 100000000) {
    first = xlsEightDigits(static_cast<uint32_t>(v));
    std::memcpy(end - 16, &kXlsAsciiZeros, 8);
  } else {
    first = xlsEightDigits(static_cast<uint32_t>(v / 100000000));
    const uint64_t second = xlsEightDigits(static_cast<uint32_t>(v % 100000000));
    std::memcpy(end - 8, &second, 8);
    end -= 8;
  }
  std::memcpy(end - 8, &first, 8);
  const size_t lead = xlsLeadingZeroChars(first);
  return end - 8 + (lead < 8 ? lead : 7);
}

// The digits of a number laid out for the sink: `digits` followed by `zeros` zeros, with at
// least `decimals` + 1 digits (leading zeros), a '.' before the last `decimals` of them.
void putFixedLayout(Sink& sink, bool negative, const char* digits, size_t count, size_t zeros,
                    size_t decimals) noexcept {
  if (negative) sink.put('-');
  const size_t total = count + zeros;
  const size_t lead = total < decimals + 1 ? decimals + 1 - total : 0;
  const size_t whole = lead + total - decimals;  // digits before the point
  size_t at = 0;                                 // digits written so far
  const auto run = [&](char c, const char* from, size_t n) {
    for (size_t i = 0; i < n; ++i, ++at) {
      if (at == whole) sink.put('.');
      sink.put(from != nullptr ? from[i] : c);
    }
  };
  run('0', nullptr, lead);
  run(0, digits, count);
  run('0', nullptr, zeros);
}

// Room the fast layout needs in its output: sign, 32 digits, '.', and one 32-byte move.
constexpr size_t kFixedTextRoom = 72;
static_assert(kFixedTextRoom >= kXlsFixedTextRoom);

// Below 0.4 units of the last decimal shown: such a value shows as zero however it is taken to
// 15 digits, so its digits need not be worked out.
constexpr double kShowsAsZero[20] = {0.4,   0.04,  4e-3,  4e-4,  4e-5,  4e-6,  4e-7,
                                     4e-8,  4e-9,  4e-10, 4e-11, 4e-12, 4e-13, 4e-14,
                                     4e-15, 4e-16, 4e-17, 4e-18, 4e-19, 4e-20};

// 64 bits of a 128-bit number from bit `from` (0 to 127) up.
constexpr uint64_t bitsFrom(const U128& x, int from) noexcept {
  if (from == 0) return x.lo;
  if (from < 64) return (x.lo >> from) | (x.hi << (64 - from));
  return x.hi >> (from - 64);
}

// The magnitude with `decimals` decimals (0 to 19), rounded in one step where that gives what the
// two steps (15 digits, then the decimals shown) give: |value| × 10^decimals is m × 10^decimals
// / 2^shift exactly, and its dropped part decides. The two steps round up where one would not
// only when the dropped part lies within half of 10^-q below one half, q being the digits from
// the last one shown to the fifteenth; a dropped part that is not within 8^-q of it is decided
// here, the others (rare) are left to the two steps. False for those, for values with 15 or more
// digits shown, and outside the magnitudes one product holds.
bool roundedDirectly(uint64_t bits, int decimals, uint64_t* shown) noexcept {
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const int shift = 1075 - biased;
  if (biased == 0 || shift <= 0 || shift > 117) return false;
  // The value lies in [2^(length - 1), 2^length): its decimal exponent is at most
  // floor(log10 2^(length - 1)) + 1 (the multiply-shift is exact in this range).
  const int length = biased - 1022;
  const int q = 13 - (((length - 1) * 78913) >> 18) - decimals;
  if (q < 1) return false;
  const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | uint64_t{1} << 52;
  const U128 product = multiply(m, kPow10[decimals]);  // below 2^117
  const uint64_t quotient = bitsFrom(product, shift);  // below 10^14
  if ((bitsFrom(product, shift - 1) & 1) != 0) {
    *shown = quotient + 1;  // a half or more
    return true;
  }
  // Below one half: decided when the `width` bits under the half's bit are not all ones.
  const int width = 3 * q < 60 ? 3 * q : 60;
  if (shift - 1 - width < 0) return false;
  const uint64_t window = bitsFrom(product, shift - 1 - width) & ((uint64_t{1} << width) - 1);
  if (window == (uint64_t{1} << width) - 1) return false;
  *shown = quotient;
  return true;
}

// A magnitude whose product with 10^decimals comes out a whole number N below 10^15, as amounts
// with no more decimals than shown do: the magnitude then lies within a 2^-53 part of
// N / 10^decimals (the product's rounding), far closer than half a unit of the 15th digit, so
// both roundings give N / 10^decimals, and N is the digits shown.
inline bool scaledExactly(double magnitude, int decimals, uint64_t* shown) noexcept {
  const double scaled = magnitude * kXlsExactPowers[decimals];
  if (!(scaled < 1e15) || scaled != std::trunc(scaled)) return false;
  *shown = static_cast<uint64_t>(scaled);
  return true;
}

// printFixedRounded for the values one product does not decide, out of line so that the common
// path stays small.
[[gnu::noinline]] int printFixedExact(char* out, size_t cap, double value, int decimals) noexcept {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  const bool negative = (bits >> 63) != 0;
  const auto places = static_cast<size_t>(decimals);
  uint64_t shown = 0;
  size_t zeros = 0;
  if (places < std::size(kShowsAsZero) && (std::fabs(value) < kShowsAsZero[places] ||
                                           scaledExactly(std::fabs(value), decimals, &shown) ||
                                           roundedDirectly(bits, decimals, &shown))) {
    // Shown as zero, exact at the decimals shown, or rounded in one step.
  } else {
    const Significant s = significantOf(bits & ~(uint64_t{1} << 63));
    const int shift = s.exponent + decimals;  // where the shown digits end, against the 15
    if (s.digits == 0) {
      shown = 0;
    } else if (shift >= 0) {
      shown = s.digits;
      zeros = static_cast<size_t>(shift);
    } else {
      shown = dropDigits(s.digits, -shift);
    }
  }
  // Up to 20 digits before `end` (putDigits writes 16, the zeros before them pad), 16 zeros
  // after it, and slack for the fixed-size moves.
  char digits[24 + 16 + 32];
  char* const end = digits + 24;
  std::memcpy(digits, &kXlsAsciiZeros, 8);
  char* p = putDigits(end, shown);
  if (zeros <= 16 && places <= 19 && cap >= kFixedTextRoom) {
    // The common case in fixed-size moves: at most 32 digits before the point, 19 after it.
    std::memcpy(end, &kXlsAsciiZeros, 8);
    std::memcpy(end + 8, &kXlsAsciiZeros, 8);
    char* const last = end + zeros;
    if (static_cast<size_t>(last - p) < places + 1) p = last - (places + 1);
    const auto count = static_cast<size_t>(last - p);
    const size_t whole = count - places;
    size_t len = 0;
    if (negative) out[len++] = '-';
    std::memcpy(out + len, p, 32);
    len += whole;
    if (places > 0) {
      out[len++] = '.';
      std::memcpy(out + len, p + whole, 32);
      len += places;
    }
    out[len] = 0;
    return static_cast<int>(len);
  }
  Sink sink{out, cap};
  putFixedLayout(sink, negative, p, static_cast<size_t>(end - p), zeros, places);
  sink.finish();
  return sink.n <= static_cast<size_t>(INT_MAX) ? static_cast<int>(sink.n) : -1;
}

}  // namespace

namespace {

// xlsPutScaled's digits, written from the right ending just before `end`; returns where they
// start. Instantiated for 32-bit numbers too, whose divisions by constants are cheaper.
template <typename Number>
char* putScaledBackwards(char* end, Number scaled, int decimals, char point, bool grouping,
                         char separator) noexcept {
  char* p = end;
  if (decimals > 0) {
    int left = decimals;
    for (; left >= 2; left -= 2) {
      p -= 2;
      std::memcpy(p, kXlsDigitPairs + (scaled % 100) * 2, 2);
      scaled /= 100;
    }
    if (left != 0) {
      *--p = static_cast<char>('0' + scaled % 10);
      scaled /= 10;
    }
    *--p = point;
  }
  if (grouping) {
    for (; scaled >= 1000; scaled /= 1000) {
      const auto group = static_cast<uint32_t>(scaled % 1000);
      p -= 3;
      p[0] = static_cast<char>('0' + group / 100);
      std::memcpy(p + 1, kXlsDigitPairs + (group % 100) * 2, 2);
      *--p = separator;
    }
  } else {
    // Four digits a step: 5243 / 2^19 divides by 100 exactly below 10^4.
    for (; scaled >= 10000; scaled /= 10000) {
      const auto four = static_cast<uint32_t>(scaled % 10000);
      const uint32_t high = (four * 5243) >> 19;
      p -= 4;
      std::memcpy(p, kXlsDigitPairs + high * 2, 2);
      std::memcpy(p + 2, kXlsDigitPairs + (four - high * 100) * 2, 2);
    }
    if (scaled >= 100) {
      p -= 2;
      std::memcpy(p, kXlsDigitPairs + (scaled % 100) * 2, 2);
      scaled /= 100;
    }
  }
  // The last one to three digits (one at least).
  if (scaled >= 100) {
    p -= 3;
    p[0] = static_cast<char>('0' + scaled / 100);
    std::memcpy(p + 1, kXlsDigitPairs + (scaled % 100) * 2, 2);
  } else if (scaled >= 10) {
    p -= 2;
    std::memcpy(p, kXlsDigitPairs + scaled * 2, 2);
  } else {
    *--p = static_cast<char>('0' + scaled);
  }
  return p;
}

// xlsPutScaled for the numbers beyond eight digits and the decimals beyond 15.
size_t putScaledLong(char* out, uint64_t scaled, int decimals, char point, bool grouping,
                     char separator) noexcept {
  // At most 22 characters before `end`, moved in one fixed-size copy.
  char text[48];
  char* const end = text + 24;
  const char* p = scaled <= UINT32_MAX
                      ? putScaledBackwards(end, static_cast<uint32_t>(scaled), decimals, point,
                                           grouping, separator)
                      : putScaledBackwards(end, scaled, decimals, point, grouping, separator);
  std::memcpy(out, p, 24);
  const auto n = static_cast<size_t>(end - p);
  out[n] = 0;
  return n;
}

}  // namespace

size_t xlsPutScaledLong(char* out, uint64_t scaled, int decimals, char point, bool grouping,
                        char separator) noexcept {
  if (scaled >= 100000000 && scaled < 10000000000 && decimals <= 15) {
    // Nine or ten digits: the first one or two, then eight at once.
    char digits[32];
    std::memcpy(digits, &kXlsAsciiZeros, 8);
    const auto high = static_cast<uint32_t>(scaled / 100000000);
    std::memcpy(digits + 6, kXlsDigitPairs + high * 2, 2);
    const uint64_t eight = xlsEightDigits(static_cast<uint32_t>(scaled % 100000000));
    std::memcpy(digits + 8, &eight, 8);
    return xlsLayOutDigits(out, digits, high >= 10 ? 10 : 9, decimals, point, grouping, separator);
  }
  return putScaledLong(out, scaled, decimals, point, grouping, separator);
}

namespace {

// The rounded value of "%.*f" with `decimals` decimals; see xlsPrintFixed.
int printFixedRounded(char* out, size_t cap, double value, int decimals) noexcept {
  if (cap >= kFixedTextRoom) {
    if (const int length = xlsPutFixed(out, value, decimals); length >= 0) return length;
  }
  return printFixedExact(out, cap, value, decimals);
}

// The rounded value as "%.*E" lays it out: one digit, the point and `decimals` digits, then
// the exponent with its sign and at least two digits.
int printScientificRounded(char* out, size_t cap, double value, int decimals) noexcept {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  const bool negative = (bits >> 63) != 0;
  const Significant s = significantOf(bits & ~(uint64_t{1} << 63));
  const auto places = static_cast<size_t>(decimals);
  int exponent = s.digits == 0 ? 0 : s.exponent + 14;
  uint64_t shown = s.digits;
  if (s.digits != 0 && places < 14) {
    shown = dropDigits(s.digits, 14 - decimals);
    if (shown == kPow10[places + 1]) {  // 9.995 with two decimals: 1.00 and the next power
      shown = kPow10[places];
      ++exponent;
    }
  }
  char digits[24];
  char* const end = digits + sizeof digits;
  const char* p = putDigits(end, shown);
  const auto count = static_cast<size_t>(end - p);
  Sink sink{out, cap};
  if (negative) sink.put('-');
  sink.put(p[0]);
  if (places > 0) {
    sink.put('.');
    sink.put(p + 1, count - 1);
    sink.repeat('0', places - (count - 1));
  }
  sink.put('E');
  sink.put(exponent < 0 ? '-' : '+');
  const auto magnitude = static_cast<uint32_t>(exponent < 0 ? -exponent : exponent);
  if (magnitude >= 100) sink.put(static_cast<char>('0' + magnitude / 100));
  sink.put(kXlsDigitPairs + (magnitude % 100) * 2, 2);
  sink.finish();
  return sink.n <= static_cast<size_t>(INT_MAX) ? static_cast<int>(sink.n) : -1;
}

// %f (fixed) or %e/%E (scientific) of a finite value; false when the text does not fit the
// scratch buffer (the caller then leaves the whole text to vsnprintf).
bool putFloating(Sink& sink, const Spec& spec, double value, char conversion) noexcept {
  char text[1100];
  const int precision = spec.precision < 0 ? 6 : spec.precision;
  const std::chars_format form =
      conversion == 'f' ? std::chars_format::fixed : std::chars_format::scientific;
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value, form, precision);
  if (r.ec != std::errc()) return false;
  const auto len = static_cast<size_t>(r.ptr - text);
  xlsMarkWritten(text, len);
  if (conversion == 'E') {
    for (size_t i = 0; i < len; ++i) {
      if (text[i] == 'e') text[i] = 'E';
    }
  }
  putNumberText(sink, spec, text, len);
  return true;
}

int fallback(char* out, size_t cap, const char* format, va_list args) noexcept {
  return std::vsnprintf(out, cap, format, args);
}

int parseNumber(const char*& p) noexcept {
  int v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < INT_MAX / 10) v = v * 10 + (*p - '0');
    ++p;
  }
  return v;
}

}  // namespace

int xlsVPrint(char* out, size_t cap, const char* format, va_list args) noexcept {
  va_list saved;
  va_copy(saved, args);
  Sink sink{out, cap};
  bool ok = true;
  for (const char* p = format; *p != 0 && ok; ++p) {
    if (*p != '%') {
      sink.put(*p);
      continue;
    }
    ++p;
    Spec spec;
    for (;; ++p) {
      if (*p == '-') {
        spec.left = true;
      } else if (*p == '0') {
        spec.zero = true;
      } else {
        break;
      }
    }
    if (*p == '+' || *p == ' ' || *p == '#' || *p == '\'') {
      ok = false;
      break;
    }
    if (*p == '*') {
      spec.width = va_arg(args, int);
      if (spec.width < 0) {
        spec.left = true;
        spec.width = spec.width == INT_MIN ? INT_MAX : -spec.width;
      }
      ++p;
    } else {
      spec.width = parseNumber(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        spec.precision = va_arg(args, int);
        if (spec.precision < 0) spec.precision = -1;
        ++p;
      } else {
        spec.precision = parseNumber(p);
      }
    }
    bool isLong = false;
    if (*p == 'l') {
      isLong = true;
      ++p;
    }
    switch (*p) {
      case 'd':
      case 'i': {
        const long long v = isLong ? va_arg(args, long) : va_arg(args, int);
        putInteger(sink, spec, v);
        break;
      }
      case 's': {
        const char* s = va_arg(args, const char*);
        if (s == nullptr || spec.zero || isLong) {
          ok = false;
          break;
        }
        size_t len;
        if (spec.precision >= 0) {
          // At most `precision` characters, and none beyond them are read.
          const auto limit = static_cast<size_t>(spec.precision);
          const void* end = std::memchr(s, 0, limit);
          len = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - s) : limit;
        } else {
          len = std::strlen(s);
        }
        Spec text = spec;
        text.zero = false;
        putNumberText(sink, text, s, len);
        break;
      }
      case 'c': {
        const char c = static_cast<char>(va_arg(args, int));
        if (spec.zero || isLong) {
          ok = false;
          break;
        }
        putNumberText(sink, spec, &c, 1);
        break;
      }
      case '%':
        if (spec.left || spec.zero || spec.width != 0 || spec.precision >= 0 || isLong) {
          ok = false;
          break;
        }
        sink.put('%');
        break;
      case 'f':
      case 'e':
      case 'E': {
        const double v = va_arg(args, double);
        ok = std::isfinite(v) && putFloating(sink, spec, v, *p);
        break;
      }
      default:
        ok = false;
    }
    if (!ok || *p == 0) break;
  }
  int result;
  if (ok && sink.n <= static_cast<size_t>(INT_MAX)) {
    sink.finish();
    result = static_cast<int>(sink.n);
  } else {
    result = fallback(out, cap, format, saved);
  }
  va_end(saved);
  return result;
}

int xlsPrint(char* out, size_t cap, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  const int n = xlsVPrint(out, cap, format, args);
  va_end(args);
  return n;
}

int xlsPrintFixed(char* out, size_t cap, double value, int decimals) noexcept {
  if (decimals < 0) decimals = 6;  // as "%.*f" takes a negative precision
  if (!std::isfinite(value)) return xlsPrint(out, cap, "%.*f", decimals, value);
  return printFixedRounded(out, cap, value, decimals);
}

int xlsPrintScientific(char* out, size_t cap, double value, int decimals) noexcept {
  if (decimals < 0) decimals = 6;
  if (!std::isfinite(value)) return xlsPrint(out, cap, "%.*E", decimals, value);
  return printScientificRounded(out, cap, value, decimals);
}

size_t xlsSignificantDigits(double value, char* digits, int* exponent) noexcept {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  const Significant s = significantOf(bits & ~(uint64_t{1} << 63));
  if (s.digits == 0) {
    std::memcpy(digits, &kXlsAsciiZeros, 8);
    std::memcpy(digits + 8, &kXlsAsciiZeros, 8);
    *exponent = 0;
    return 1;
  }
  // 15 digits: putDigits writes them into the last 15 of 16 bytes.
  char buffer[16];
  putDigits(buffer + 16, s.digits);
  std::memcpy(digits, buffer + 1, 15);
  digits[15] = '0';
  // The trailing zeros from the two halves at once. The first digit is never a zero.
  uint64_t first, second;
  std::memcpy(&first, digits, 8);
  std::memcpy(&second, digits + 8, 8);
  *exponent = s.exponent + 14;
  const size_t secondZeros = xlsTrailingZeroChars(second);
  return secondZeros < 8 ? 16 - secondZeros : 8 - xlsTrailingZeroChars(first);
}

double xlsRoundSignificant(double value) noexcept {
  if (!std::isfinite(value)) return value;
  // Powers of ten that doubles hold exactly: one multiplication or division by them rounds once.
  static constexpr double kExact[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  const Significant s = significantOf(bits & ~(uint64_t{1} << 63));
  if (s.digits == 0 || s.exponent < -22 || s.exponent > 22) return value;
  const auto digits = static_cast<double>(s.digits);
  const double rounded =
      s.exponent >= 0 ? digits * kExact[s.exponent] : digits / kExact[-s.exponent];
  return (bits >> 63) != 0 ? -rounded : rounded;
}

int xlsPrintInteger(char* out, size_t cap, long long value) noexcept {
  if (cap >= 24) {
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    // The digits end at `end`; the zeros after them let one fixed-size move copy them.
    char digits[48];
    char* const end = digits + 24;
    std::memset(end, 0, 24);
    char* p = end;
    while (magnitude >= 100) {
      p -= 2;
      std::memcpy(p, kXlsDigitPairs + static_cast<size_t>(magnitude % 100) * 2, 2);
      magnitude /= 100;
    }
    if (magnitude >= 10) {
      p -= 2;
      std::memcpy(p, kXlsDigitPairs + static_cast<size_t>(magnitude) * 2, 2);
    } else {
      *--p = static_cast<char>('0' + magnitude);
    }
    size_t n = 0;
    if (value < 0) out[n++] = '-';
    const auto len = static_cast<size_t>(end - p);
    if (cap >= 25 + n) {
      std::memcpy(out + n, p, 24);  // at most 20 digits, then zeros
    } else {
      std::memcpy(out + n, p, len);
    }
    n += len;
    out[n] = 0;
    return static_cast<int>(n);
  }
  return xlsPrint(out, cap, "%lld", value);
}
