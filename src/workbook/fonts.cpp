// FONT records, the 56-colour palette (built in for BIFF8 and for the earlier generations, or
// the workbook's own from its PALETTE record) and the mixing of fill patterns into one colour.
#include <cstring>
#include <iterator>

#include "biff/reader.h"
#include "support/memory.h"
#include "support/text.h"
#include "workbook/index_slots.h"
#include "workbook/workbook.h"

namespace {

constexpr uint32_t kFirstPaletteIndex = 8;
constexpr uint32_t kLastPaletteIndex = 63;     // BIFF5 and BIFF8
constexpr uint32_t kLastOldPaletteIndex = 23;  // BIFF2 to BIFF4

// The built-in palettes, colours 8 to 63 as 0xRRGGBB: the one of BIFF8 workbooks, and the one
// of the earlier generations (BIFF2 to BIFF4 use 8 to 23, which all share). Where the other
// readers of these files disagree on a BIFF5 colour (40, 42, 43, 45, 46, 48 to 54, 56 to 62), the
// table keeps one of their two.
constexpr uint32_t kBiff8Rgb[] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  // 8
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  // 16
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,  // 24
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  // 32
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,  // 40
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,  // 48
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,  // 56
};
constexpr uint32_t kBiff5Rgb[] = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  // 8
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  // 16
    0x8080FF, 0x802060, 0xFFFFC0, 0xA0E0E0, 0x600080, 0xFF8080, 0x0080C0, 0xC0C0FF,  // 24
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  // 32
    0x00CCFF, 0x69FFFF, 0xCCFFCC, 0xFFFF99, 0xA6CAF0, 0xCC9CCC, 0xCC99FF, 0xE3E3E3,  // 40
    0x3366FF, 0x33CCCC, 0x339933, 0x999933, 0x996633, 0x996666, 0x666699, 0x969696,  // 48
    0x3333CC, 0x336666, 0x004500, 0x453E01, 0x663300, 0x993366, 0x333399, 0x424242,  // 56
};

struct Palette {
  int32_t colour[kPaletteSize];  // 0x00BBGGRR
};
constexpr Palette fromRgb(const uint32_t (&rgb)[kPaletteSize]) noexcept {
  Palette p{};
  for (uint32_t i = 0; i < kPaletteSize; ++i) {
    const uint32_t c = rgb[i];
    p.colour[i] = static_cast<int32_t>((c & 0xFF) << 16 | (c & 0xFF00) | c >> 16);
  }
  return p;
}
constexpr Palette kBiff8Palette = fromRgb(kBiff8Rgb);
constexpr Palette kBiff5Palette = fromRgb(kBiff5Rgb);
static_assert(kBiff8Palette.colour[10 - kFirstPaletteIndex] == 0x0000FF);  // index 10: red
static_assert(kBiff8Palette.colour[52 - kFirstPaletteIndex] == 0x0099FF);  // 52: #FF9900

constexpr uint32_t lastPaletteIndex(uint8_t biffVersion) noexcept {
  return biffVersion == 8 ? kLastPaletteIndex : kLastOldPaletteIndex;
}

constexpr uint32_t componentMix(uint32_t pattern, uint32_t f, uint32_t b) noexcept {
  switch (pattern) {
    case 3:
    case 10:
      return (7 * f + 3 * b) / 10;
    case 4:
      return (4 * f + 6 * b) / 10;
    case 13:
      return (2 * f + 8 * b) / 10;
    case 11:
    case 12:
    case 14:
    case 16:
    case 17:
    case 18:
      return (3 * f + 7 * b) / 10;
    default:
      return (f + b) / 2;
  }
}

constexpr uint32_t kFaceNameSize = sizeof(XlsFont{}.faceName);

// Reads a font name of `length` characters (bytes in a code page 1200 workbook before BIFF8)
// from the cursor, at most 32 of them, stopping at the record's end. Without UTF-8, 32
// characters fill the field without a NUL and 16-bit characters give their low byte; in UTF-8
// the name is cut at a character boundary so that it and its NUL fit the field.
void readFaceName(const XlsContext* ctx, Cursor& in, uint32_t length, bool wide,
                  char* out) noexcept {
  const uint32_t limit = xlsStoresUtf16Bytes(ctx) ? 2 * kFaceNameSize : kFaceNameSize;
  XlsStoredText name = xlsTakeText(ctx, in, length < limit ? length : limit, wide);
  if (name.count > kFaceNameSize) name.count = kFaceNameSize;
  if (xlsWantsUtf8(ctx)) {
    char utf8[3 * kFaceNameSize];
    const size_t n = xlsWriteHostText(ctx, name, utf8);
    std::memcpy(out, utf8, xlsUtf8Fit(utf8, n, kFaceNameSize - 1));
    return;
  }
  for (uint32_t i = 0; i < name.count; ++i) {
    out[i] = static_cast<char>(name.data[name.wide ? 2 * i : i]);
  }
}

