// Value rendering: the display text of a number under a built-in format code, the General rule
// that fits a number to its column, and the hand-over of custom codes to the format engine.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "format/format.h"
#include "numfmt/numfmt.h"
#include "support/bytes.h"
#include "support/print.h"

namespace {

constexpr int32_t kRed = 0x000000FF;
// Horizontal left with the fill bit: the host repeats "#" across the cell.
constexpr uint8_t kFillAlignment = 0x1C;
constexpr uint8_t kVerticalBits = 0x03;

using WorkText = char[kXlsWorkTextSize];

// "%.2E" into a work text (at most 10 characters for a finite value).
void putScientific(char* text, double v) noexcept {
  xlsPrintScientific(text, kXlsWorkTextSize, v, 2);
}

// grouped() for the values one product does not decide, and for too little room.
[[gnu::noinline]] bool groupedExactly(const XlsContext* ctx, char* text, size_t cap, double v,
                                      int decimals, size_t& length) noexcept {
  const int n = xlsPrintFixed(text, cap, std::fabs(v), decimals);
  if (n < 0 || static_cast<size_t>(n) >= cap) return false;
  length = static_cast<size_t>(n);
  // The fixed text of a finite magnitude: its digits, then '.' and the decimals if any.
  const size_t intDigits = decimals > 0 ? length - static_cast<size_t>(decimals) - 1 : length;
  const size_t separators = intDigits >= 1 ? (intDigits - 1) / 3 : 0;
  if (length + separators >= cap) return false;
  length =
      xlsGroupDigitsAt(ctx->thousandsSeparator, ctx->decimalSeparator, text, length, intDigits);
  return true;
}

// "%.0lf" (decimals 0) or "%.2lf" (decimals 2) of |v| with thousands separators and the
// document's separators, at text, which has cap bytes of room. False when the grouped text and
// its NUL would not fit.
[[gnu::always_inline]] inline bool grouped(const XlsContext* ctx, char* text, size_t cap, double v,
                                           int decimals, size_t& length) noexcept {
  if (uint64_t scaled;
      cap >= kXlsFixedTextRoom && xlsScaledFixed(std::fabs(v), decimals, &scaled)) {
    // The digits laid out with the separators in one pass, as the grouping of groupedExactly lays
    // out the fixed text.
    length =
        xlsPutScaled(text, scaled, decimals, ctx->decimalSeparator, true, ctx->thousandsSeparator);
    return true;
  }
  return groupedExactly(ctx, text, cap, v, decimals, length);
}

// A work text written piece by piece, as the formats of the built-in codes lay them out, without
// reading a format string. Once a piece does not fit, the rest is dropped and fits() is false
// (the callers then show the value in scientific form).
class WorkWriter {
 public:
  explicit WorkWriter(char* out) noexcept : out_(out) { out_[0] = 0; }

