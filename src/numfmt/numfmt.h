// The custom number format engine: format code sections, numeric, scientific, date and time
// codes, and text sections.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry/context.h"

// Display text of `value` under the custom format `formatCode` (164 and up), or null when the
// engine leaves the value to the General rule. Sets sectionColour on every section selection.
char* xlsApplyCustomFormat(XlsContext* ctx, int32_t formatCode, double value) noexcept;
// The text section of the custom format applied to `cellText`, or null.
char* xlsFormatText(XlsContext* ctx, const char* cellText, int32_t formatCode) noexcept;
// Whether a text cell under the custom format `formatCode` is shown by one of its sections (one
// holding '@', or the fourth); false for a code not in the table. Decided once per parsed code.
bool xlsHasTextSection(XlsContext* ctx, int32_t formatCode) noexcept;
// Why a call above returned what it did. A null result means either that the engine leaves the
// value to the General rule, or that the host gave no memory for the text it rendered; only the
// first should lead on to the General rule (under a memory failure the cell shows no text).
enum XlsCustomResult : int32_t {
  kCustomRendered = 0,     // a text (possibly empty) came back
  kCustomNotRendered = 1,  // null: not in the table, or a section for the General rule
  kCustomNoMemory = 2,     // null: the host gave no memory for the text
  // null: a negative value under a date or time section, which the cell shows as under a
  // built-in date or time format (a "#" that fills the cell)
  kCustomNegativeDateTime = 3,
};
// The two calls above with the reason written to *result. A General section is fitted to the
// cell's column of columnWidth twips (xlsApplyCustomFormat knows no cell: see xlsGeneralText).
char* xlsApplyCustomFormatWithResult(XlsContext* ctx, int32_t formatCode, double value,
                                     const XlsCellRecord* cell, int32_t columnWidth,
                                     int32_t* result) noexcept;
char* xlsFormatTextWithResult(XlsContext* ctx, const char* cellText, int32_t formatCode,
                              int32_t* result) noexcept;
// The same for a cell text of cellLength bytes (no NUL needed after them).
char* xlsFormatTextOfLength(XlsContext* ctx, const char* cellText, size_t cellLength,
                            int32_t formatCode, int32_t* result) noexcept;
// `value` under a custom code of the one section sectionText, for a built-in format whose rule
// is that of a custom code. Writes at most capacity - 1 characters and a NUL into text and
// returns their count; 0 when the engine leaves the value to the General rule.
size_t xlsFormatBySection(const XlsContext* ctx, const char* sectionText, double value, char* text,
                          size_t capacity) noexcept;
// What the section of the custom format `formatCode` that `value` chooses shows of a date serial:
// kXlsDatePart for a date field (year, month, day, weekday), kXlsTimePart for a clock or elapsed
// time field; 0 for a section without such fields and for a code not in the table.
inline constexpr uint32_t kXlsDatePart = 1, kXlsTimePart = 2;
uint32_t xlsCustomDateTimeParts(XlsContext* ctx, int32_t formatCode, double value) noexcept;
// Releases whatever the engine cached in the context.
void xlsFreeNumfmtCache(XlsContext* ctx) noexcept;