// Where a colour comes from: the generation picks the built-in palette, and the workbook's
// PALETTE record (when it had one) replaces its first colours.
struct ColourSource {
  uint8_t biffVersion;
  bool isBiff8;
  const XlsContext* ctx;  // null: the built-in palette alone
};

// The lookups run while the tables are read, not per cell: kept out of line, so that they leave
// the inlining of the cell paths as it was (inlined, they cost the cells some ten instructions
// each by crowding it).
[[gnu::noinline]] int32_t colourOf(const ColourSource& from, uint32_t colourIndex) noexcept {
  if (colourIndex < kFirstPaletteIndex || colourIndex > lastPaletteIndex(from.biffVersion)) {
    return 0;
  }
  const uint32_t at = colourIndex - kFirstPaletteIndex;
  if (from.ctx != nullptr && at < from.ctx->paletteCount) return from.ctx->palette[at];
  return (from.isBiff8 ? kBiff8Palette : kBiff5Palette).colour[at];
}

[[gnu::noinline]] int32_t patternColourOf(const ColourSource& from, uint32_t pattern,
                                          uint32_t foreIndex, uint32_t backIndex) noexcept {
  const uint8_t biffVersion = from.biffVersion;
  if (pattern == 0) return -1;
  const uint32_t last = lastPaletteIndex(biffVersion);
  // Indexes below the palette are the automatic colours, which lie just past its end.
  if (foreIndex < kFirstPaletteIndex) foreIndex = last + 1;
  if (backIndex < kFirstPaletteIndex) backIndex = last + 1;
  if (foreIndex > last && pattern == 1) return 0xFFFFFF;
  if (backIndex > last) backIndex = 9;  // white
  if (foreIndex > last) foreIndex = 8;  // black
  const auto fore = static_cast<uint32_t>(colourOf(from, foreIndex));
  if (pattern == 1) return static_cast<int32_t>(fore);
  const auto back = static_cast<uint32_t>(colourOf(from, backIndex));
  uint32_t result = 0;
  for (uint32_t shift = 0; shift <= 16; shift += 8) {
    uint32_t c = componentMix(pattern, (fore >> shift) & 0xFF, (back >> shift) & 0xFF);
    if (c > 255) c = 255;
    result |= c << shift;
  }
  return static_cast<int32_t>(result);
}

}  // namespace

int32_t xlsPaletteColour(uint8_t biffVersion, bool isBiff8, uint32_t colourIndex) noexcept {
  return colourOf({biffVersion, isBiff8, nullptr}, colourIndex);
}

int32_t xlsPatternColour(uint8_t biffVersion, bool isBiff8, uint32_t pattern, uint32_t foreIndex,
                         uint32_t backIndex) noexcept {
  return patternColourOf({biffVersion, isBiff8, nullptr}, pattern, foreIndex, backIndex);
}

int32_t xlsColourOf(const XlsContext* ctx, uint32_t colourIndex) noexcept {
  return colourOf({ctx->biffVersion, ctx->isBiff8, ctx}, colourIndex);
}

int32_t xlsFillColourOf(const XlsContext* ctx, uint32_t pattern, uint32_t foreIndex,
                        uint32_t backIndex) noexcept {
  return patternColourOf({ctx->biffVersion, ctx->isBiff8, ctx}, pattern, foreIndex, backIndex);
}