  void chars(const char* s, size_t len) noexcept {
    if (!fits_ || len >= kXlsWorkTextSize - n_) {
      fits_ = false;
      return;
    }
    xlsCopyBytes(out_ + n_, s, len);
    n_ += len;
  }
  void text(const char* s) noexcept { chars(s, std::strlen(s)); }
  void ch(char c) noexcept {
    if (c == 0) ended_ = true;  // a NUL character (a document without a currency symbol)
    chars(&c, 1);
  }
  // A whole number with at least minDigits (1 or 2) digits ("%d", "%.2d").
  [[gnu::always_inline]] void integer(long long v, int minDigits = 1) noexcept {
    if (static_cast<unsigned long long>(v) < 100 && fits_ && n_ + 2 < kXlsWorkTextSize) {
      // The parts of dates and times: one or two digits.
      if (v >= 10 || minDigits >= 2) {
        std::memcpy(out_ + n_, kXlsDigitPairs + v * 2, 2);
        n_ += 2;
      } else {
        out_[n_++] = static_cast<char>('0' + v);
      }
      return;
    }
    char digits[24];
    size_t len = 0;
    unsigned long long magnitude =
        v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    while (magnitude >= 10) {
      len += 2;
      std::memcpy(digits + sizeof digits - len, kXlsDigitPairs + magnitude % 100 * 2, 2);
      magnitude /= 100;
    }
    if (magnitude != 0 || len == 0) {
      digits[sizeof digits - 1 - len++] = static_cast<char>('0' + magnitude);
    }
    if (len < 2 && minDigits >= 2) digits[sizeof digits - 1 - len++] = '0';
    if (v < 0) ch('-');
    if (!fits_ || len >= kXlsWorkTextSize - n_) {
      fits_ = false;
      return;
    }
    for (size_t i = 0; i < len; ++i) out_[n_ + i] = digits[sizeof digits - len + i];
    n_ += len;
  }
  // "%.*f"
  void fixed(double v, int decimals) noexcept {
    if (!fits_) return;
    if (kXlsWorkTextSize - n_ >= kXlsFixedTextRoom) {
      if (const int n = xlsPutFixed(out_ + n_, v, decimals); n >= 0) {
        n_ += static_cast<size_t>(n);
        return;
      }
    }
    const int n = xlsPrintFixed(out_ + n_, kXlsWorkTextSize - n_, v, decimals);
    if (n < 0 || static_cast<size_t>(n) >= kXlsWorkTextSize - n_) {
      out_[n_] = 0;
      fits_ = false;
      return;
    }
    n_ += static_cast<size_t>(n);
  }
  // The grouped amount of |v| (as grouped() lays it out), written in place. False when it
  // would not fit the work text.
  [[gnu::always_inline]] bool amount(const XlsContext* ctx, double v, int decimals) noexcept {
    size_t length = 0;
    if (!fits_ || !grouped(ctx, out_ + n_, kXlsWorkTextSize - n_, v, decimals, length)) {
      return false;
    }
    n_ += length;
    return true;
  }
  // Ends the text; true when every piece fitted.
  bool done() noexcept {
    out_[n_] = 0;
    return fits_;
  }
  // The text's length as a C string: it ends at a NUL character written into it.
  size_t length() const noexcept { return ended_ ? std::strlen(out_) : n_; }

