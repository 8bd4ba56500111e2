// The built-in value formatter: display text for every built-in format code, the date and time
// serial arithmetic and the number text utilities.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry/context.h"
#include "support/bytes.h"

// Display text of `value` under `formatCode` in a HostTextAlloc block, or null (hidden format
// 999, a zero-width column unless the host asked for full values, no memory). textMode 1: a text
// cell with a custom format; the payload's text is the cell text. May rewrite the payload's
// textColour and alignment.
char* xlsFormatValue(XlsContext* ctx, XlsCellRecord* payload, int32_t formatCode, double value,
                     int32_t columnWidth, int32_t textMode) noexcept;

// What `formatCode` shows of the date serial `value`: kXlsDatePart, kXlsTimePart or both (a
// custom code by the section the value chooses; elapsed time counts as time); 0 for the others.
uint32_t xlsDateTimeParts(XlsContext* ctx, int32_t formatCode, double value) noexcept;

// Capacity of the formatter's work texts; xlsFixedText writes into a buffer of this size.
inline constexpr size_t kXlsWorkTextSize = 276;

// The General rule: `value` fitted to the cell's column of columnWidth twips, with the
// document's decimal separator, as a cell under format code 0 shows it; without a cell, given
// room for 255 characters. With full values, up to 15 significant digits whatever the column.
// `text` holds kXlsWorkTextSize bytes; returns the text's length.
size_t xlsGeneralText(const XlsContext* ctx, char* text, double value, const XlsCellRecord* cell,
                      int32_t columnWidth) noexcept;
// Room for any xlsFractionText result and its NUL.
inline constexpr size_t kXlsFractionTextSize = 18;

// A copy of `text` in a HostTextAlloc kind 0 block, or null.
char* xlsDupText(const XlsContext* ctx, const char* text) noexcept;
// The same for a text whose length is known (no NUL needed at text[length]). Inline: it runs
// for nearly every cell text, and out of line its call and saved registers cost about as much
// as the copy. A caller may pass a literal "" with a length the compiler cannot bound; the copy
// then reads nothing, but GCC takes the inlined copy's wider moves for reads past the literal.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
inline char* xlsDupTextOf(const XlsContext* ctx, const char* text, size_t length) noexcept {
  auto* block = static_cast<char*>(ctx->textAlloc(ctx->textAllocContext, 0, length + 1, 0));
  if (block != nullptr) {
    xlsCopyBytes(block, text, length);
    block[length] = 0;
  }
  return block;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
// Inserts thousands separators into an unsigned number text, in place, then puts in the
// document's separators. The buffer must have room for the grouped text.
void xlsGroupDigits(char thousandsSeparator, char decimalSeparator, char* text) noexcept;
// The same for a text of `length` characters whose first intDigits characters are its integer
// digits (up to its '.'); returns the grouped text's length.
size_t xlsGroupDigitsAt(char thousandsSeparator, char decimalSeparator, char* text, size_t length,
                        size_t intDigits) noexcept;
// `value` with `decimals` decimals, trailing zeros (and a trailing '.') removed. `text` holds
// kXlsWorkTextSize bytes; a value too long for it is written as "%.2E".
void xlsFixedText(char* text, double value, int32_t decimals) noexcept;
// The same, returning the text's length.
size_t xlsFixedTextOf(char* text, double value, int32_t decimals) noexcept;
// The fraction closest to `x` (0 <= x < 1) whose denominator is 1 to maxDenominator (at most
// 999,999,999), in lowest terms: 0/1 when none is closer than 0, 1/1 when none is closer than 1.
// Of two equally close, the one with the smaller denominator. Errors are compared as
// |x - numerator / denominator| in double precision.
struct XlsFraction {
  uint32_t numerator;
  uint32_t denominator;
};
XlsFraction xlsNearestFraction(double x, uint32_t maxDenominator) noexcept;
// `value` as a whole part and the nearest fraction with a 1- or 2-digit denominator; `text`
// holds kXlsFractionTextSize bytes. Negative values get a leading '-'; magnitudes of 2^31 and
// more, and values that are not numbers, are written as "%.2E".
void xlsFractionText(char* text, double value, int32_t digits) noexcept;

// Calendar date of a 1900-system serial's whole part (serial 60 is 29 February 1900); serials
// of 0 or less, of 2^31 or more and NaN give 1900-01-00. Constant time.
void xlsSerialToDate(double serial, int32_t* year, int32_t* month, int32_t* day) noexcept;
// Time of day of the serial's fraction, rounded to the second (hour 24 within half a second of
// midnight; negative parts for a negative serial). Non-finite serials give 0:00:00.
void xlsSerialToTime(double serial, int32_t* hour, int32_t* minute, int32_t* second) noexcept;
