// Texts as the host gets them: single-byte as the file stores them, or UTF-8 when the host asked
// for it (xlsOptionUtf8), converted from 16-bit characters, from BIFF8's compressed (Latin-1)
// characters or from the workbook's code page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "biff/cursor.h"
#include "entry/context.h"

// CODEPAGE 1200: before BIFF8, some writers store texts as UTF-16LE behind a byte count.
inline constexpr uint16_t kCodePageUtf16 = 1200;

// The characters of a text as a record stores them.
struct XlsStoredText {
  const uint8_t* data;
  uint32_t count;  // characters: bytes, or 16-bit units when wide
  bool wide;       // 16-bit little-endian characters
};

inline bool xlsWantsUtf8(const XlsContext* ctx) noexcept {
  return (ctx->optionFlags & xlsOptionUtf8) != 0;
}

// A workbook before BIFF8 whose code page is 1200: its texts are either 8-bit (ASCII) or UTF-16LE,
// and their length fields count bytes.
inline bool xlsStoresUtf16Bytes(const XlsContext* ctx) noexcept {
  return !ctx->isBiff8 && ctx->codePage == kCodePageUtf16;
}

// Whether the `size` bytes of a text of a code page 1200 workbook are UTF-16LE characters rather
// than 8-bit ones. Writers store ASCII-only texts as 8-bit and every other text as UTF-16LE; a
// text of printable ASCII characters of even length cannot be told apart and is read as 8-bit.
bool xlsTextBytesAreUtf16(const uint8_t* bytes, uint32_t size) noexcept;

// The characters of a text whose length field `n` has just been read from `in`: those that lie in
// the record (a length running past it gives the part that is there); `in` moves past them. `n`
// counts characters (16-bit ones when `wide`), except in a code page 1200 workbook before BIFF8,
// where it counts bytes and the bytes tell whether they hold 16-bit characters.
XlsStoredText xlsTakeText(const XlsContext* ctx, Cursor& in, uint32_t n, bool wide) noexcept;

// The most bytes the host form of `text` takes, NUL excluded.
constexpr size_t xlsHostTextBound(const XlsStoredText& text) noexcept {
  return size_t{3} * text.count;
}

// What xlsHostTextLength returns when only converting tells the length (a double-byte code page
// converted by the host).
inline constexpr size_t kXlsUnknownLength = SIZE_MAX;

// The length of the host form of `text`, NUL excluded: without UTF-8, 8-bit characters as stored
// and of 16-bit characters their non-zero bytes; with it, the UTF-8 form.
size_t xlsHostTextLength(const XlsContext* ctx, const XlsStoredText& text) noexcept;

// Writes the host form of `text` into `out`, which holds xlsHostTextBound(text) bytes; returns
// the bytes written (no NUL).
size_t xlsWriteHostText(const XlsContext* ctx, const XlsStoredText& text, char* out) noexcept;

// A block for `size` bytes, or null.
using XlsTextBlockAlloc = char* (*)(const XlsContext* ctx, size_t size) noexcept;
// A block from HostTextAlloc (kind 0), the texts handed over with a record.
char* xlsHostTextAlloc(const XlsContext* ctx, size_t size) noexcept;
// A block from the host's memAlloc.
char* xlsServiceTextAlloc(const XlsContext* ctx, size_t size) noexcept;

// The host form of `text`, NUL-terminated, in a block from `alloc`, or null.
char* xlsCopyHostText(const XlsContext* ctx, const XlsStoredText& text,
                      XlsTextBlockAlloc alloc) noexcept;

// ---- UTF-8 pieces ----

// A 16-bit unit that opens a surrogate pair, or 0: carried from one run of units to the next.
using XlsUtf16Carry = uint16_t;
// Bytes the UTF-8 form of `count` units takes after `carry`, which is left as the conversion
// leaves it: a high surrogate that ends the run is not counted (it waits for the next run).
size_t xlsUtf8LengthOfUtf16(const uint8_t* units, size_t count, XlsUtf16Carry& carry) noexcept;
// Writes that form into out; a high surrogate that ends the run goes into carry.
size_t xlsUtf8FromUtf16(const uint8_t* units, size_t count, char* out,
                        XlsUtf16Carry& carry) noexcept;
// Ends a text: U+FFFD for a high surrogate left in carry (3 bytes), else nothing.
size_t xlsUtf8EndUtf16(char* out, XlsUtf16Carry& carry) noexcept;
// Latin-1 characters (BIFF8's compressed form) in UTF-8.
size_t xlsUtf8LengthOfLatin1(const uint8_t* bytes, size_t count) noexcept;
size_t xlsUtf8FromLatin1(const uint8_t* bytes, size_t count, char* out) noexcept;

// The upper half (0x80-0xFF) of a single-byte code page, or null for one without a table.
const char16_t* xlsCodePageUpperHalf(uint16_t codePage) noexcept;
// 932, 936, 949 and 950: code pages whose characters take one or two bytes.
constexpr bool xlsIsDoubleByteCodePage(uint32_t codePage) noexcept {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

// Whether s[0, n) is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool xlsIsUtf8(const char* s, size_t n) noexcept;
// The longest part of the UTF-8 text s[0, n) that fits `capacity` bytes without cutting a
// character.
size_t xlsUtf8Fit(const char* s, size_t n, size_t capacity) noexcept;
// The bytes of the first `chars` characters of the UTF-8 text s[0, n).
size_t xlsUtf8PrefixOfChars(const char* s, size_t n, size_t chars) noexcept;
// n less the bytes of a character cut short at the end of s[0, n).
size_t xlsUtf8WithoutCutEnd(const char* s, size_t n) noexcept;
// Bytes of the character whose first byte is b: 1 for ASCII and for a byte that starts none.
constexpr size_t xlsUtf8SequenceLength(uint8_t b) noexcept {
  return b < 0xC0 ? 1 : (b < 0xE0 ? 2 : (b < 0xF0 ? 3 : (b < 0xF8 ? 4 : 1)));
}
