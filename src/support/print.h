// Formatted output into character buffers for the display texts: the conversions the formatter
// uses (%d %ld %s %c %% %f %E with their flags, widths and precisions), written with
// std::to_chars instead of the C library's printf. The text is byte for byte what snprintf writes
// in the "C" locale, truncation included: at most cap - 1 characters and a NUL, and the result is
// the length of the whole text. Anything else (other conversions, infinities and NaN, very long
// fixed texts) goes to vsnprintf itself.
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

// The two conversions of the hot paths without reading a format: the same text and result as
// xlsPrint(out, cap, "%.*f", decimals, value) and xlsPrint(out, cap, "%lld", value).
int xlsPrintFixed(char* out, size_t cap, double value, int decimals) noexcept;
int xlsPrintInteger(char* out, size_t cap, long long value) noexcept;
