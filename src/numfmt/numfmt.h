// The custom number format engine: format code sections, numeric, scientific, date and time
// codes, and text sections.
#pragma once

#include <cstdint>

#include "entry/context.h"

// Display text of `value` under the custom format `formatCode` (164 and up), or null when the
// engine leaves the value to the General rule. Sets sectionColour on every section selection.
char* xlsApplyCustomFormat(XlsContext* ctx, int32_t formatCode, double value) noexcept;
// The text section of the custom format applied to `cellText`, or null.
char* xlsFormatText(XlsContext* ctx, const char* cellText, int32_t formatCode) noexcept;
// Releases whatever the engine cached in the context.
void xlsFreeNumfmtCache(XlsContext* ctx) noexcept;
