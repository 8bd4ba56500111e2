// Format codes, the small integers a cell's number format becomes, and the BIFF5/BIFF8 format
// indexes behind them. Named here once for the format table, the cell formats, cell emission
// and the value formatter.
#pragma once

#include <cstdint>

// 0 is General and 1 to 45 are the built-in formats the value formatter renders itself.
inline constexpr int32_t kGeneralFormatCode = 0;
inline constexpr int32_t kLastBuiltinFormatCode = 45;
// A built-in format with negative numbers shown in red has the negated code of the plain one
// (-5, -6, -20 and -21 occur).
constexpr int32_t xlsRedNegatives(int32_t code) noexcept { return -code; }
constexpr bool xlsHasRedNegatives(int32_t code) noexcept { return code < 0; }
// Format index 48, "##0.0E+0", keeps its index as its code: engineering notation.
inline constexpr int32_t kEngineeringFormatCode = 48;
// ";;;": the cell shows no text.
inline constexpr int32_t kHiddenFormatCode = 999;
// Custom format texts get the codes 164, 165, ... in the order they appear.
inline constexpr int32_t kFirstCustomFormatCode = 164;

// BIFF5/BIFF8 format indexes 0 to 49 are built in and have map entries of their own, 50 to 163
// are locale-specific, and from 164 on they are custom: a custom index sits in the format code
// map at its index less 114, so that the first custom format lands right after the built-in
// entries.
inline constexpr uint32_t kBuiltinFormatIndexCount = 50;
inline constexpr uint32_t kFirstCustomFormatIndex = 164;
inline constexpr uint32_t kCustomFormatIndexShift =
    kFirstCustomFormatIndex - kBuiltinFormatIndexCount;
static_assert(kCustomFormatIndexShift == 114);