 private:
  char* out_;
  size_t n_ = 0;
  bool fits_ = true;
  bool ended_ = false;
};

// Characters the General rule may use: 12 twips per point of font size for one character. A
// font without a size (0 points) counts as 10 points, like a cell without a font; a negative
// column width leaves no room.
int32_t fitCharsOf(const XlsCellRecord* payload, int32_t columnWidth) noexcept {
  // Font sizes come from 16-bit twentieths of a point (at most 3276 points): the divisor fits
  // 32 bits, and the faster 32-bit division does.
  uint32_t points = 10;
  if (payload->attr.font.present != 0 && payload->attr.font.pointSize > 0) {
    points = static_cast<uint32_t>(payload->attr.font.pointSize);
  }
  if (columnWidth <= 0) return 0;
  if (points > 65535) return static_cast<int32_t>(int64_t{columnWidth} / (int64_t{12} * points));
  return static_cast<int32_t>(static_cast<uint32_t>(columnWidth) / (12 * points));
}

// Codes 10-18, 24-27 and 35-45, one bit each.
constexpr uint64_t kDateTimeCodes = ((uint64_t{1} << 19) - (uint64_t{1} << 10)) |
                                    ((uint64_t{1} << 28) - (uint64_t{1} << 24)) |
                                    ((uint64_t{1} << 46) - (uint64_t{1} << 35));

// Codes 1-9, 20-23 and 28-34, which renderByCode lays out itself, one bit each.
constexpr uint64_t kLaidOutCodes = ((uint64_t{1} << 10) - (uint64_t{1} << 1)) |
                                   ((uint64_t{1} << 24) - (uint64_t{1} << 20)) |
                                   ((uint64_t{1} << 35) - (uint64_t{1} << 28));

// What renderByCode does with a code, worked out once for every built-in code: the General rule
// (code 0, the codes without a layout of their own and every code past the built-in ones), a
// date or time, or a layout of its own. One table read in place of the range and bit tests.
enum class CodeKind : uint8_t { general, dateTime, laidOut };

constexpr std::array<CodeKind, kLastBuiltinFormatCode + 1> kCodeKinds = [] {
  std::array<CodeKind, kLastBuiltinFormatCode + 1> t{};
  for (size_t code = 0; code < t.size(); ++code) {
    t[code] = ((kDateTimeCodes >> code) & 1) != 0  ? CodeKind::dateTime
              : ((kLaidOutCodes >> code) & 1) != 0 ? CodeKind::laidOut
                                                   : CodeKind::general;
  }
  return t;
}();

CodeKind kindOf(int32_t code) noexcept {
  const auto index = static_cast<uint32_t>(code);
  return index < kCodeKinds.size() ? kCodeKinds[index] : CodeKind::general;
}

const char* orEmpty(const char* text) noexcept { return text != nullptr ? text : ""; }

// The codes that show a time of day (14-18, 26, 27, 42, 43), and those that show only one
// (14-17, 26, 27): the others need the date, these the time, one bit each.
constexpr uint64_t kTimeCodes = (uint64_t{0x1F} << 14) | (uint64_t{3} << 26) | (uint64_t{3} << 42);
constexpr uint64_t kTimeOnlyCodes = (uint64_t{0xF} << 14) | (uint64_t{3} << 26);

// The dates and times made of numbers only, as the parts they show in order: 'm' the month,
// 'd' the day, 'h' the hour (one or two digits each; 'M' and 'D' two always), 'y' the year in
// two digits, 'n' the minute, 's' the second (two digits each); the character after a part is
// written after it. Each part lies below 100, so the text (at most 14 characters) always fits.
struct NumericDateTime {
  uint8_t count = 0;  // 0: the code shows names, or is not a date or time
  uint8_t part[6] = {};
  bool twoDigits[6] = {};
  char after[6] = {};
};

// The parts in the order putNumericDateTime takes them.
enum DatePart : uint8_t { kMonth, kDay, kYear, kHour, kMinute, kSecond };
// The letters of the parts in the layouts, in that order.
constexpr char kPartLetters[] = "mdyhns";

constexpr NumericDateTime numericLayout(const char* text) {
  NumericDateTime layout;
  for (const char* c = text; *c != 0; ++c) {
    const uint8_t i = layout.count++;
    const char letter = *c == 'M' ? 'm' : (*c == 'D' ? 'd' : *c);
    uint8_t part = 0;
    while (kPartLetters[part] != letter) ++part;
    layout.part[i] = part;
    layout.twoDigits[i] = *c != 'm' && *c != 'd' && *c != 'h';
    if (c[1] != 0) layout.after[i] = *++c;
  }
  return layout;
}

struct NumericCode {
  int32_t code;
  const char* layout;
};
constexpr NumericCode kNumericCodes[] = {
    {10, "m/d/y"}, {16, "h:n"},   {17, "h:n:s"},     {18, "m/d/y h:n"},
    {24, "d"},     {26, "n:s"},   {35, "m/d"},       {36, "M/D/y"},
    {37, "d.m"},   {38, "d.m.y"}, {43, "d.m.y h:n"}, {44, "D.M.y"},
};

constexpr std::array<NumericDateTime, kLastBuiltinFormatCode + 1> kNumericDateTimes = [] {
  std::array<NumericDateTime, kLastBuiltinFormatCode + 1> t{};
  for (const NumericCode& c : kNumericCodes)
    t[static_cast<size_t>(c.code)] = numericLayout(c.layout);
  return t;
}();

// One part of a layout and the character after it; returns the end. Each part takes a
// two-digit move, of which a one-digit part keeps the second character.
[[gnu::always_inline]] inline char* putDatePart(char* p, int32_t part, bool twoDigits,
                                                char after) noexcept {
  const auto u = static_cast<uint32_t>(part);
  const size_t oneDigit = u < 10 && !twoDigits ? 1 : 0;
  std::memcpy(p, kXlsDigitPairs + u * 2 + oneDigit, 2);
  p += 2 - oneDigit;
  *p = after;
  return p + (after != 0 ? 1 : 0);
}

// Lays out the parts (month, day, two-digit year, hour, minute, second) as the layout of kCode
// shows them; returns the text's length. One function per code, so that the layout's parts,
// widths and separators are constants and its loop is unrolled.
template <int32_t kCode, size_t... kPart>
size_t putLayoutOf(char* out, const int32_t (&parts)[6], std::index_sequence<kPart...>) noexcept {
  constexpr NumericDateTime layout = kNumericDateTimes[static_cast<size_t>(kCode)];
  char* p = out;
  ((p = putDatePart(p, parts[layout.part[kPart]], layout.twoDigits[kPart], layout.after[kPart])),
   ...);
  *p = 0;
  return static_cast<size_t>(p - out);
}

template <int32_t kCode>
size_t putNumericDateTime(char* out, const int32_t (&parts)[6]) noexcept {
  return putLayoutOf<kCode>(
      out, parts, std::make_index_sequence<kNumericDateTimes[static_cast<size_t>(kCode)].count>{});
}

// The layout writer of each numeric date or time code; null for the other codes.
using PutNumericDateTime = size_t (*)(char*, const int32_t (&)[6]) noexcept;

template <size_t... kIndex>
constexpr std::array<PutNumericDateTime, kLastBuiltinFormatCode + 1> numericWriters(
    std::index_sequence<kIndex...>) {
  std::array<PutNumericDateTime, kLastBuiltinFormatCode + 1> t{};
  ((t[static_cast<size_t>(kNumericCodes[kIndex].code)] =
        &putNumericDateTime<kNumericCodes[kIndex].code>),
   ...);
  return t;
}
constexpr std::array<PutNumericDateTime, kLastBuiltinFormatCode + 1> kNumericWriters =
    numericWriters(std::make_index_sequence<std::size(kNumericCodes)>{});

// Dates and times of a value of 0 or more, with the text's length. False when the text does
// not fit.
bool renderDateTime(const XlsContext* ctx, char* out, int32_t code, double v,
                    size_t& length) noexcept {
  // Only the parts the code shows are worked out (the others stay zero and are not read).
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (((kTimeOnlyCodes >> code) & 1) == 0) {
    xlsSerialToDate(ctx->date1904 ? v + 1462.0 : v, &year, &month, &day);
  }
  if (((kTimeCodes >> code) & 1) != 0) xlsSerialToTime(v, &hour, &minute, &second);
  const int32_t yy = year % 100;
  if (const PutNumericDateTime put = kNumericWriters[static_cast<size_t>(code)]) {
    const int32_t parts[6] = {month, day, yy, hour, minute, second};
    length = put(out, parts);
    return true;
  }
  const char* mon = orEmpty(ctx->shortMonthNames[month]);
  const char* longMon = orEmpty(ctx->longMonthNames[month]);
  const int32_t h12 = hour < 12 ? (hour == 0 ? 12 : hour) : (hour == 12 ? 12 : hour - 12);
  const char* ampm = orEmpty(hour < 12 ? ctx->amText : ctx->pmText);

  WorkWriter w(out);
  // The pieces the codes share: "d", "dd", "d/m/yy" and the clock parts.
  const auto two = [&](int32_t n) { w.integer(n, 2); };
  const auto hourMinute = [&](int32_t h) {
    w.integer(h);
    w.ch(':');
    two(minute);
  };
  const auto space = [&](const char* text) {
    w.ch(' ');
    w.text(text);
  };
  switch (code) {
    case 11:  // d-mmm-yy
      w.integer(day);
      w.ch('-');
      w.text(mon);
      w.ch('-');
      two(yy);
      break;
    case 12:  // d-mmm
      w.integer(day);
      w.ch('-');
      w.text(mon);
      break;
    case 13:  // mmm-yy
      w.text(mon);
      w.ch('-');
      two(yy);
      break;
    case 14:  // h:mm AM/PM
      hourMinute(h12);
      space(ampm);
      break;
    case 15:  // h:mm:ss AM/PM
      hourMinute(h12);
      w.ch(':');
      two(second);
      space(ampm);
      break;
    case 25:
      w.text(mon);
      break;
    case 27: {
      // Elapsed hours for every value, below one day too ("6:00:00" for 0.25). Hours beyond the
      // signed 32-bit range are written as a whole number of their own.
      const double hours = std::trunc(v) * 24.0 + hour;
      if (hours < 2147483648.0) {
        w.integer(static_cast<long>(hours));
      } else {
        w.fixed(hours, 0);
      }
      w.ch(':');
      two(minute);
      w.ch(':');
      two(second);
      break;
    }
    case 39:  // d.mmm yy
      w.integer(day);
      w.ch('.');
      w.text(mon);
      w.ch(' ');
      two(yy);
      break;
    case 40:  // mmmm yy
      w.text(longMon);
      w.ch(' ');
      two(yy);
      break;
    case 41:  // d.mmmm yyyy
      w.integer(day);
      w.ch('.');
      w.text(longMon);
      w.ch(' ');
      two(year);
      break;
    case 42:  // d.m.yy h:mm AM/PM
      w.integer(day);
      w.ch('.');
      w.integer(month);
      w.ch('.');
      two(yy);
      w.ch(' ');
      hourMinute(h12);
      space(ampm);
      break;
    default:  // 45: d-mmm.
      w.integer(day);
      w.ch('-');
      w.text(mon);
      w.ch('.');
      break;
  }
  const bool fits = w.done();
  length = w.length();
  return fits;
}

// The General rule: the value fitted to fitChars characters. Returns the text's length.
// Whole numbers use the whole budget; a text with a decimal point gets one character less,
// and is rounded (not cut) to the decimals that fit.
size_t renderGeneral(char* text, double v, int32_t fitChars) noexcept {
  const auto fit = static_cast<size_t>(fitChars);
  const auto scientific = [&]() -> size_t {
    putScientific(text, v);
    return std::strlen(text);
  };
  if (v >= -2147483648.0 && v <= 2147483647.0 && v == std::trunc(v)) {
    const auto n =
        static_cast<size_t>(xlsPrintInteger(text, kXlsWorkTextSize, static_cast<long>(v)));
    return n > fit ? scientific() : n;
  }
  // Eight decimals of a magnitude from 1e260 on would not fit a work text; such values are
  // written in scientific form.
  if (!(std::fabs(v) < 1e260)) return scientific();
  const size_t length = xlsFixedTextOf(text, v, 8);
  if (fitChars == 0 || std::strcmp(text, "0") == 0 || std::strcmp(text, "-0") == 0) {
    return scientific();
  }
  // Whole numbers beyond the 32-bit range (and values that round to one) have no point.
  const auto* point = static_cast<const char*>(std::memchr(text, '.', length));
  if (point == nullptr) return length > fit ? scientific() : length;
  if (length < fit) return length;
  // Round to the decimals that fit the budget of fitChars - 1 (trailing zeros dropped; a small
  // value may round to "0", which fits where its scientific form would not). With none left,
  // the value is shown as a whole number when that fits the column (999999.5 in 6 characters
  // does not: 1000000), else in scientific form.
  const auto intChars = static_cast<size_t>(point - text);
  if (intChars + 2 < fit) return xlsFixedTextOf(text, v, static_cast<int32_t>(fit - 2 - intChars));
  const auto n = static_cast<size_t>(xlsPrintFixed(text, kXlsWorkTextSize, v, 0));
  return n > fit ? scientific() : n;
}

// A negative date or time, under a built-in or a custom code: no date is shown, the cell is
// filled with "#". Returns the text's length.
size_t negativeDateTime(XlsCellRecord* payload, char* text) noexcept {
  payload->attr.alignment =
      static_cast<uint8_t>((payload->attr.alignment & kVerticalBits) | kFillAlignment);
  std::memcpy(text, "#", 2);
  return 1;
}

// renderFullValue for the values its short path leaves (zeros, infinities and NaN too): the 15
// significant digits and their layout. Kept out of line so that the short path stays lean.
[[gnu::noinline]] size_t renderFifteenDigits(char* text, double v) noexcept {
  if (v == 0.0) {  // -0 too
    std::memcpy(text, "0", 2);
    return 1;
  }
  if (!std::isfinite(v)) {
    putScientific(text, v);
    return std::strlen(text);
  }
  // The digits and the exponent of the rounded value, taken straight from the conversion
  // (not read back from a scientific text).
  char digits[16];
  int exponent = 0;
  const size_t count = xlsSignificantDigits(v, digits, &exponent);

  size_t n = 0;
  if (std::signbit(v)) text[n++] = '-';
  if (exponent >= -9 && exponent < 15) {
    if (exponent < 0) {
      text[n++] = '0';
      text[n++] = '.';
      for (int k = -1; k > exponent; --k) text[n++] = '0';
      std::memcpy(text + n, digits, count);
      n += count;
    } else {
      const auto whole = static_cast<size_t>(exponent) + 1;
      if (count >= whole) {
        std::memcpy(text + n, digits, whole);
        n += whole;
        if (count > whole) {
          text[n++] = '.';
          std::memcpy(text + n, digits + whole, count - whole);
          n += count - whole;
        }
      } else {
        // The digits, then zeros up to the point (15 at most in all).
        std::memcpy(text + n, digits, count);
        std::memset(text + n + count, '0', whole - count);
        n += whole;
      }
    }
  } else {
    text[n++] = digits[0];
    if (count > 1) {
      text[n++] = '.';
      std::memcpy(text + n, digits + 1, count - 1);
      n += count - 1;
    }
    text[n++] = 'E';
    text[n++] = exponent < 0 ? '-' : '+';
    const auto magnitude = static_cast<uint32_t>(exponent < 0 ? -exponent : exponent);
    if (magnitude >= 100) text[n++] = static_cast<char>('0' + magnitude / 100);
    std::memcpy(text + n, kXlsDigitPairs + (magnitude % 100) * 2, 2);
    n += 2;
  }
  text[n] = 0;
  return n;
}

// The General rule for full values: up to 15 significant digits (rounded half away from zero),
// trailing zeros dropped, whatever the column's width. Magnitudes from 1e-9 up to below 1e15 (as
// rounded) are plain decimals, the others mantissa and exponent («1.5E-10», «1.2345E+20»).
// Returns the text's length (at most 26 characters).
[[gnu::always_inline]] inline size_t renderFullValue(char* text, double v) noexcept {
  // Values with at most three decimals, as most entered numbers are, below 1e12: v × 1000 comes
  // out a whole number N below 10^15. v then lies within a 2^-53 part of N / 1000 (the product's
  // rounding), far closer than half a unit of the 15th digit, so N / 1000 is the rounded value:
  // its digits are those of N, with no conversion.
  const double scaled = v * 1000.0;
  if (const auto n = std::fabs(v) < 1e12 ? static_cast<long long>(scaled) : 0;
      n != 0 && static_cast<double>(n) == scaled) {
    const auto magnitude = static_cast<uint64_t>(n < 0 ? -n : n);
    size_t length = 0;
    if (n < 0) text[length++] = '-';
    if (magnitude < 100000000) {
      // Eight digits at once, with eight zeros before them and padding after for fixed-size
      // moves: up to five whole digits (one at least), the point and the three decimals less
      // their trailing zeros, both counts read off the nonzero digit lanes.
      char digits[24];
      std::memcpy(digits, &kXlsAsciiZeros, 8);
      const uint64_t eight = xlsEightDigits(static_cast<uint32_t>(magnitude));
      std::memcpy(digits + 8, &eight, 8);
      std::memcpy(digits + 16, &kXlsAsciiZeros, 8);
      // Not all zeros: the magnitude is not zero.
      const size_t count = 8 - xlsLeadingZeroChars(eight);
      const size_t zeros = xlsTrailingZeroChars(eight);
      const size_t whole = count > 3 ? count - 3 : 1;
      std::memcpy(text + length, digits + 13 - whole, 8);
      length += whole;
      if (zeros < 3) {
        text[length] = '.';
        std::memcpy(text + length + 1, digits + 13, 4);
        length += 4 - zeros;
      }
    } else if (magnitude % 1000 == 0) {
      length += xlsPutScaled(text + length, magnitude / 1000, 0, '.', false, 0);
    } else {
      // Three decimals, then their trailing zeros dropped (two at most).
      length += xlsPutScaled(text + length, magnitude, 3, '.', false, 0);
      while (text[length - 1] == '0') --length;
    }
    text[length] = 0;
    return length;
  }
  return renderFifteenDigits(text, v);
}

// The General rule of a cell: fitted to its column, or the full value when the host asked for
// full values.
[[gnu::always_inline]] inline size_t generalRule(const XlsContext* ctx, char* text, double v,
                                                 const XlsCellRecord* payload,
                                                 int32_t columnWidth) noexcept {
  if (xlsWantsFullValues(ctx)) return renderFullValue(text, v);
  return renderGeneral(text, v, fitCharsOf(payload, columnWidth));
}

// Writes the text of a built-in code (or the General rule) into `text` and its length into
// `length`; true when the decimal separator substitution applies to it.
bool renderByCode(const XlsContext* ctx, XlsCellRecord* payload, char* text, size_t& length,
                  int32_t code, double v, int32_t columnWidth) noexcept {
  const CodeKind kind = kindOf(code);
  if (kind == CodeKind::dateTime && v < 0.0) {
    length = negativeDateTime(payload, text);
    return false;
  }
  if (!std::isfinite(v)) {
    // No format is defined for infinities and NaN: they show the error word of an invalid number.
    std::memcpy(text, "#NUM!", 6);
    length = 5;
    return false;
  }
  static_assert(kEngineeringFormatCode > kLastBuiltinFormatCode);
  if (kind == CodeKind::general) {
    if (code == kEngineeringFormatCode) {
      // Engineering notation: the exponent a multiple of three, as the custom engine shows the
      // code's text.
      length = xlsFormatBySection(ctx, "##0.0E+0", v, text, kXlsWorkTextSize);
      if (length != 0) return true;
    }
    length = generalRule(ctx, text, v, payload, columnWidth);
    return true;
  }
  if (kind == CodeKind::dateTime) {
    if (renderDateTime(ctx, text, code, v, length)) return false;
    putScientific(text, v);
    length = std::strlen(text);
    return true;
  }

  const char cur = ctx->currencySymbol;
  const bool negative = v < 0.0;
  WorkWriter w(text);
  bool fits = true;
  bool sep = false;
  switch (code) {
    case 1:
      w.fixed(v, 0);
      break;
    case 2:
      sep = true;
      w.fixed(v, 2);
      break;
    case 3:
    case 4:
      if (negative) w.ch('-');
      fits = w.amount(ctx, v, code == 3 ? 0 : 2);
      break;
    case 5:
    case 6:
      if (negative) w.ch('(');
      w.ch(cur);
      fits = w.amount(ctx, v, code == 5 ? 0 : 2);
      w.ch(negative ? ')' : ' ');
      break;
    case 7:
    case 8:
    case 28: {
      const int decimals = code == 7 ? 0 : (code == 8 ? 2 : 1);
      sep = code != 7;
      fits = std::isfinite(v * 100.0);
      if (fits) {
        w.fixed(v * 100.0, decimals);
        w.ch('%');
      }
      break;
    }
    case 9:
      sep = true;
      putScientific(text, v);
      break;
    case 20:
    case 21:
      if (negative) w.ch('(');
      fits = w.amount(ctx, v, code == 20 ? 0 : 2);
      w.ch(negative ? ')' : ' ');
      break;
    case 22:
    case 23: {
      // Negative values get a leading '-' and the fraction of their magnitude.
      char fraction[kXlsFractionTextSize];
      xlsFractionText(fraction, v, code == 22 ? 1 : 2);
      w.text(fraction);
      break;
    }
    case 29:
      sep = true;
      w.fixed(v, 1);
      break;
    case 30:
      sep = true;
      w.fixed(v, 3);
      break;
    case 31:
    case 32:
    case 33:
    case 34: {
      const bool twoDecimals = code == 32 || code == 34;
      const bool currency = code == 31 || code == 32;
      if (currency) w.ch(cur);
      if (negative) w.ch('(');
      if (v == 0.0) {
        w.chars("-  ", twoDecimals ? 3 : 1);
      } else {
        fits = w.amount(ctx, v, twoDecimals ? 2 : 0);
      }
      w.ch(negative ? ')' : ' ');
      break;
    }
    default:
      length = generalRule(ctx, text, v, payload, columnWidth);
      return true;
  }
  if (code == 9) {
    length = std::strlen(text);
  } else {
    fits = w.done() && fits;
    length = w.length();
  }
  if (!fits) {
    // Magnitudes whose text would not fit a work text (from about 1e200 for grouped amounts)
    // are shown in scientific form.
    putScientific(text, v);
    length = std::strlen(text);
    return true;
  }
  return sep;
}

}  // namespace

