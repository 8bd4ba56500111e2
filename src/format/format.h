// The built-in value formatter: display text for every built-in format code, the date and time
// serial arithmetic and the number text utilities.
#pragma once

#include <cstdint>

#include "entry/context.h"

// Display text of `value` under `formatCode` in a HostTextAlloc block, or null (hidden format
// 999, a zero-width column, no memory). textMode 1: a text cell with a custom format; the
// payload's text is the cell text. May rewrite the payload's textColour and alignment.
char* xlsFormatValue(XlsContext* ctx, XlsCellRecord* payload, int32_t formatCode, double value,
                     int32_t columnWidth, int32_t textMode) noexcept;

// A copy of `text` in a HostTextAlloc kind 0 block, or null.
char* xlsDupText(const XlsContext* ctx, const char* text) noexcept;
// Inserts thousands separators into an unsigned number text, in place, then puts in the
// document's separators. The buffer must have room for the grouped text.
void xlsGroupDigits(char thousandsSeparator, char decimalSeparator, char* text) noexcept;
// `value` with `decimals` decimals, trailing zeros (and a trailing '.') removed.
void xlsFixedText(char* text, double value, int32_t decimals) noexcept;
// `value` as a whole part and the nearest fraction with a 1- or 2-digit denominator.
void xlsFractionText(char* text, double value, int32_t digits) noexcept;

void xlsSerialToDate(double serial, int32_t* year, int32_t* month, int32_t* day) noexcept;
void xlsSerialToTime(double serial, int32_t* hour, int32_t* minute, int32_t* second) noexcept;
