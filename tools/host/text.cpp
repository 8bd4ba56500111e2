// Text conversions of the reference host: the filter's single-byte texts and the sheet names of
// the file to UTF-8, and escaping for terminals.
#include <cerrno>
#include <cstdio>
#include <cstring>

#if __has_include(<iconv.h>)
#include <iconv.h>
#define XLS_HOST_ICONV 1
#endif

#include "host.h"

namespace xls::host {

namespace {

// Code page 1252 at 0x80-0x9F; the five unassigned positions keep their C1 code point.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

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

constexpr Utf8Char utf8Of(char32_t c) {
  if (c < 0x800) {
    return {2, {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}};
  }
  return {3,
          {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
           static_cast<char>(0x80 | (c & 0x3F))}};
}

struct HighHalf {
  Utf8Char chars[128];
};
constexpr HighHalf makeHighHalf() {
  HighHalf t{};
  for (unsigned b = 0x80; b < 0x100; ++b) {
    t.chars[b - 0x80] = utf8Of(b < 0xA0 ? char32_t{kCp1252High[b - 0x80]} : char32_t{b});
  }
  return t;
}
constexpr HighHalf kHighHalf = makeHighHalf();

}  // namespace

const Utf8Char& cp1252Utf8(unsigned char byte) { return kHighHalf.chars[(byte - 0x80) & 0x7F]; }

std::string toUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else if (b < 0xA0) {
      appendUtf8(out, kCp1252High[b - 0x80]);
    } else {
      appendUtf8(out, b);
    }
  }
  return out;
}

namespace {

void appendCp1252(std::string& out, unsigned char b) {
  if (b < 0x80) {
    out += static_cast<char>(b);
  } else if (b < 0xA0) {
    appendUtf8(out, kCp1252High[b - 0x80]);
  } else {
    appendUtf8(out, b);
  }
}

// The iconv name of a Windows or Mac code page that the workbook's CODEPAGE record may name;
// null for 1252 and for those we do not decode (1200 is Unicode, handled by the filter).
const char* iconvName(uint16_t codePage) {
  switch (codePage) {
    case 437:
      return "CP437";
    case 737:
      return "CP737";
    case 775:
      return "CP775";
    case 850:
      return "CP850";
    case 852:
      return "CP852";
    case 855:
      return "CP855";
    case 857:
      return "CP857";
    case 860:
      return "CP860";
    case 861:
      return "CP861";
    case 862:
      return "CP862";
    case 863:
      return "CP863";
    case 864:
      return "CP864";
    case 865:
      return "CP865";
    case 866:
      return "CP866";
    case 869:
      return "CP869";
    case 874:
      return "CP874";
    case 932:
      return "CP932";
    case 936:
      return "CP936";
    case 949:
      return "CP949";
    case 950:
      return "CP950";
    case 1250:
      return "CP1250";
    case 1251:
      return "CP1251";
    case 1253:
      return "CP1253";
    case 1254:
      return "CP1254";
    case 1255:
      return "CP1255";
    case 1256:
      return "CP1256";
    case 1257:
      return "CP1257";
    case 1258:
      return "CP1258";
    case 10000:
    case 32768:
      return "MACINTOSH";  // 0x8000: Apple Roman as BIFF writers name it
    default:
      return nullptr;
  }
}

}  // namespace

TextDecoder::TextDecoder(uint16_t codePage) {
#ifdef XLS_HOST_ICONV
  const char* name = iconvName(codePage);
  if (name != nullptr) {
    iconv_t cd = iconv_open("UTF-8", name);
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      converter_ = cd;
      codePage_ = codePage;
    }
  }
#else
  (void)codePage;
#endif
}

TextDecoder::~TextDecoder() {
#ifdef XLS_HOST_ICONV
  if (converter_ != nullptr) iconv_close(static_cast<iconv_t>(converter_));
#endif
}

void TextDecoder::append(std::string& out, std::string_view bytes) {
  size_t ascii = 0;
  while (ascii < bytes.size() && static_cast<unsigned char>(bytes[ascii]) < 0x80) ++ascii;
  out.append(bytes.data(), ascii);
  if (ascii == bytes.size()) return;
  bytes.remove_prefix(ascii);
  if (converter_ == nullptr) {
    for (const char ch : bytes) appendCp1252(out, static_cast<unsigned char>(ch));
    return;
  }
#ifdef XLS_HOST_ICONV
  auto cd = static_cast<iconv_t>(converter_);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buffer[256];
  auto* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* to = buffer;
    size_t toLeft = sizeof buffer;
    const size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A byte the code page does not define (or a lead byte without its trail byte).
    appendCp1252(out, static_cast<unsigned char>(*in));
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
#endif
}

uint16_t displayCodePage(const Workbook& book) {
  if (book.biff() >= 8 || book.codePage() == 0) return 1252;
  return book.codePage();
}

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) appendUtf8(out, static_cast<unsigned char>(ch));
  return out;
}

std::string utf16ToUtf8(std::string_view bytes) {
  std::string out;
  const size_t units = bytes.size() / 2;
  auto unit = [&](size_t k) {
    return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                 static_cast<unsigned char>(bytes[2 * k + 1]) << 8);
  };
  for (size_t k = 0; k < units; ++k) {
    const char16_t u = unit(k);
    if (u >= 0xD800 && u < 0xDC00 && k + 1 < units && unit(k + 1) >= 0xDC00 &&
        unit(k + 1) < 0xE000) {
      appendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (unit(k + 1) - 0xDC00));
      ++k;
    } else if (u >= 0xD800 && u < 0xE000) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

bool isPrintableAscii(std::string_view bytes) {
  for (const char ch : bytes) {
    if (ch < 0x20 || ch > 0x7E) return false;
  }
  return true;
}

char32_t nextCodePoint(std::string_view utf8, size_t& i) {
  const char32_t c = decodeUtf8(utf8, i);
  return c == 0xFFFFFFFF ? 0xFFFD : c;
}

size_t displayWidth(std::string_view utf8) {
  size_t n = 0;
  for (const char ch : utf8) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string escapeForTerminal(std::string_view utf8) {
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
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || (c >= 0x202A && c <= 0x202E) ||
               (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029) {
      // Controls, and the bidirectional overrides that would reorder the rest of a line.
      std::snprintf(buf, sizeof buf, c < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(utf8.substr(start, i - start));
    }
  }
  return out;
}

}  // namespace xls::host
