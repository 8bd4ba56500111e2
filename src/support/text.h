// Texts as the host gets them: single-byte, as the file stores them, 16-bit characters reduced to
// their non-zero bytes; or UTF-8 when the host asked for it (xlsOptionUtf8).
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

// The length of the host form of `text`, NUL excluded: 8-bit characters as stored and of 16-bit
// characters their non-zero bytes.
size_t xlsHostTextLength(const XlsContext* ctx, const XlsStoredText& text) noexcept;

// Writes the host form of `text` into `out`, which holds xlsHostTextLength(text) bytes; returns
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

// The bytes of the first `chars` characters of the UTF-8 text s[0, n).
size_t xlsUtf8PrefixOfChars(const char* s, size_t n, size_t chars) noexcept;
// n less the bytes of a character cut short at the end of s[0, n).
size_t xlsUtf8WithoutCutEnd(const char* s, size_t n) noexcept;
// Bytes of the character whose first byte is b: 1 for ASCII and for a byte that starts none.
constexpr size_t xlsUtf8SequenceLength(uint8_t b) noexcept {
  return b < 0xC0 ? 1 : (b < 0xE0 ? 2 : (b < 0xF0 ? 3 : (b < 0xF8 ? 4 : 1)));
}
