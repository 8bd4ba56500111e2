// Value rendering: the display text of a number under a built-in format code, the General rule
// that fits a number to its column, and the hand-over of custom codes to the format engine.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "format/format.h"
#include "numfmt/numfmt.h"
#include "support/print.h"

namespace {

constexpr int32_t kRed = 0x000000FF;
constexpr int32_t kHiddenCode = 999;
constexpr int32_t kFirstCustomCode = 164;
// Horizontal left with the fill bit: the host repeats "#" across the cell.
constexpr uint8_t kFillAlignment = 0x1C;
constexpr uint8_t kVerticalBits = 0x03;

using WorkText = char[kXlsWorkTextSize];

// Formats into a work text; false when the text does not fit (it is then cut short).
__attribute__((format(printf, 2, 3))) bool put(char* text, const char* format, ...) noexcept {
  va_list args;
  va_start(args, format);
  const int n = xlsVPrint(text, kXlsWorkTextSize, format, args);
  va_end(args);
  return n >= 0 && static_cast<size_t>(n) < kXlsWorkTextSize;
}

void putScientific(char* text, double v) noexcept { put(text, "%.2E", v); }

// Characters the General rule may use: 12 twips per point of font size for one character. A
// font without a size (0 points) counts as 10 points, like a cell without a font; a negative
// column width leaves no room.
int32_t fitCharsOf(const XlsCellRecord* payload, int32_t columnWidth) noexcept {
  int64_t points = 10;
  if (payload->attr.font.present != 0 && payload->attr.font.pointSize > 0) {
    points = payload->attr.font.pointSize;
  }
  if (columnWidth <= 0) return 0;
  return static_cast<int32_t>(int64_t{columnWidth} / (12 * points));
}

// "%.0lf" (decimals 0) or "%.2lf" (decimals 2) of |v| with thousands separators and the
// document's separators. False when the grouped text would not fit a work text.
bool grouped(const XlsContext* ctx, char* text, double v, int decimals) noexcept {
  if (!put(text, "%.*lf", decimals, std::fabs(v))) return false;
  const char* point = std::strchr(text, '.');
  const size_t intDigits = point != nullptr ? static_cast<size_t>(point - text) : std::strlen(text);
  const size_t separators = intDigits >= 1 ? (intDigits - 1) / 3 : 0;
  if (std::strlen(text) + separators >= kXlsWorkTextSize) return false;
  xlsGroupDigits(ctx->thousandsSeparator, ctx->decimalSeparator, text);
  return true;
}

bool isDateTimeCode(int32_t code) noexcept {
  return (code >= 10 && code <= 18) || (code >= 24 && code <= 27) || (code >= 35 && code <= 45);
}

const char* orEmpty(const char* text) noexcept { return text != nullptr ? text : ""; }

// Dates and times of a value of 0 or more. False when the text does not fit.
bool renderDateTime(const XlsContext* ctx, char* out, int32_t code, double v) noexcept {
  int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  xlsSerialToDate(ctx->date1904 ? v + 1462.0 : v, &year, &month, &day);
  xlsSerialToTime(v, &hour, &minute, &second);
  const int32_t yy = year % 100;
  const char* mon = orEmpty(ctx->shortMonthNames[month]);
  const char* longMon = orEmpty(ctx->longMonthNames[month]);
  const int32_t h12 = hour < 12 ? (hour == 0 ? 12 : hour) : (hour == 12 ? 12 : hour - 12);
  const char* ampm = orEmpty(hour < 12 ? ctx->amText : ctx->pmText);

  switch (code) {
    case 10:
      return put(out, "%d/%d/%.2d", month, day, yy);
    case 11:
      return put(out, "%d-%s-%.2d", day, mon, yy);
    case 12:
      return put(out, "%d-%s", day, mon);
    case 13:
      return put(out, "%s-%.2d", mon, yy);
    case 14:
      return put(out, "%d:%.2d %s", h12, minute, ampm);
    case 15:
      return put(out, "%d:%.2d:%.2d %s", h12, minute, second, ampm);
    case 16:
      return put(out, "%d:%.2d", hour, minute);
    case 17:
      return put(out, "%d:%.2d:%.2d", hour, minute, second);
    case 18:
      return put(out, "%d/%d/%.2d %d:%.2d", month, day, yy, hour, minute);
    case 24:
      return put(out, "%d", day);
    case 25:
      return put(out, "%s", mon);
    case 26:
      return put(out, "%.2d:%.2d", minute, second);
    case 27: {
      // Elapsed hours for every value, below one day too ("6:00:00" for 0.25). Hours beyond the
      // signed 32-bit range are written as a whole number of their own.
      const double hours = std::trunc(v) * 24.0 + hour;
      if (hours < 2147483648.0) {
        return put(out, "%ld:%.2d:%.2d", static_cast<long>(hours), minute, second);
      }
      return put(out, "%.0lf:%.2d:%.2d", hours, minute, second);
    }
    case 35:
      return put(out, "%.1d/%.1d", month, day);
    case 36:
      return put(out, "%.2d/%.2d/%.2d", month, day, yy);
    case 37:
      return put(out, "%d.%d", day, month);
    case 38:
      return put(out, "%d.%d.%.2d", day, month, yy);
    case 39:
      return put(out, "%d.%s %.2d", day, mon, yy);
    case 40:
      return put(out, "%s %.2d", longMon, yy);
    case 41:
      return put(out, "%d.%s %.2d", day, longMon, year);
    case 42:
      return put(out, "%d.%d.%.2d %d:%.2d %s", day, month, yy, h12, minute, ampm);
    case 43:
      return put(out, "%d.%d.%.2d %d:%.2d", day, month, yy, hour, minute);
    case 44:
      return put(out, "%.2d.%.2d.%.2d", day, month, yy);
    default:
      return put(out, "%d-%s.", day, mon);  // 45
  }
}

// The General rule: the value fitted to fitChars characters.
void renderGeneral(char* text, double v, int32_t fitChars) noexcept {
  const auto tooLong = [&] { return std::strlen(text) > static_cast<size_t>(fitChars); };
  if (v > 2147483647.0) {
    if (!put(text, "%lf", v) || tooLong()) putScientific(text, v);
    return;
  }
  if (v >= -2147483648.0 && v == std::trunc(v)) {
    put(text, "%ld", static_cast<long>(v));
    if (tooLong()) putScientific(text, v);
    return;
  }
  // Eight decimals of a magnitude from 1e260 on would not fit a work text; such values (large
  // negative numbers only, here) are written in scientific form.
  if (!(std::fabs(v) < 1e260)) {
    putScientific(text, v);
    return;
  }
  xlsFixedText(text, v, 8);
  if (fitChars == 0 || std::strcmp(text, "0") == 0 || std::strcmp(text, "-0") == 0) {
    putScientific(text, v);
    return;
  }
  const char* point = std::strchr(text, '.');
  if (fitChars == 1) {
    if (text[0] != 0 && text[1] == '.') {
      text[1] = 0;
    } else {
      putScientific(text, v);
    }
    return;
  }
  if (point == nullptr) {
    if (tooLong()) putScientific(text, v);
    return;
  }
  const auto intChars = static_cast<size_t>(point - text);
  const auto fit = static_cast<size_t>(fitChars);
  if (intChars < fit) {
    if (std::strlen(text) > fit - 1) text[fit - 1] = 0;
    return;
  }
  // The integer part alone fills the column: cutting would drop its digits, so the value is
  // shown rounded to a whole number when that fits, else in scientific form.
  put(text, "%.0lf", v);
  if (tooLong()) putScientific(text, v);
}

// Writes the text of a built-in code (or the General rule) into `text`; true when the decimal
// separator substitution applies to it.
bool renderByCode(const XlsContext* ctx, XlsCellRecord* payload, char* text, int32_t code, double v,
                  int32_t fitChars) noexcept {
  if (isDateTimeCode(code) && v < 0.0) {
    // A negative date or time fills the cell with "#".
    payload->attr.alignment =
        static_cast<uint8_t>((payload->attr.alignment & kVerticalBits) | kFillAlignment);
    put(text, "#");
    return false;
  }
  if (!std::isfinite(v)) {
    // No format is defined for infinities and NaN: they show the error word of an invalid number.
    put(text, "#NUM!");
    return false;
  }
  if (isDateTimeCode(code)) {
    if (renderDateTime(ctx, text, code, v)) return false;
    putScientific(text, v);
    return true;
  }

  const char cur = ctx->currencySymbol;
  const bool negative = v < 0.0;
  WorkText g;  // the grouped amount
  bool fits = true;
  bool sep = false;
  switch (code) {
    case 1:
      fits = put(text, "%.0lf", v);
      break;
    case 2:
      sep = true;
      fits = put(text, "%.2lf", v);
      break;
    case 3:
    case 4:
      fits = grouped(ctx, g, v, code == 3 ? 0 : 2) && put(text, "%s%s", negative ? "-" : "", g);
      break;
    case 5:
    case 6:
      fits = grouped(ctx, g, v, code == 5 ? 0 : 2) &&
             (negative ? put(text, "(%c%s)", cur, g) : put(text, "%c%s ", cur, g));
      break;
    case 7:
    case 8:
    case 28: {
      const int decimals = code == 7 ? 0 : (code == 8 ? 2 : 1);
      sep = code != 7;
      fits = std::isfinite(v * 100.0) && put(text, "%.*lf%%", decimals, v * 100.0);
      break;
    }
    case 9:
      sep = true;
      fits = put(text, "%.2E", v);
      break;
    case 20:
    case 21:
      fits = grouped(ctx, g, v, code == 20 ? 0 : 2) &&
             (negative ? put(text, "(%s)", g) : put(text, "%s ", g));
      break;
    case 22:
    case 23: {
      // Negative values get a leading '-' and the fraction of their magnitude.
      char fraction[kXlsFractionTextSize];
      xlsFractionText(fraction, v, code == 22 ? 1 : 2);
      fits = put(text, "%s", fraction);
      break;
    }
    case 29:
      sep = true;
      fits = put(text, "%.1lf", v);
      break;
    case 30:
      sep = true;
      fits = put(text, "%.3lf", v);
      break;
    case 31:
    case 32:
    case 33:
    case 34: {
      const bool twoDecimals = code == 32 || code == 34;
      const bool currency = code == 31 || code == 32;
      if (v == 0.0) {
        put(g, "%s", twoDecimals ? "-  " : "-");
      } else {
        fits = grouped(ctx, g, v, twoDecimals ? 2 : 0);
      }
      if (fits) {
        if (currency) {
          fits = negative ? put(text, "%c(%s)", cur, g) : put(text, "%c%s ", cur, g);
        } else {
          fits = negative ? put(text, "(%s)", g) : put(text, "%s ", g);
        }
      }
      break;
    }
    default:
      renderGeneral(text, v, fitChars);
      return true;
  }
  if (!fits) {
    // Magnitudes whose text would not fit a work text (from about 1e200 for grouped amounts)
    // are shown in scientific form.
    putScientific(text, v);
    return true;
  }
  return sep;
}

}  // namespace