// PALETTE (0x0092, BIFF3 to BIFF8): the workbook's own colours for the indexes from 8 up.
//   OFFSET SIZE FIELD
//        0    2 number of colours n
//        2  4×n one colour each: red, green, blue, a byte not used
// Colours that the record claims but does not hold, and those past index 63, are not taken.
// Fonts and cell formats read before the record take its colours now; later ones as they come.
// Records share a handler by the low byte of their id: 0x0892 (a style extension of later
// writers) is not a palette.
int32_t xlsHandlePalette(XlsContext* ctx) noexcept {
  if (xlsRecordIdHigh(ctx) != 0x00) {
    xlsConsumeRecord(ctx);
    return 0;
  }
  Cursor in = xlsRecordData(ctx);
  uint32_t count = in.u16();
  if (count > in.remaining() / 4) count = in.remaining() / 4;
  if (count > kPaletteSize) count = kPaletteSize;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t red = in.u8(), green = in.u8(), blue = in.u8();
    in.skip(1);
    ctx->palette[i] = static_cast<int32_t>(red | green << 8 | blue << 16);
  }
  ctx->paletteCount = static_cast<uint8_t>(count);
  ++ctx->tableGeneration;
  for (XlsFont* font = ctx->fonts; font != nullptr; font = font->next) {
    font->colour = xlsColourOf(ctx, font->colourIndex);
  }
  for (XlsXF* xf = ctx->xfs; xf != nullptr; xf = xf->next) xlsResolveXFColours(ctx, xf);
  xlsConsumeRecord(ctx);
  return 0;
}

// FONT (0x0031, 0x0231). Offsets from the start of the record data:
//   OFFSET SIZE FIELD
//        0    2 height in twentieths of a point
//        2    2 option flags: bit 0 bold (before BIFF5/BIFF8), 1 italic, 2 underline (idem),
//                 3 strikeout
//   BIFF2:      4 1 name length, 5 name
//   BIFF3/4:    4 2 colour index, 6 1 name length, 7 name
//   BIFF5/8:    4 2 colour index, 6 2 weight, 10 1 underline, 11 1 family, 12 1 charset,
//               14 1 name length, 15 name (BIFF8: 15 1 string options, 16 characters)
// A record shorter than its fields still adds a font, with the missing fields read as 0, so that
// the indexes of the fonts after it stay where cell formats expect them.
int32_t xlsHandleFont(XlsContext* ctx) noexcept {
  ++ctx->tableGeneration;
  Cursor in = xlsRecordData(ctx);
  int64_t next = ctx->fonts == nullptr ? 0 : int64_t{ctx->fonts->index} + 1;
  if (next == 4) next = 5;  // font index 4 is never used
  XlsFont* font =
      xlsAddIndexedNode(ctx, ctx->fonts, ctx->fontByIndex, ctx->fontByIndexCapacity, next);
  if (font == nullptr) {
    xlsConsumeRecord(ctx);
    return 1;
  }

  font->pointSize = in.u16At(0) / 20;
  font->charset = 1;
  const uint16_t options = in.u16At(2);
  if (ctx->biffVersion != 8) {
    font->bold = options & 0x01;
    font->underline = (options >> 2) & 0x01;
  }
  font->italic = (options >> 1) & 0x01;
  font->strikeout = (options >> 3) & 0x01;

  uint32_t length = 0;
  uint32_t nameOffset = 0;
  bool wide = false;
  switch (ctx->biffVersion) {
    case 0:
      length = in.u8At(4);
      nameOffset = 5;
      break;
    case 2:
    case 4:
      font->colourIndex = in.u16At(4);
      font->colour = xlsColourOf(ctx, font->colourIndex);
      length = in.u8At(6);
      nameOffset = 7;
      break;
    default:
      font->colourIndex = in.u16At(4);
      font->colour = xlsColourOf(ctx, font->colourIndex);
      font->bold = in.u16At(6) > 400;
      font->underline = in.u8At(10) != 0;
      font->family = in.u8At(11);
      font->charset = in.u8At(12);
      length = in.u8At(14);
      nameOffset = 15;
      if (ctx->isBiff8) {
        // Writers store the name either compressed (8-bit) or as 16-bit characters; the string
        // option byte says which.
        wide = (in.u8At(15) & 0x01) != 0;
        nameOffset = 16;
      }
      break;
  }
  in.seek(nameOffset);
  readFaceName(ctx, in, length, wide, font->faceName);
  xlsConsumeRecord(ctx);
  return 0;
}

const XlsFont* xlsFindFont(const XlsContext* ctx, int32_t index) noexcept {
  return xlsSlotAt(ctx->fontByIndex, ctx->fontByIndexCapacity, index);
}

void xlsFreeFonts(XlsContext* ctx) noexcept {
  xlsFreeIndexedNodes(ctx, ctx->fonts, ctx->fontByIndex, ctx->fontByIndexCapacity);
}
