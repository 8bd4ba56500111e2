// Texts as the host gets them: the single-byte forms of the four-entry interface, and the pieces
// of UTF-8 texts.
#include "support/text.h"

#include <cstring>

#include "support/memory.h"

namespace {

size_t nonZeroBytes(const uint8_t* bytes, size_t size) noexcept {
  size_t kept = 0;
  for (size_t i = 0; i < size; ++i) kept += bytes[i] != 0 ? 1u : 0u;
  return kept;
}

size_t copyNonZeroBytes(const uint8_t* bytes, size_t size, char* out) noexcept {
  size_t o = 0;
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0) out[o++] = static_cast<char>(bytes[i]);
  }
  return o;
}

}  // namespace

bool xlsTextBytesAreUtf16(const uint8_t* bytes, uint32_t size) noexcept {
  if (size == 0 || size % 2 != 0) return false;
  bool control = false;
  for (uint32_t i = 0; i < size; ++i) {
    const uint8_t b = bytes[i];
    // A NUL or a byte above 0x7F never stands in an 8-bit text of these writers.
    if (b == 0 || b >= 0x80) return true;
    // Control characters other than tab and line ends are as unlikely there: such bytes are the
    // high halves of Greek, Cyrillic, Hebrew, Arabic and Latin Extended characters.
    if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F) control = true;
  }
  return control;
}

XlsStoredText xlsTakeText(const XlsContext* ctx, Cursor& in, uint32_t n, bool wide) noexcept {
  static constexpr uint8_t kNoBytes[1] = {};
  if (!in.ok()) return {kNoBytes, 0, wide};
  const uint32_t remaining = in.remaining();
  if (wide) {
    uint32_t size = 2 * n;  // n is at most 16 bits: no wrap
    if (size > remaining) size = remaining & ~1u;
    return {in.bytes(size), size / 2, true};
  }
  const uint32_t size = n < remaining ? n : remaining;
  const uint8_t* bytes = in.bytes(size);
  if (xlsStoresUtf16Bytes(ctx) && xlsTextBytesAreUtf16(bytes, size)) return {bytes, size / 2, true};
  return {bytes, size, false};
}

size_t xlsHostTextLength(const XlsContext*, const XlsStoredText& text) noexcept {
  return text.wide ? nonZeroBytes(text.data, 2 * size_t{text.count}) : text.count;
}

size_t xlsWriteHostText(const XlsContext*, const XlsStoredText& text, char* out) noexcept {
  if (text.wide) return copyNonZeroBytes(text.data, 2 * size_t{text.count}, out);
  std::memcpy(out, text.data, text.count);
  return text.count;
}

char* xlsHostTextAlloc(const XlsContext* ctx, size_t size) noexcept {
  return static_cast<char*>(ctx->textAlloc(ctx->textAllocContext, 0, size, 0));
}

char* xlsServiceTextAlloc(const XlsContext* ctx, size_t size) noexcept {
  return static_cast<char*>(xlsMemAlloc(ctx, size));
}

char* xlsCopyHostText(const XlsContext* ctx, const XlsStoredText& text,
                      XlsTextBlockAlloc alloc) noexcept {
  const size_t length = xlsHostTextLength(ctx, text);
  char* block = alloc(ctx, length + 1);
  if (block == nullptr) return nullptr;
  xlsWriteHostText(ctx, text, block);
  block[length] = 0;
  return block;
}

size_t xlsUtf8PrefixOfChars(const char* s, size_t n, size_t chars) noexcept {
  size_t i = 0;
  for (size_t c = 0; c < chars && i < n; ++c) {
    ++i;
    while (i < n && (static_cast<uint8_t>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

size_t xlsUtf8WithoutCutEnd(const char* s, size_t n) noexcept {
  // The last character starts at most three bytes before the end.
  size_t start = n;
  while (start > 0 && n - start < 4 && (static_cast<uint8_t>(s[start - 1]) & 0xC0) == 0x80) {
    --start;
  }
  if (start == 0) return n;
  const size_t lead = start - 1;
  const size_t length = xlsUtf8SequenceLength(static_cast<uint8_t>(s[lead]));
  return length > n - lead ? lead : n;
}