char* xlsFormatValue(XlsContext* ctx, XlsCellRecord* payload, int32_t formatCode, double value,
                     int32_t columnWidth, int32_t textMode) noexcept {
  if (formatCode == kHiddenCode || columnWidth == 0) return nullptr;
  const int32_t fitChars = fitCharsOf(payload, columnWidth);

  int32_t code = formatCode;
  if (code < 0) {
    if (value < 0.0) payload->attr.textColour = kRed;
    code = code == INT32_MIN ? 0 : -code;
  }

  if (code >= kFirstCustomCode) {
    char* result = nullptr;
    int32_t outcome = kCustomNotRendered;
    if (textMode == 1) {
      // A text cell keeps its own text when the engine has nothing for it: the General rule
      // would show the value 0.0 in place of the label.
      if (payload->text == nullptr) return nullptr;
      result = xlsFormatTextWithResult(ctx, payload->text, code, &outcome);
      return result != nullptr || outcome == kCustomNoMemory ? result : payload->text;
    }
    result = xlsApplyCustomFormatWithResult(ctx, code, value, &outcome);
    payload->attr.textColour = ctx->sectionColour;
    // Under a memory failure the cell shows no text rather than a different rendering.
    if (result != nullptr || outcome == kCustomNoMemory) return result;
    // Not rendered by the engine: the General rule below.
  }

  WorkText text;
  const bool substitute = renderByCode(ctx, payload, text, code, value, fitChars);
  if (substitute && ctx->decimalSeparator != '.') {
    char* point = std::strchr(text, '.');
    if (point != nullptr) *point = ctx->decimalSeparator;
  }
  if (text[0] == 0) return nullptr;
  return xlsDupText(ctx, text);
}