char* xlsFormatValue(XlsContext* ctx, XlsCellRecord* payload, int32_t formatCode, double value,
                     int32_t columnWidth, int32_t textMode) noexcept {
  if (formatCode == kHiddenFormatCode) return nullptr;
  if (columnWidth == 0 && !xlsWantsFullValues(ctx)) return nullptr;

  int32_t code = formatCode;
  if (xlsHasRedNegatives(code)) {
    if (value < 0.0) payload->attr.textColour = kRed;
    code = code == INT32_MIN ? 0 : -code;
  }

  if (code >= kFirstCustomFormatCode) {
    char* result = nullptr;
    int32_t outcome = kCustomNotRendered;
    if (textMode == 1) {
      // A text cell keeps its own text when the engine has nothing for it: the General rule
      // would show the value 0.0 in place of the label.
      if (payload->text == nullptr) return nullptr;
      result = xlsFormatTextWithResult(ctx, payload->text, code, &outcome);
      return result != nullptr || outcome == kCustomNoMemory ? result : payload->text;
    }
    result = xlsApplyCustomFormatWithResult(ctx, code, value, payload, columnWidth, &outcome);
    payload->attr.textColour = ctx->sectionColour;
    // Under a memory failure the cell shows no text rather than a different rendering.
    if (result != nullptr || outcome == kCustomNoMemory) return result;
    if (outcome == kCustomNegativeDateTime) {
      WorkText fill;
      return xlsDupTextOf(ctx, fill, negativeDateTime(payload, fill));
    }
    // Not rendered by the engine: the General rule below.
  }

  WorkText text;
  size_t length = 0;
  const bool substitute = renderByCode(ctx, payload, text, length, code, value, columnWidth);
  if (substitute && ctx->decimalSeparator != '.') {
    auto* point = static_cast<char*>(std::memchr(text, '.', length));
    if (point != nullptr) *point = ctx->decimalSeparator;
  }
  if (length == 0) return nullptr;
  return xlsDupTextOf(ctx, text, length);
}

