// Texts on the host side: UTF-8 decoding, the width of a text on a terminal, escaping for
// terminals, and the converter of the double-byte code pages that the library calls.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#if __has_include(<iconv.h>)
#include <iconv.h>
#define XLS_HOST_ICONV 1
#endif

#include "char_widths.h"
#include "host.h"

namespace xls::host {

namespace {

// Decodes one UTF-8 sequence at i; returns its code point and advances i, or returns
// 0xFFFFFFFF (and advances by one byte) for a malformed byte.
char32_t decodeUtf8(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto at = [&](size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F);
  };
  if (b < 0x80) {
    ++i;
    return b;
  }
  if (b >= 0xC2 && b < 0xE0 && cont(1)) {
    const char32_t c = (char32_t{b} & 0x1F) << 6 | at(1);
    i += 2;
    return c;
  }
  if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
    const char32_t c = (char32_t{b} & 0x0F) << 12 | at(1) << 6 | at(2);
    if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
      i += 3;
      return c;
    }
  }
  if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
    const char32_t c = (char32_t{b} & 0x07) << 18 | at(1) << 12 | at(2) << 6 | at(3);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      i += 4;
      return c;
    }
  }
  ++i;
  return 0xFFFFFFFF;
}

constexpr bool sortedRanges() {
  for (size_t k = 1; k < std::size(kWidthRanges); ++k) {
    if (kWidthRanges[k - 1].last >= kWidthRanges[k].first) return false;
  }
  return true;
}
static_assert(sortedRanges(), "width ranges in code point order, apart");

constexpr int widthOf(char32_t c) {
  if (c < 0x300) return 1;
  const auto* it = std::lower_bound(std::begin(kWidthRanges), std::end(kWidthRanges), c,
                                    [](const WidthRange& r, char32_t x) { return r.last < x; });
  return it != std::end(kWidthRanges) && it->first <= c ? it->width : 1;
}
static_assert(widthOf('a') == 1 && widthOf(0x00E9) == 1 && widthOf(0x0301) == 0);
static_assert(widthOf(0x65E5) == 2 && widthOf(0xAC00) == 2 && widthOf(0xFF21) == 2);
static_assert(widthOf(0xFF61) == 1 && widthOf(0x0E34) == 0 && widthOf(0x200B) == 0);

struct CodeRange {
  char32_t first, last;
};
// The invisible format characters (Unicode category Cf: bidirectional controls, zero-width
// characters, the byte order mark, ...) and the line and paragraph separators. On a terminal or
// in a file name they hide or reorder what a line shows (U+202E makes "abc\u202Efdp.exe" read
// "abcexe.pdf").
constexpr CodeRange kFormatCharacters[] = {
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};
static_assert(std::is_sorted(std::begin(kFormatCharacters), std::end(kFormatCharacters),
                             [](const CodeRange& a, const CodeRange& b) {
                               return a.last < b.first;
                             }));

constexpr bool formatCharacter(char32_t c) {
  const auto* it = std::lower_bound(std::begin(kFormatCharacters), std::end(kFormatCharacters), c,
                                    [](const CodeRange& r, char32_t x) { return r.last < x; });
  return it != std::end(kFormatCharacters) && it->first <= c;
}
static_assert(formatCharacter(0x202E) && formatCharacter(0xFEFF) && formatCharacter(0xE007F));
static_assert(!formatCharacter(0x202F) && !formatCharacter('a') && !formatCharacter(0xE0080));

}  // namespace

char32_t nextCodePoint(std::string_view utf8, size_t& i) {
  const char32_t c = decodeUtf8(utf8, i);
  return c == 0xFFFFFFFF ? 0xFFFD : c;
}

size_t displayWidth(std::string_view utf8) {
  size_t n = 0;
  size_t i = 0;
  while (i < utf8.size()) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      ++n;
      ++i;
      continue;
    }
    const char32_t c = decodeUtf8(utf8, i);
    n += c == 0xFFFFFFFF ? 1 : static_cast<size_t>(widthOf(c));
  }
  return n;
}

bool isFormatCharacter(char32_t c) { return formatCharacter(c); }

std::string escapeForTerminal(std::string_view utf8, bool keepFormatCharacters) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    const char32_t c = decodeUtf8(utf8, i);
    char buf[16];
    if (c == 0xFFFFFFFF) {
      std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(utf8[start]));
      out += buf;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) ||
               (!keepFormatCharacters && formatCharacter(c))) {
      std::snprintf(buf, sizeof buf, c < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(utf8.substr(start, i - start));
    }
  }
  return out;
}

// ---- The double-byte code pages ----

CodePageConverter::~CodePageConverter() {
#ifdef XLS_HOST_ICONV
  for (const Open& o : open_) {
    if (o.converter != nullptr) iconv_close(static_cast<iconv_t>(o.converter));
  }
#endif
}

void* CodePageConverter::converterFor(uint32_t codePage) {
  for (Open& o : open_) {
    if (o.codePage == codePage) return o.converter;
    if (o.codePage != 0) continue;
    o.codePage = codePage;
#ifdef XLS_HOST_ICONV
    // The names of the system's converters: Shift-JIS, GBK, Unified Hangul, Big5, each as the
    // Windows code page extends it.
    const char* name = codePage == 932   ? "CP932"
                       : codePage == 936 ? "CP936"
                       : codePage == 949 ? "CP949"
                       : codePage == 950 ? "CP950"
                                         : nullptr;
    if (name != nullptr) {
      const iconv_t cd = iconv_open("UTF-8", name);
      if (cd != reinterpret_cast<iconv_t>(-1)) o.converter = cd;
    }
#endif
    return o.converter;
  }
  return nullptr;
}

int32_t CodePageConverter::convert(void* self, uint32_t codePage, const uint8_t* text,
                                   uint32_t length, char* out, uint32_t capacity) {
#ifdef XLS_HOST_ICONV
  auto* converter = static_cast<CodePageConverter*>(self);
  void* handle = converter != nullptr ? converter->converterFor(codePage) : nullptr;
  if (handle == nullptr || text == nullptr || out == nullptr) return -1;
  const auto cd = static_cast<iconv_t>(handle);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  auto* in = const_cast<char*>(reinterpret_cast<const char*>(text));
  size_t inLeft = length;
  char* to = out;
  size_t toLeft = capacity;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) return -1;
    // A byte the code page does not define, or a lead byte without its trail byte: U+FFFD
    // for it, and the conversion goes on after it. Each byte has three bytes of room.
    if (toLeft < 3) return -1;
    std::memcpy(to, "\xEF\xBF\xBD", 3);
    to += 3;
    toLeft -= 3;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return static_cast<int32_t>(to - out);
#else
  (void)self, (void)codePage, (void)text, (void)length, (void)out, (void)capacity;
  return -1;
#endif
}

XlsOptions hostOptions(CodePageConverter* converter) {
  XlsOptions options{};
  options.size = sizeof options;
  options.flags = xlsOptionUtf8;
  options.decodeCodePage = converter != nullptr ? &CodePageConverter::convert : nullptr;
  options.decodeContext = converter;
  return options;
}

}  // namespace xls::host
