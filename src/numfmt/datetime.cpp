// Date and time format codes: the section is read into fields once, each "m" and "mm" decided as
// month or minute in order; a cell then only writes the fields.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "format/format.h"
#include "numfmt/engine.h"
#include "support/print.h"

namespace {

// The engine's own name tables, spelled as stored documents have always shown them.
constexpr const char* kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonths[] = {"January",   "Feburary", "March",    "April",
                                       "May",       "June",     "July",     "August",
                                       "September", "October",  "November", "December"};
constexpr const char* kShortWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thr", "Fri", "Sat"};
constexpr const char* kLongWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thrusday", "Friday", "Saturday"};
constexpr char kMonthLetters[] = "JFMAMJJASOND";

// Every field takes at least one character of the section.
inline constexpr size_t kMaxFields = kSectionCapacity;
// Fractional seconds show at most three digits; a further '0' is a literal.
inline constexpr int32_t kMaxFractionDigits = 3;

using Kind = XlsDateKind;
using Field = XlsDateField;

constexpr char lowerAscii(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Date and time codes are read without regard to case: "YYYY" is "yyyy", "A/P" is "a/p".
// c is a small letter (or no letter at all).
size_t runOf(const char* text, size_t length, size_t i, char c) noexcept {
  size_t n = 0;
  while (i + n < length && lowerAscii(text[i + n]) == c) ++n;
  return n;
}

// code is in small letters.
bool startsWith(const char* text, size_t length, size_t i, const char* code) noexcept {
  const size_t n = std::strlen(code);
  if (n > length - i) return false;
  for (size_t k = 0; k < n; ++k) {
    if (lowerAscii(text[i + k]) != code[k]) return false;
  }
  return true;
}

// First pass: the section as a list of at most kMaxFields fields.
size_t readFields(const char* s, size_t length, Field* fields) noexcept {
  size_t count = 0;
  auto add = [&](Kind kind, uint8_t variant) {
    fields[count] = Field{kind, variant, 0, 0, 0};
    ++count;
  };
  auto addChar = [&](char c) {
    fields[count] = Field{Kind::literal, 0, c, 0, 0};
    ++count;
  };
  size_t i = 0;
  while (i < length && count < kMaxFields) {
    const char c = s[i];
    switch (lowerAscii(c)) {
      case '"': {
        size_t j = i + 1;
        while (j < length && s[j] != '"') ++j;
        if (j >= length) return count;  // a quote never closed drops the rest
        fields[count] = Field{Kind::literal, 0, 0, static_cast<uint8_t>(i + 1),
                              static_cast<uint8_t>(j - i - 1)};
        if (j > i + 1) ++count;
        i = j + 1;
        break;
      }
      case '\\':
      case '_':
        if (i + 1 < length) addChar(c == '\\' ? s[i + 1] : ' ');
        i += 2;
        break;
      case 'y': {
        const size_t run = runOf(s, length, i, 'y');
        if (run >= 4) {
          add(Kind::year, 2);
          i += 4;
        } else if (run >= 2) {
          add(Kind::year, 1);
          i += 2;
        } else {
          ++i;  // a lone 'y' shows nothing
        }
        break;
      }
      case 'm': {
        const size_t run = runOf(s, length, i, 'm');
        if (run >= 5) {
          add(Kind::monthName, 3);
          i += 5;
        } else if (run >= 3) {
          add(Kind::monthName, run == 4 ? 2 : 1);
          i += run;
        } else {
          add(Kind::monthOrMinute, static_cast<uint8_t>(run));
          i += run;
        }
        break;
      }
      case 'd': {
        const size_t run = runOf(s, length, i, 'd');
        const size_t taken = run >= 4 ? 4 : run;
        add(taken >= 3 ? Kind::weekday : Kind::day, taken == 3 || taken == 1 ? 1 : 2);
        i += taken;
        break;
      }
      case 'h':
      case 's': {
        const char letter = lowerAscii(c);
        const size_t taken = runOf(s, length, i, letter) >= 2 ? 2 : 1;
        add(letter == 'h' ? Kind::hour : Kind::second, static_cast<uint8_t>(taken));
        i += taken;
        break;
      }
      case 'a':
        // The marker is shown in the case of the code's first letter.
        if (startsWith(s, length, i, "am/pm")) {
          add(Kind::ampm, c == 'A' ? 1 : 2);
          i += 5;
        } else if (startsWith(s, length, i, "a/p")) {
          add(Kind::ampm, c == 'A' ? 4 : 3);
          i += 3;
        } else {
          ++i;  // begins no AM/PM code: shows nothing
        }
        break;
      case '.': {
        // ".0", ".00", ".000": fractional seconds; a '.' without a '0' after it is a separator.
        size_t zeros = runOf(s, length, i + 1, '0');
        if (zeros > kMaxFractionDigits) zeros = kMaxFractionDigits;
        if (zeros == 0) {
          addChar('.');
        } else {
          add(Kind::fraction, static_cast<uint8_t>(zeros));
        }
        i += 1 + zeros;
        break;
      }
      case '[': {
        // Elapsed time: "[h]", "[mm]", "[ss]" and longer runs of one letter, either case.
        const char letter = i + 1 < length ? lowerAscii(s[i + 1]) : 0;
        size_t run = 0;
        while (i + 1 + run < length && lowerAscii(s[i + 1 + run]) == letter) ++run;
        const bool closed = i + 1 + run < length && s[i + 1 + run] == ']';
        if ((letter == 'h' || letter == 'm' || letter == 's') && run != 0 && closed) {
          const Kind kind = letter == 'h'   ? Kind::elapsedHours
                            : letter == 'm' ? Kind::elapsedMinutes
                                            : Kind::elapsedSeconds;
          add(kind, static_cast<uint8_t>(run > 32 ? 32 : run));
          i += run + 2;
        } else {
          addChar('[');
          ++i;
        }
        break;
      }
      default:
        addChar(c);
        ++i;
        break;
    }
  }
  return count;
}

bool isHour(Kind k) noexcept { return k == Kind::hour || k == Kind::elapsedHours; }
bool isMinute(Kind k) noexcept { return k == Kind::minute || k == Kind::elapsedMinutes; }
bool isSecond(Kind k) noexcept { return k == Kind::second || k == Kind::elapsedSeconds; }

// An "m" or "mm" is a minute after an hour (with no minute between) or before a second.
Kind decideMonthOrMinute(const Field* fields, size_t count, size_t at) noexcept {
  for (size_t i = at; i-- > 0;) {
    if (isMinute(fields[i].kind)) break;
    if (isHour(fields[i].kind)) return Kind::minute;
  }
  for (size_t i = at + 1; i < count; ++i) {
    const Kind k = fields[i].kind;
    if (k == Kind::literal || k == Kind::monthOrMinute) continue;
    return isSecond(k) ? Kind::minute : Kind::month;
  }
  return Kind::month;
}

struct ClockParts {
  int32_t hour;
  int32_t minute;
  int32_t second;
  int32_t fraction;  // units of 10^-fractionDigits second
};

// The time of day rounded to fractionDigits decimals of a second, in the manner of the whole-second
// clock conversion (which it matches for 0 decimals).
ClockParts clockWithFraction(double serial, int32_t fractionDigits) noexcept {
  const double whole = std::trunc(serial);
  const double scale = std::pow(10.0, fractionDigits);
  const double units = std::trunc((serial - whole) * 86400.0 * scale + 0.5);
  const auto all = static_cast<int64_t>(units);  // |units| <= 86400000 + 1
  const auto perSecond = static_cast<int64_t>(scale);
  const int64_t seconds = all / perSecond;
  ClockParts c{};
  c.fraction = static_cast<int32_t>(all % perSecond);
  if (c.fraction < 0) c.fraction = -c.fraction;
  c.second = static_cast<int32_t>(seconds % 60);
  c.minute = static_cast<int32_t>((seconds / 60) % 60);
  c.hour = static_cast<int32_t>(seconds / 3600);
  return c;
}

// The text "%0*d" writes for value with the given width (0 for "%d"); returns its length.
size_t printInt(char* dest, int32_t value, size_t width) noexcept {
  if (value >= 1000 && value <= 9999 && width <= 4) {
    // A year of four digits.
    dest[0] = static_cast<char>('0' + value / 1000);
    dest[1] = static_cast<char>('0' + value / 100 % 10);
    dest[2] = static_cast<char>('0' + value / 10 % 10);
    dest[3] = static_cast<char>('0' + value % 10);
    return 4;
  }
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char reversed[12];
  size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t n = 0;
  if (value < 0) dest[n++] = '-';
  // Zeros after the sign, up to the width.
  for (size_t k = n + count; k < width; ++k) dest[n++] = '0';
  while (count != 0) dest[n++] = reversed[--count];
  return n;
}

// putInt beyond two digits.
[[gnu::noinline]] void putLongInt(XlsOutput& out, int32_t value, size_t width) noexcept {
  char text[48];
  const size_t n = printInt(text, value, width);
  out.put(text, n);
}

[[gnu::always_inline]] inline void putInt(XlsOutput& out, int32_t value, size_t width) noexcept {
  if (value >= 0 && value < 100 && width <= 2) {
    // Clock and calendar parts: one or two digits, from the pair of digits.
    const size_t one = value < 10 && width != 2 ? 1 : 0;
    out.put(kXlsDigitPairs + value * 2 + one, 2 - one);
    return;
  }
  putLongInt(out, value, width);
}

void putName(XlsOutput& out, const char* name) noexcept {
  for (; *name != 0; ++name) out.put(*name);
}

// An elapsed count as "%0*.0f" writes it.
void putElapsed(XlsOutput& out, double elapsed, int width) noexcept {
  char text[400];
  if (!std::isfinite(elapsed)) {
    xlsPrint(text, sizeof text, "%0*.0f", width, elapsed);
    putName(out, text);
    return;
  }
  const int printed = xlsPrintFixed(text, sizeof text, elapsed, 0);
  const size_t length = printed >= 0 && static_cast<size_t>(printed) < sizeof text
                            ? static_cast<size_t>(printed)
                            : strnlen(text, sizeof text);
  const size_t sign = length != 0 && text[0] == '-' ? 1 : 0;
  if (sign != 0) out.put('-');
  for (size_t k = length; k < static_cast<size_t>(width); ++k) out.put('0');
  out.put(text + sign, length - sign);
}

}  // namespace

void xlsCompileDateTime(XlsCompiledSection* s) noexcept {
  const size_t length = strnlen(s->text, kSectionCapacity);
  Field* fields = s->fields;
  const size_t count = length == 0 ? 0 : readFields(s->text, length, fields);
  s->fieldCount = static_cast<uint16_t>(count);
  s->twelveHour = false;
  s->fractionDigits = 0;
  for (size_t i = 0; i < count; ++i) {
    if (fields[i].kind == Kind::ampm) s->twelveHour = true;
    if (fields[i].kind == Kind::fraction && fields[i].variant > s->fractionDigits) {
      s->fractionDigits = fields[i].variant;
    }
  }
  // "m" and "mm" are decided in order, each seeing the decisions before it.
  for (size_t i = 0; i < count; ++i) {
    if (fields[i].kind == Kind::monthOrMinute) {
      fields[i].kind = decideMonthOrMinute(fields, count, i);
    }
  }
}

void xlsRenderDateTime(XlsOutput& out, const XlsCompiledSection& s, double value,
                       bool date1904) noexcept {
  const size_t count = s.fieldCount;
  if (count == 0) return;
  const Field* fields = s.fields;
  const int32_t fractionDigits = s.fractionDigits;

  // The calendar and the clock, once per call.
  const double dateSerial = date1904 ? value + 1462.0 : value;
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  xlsSerialToDate(dateSerial, &year, &month, &day);
  ClockParts clock{};
  if (fractionDigits == 0) {
    xlsSerialToTime(value, &clock.hour, &clock.minute, &clock.second);
  } else {
    // With fractional seconds the clock is rounded to their precision, not to whole seconds, so
    // that 9.75 seconds show as "09.8" and not "10.8".
    clock = clockWithFraction(value, fractionDigits);
  }
  // Weekday from the same day count as the date (1 Sunday ... 7 Saturday): serial 1, the first
  // of January 1900, counts as a Sunday, and day 0 as a Saturday.
  const int64_t dayCount =
      dateSerial >= 1.0 && dateSerial < 2147483648.0 ? static_cast<int64_t>(dateSerial) : 0;
  const auto weekday = static_cast<int32_t>((dayCount + 6) % 7 + 1);
  // Elapsed counts run over the whole days of the serial; the date system does not change them.
  const double wholeDays = std::trunc(value);

  for (size_t i = 0; i < count; ++i) {
    const Field& field = fields[i];
    const size_t width = field.variant == 2 ? 2 : 0;
    switch (field.kind) {
      case Kind::literal:
        if (field.length != 0) {
          out.put(s.text + field.start, field.length);
        } else {
          out.put(field.ch);
        }
        break;
      case Kind::year: {
        char text[48];
        const size_t n = printInt(text, year, 4);
        // The short year is the four-digit text from its third character on.
        if (field.variant != 1) {
          out.put(text, n);
        } else if (n > 2) {
          out.put(text + 2, n - 2);
        }
        break;
      }
      case Kind::monthName:
        if (month < 1 || month > 12) break;
        if (field.variant == 3) {
          out.put(kMonthLetters[month - 1]);
        } else {
          putName(out, field.variant == 2 ? kLongMonths[month - 1] : kShortMonths[month - 1]);
        }
        break;
      case Kind::month:
        putInt(out, month, width);
        break;
      case Kind::minute:
        putInt(out, clock.minute, width);
        break;
      case Kind::weekday:
        if (weekday < 1 || weekday > 7) break;
        putName(out, width != 0 ? kLongWeekdays[weekday - 1] : kShortWeekdays[weekday - 1]);
        break;
      case Kind::day:
        putInt(out, day, width);
        break;
      case Kind::hour: {
        int32_t hour = clock.hour;
        if (s.twelveHour) {
          if (hour == 0 || hour == 24) {
            hour = 12;
          } else if (hour >= 13 && hour <= 23) {
            hour -= 12;
          }
        }
        putInt(out, hour, width);
        break;
      }
      case Kind::second:
        putInt(out, clock.second, width);
        break;
      case Kind::ampm: {
        const bool morning = clock.hour < 12;
        static constexpr const char* kMarks[4][2] = {
            {"AM", "PM"}, {"am", "pm"}, {"a", "p"}, {"A", "P"}};
        putName(out, kMarks[field.variant - 1][morning ? 0 : 1]);
        break;
      }
      case Kind::fraction: {
        // Digits of the clock's fraction, cut to this field's width.
        char digits[48];
        const size_t n = printInt(digits, clock.fraction, static_cast<size_t>(fractionDigits));
        out.put('.');
        out.put(digits, n < field.variant ? n : field.variant);
        break;
      }
      case Kind::elapsedHours:
      case Kind::elapsedMinutes:
      case Kind::elapsedSeconds: {
        // The whole elapsed count, with the time of day's rounding: 1.5 days in "[h]" is 36.
        double elapsed = wholeDays * 24.0 + clock.hour;
        if (field.kind != Kind::elapsedHours) elapsed = elapsed * 60.0 + clock.minute;
        if (field.kind == Kind::elapsedSeconds) elapsed = elapsed * 60.0 + clock.second;
        putElapsed(out, elapsed + 0.0, static_cast<int>(field.variant));
        break;
      }
      case Kind::monthOrMinute:
        break;
    }
  }
}