uint32_t xlsDateTimeParts(XlsContext* ctx, int32_t formatCode, double value) noexcept {
  if (formatCode >= kFirstCustomFormatCode && formatCode != kHiddenFormatCode) {
    return xlsCustomDateTimeParts(ctx, formatCode, value);
  }
  if (kindOf(formatCode) != CodeKind::dateTime) return 0;
  switch (formatCode) {
    case 14:  // h:mm AM/PM
    case 15:  // h:mm:ss AM/PM
    case 16:  // h:mm
    case 17:  // h:mm:ss
    case 26:  // mm:ss
    case 27:  // [h]:mm:ss
      return kXlsTimePart;
    case 18:  // m/d/yy h:mm
    case 42:  // d/m/yy h:mm AM/PM
    case 43:  // d/m/yy h:mm
      return kXlsDatePart | kXlsTimePart;
    default:
      return kXlsDatePart;
  }
}

size_t xlsGeneralText(const XlsContext* ctx, char* text, double value, const XlsCellRecord* cell,
                      int32_t columnWidth) noexcept {
  constexpr int32_t kUnfittedChars = 255;
  const size_t length =
      xlsWantsFullValues(ctx)
          ? renderFullValue(text, value)
          : renderGeneral(text, value,
                          cell != nullptr ? fitCharsOf(cell, columnWidth) : kUnfittedChars);
  if (ctx->decimalSeparator != '.') {
    auto* point = static_cast<char*>(std::memchr(text, '.', length));
    if (point != nullptr) *point = ctx->decimalSeparator;
  }
  return length;
}
