// Cell emission: the two attribute readers, the font copy, shading handles, format codes,
// alignment defaults and the texts that cells copy out of their records.
#include "sheet/emission.h"

#include <cstddef>
#include <cstring>

#include "support/bytes.h"
#include "workbook/workbook.h"

namespace {

constexpr int32_t kWhite = 0x00FFFFFF;
constexpr int32_t kShadedGrey = 0x00C0C0C0;  // a BIFF2 cell with the shade bit
constexpr uint8_t kBiff2BorderCode = 5;      // every BIFF2 border is a thin line
constexpr uint8_t kTextFlagBits = 0xF0;      // fill, wrap, centre across, text marker
constexpr uint8_t kTextMarker = 0x80;

// BIFF2 horizontal alignment codes 0 to 7 (attribute byte a2, bits 0-2).
constexpr uint8_t kBiff2Horizontal[8] = {0, 0x0C, 0x04, 0x08, 0x10, 0, 0, 0};

void clearBorders(XlsCellAttr* attr) noexcept {
  attr->leftBorderStyle = 0;
  attr->topBorderStyle = 0;
  attr->rightBorderStyle = 0;
  attr->bottomBorderStyle = 0;
  attr->leftBorderColour = 0;
  attr->topBorderColour = 0;
  attr->rightBorderColour = 0;
  attr->bottomBorderColour = 0;
}

// No fill at all, or a solid fill in white or without a colour: nothing for the host to paint.
bool shadingIsNoFill(const XlsShading& s, const XlsShading& none) noexcept {
  if (s.pattern == none.pattern && s.percent == none.percent && s.foreColour == none.foreColour &&
      s.backColour == none.backColour) {
    return true;
  }
  return s.pattern == 0 && (s.foreColour == kWhite || s.foreColour == -1);
}

}  // namespace

void xlsCopyFont(const XlsContext* ctx, XlsCellAttr* attr, int32_t fontIndex) noexcept {
  const XlsFont* font = xlsFindFont(ctx, fontIndex);
  if (font == nullptr) return;
  XlsFontAttr& f = attr->font;
  f.present = 1;
  std::memset(f.faceName, 0, sizeof f.faceName);
  std::memcpy(f.faceName, font->faceName, sizeof f.faceName);
  f.pointSize = font->pointSize;
  f.bold = font->bold;
  f.italic = font->italic;
  f.underline = font->underline;
  f.strikeout = font->strikeout;
  f.charset = font->charset;
  f.family = font->family;
  attr->textColour = font->colour;
}

// BIFF2 cell attributes:
//   BYTE BITS FIELD
//     a0  0-5 cell format index (63: none)
//     a1  0-5 format index      6-7 font index
//     a2  0-2 horizontal alignment, 3 left border, 4 right border, 5 top border,
//           6 bottom border, 7 shaded
int32_t xlsReadCellAttributes(XlsContext* ctx, XlsCellRecord* cell, uint8_t a0, uint8_t a1,
                              uint8_t a2) noexcept {
  XlsCellAttr* attr = &cell->attr;
  attr->backgroundColour = kWhite;
  attr->textColour = 0;
  attr->hasBorder = 0;
  clearBorders(attr);
  attr->font.present = 0;

  int32_t formatIndex = a1 & 0x3F;
  int32_t fontIndex = a1 >> 6;
  if (a2 & 0x80) attr->backgroundColour = kShadedGrey;
  if (a2 & 0x40) attr->bottomBorderStyle = kBiff2BorderCode;
  if (a2 & 0x20) attr->topBorderStyle = kBiff2BorderCode;
  if (a2 & 0x10) attr->rightBorderStyle = kBiff2BorderCode;
  if (a2 & 0x08) attr->leftBorderStyle = kBiff2BorderCode;
  if (a2 & 0x78) attr->hasBorder = 1;
  attr->alignment = kBiff2Horizontal[a2 & 0x07];

  const int32_t xfIndex = a0 & 0x3F;
  if (xfIndex < 63) {
    if (const XlsXF* xf = xlsFindXF(ctx, xfIndex)) {
      fontIndex = xf->fontIndex;
      formatIndex = xf->formatIndex;
    }
  }
  xlsCopyFont(ctx, attr, fontIndex);
  return xlsFormatCodeOf(ctx, formatIndex);
}

namespace {

// Works out once what every cell with this format gets: the attributes as they are written into
// a cleared record, whether the font was found, the shading decision and the format code.
void prepareXF(const XlsContext* ctx, XlsXF* xf) noexcept {
  XlsCellAttr& attr = xf->prepared;
  std::memset(&attr, 0, sizeof attr);
  attr.alignment = xf->alignment;
  attr.hasBorder = xf->hasBorder;
  attr.leftBorderStyle = xf->leftBorderStyle;
  attr.leftBorderColour = xf->leftBorderColour;
  attr.topBorderStyle = xf->topBorderStyle;
  attr.topBorderColour = xf->topBorderColour;
  attr.rightBorderStyle = xf->rightBorderStyle;
  attr.rightBorderColour = xf->rightBorderColour;
  attr.bottomBorderStyle = xf->bottomBorderStyle;
  attr.bottomBorderColour = xf->bottomBorderColour;
  attr.backgroundColour = xf->backgroundColour;
  attr.textColour = 0;
  xlsCopyFont(ctx, &attr, xf->fontIndex);
  xf->preparedFont = attr.font.present != 0;
  xf->preparedShaded = ctx->isBiff8 && !shadingIsNoFill(xf->shading, ctx->defaultShading);
  xf->preparedCode = xlsFormatCodeOf(ctx, xf->formatIndex);
  xf->preparedGeneration = ctx->tableGeneration;
}

}  // namespace

