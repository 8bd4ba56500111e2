// The value behind a cell as data: its type's name, the exact number as text, and dates and
// times in ISO 8601.
#pragma once

#include <cstddef>
#include <string>

#include "xlsfilter.h"

namespace xlsview {

// "number", "text", "boolean", "error" or "blank".
const char* valueTypeName(int32_t type);

// The shortest text that reads back to the same double ("0.1", "1e-10", "14.754317602356753").
void appendShortest(std::string& out, double value);

// The longest ISO text isoText writes, with its NUL.
inline constexpr size_t kIsoCapacity = 24;

// A number whose format shows a date or a time, in ISO 8601: "1928-07-23" (a date),
// "08:30:00" (a time of day: the serial's fraction), "2016-01-10T08:30:00" (both); seconds
// rounded to the nearest. Serials count as the workbook counts them: from 1900 (1 is
// 1900-01-01, 60 the 29 February 1900 the file format counts, 61 1900-03-01) or from 1904
// (0 is 1904-01-01). Writes the text and its NUL into out (kIsoCapacity bytes) and returns its
// length; 0 when the value has no ISO form: not a date or time, a date serial below 1 (1900) or
// 0 (1904), the 29 February 1900, a negative time, or a year past 9999.
size_t isoText(const XlsCellValue& value, char* out);

}  // namespace xlsview
