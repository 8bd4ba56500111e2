// Formatted output of the display texts without the C library's printf machinery: integers are
// written digit by digit and floating-point values by std::to_chars with a fixed precision, which
// gives the exactly rounded decimal text that printf gives.
#include "support/print.h"

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

constexpr uint64_t kAsciiZeros = 0x3030303030303030u;

// The eight decimal digits of v (below 10^8), most significant first, as eight characters in
// memory order: the two halves of four digits, each split into two pairs, each pair into two
// digits, all lanes at once (the multiplications by 10486 / 2^20 and 103 / 2^10 divide by 100
// and by 10 exactly in these ranges).
inline uint64_t eightDigits(uint32_t v) noexcept {
  uint64_t x = uint64_t{v / 10000} | uint64_t{v % 10000} << 32;
  const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Fu;
  x = (x - hundreds * 100) << 16 | hundreds;
  const uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Fu;
  x = (x - tens * 10) << 8 | tens;
  x += kAsciiZeros;
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

// Room fixedText needs in its output: sign, 20 whole digits, '.', and one 32-byte move.
constexpr size_t kFixedTextRoom = 64;

#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 Wide;
// The fixed text of a finite value with `precision` decimals, exactly rounded (ties to even),
// for the common case: |value| below 2^64 and at most 19 decimals. The value is m × 2^e with an
// integer m below 2^53; m × 10^precision fits 128 bits, and shifting it right by -e with the
// remainder deciding the rounding gives the decimal digits. Returns the length, or 0 when the
// value is outside that case.
size_t fixedText(char* text, double value, int precision) noexcept {
  if (precision > 19) return 0;
  static_assert(kFixedTextRoom >= 1 + 20 + 1 + 32, "room for the fixed-size moves");
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) return 0;
  int exponent;
  if (biased == 0) {
    exponent = -1074;  // zero and subnormals
  } else {
    mantissa |= uint64_t{1} << 52;
    exponent = biased - 1075;
  }
  static constexpr uint64_t kPow10[20] = {1ull,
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
  Wide scaled;
  if (exponent >= 0) {
    if (exponent > 11) return 0;  // 2^64 and beyond
    const Wide whole = static_cast<Wide>(mantissa) << exponent;
    scaled = whole * kPow10[precision];
  } else {
    const Wide product = static_cast<Wide>(mantissa) * kPow10[precision];
    const int shift = -exponent;
    if (shift >= 120) {
      scaled = 0;  // below half a unit of the last decimal: the product is under 2^117
    } else {
      scaled = product >> shift;
      const Wide rest = product - (scaled << shift);
      const Wide half = static_cast<Wide>(1) << (shift - 1);
      if (rest > half || (rest == half && (scaled & 1) != 0)) ++scaled;
    }
  }
  // Digits of the scaled value (below 2^117) end at `end`, at least precision + 1 of them.
  // 32 bytes of slack after the digits: the whole and decimal parts are moved in 32-byte steps.
  char digits[48 + 32];
  char* const end = digits + 48;
  char* p = end;
  const bool narrow = (scaled >> 64) == 0;
  if (narrow) {
    // Below 2^64: one to three blocks of eight digits, then the leading zeros skipped.
    const auto v = static_cast<uint64_t>(scaled);
    uint64_t blocks[3];
    size_t count = 1;
    if (v < 100000000) {
      blocks[0] = eightDigits(static_cast<uint32_t>(v));
    } else if (v < 10000000000000000u) {
      blocks[0] = eightDigits(static_cast<uint32_t>(v / 100000000));
      blocks[1] = eightDigits(static_cast<uint32_t>(v % 100000000));
      count = 2;
    } else {
      const uint64_t rest = v / 100000000;
      blocks[0] = eightDigits(static_cast<uint32_t>(rest / 100000000));
      blocks[1] = eightDigits(static_cast<uint32_t>(rest % 100000000));
      blocks[2] = eightDigits(static_cast<uint32_t>(v % 100000000));
      count = 3;
    }
    p = end - 8 * count;
    std::memcpy(p, blocks, 8 * count);
    // The first block holds the leading digit (a zero value keeps its last '0').
    const uint64_t nonZero = blocks[0] ^ kAsciiZeros;
    p += nonZero != 0 ? static_cast<size_t>(std::countr_zero(nonZero)) / 8 : 7;
  } else {
    // One 128-bit division splits it into two 64-bit halves of decimal digits.
    constexpr uint64_t kTen19 = 10000000000000000000ull;
    uint64_t low = static_cast<uint64_t>(scaled % kTen19);
    uint64_t high = static_cast<uint64_t>(scaled / kTen19);
    for (int i = 0; i < 19; ++i) {
      *--p = static_cast<char>('0' + low % 10);
      low /= 10;
    }
    do {
      *--p = static_cast<char>('0' + high % 10);
      high /= 10;
    } while (high != 0);
  }
  while (static_cast<size_t>(end - p) < static_cast<size_t>(precision) + 1) *--p = '0';
  const auto count = static_cast<size_t>(end - p);
  size_t len = 0;
  if (negative) text[len++] = '-';
  const size_t whole = count - static_cast<size_t>(precision);
  // Fixed-size moves (the callers' texts hold kFixedTextRoom bytes): at most 20 whole digits
  // below 2^64 and at most 19 decimals, each within one 32-byte step.
  std::memcpy(text + len, p, 32);
  len += whole;
  if (precision > 0) {
    text[len++] = '.';
    std::memcpy(text + len, p + whole, 32);
    len += count - whole;
  }
  return len;
}
#else
size_t fixedText(char*, double, int) noexcept { return 0; }
#endif

// %f (fixed) or %e/%E (scientific) of a finite value; false when the text does not fit the
// scratch buffer (the caller then leaves the whole text to vsnprintf).
bool putFloating(Sink& sink, const Spec& spec, double value, char conversion) noexcept {
  char text[1100];
  const int precision = spec.precision < 0 ? 6 : spec.precision;
  if (conversion == 'f') {
    const size_t len = fixedText(text, value, precision);
    if (len != 0) {
      putNumberText(sink, spec, text, len);
      return true;
    }
  }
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
  if (decimals >= 0 && decimals <= 19) {
    if (cap >= kFixedTextRoom) {
      const size_t len = fixedText(out, value, decimals);
      if (len != 0) {
        out[len] = 0;
        return static_cast<int>(len);
      }
      return xlsPrint(out, cap, "%.*f", decimals, value);
    }
    char text[kFixedTextRoom];
    const size_t len = fixedText(text, value, decimals);
    if (len != 0 && len < cap) {
      std::memcpy(out, text, len);
      out[len] = 0;
      return static_cast<int>(len);
    }
  }
  return xlsPrint(out, cap, "%.*f", decimals, value);
}

int xlsPrintInteger(char* out, size_t cap, long long value) noexcept {
  if (cap >= 24) {
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    char digits[24];
    char* const end = digits + sizeof digits;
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
    std::memcpy(out + n, p, len);
    n += len;
    out[n] = 0;
    return static_cast<int>(n);
  }
  return xlsPrint(out, cap, "%lld", value);
}