int32_t xlsReadCellFormat(XlsContext* ctx, XlsCellRecord* cell, uint32_t xfIndex) noexcept {
  XlsCellAttr* attr = &cell->attr;
  XlsXF* xf = xlsFindXFToPrepare(ctx, static_cast<int32_t>(xfIndex));
  if (xf == nullptr) {
    attr->alignment = 0;
    attr->hasBorder = 0;
    attr->font.present = 0;
    attr->backgroundColour = kWhite;
    attr->textColour = 0;
    return 0;  // General; the border fields keep what they held
  }
  if (xf->preparedGeneration != ctx->tableGeneration || ctx->tableGeneration == 0) {
    prepareXF(ctx, xf);
  }
  if (xf->preparedFont) {
    std::memcpy(attr, &xf->prepared, sizeof *attr);
  } else {
    // Without a font only its presence flag is written; the other font fields keep what they
    // held.
    std::memcpy(attr, &xf->prepared, offsetof(XlsCellAttr, font));
    attr->font.present = 0;
  }
  if (ctx->isBiff8) {
    // A fresh handle for every cell: the host owns each one.
    cell->shadingHandle =
        xf->preparedShaded
            ? ctx->textAlloc(ctx->textAllocContext, 3, reinterpret_cast<uintptr_t>(&xf->shading), 0)
            : nullptr;
  }
  return xf->preparedCode;
}

int32_t xlsReadCellFormatAt4(XlsContext* ctx, XlsCellRecord* cell, Cursor& in) noexcept {
  if (xlsUsesBiff2Layout(ctx)) {
    const uint8_t a0 = in.u8At(4);
    const uint8_t a1 = in.u8At(5);
    const uint8_t a2 = in.u8At(6);
    return xlsReadCellAttributes(ctx, cell, a0, a1, a2);
  }
  return xlsReadCellFormat(ctx, cell, in.u16At(4));
}

void xlsApplyAlignmentDefaults(XlsCellAttr* attr, uint8_t horizontal, bool textCell) noexcept {
  uint8_t a = attr->alignment;
  if ((a & 0x03) == 0) a |= 0x02;
  if ((a & 0x0C) == 0) a |= horizontal;
  if (textCell && (a & kTextFlagBits) == 0) a |= kTextMarker;
  attr->alignment = a;
}

char* xlsCopyRecordText(const XlsContext* ctx, const uint8_t* bytes, uint32_t n) noexcept {
  auto* text = static_cast<char*>(ctx->textAlloc(ctx->textAllocContext, 0, uintptr_t{n} + 1, 0));
  if (text == nullptr) return nullptr;
  xlsCopyBytes(text, bytes, n);
  text[n] = '\0';
  return text;
}

char* xlsCopyCellText(const XlsContext* ctx, Cursor& in, uint32_t n, bool wide) noexcept {
  return xlsCopyStoredText(ctx, xlsTakeText(ctx, in, n, wide));
}

char* xlsCopyStoredText(const XlsContext* ctx, const XlsStoredText& text) noexcept {
  // The four-entry form of 8-bit characters, the common case, is a plain copy.
  if (!text.wide && !xlsWantsUtf8(ctx)) return xlsCopyRecordText(ctx, text.data, text.count);
  return xlsCopyHostText(ctx, text, xlsHostTextAlloc);
}

// RK value:
//   BITS FIELD
//      0 the value is to be divided by 100 (multiplied by 0.01)
//      1 integer: bits 2-31 hold a signed 30-bit integer
//   2-31 otherwise the upper 30 bits of an IEEE double, its lower 34 bits zero
double xlsDecodeRk(const XlsContext* ctx, uint32_t rk) noexcept {
  double value = 0.0;
  if (rk & 0x02) {
    value = static_cast<double>(static_cast<int32_t>(rk) >> 2);
  } else {
    const uint32_t upper = rk & ~3u;
    uint8_t bytes[8] = {};
    // The 32 bits are the double's most significant half, laid out in the host's order.
    std::memcpy(ctx->hostBigEndian ? bytes : bytes + 4, &upper, 4);
    std::memcpy(&value, bytes, 8);
  }
  if (rk & 0x01) value *= 0.01;
  return value;
}

const char* xlsBooleanWord(uint8_t value) noexcept { return value == 1 ? "TRUE" : "FALSE"; }

const char* xlsErrorWord(uint8_t code) noexcept {
  switch (code) {
    case 0x00:
      return "#NULL!";
    case 0x07:
      return "#DIV/0!";
    case 0x0F:
      return "#VALUE!";
    case 0x17:
      return "#REF!";
    case 0x1D:
      return "#NAME?";
    case 0x24:
      return "#NUM!";
    default:
      return "#N/A";
  }
}
