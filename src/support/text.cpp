// Texts as the host gets them: the single-byte forms of the four-entry interface and the UTF-8
// conversions, with a fast path for runs of ASCII characters.
#include "support/text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>

#include "support/codepages.h"
#include "support/memory.h"

namespace {

static_assert(std::ranges::is_sorted(kXlsCodePageTables, {}, &XlsCodePageTable::codePage));

constexpr char16_t kReplacement = 0xFFFD;
constexpr uint16_t kDefaultCodePage = 1252;

constexpr bool isHighSurrogate(uint32_t u) noexcept { return u >= 0xD800 && u < 0xDC00; }
constexpr bool isLowSurrogate(uint32_t u) noexcept { return u >= 0xDC00 && u < 0xE000; }

constexpr size_t utf8Length(uint32_t c) noexcept {
  return c < 0x80 ? 1 : (c < 0x800 ? 2 : (c < 0x10000 ? 3 : 4));
}

inline size_t putUtf8(char* out, uint32_t c) noexcept {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

inline uint64_t load8(const uint8_t* p) noexcept {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Eight bytes, none of them with its high bit: 8 ASCII characters.
constexpr uint64_t kHighBits = 0x8080808080808080ull;
// Four little-endian 16-bit units, each below 0x80, whatever the host's byte order.
constexpr uint64_t kWideNonAscii =
    std::bit_cast<uint64_t>(std::array<uint8_t, 8>{0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF});

// Bytes of `count` 8-bit characters that precede the first one above 0x7F.
size_t asciiPrefix(const uint8_t* bytes, size_t count) noexcept {
  size_t i = 0;
  while (i + 8 <= count && (load8(bytes + i) & kHighBits) == 0) i += 8;
  while (i < count && bytes[i] < 0x80) ++i;
  return i;
}

// Units of `count` 16-bit characters that precede the first one above 0x7F.
size_t asciiUnitPrefix(const uint8_t* units, size_t count) noexcept {
  size_t i = 0;
  while (i + 4 <= count && (load8(units + 2 * i) & kWideNonAscii) == 0) i += 4;
  while (i < count && units[2 * i] < 0x80 && units[2 * i + 1] == 0) ++i;
  return i;
}

inline uint32_t unitAt(const uint8_t* units, size_t i) noexcept {
  return uint32_t{units[2 * i]} | uint32_t{units[2 * i + 1]} << 8;
}

// How 8-bit characters of this document read: Latin-1 (BIFF8), a table of the code page, or a
// double-byte code page.
struct NarrowForm {
  const char16_t* upper;  // null: Latin-1, or a double-byte code page
  uint16_t doubleByte;    // the double-byte code page, or 0
};

NarrowForm narrowFormOf(const XlsContext* ctx) noexcept {
  if (ctx->isBiff8) return {nullptr, 0};
  const uint16_t page = ctx->codePage;
  if (xlsIsDoubleByteCodePage(page)) return {nullptr, page};
  const char16_t* upper = xlsCodePageUpperHalf(page);
  // No record, 1200 (whose 8-bit texts are ASCII), or a code page without a table: 1252.
  return {upper != nullptr ? upper : xlsCodePageUpperHalf(kDefaultCodePage), 0};
}

size_t lengthOfTable(const uint8_t* bytes, size_t count, const char16_t* upper) noexcept {
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    n += bytes[i] < 0x80 ? 1 : utf8Length(upper[bytes[i] - 0x80]);
  }
  return n;
}

// 8-bit characters through the upper half of a code page, or as Latin-1 when it is null.
size_t fromEightBit(const uint8_t* bytes, size_t count, const char16_t* upper, char* out) noexcept {
  size_t o = 0;
  size_t i = 0;
  while (i < count) {
    const size_t run = asciiPrefix(bytes + i, count - i);
    std::memcpy(out + o, bytes + i, run);
    o += run;
    i += run;
    if (i < count) {
      const uint8_t b = bytes[i++];
      o += putUtf8(out + o, upper != nullptr ? upper[b - 0x80] : b);
    }
  }
  return o;
}

// ---- Double-byte code pages ----

constexpr bool isLeadByte(uint16_t page, uint8_t b) noexcept {
  if (page == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  return b >= 0x81 && b <= 0xFE;
}
// The trail bytes of the four code pages all lie in 0x40-0xFE (0x7F excepted); a lead byte
// followed by anything else is a character of its own.
constexpr bool isTrailByte(uint8_t b) noexcept { return b >= 0x40 && b <= 0xFE && b != 0x7F; }

// Without the host's converter: ASCII stays, every other character (a lead byte and its trail
// byte, or a single byte above 0x7F) becomes U+FFFD. With out null, only counts.
size_t replaceDoubleByte(const uint8_t* bytes, size_t count, uint16_t page, char* out) noexcept {
  size_t o = 0;
  for (size_t i = 0; i < count;) {
    const uint8_t b = bytes[i++];
    if (b < 0x80) {
      if (out != nullptr) out[o] = static_cast<char>(b);
      ++o;
      continue;
    }
    if (isLeadByte(page, b) && i < count && isTrailByte(bytes[i])) ++i;
    if (out != nullptr) putUtf8(out + o, kReplacement);
    o += 3;
  }
  return o;
}

}  // namespace

bool xlsIsUtf8(const char* text, size_t n) noexcept {
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  for (size_t i = 0; i < n;) {
    const uint8_t b = s[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    const size_t length = xlsUtf8SequenceLength(b);
    if (length == 1 || b == 0xC0 || b == 0xC1 || b > 0xF4 || length > n - i) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
    }
    const uint8_t second = s[i + 1];
    if ((b == 0xE0 && second < 0xA0) || (b == 0xED && second >= 0xA0) ||
        (b == 0xF0 && second < 0x90) || (b == 0xF4 && second >= 0x90)) {
      return false;
    }
    i += length;
  }
  return true;
}

namespace {

// The host's conversion into out (room for 3 bytes a byte), or our replacement when there is no
// converter, it fails, or what it reports is not plausible (more than it had room for, or not
// UTF-8).
size_t fromDoubleByte(const XlsContext* ctx, const uint8_t* bytes, size_t count, uint16_t page,
                      char* out) noexcept {
  if (ctx->decodeCodePage != nullptr) {
    const auto capacity = static_cast<uint32_t>(3 * count);  // count < 2^16: no wrap
    const int32_t written = ctx->decodeCodePage(ctx->decodeContext, page, bytes,
                                                static_cast<uint32_t>(count), out, capacity);
    if (written >= 0 && static_cast<uint32_t>(written) <= capacity &&
        xlsIsUtf8(out, static_cast<size_t>(written))) {
      return static_cast<size_t>(written);
    }
  }
  return replaceDoubleByte(bytes, count, page, out);
}

// ---- The four-entry forms ----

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

// Out of line: inlined into each text cell handler it made the hot record loop larger than the
// processor's instruction cache holds well.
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

size_t xlsHostTextLength(const XlsContext* ctx, const XlsStoredText& text) noexcept {
  if (!xlsWantsUtf8(ctx))
    return text.wide ? nonZeroBytes(text.data, 2 * size_t{text.count}) : text.count;
  if (text.wide) {
    const size_t ascii = asciiUnitPrefix(text.data, text.count);
    if (ascii == text.count) return ascii;
    XlsUtf16Carry carry = 0;
    const size_t n = xlsUtf8LengthOfUtf16(text.data + 2 * ascii, text.count - ascii, carry);
    return ascii + n + (carry != 0 ? 3 : 0);  // a high surrogate at the end shows as U+FFFD
  }
  const size_t ascii = asciiPrefix(text.data, text.count);
  if (ascii == text.count) return ascii;
  const NarrowForm form = narrowFormOf(ctx);
  const uint8_t* rest = text.data + ascii;
  const size_t restCount = text.count - ascii;
  if (form.doubleByte != 0) {
    if (ctx->decodeCodePage != nullptr) return kXlsUnknownLength;
    return ascii + replaceDoubleByte(rest, restCount, form.doubleByte, nullptr);
  }
  if (form.upper == nullptr) return ascii + xlsUtf8LengthOfLatin1(rest, restCount);
  return ascii + lengthOfTable(rest, restCount, form.upper);
}

size_t xlsWriteHostText(const XlsContext* ctx, const XlsStoredText& text, char* out) noexcept {
  if (!xlsWantsUtf8(ctx)) {
    if (text.wide) return copyNonZeroBytes(text.data, 2 * size_t{text.count}, out);
    std::memcpy(out, text.data, text.count);
    return text.count;
  }
  if (text.wide) {
    XlsUtf16Carry carry = 0;
    const size_t n = xlsUtf8FromUtf16(text.data, text.count, out, carry);
    return n + xlsUtf8EndUtf16(out + n, carry);
  }
  const NarrowForm form = narrowFormOf(ctx);
  if (form.doubleByte != 0) {
    const size_t ascii = asciiPrefix(text.data, text.count);
    std::memcpy(out, text.data, ascii);
    if (ascii == text.count) return ascii;
    return ascii +
           fromDoubleByte(ctx, text.data + ascii, text.count - ascii, form.doubleByte, out + ascii);
  }
  return fromEightBit(text.data, text.count, form.upper, out);
}

char* xlsHostTextAlloc(const XlsContext* ctx, size_t size) noexcept {
  return static_cast<char*>(ctx->textAlloc(ctx->textAllocContext, 0, size, 0));
}

char* xlsServiceTextAlloc(const XlsContext* ctx, size_t size) noexcept {
  return static_cast<char*>(xlsMemAlloc(ctx, size));
}

char* xlsCopyHostText(const XlsContext* ctx, const XlsStoredText& text,
                      XlsTextBlockAlloc alloc) noexcept {
  if (xlsWantsUtf8(ctx)) {
    // Texts of ASCII characters, the common case, are what they are in every form.
    const size_t ascii =
        text.wide ? asciiUnitPrefix(text.data, text.count) : asciiPrefix(text.data, text.count);
    if (ascii == text.count) {
      char* block = alloc(ctx, size_t{text.count} + 1);
      if (block == nullptr) return nullptr;
      if (text.wide) {
        for (size_t i = 0; i < ascii; ++i) block[i] = static_cast<char>(text.data[2 * i]);
      } else {
        std::memcpy(block, text.data, ascii);
      }
      block[ascii] = 0;
      return block;
    }
  }
  const size_t length = xlsHostTextLength(ctx, text);
  if (length != kXlsUnknownLength) {
    char* block = alloc(ctx, length + 1);
    if (block == nullptr) return nullptr;
    xlsWriteHostText(ctx, text, block);
    block[length] = 0;
    return block;
  }
  // Only the host's conversion tells the length: convert into a work block, then copy.
  constexpr size_t kStackRoom = 1024;
  char stack[kStackRoom];
  const size_t bound = xlsHostTextBound(text);
  char* work = bound <= kStackRoom ? stack : xlsServiceTextAlloc(ctx, bound);
  if (work == nullptr) return nullptr;
  const size_t n = xlsWriteHostText(ctx, text, work);
  char* block = alloc(ctx, n + 1);
  if (block != nullptr) {
    std::memcpy(block, work, n);
    block[n] = 0;
  }
  if (work != stack) xlsMemFree(ctx, work);
  return block;
}

// ---- UTF-8 pieces ----

size_t xlsUtf8LengthOfUtf16(const uint8_t* units, size_t count, XlsUtf16Carry& carry) noexcept {
  size_t n = 0;
  uint32_t pending = carry;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t u = unitAt(units, i);
    if (pending != 0) {
      pending = 0;
      if (isLowSurrogate(u)) {
        n += 4;
        continue;
      }
      n += 3;  // the high surrogate alone
    }
    if (isHighSurrogate(u)) {
      pending = u;
    } else {
      n += utf8Length(isLowSurrogate(u) ? kReplacement : u);
    }
  }
  carry = static_cast<XlsUtf16Carry>(pending);
  return n;
}

size_t xlsUtf8FromUtf16(const uint8_t* units, size_t count, char* out,
                        XlsUtf16Carry& carry) noexcept {
  size_t o = 0;
  size_t i = 0;
  uint32_t pending = carry;
  while (i < count) {
    if (pending == 0) {
      const size_t run = asciiUnitPrefix(units + 2 * i, count - i);
      for (size_t k = 0; k < run; ++k) out[o + k] = static_cast<char>(units[2 * (i + k)]);
      o += run;
      i += run;
      if (i == count) break;
    }
    const uint32_t u = unitAt(units, i++);
    if (pending != 0) {
      const uint32_t high = pending;
      pending = 0;
      if (isLowSurrogate(u)) {
        o += putUtf8(out + o, 0x10000 + ((high - 0xD800) << 10) + (u - 0xDC00));
        continue;
      }
      o += putUtf8(out + o, kReplacement);
    }
    if (isHighSurrogate(u)) {
      pending = u;
    } else {
      o += putUtf8(out + o, isLowSurrogate(u) ? kReplacement : u);
    }
  }
  carry = static_cast<XlsUtf16Carry>(pending);
  return o;
}

size_t xlsUtf8EndUtf16(char* out, XlsUtf16Carry& carry) noexcept {
  if (carry == 0) return 0;
  carry = 0;
  return putUtf8(out, kReplacement);
}

size_t xlsUtf8LengthOfLatin1(const uint8_t* bytes, size_t count) noexcept {
  size_t n = count;
  for (size_t i = 0; i < count; ++i) n += bytes[i] >> 7;
  return n;
}

size_t xlsUtf8FromLatin1(const uint8_t* bytes, size_t count, char* out) noexcept {
  return fromEightBit(bytes, count, nullptr, out);
}

const char16_t* xlsCodePageUpperHalf(uint16_t codePage) noexcept {
  constexpr uint16_t kAppleRomanOfSomeWriters = 32768;
  if (codePage == kAppleRomanOfSomeWriters) codePage = 10000;
  const auto* it =
      std::ranges::lower_bound(kXlsCodePageTables, codePage, {}, &XlsCodePageTable::codePage);
  return it != std::end(kXlsCodePageTables) && it->codePage == codePage ? it->upper : nullptr;
}

size_t xlsUtf8Fit(const char* s, size_t n, size_t capacity) noexcept {
  if (n <= capacity) return n;
  size_t k = capacity;
  // s[k] is the first byte left out: when it continues a character, that character goes too.
  while (k > 0 && (static_cast<uint8_t>(s[k]) & 0xC0) == 0x80) --k;
  return k;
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
