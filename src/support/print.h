// Formatted output into character buffers for the display texts: the conversions the formatter
// uses (%d %ld %s %c %% %f %E with their flags, widths and precisions), written with
// std::to_chars instead of the C library's printf. The text is byte for byte what snprintf writes
// in the "C" locale, truncation included: at most cap - 1 characters and a NUL, and the result is
// the length of the whole text. Anything else (other conversions, infinities and NaN, very long
// fixed texts) goes to vsnprintf itself. Numbers shown in cells go through xlsPrintFixed and
// xlsPrintScientific below, which round as spreadsheets do.
#pragma once

#include <cstdarg>
#include <cstddef>

__attribute__((format(printf, 3, 4))) int xlsPrint(char* out, size_t cap, const char* format,
                                                   ...) noexcept;
int xlsVPrint(char* out, size_t cap, const char* format, va_list args) noexcept;

// "00" to "99", for writing digits two at a time.
inline constexpr char kXlsDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The number conversions of the display texts, which round as spreadsheets do: the value is
// first taken to 15 significant digits, then rounded to the digits shown, both times half away
// from zero (2.675 with two decimals is "2.68", 2.5 with none "3", 1e17 + 1 "100000000000000000").
// The layout, the sign (also of a value that rounds to zero) and the truncation to cap are those
// of xlsPrint(out, cap, "%.*f", decimals, value) and "%.*E"; a negative decimals counts as 6, and
// infinities and NaN are written as xlsPrint writes them.
int xlsPrintFixed(char* out, size_t cap, double value, int decimals) noexcept;
int xlsPrintScientific(char* out, size_t cap, double value, int decimals) noexcept;
// The digits of a finite value taken to 15 significant digits (half away from zero), as
// xlsPrintScientific(out, cap, value, 14) shows them: writes 16 bytes at `digits`, of which the
// returned count (1 to 15) are the digits with trailing zeros dropped («0» for a zero), and sets
// `exponent` to the decimal exponent of the first digit (0 for a zero). The sign is not written.
size_t xlsSignificantDigits(double value, char* digits, int* exponent) noexcept;
// The double nearest to the value taken to 15 significant digits (half away from zero), for
// arithmetic that must follow the digits shown; magnitudes below 1e-8 and from 1e37 on, zeros
// and values that are not finite come back unchanged.
double xlsRoundSignificant(double value) noexcept;
// xlsPrint(out, cap, "%lld", value) without reading a format.
int xlsPrintInteger(char* out, size_t cap, long long value) noexcept;
