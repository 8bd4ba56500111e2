// XF records: cell formats with their font, number format, alignment, fill and borders.
#include <cstring>
#include <iterator>

#include "biff/reader.h"
#include "support/memory.h"
#include "workbook/index_slots.h"
#include "workbook/workbook.h"

namespace {

// Horizontal alignment codes 0 to 7: general, left, centre, right, fill, justify, centre across
// the selection, and 7 (nothing).
constexpr uint8_t kHorizontal[8] = {0x00, 0x0C, 0x04, 0x08, 0x10, 0x0C, 0x44, 0x00};
// Vertical alignment codes: top, centre, bottom; the others give nothing.
constexpr uint8_t kVertical[8] = {0x03, 0x01, 0x02, 0, 0, 0, 0, 0};
constexpr uint8_t kWrap = 0x20;

// Line styles 0 to 8: none, thin, medium, dashed, dotted, thick, double, hair, medium dashed.
constexpr uint8_t kBorderCodes[9] = {0, 5, 6, 3, 1, 7, 8, 2, 1};

// Host pattern codes by fill pattern number (solid is 0; numbers without an entry give 1028).
constexpr int32_t kShadingPatterns[19] = {1028, 0,    1027, 1026, 1028, 1051, 1055,
                                          1056, 1057, 1017, 1059, 1016, 1010, 1058,
                                          1007, 1021, 1017, 1030, 1031};
constexpr int32_t kOtherShadingPattern = 1028;

uint8_t alignmentOf(uint8_t alignByte, bool hasVertical, uint32_t verticalMask) noexcept {
  uint8_t flags = kHorizontal[alignByte & 0x07];
  if (alignByte & 0x08) flags |= kWrap;
  if (hasVertical) flags |= kVertical[(alignByte >> 4) & verticalMask];
  return flags;
}

struct Borders {
  uint32_t topStyle, topColour, leftStyle, leftColour;
  uint32_t bottomStyle, bottomColour, rightStyle, rightColour;
};

void setBorders(XlsXF* xf, const Borders& b) noexcept {
  xf->topBorderStyle = xlsBorderStyle(b.topStyle);
  xf->leftBorderStyle = xlsBorderStyle(b.leftStyle);
  xf->bottomBorderStyle = xlsBorderStyle(b.bottomStyle);
  xf->rightBorderStyle = xlsBorderStyle(b.rightStyle);
  xf->topColourIndex = static_cast<uint8_t>(b.topColour);
  xf->leftColourIndex = static_cast<uint8_t>(b.leftColour);
  xf->bottomColourIndex = static_cast<uint8_t>(b.bottomColour);
  xf->rightColourIndex = static_cast<uint8_t>(b.rightColour);
  xf->hasBorder = (xf->topBorderStyle | xf->leftBorderStyle | xf->bottomBorderStyle |
                   xf->rightBorderStyle) != 0;
}

void setFill(XlsXF* xf, uint32_t pattern, uint32_t fore, uint32_t back) noexcept {
  xf->fillPattern = static_cast<uint8_t>(pattern);
  xf->fillFore = static_cast<uint8_t>(fore);
  xf->fillBack = static_cast<uint8_t>(back);
}

// BIFF3 and BIFF4 XF:
//   OFFSET SIZE FIELD
//        0    1 font index
//        1    1 format index (position in the sheet's FORMAT records)
//        4    1 alignment: horizontal bits 0-2, wrap bit 3, vertical bits 4-5 (BIFF4)
//        6    2 fill: pattern bits 0-5, foreground bits 6-10, background bits 11-15
//        8    4 borders top, left, bottom, right: style bits 0-2, colour bits 3-7 of each byte
void readOldXF(XlsXF* xf, uint8_t biffVersion, Cursor in) noexcept {
  xf->formatIndex = in.u8At(1);
  xf->alignment = alignmentOf(in.u8At(4), biffVersion == 4, 0x03);
  const uint16_t fill = in.u16At(6);
  setFill(xf, fill & 0x3Fu, (fill >> 6) & 0x1Fu, (fill >> 11) & 0x1Fu);
  const uint32_t top = in.u8At(8), left = in.u8At(9), bottom = in.u8At(10), right = in.u8At(11);
  setBorders(xf, {top & 0x07, top >> 3, left & 0x07, left >> 3, bottom & 0x07, bottom >> 3,
                  right & 0x07, right >> 3});
}

// BIFF5 XF (after the font, format and alignment fields shared with BIFF8):
//   OFFSET SIZE FIELD
//        8    4 fill foreground bits 0-6, background bits 7-12, pattern bits 16-21,
//                 bottom style bits 22-24, bottom colour bits 25-31
//       12    4 top style 0-2, left style 3-5, right style 6-8, top colour 9-15,
//                 left colour 16-22, right colour 23-29
void readBiff5XF(XlsXF* xf, Cursor in) noexcept {
  const uint32_t fill = in.u32At(8);
  const uint32_t lines = in.u32At(12);
  setFill(xf, (fill >> 16) & 0x3F, fill & 0x7F, (fill >> 7) & 0x3F);
  setBorders(xf,
             {lines & 0x07, (lines >> 9) & 0x7F, (lines >> 3) & 0x07, (lines >> 16) & 0x7F,
              (fill >> 22) & 0x07, (fill >> 25) & 0x7F, (lines >> 6) & 0x07, (lines >> 23) & 0x7F});
}

// BIFF8 XF (after the shared fields):
//   OFFSET SIZE FIELD
//       10    2 border styles: left bits 0-3, right 4-7, top 8-11, bottom 12-15
//       12    2 left colour bits 0-6, right colour bits 7-13
//       14    4 top colour bits 0-6, bottom colour bits 7-13, fill pattern bits 26-31
//       18    2 fill foreground bits 0-6, background bits 7-13
void readBiff8XF(XlsXF* xf, Cursor in) noexcept {
  const uint16_t styles = in.u16At(10);
  const uint16_t sideColours = in.u16At(12);
  const uint16_t edgeColours = in.u16At(14);
  const uint16_t fillColours = in.u16At(18);
  setFill(xf, in.u16At(16) >> 10, fillColours & 0x7Fu, (fillColours >> 7) & 0x7Fu);
  setBorders(xf, {(styles >> 8) & 0x0Fu, edgeColours & 0x7Fu, styles & 0x0Fu, sideColours & 0x7Fu,
                  (styles >> 12) & 0x0Fu, (edgeColours >> 7) & 0x7Fu, (styles >> 4) & 0x0Fu,
                  (sideColours >> 7) & 0x7Fu});
}

}  // namespace

uint8_t xlsBorderStyle(uint32_t lineStyle) noexcept {
  return lineStyle < std::size(kBorderCodes) ? kBorderCodes[lineStyle] : 0;
}

void xlsResolveXFColours(const XlsContext* ctx, XlsXF* xf) noexcept {
  if (ctx->biffVersion == 0) return;  // BIFF2 cell formats carry no colour indexes
  if (ctx->isBiff8) {
    xf->backgroundColour = -1;
    xf->shading =
        xlsShadingFromFill(ctx, uint32_t{xf->fillPattern} << 10, xf->fillFore, xf->fillBack);
  } else {
    xf->backgroundColour = xlsFillColourOf(ctx, xf->fillPattern, xf->fillFore, xf->fillBack);
  }
  xf->topBorderColour = xlsColourOf(ctx, xf->topColourIndex);
  xf->leftBorderColour = xlsColourOf(ctx, xf->leftColourIndex);
  xf->bottomBorderColour = xlsColourOf(ctx, xf->bottomColourIndex);
  xf->rightBorderColour = xlsColourOf(ctx, xf->rightColourIndex);
}

XlsShading xlsShadingFromFill(const XlsContext* ctx, uint32_t fill, uint32_t foreIndex,
                              uint32_t backIndex) noexcept {
  XlsShading shading = ctx->defaultShading;
  if (fill == 0) return shading;
  if (foreIndex < 8) foreIndex = 64;  // the automatic colour
  if (backIndex < 8) backIndex = 64;
  if (foreIndex == 58 && backIndex == 64) {
    foreIndex = backIndex = 9;
  } else if (foreIndex == 65 && backIndex == 64) {
    foreIndex = 9;
    backIndex = 8;
  } else {
    if (backIndex > 63) backIndex = 9;
    if (foreIndex > 63) foreIndex = 8;
  }
  shading.foreColour = xlsColourOf(ctx, foreIndex);
  shading.backColour = xlsColourOf(ctx, backIndex);
  const uint32_t pattern = fill / 1024;
  shading.pattern =
      pattern < std::size(kShadingPatterns) ? kShadingPatterns[pattern] : kOtherShadingPattern;
  shading.percent = 100;
  return shading;
}

// XF (0x0043, 0x0243, 0x0443 in the sheet; 0x00E0 in the workbook globals). Every generation
// starts with the font index:
//   OFFSET SIZE FIELD
//   BIFF2:      0 1 font index, 2 1 format index (bits 0-5)
//   BIFF3/4:    see readOldXF
//   BIFF5/8:    0 2 font index, 2 2 format index, 6 1 alignment: horizontal bits 0-2,
//               wrap bit 3, vertical bits 4-6; then readBiff5XF or readBiff8XF
// A record shorter than its fields still adds a cell format, with the missing fields read as 0,
// so that the indexes of the formats after it stay where cells expect them.
int32_t xlsHandleXF(XlsContext* ctx) noexcept {
  ++ctx->tableGeneration;
  Cursor in = xlsRecordData(ctx);
  const int64_t next = ctx->xfs == nullptr ? 0 : int64_t{ctx->xfs->index} + 1;
  XlsXF* xf = xlsAddIndexedNode(ctx, ctx->xfs, ctx->xfByIndex, ctx->xfByIndexCapacity, next);
  if (xf == nullptr) {
    xlsConsumeRecord(ctx);
    return 1;
  }

  switch (ctx->biffVersion) {
    case 0:
      xf->fontIndex = in.u8At(0);
      xf->formatIndex = in.u8At(2) & 0x3F;
      break;
    case 2:
    case 4:
      xf->fontIndex = in.u8At(0);
      readOldXF(xf, ctx->biffVersion, in);
      break;
    default: {
      // Both indexes are 16-bit fields: a workbook may hold more than 255 fonts, and custom
      // number formats run past index 255.
      xf->fontIndex = in.u16At(0);
      uint32_t formatIndex = in.u16At(2);
      if (formatIndex >= kFirstCustomFormatIndex) {
        formatIndex -= kCustomFormatIndexShift;
      } else if (formatIndex >= kBuiltinFormatIndexCount) {
        // Locale-specific indexes 50 to 163 have no map entry of their own (those positions
        // belong to custom formats 164 to 277): they are looked up past the map's end.
        formatIndex = formatIndex - kBuiltinFormatIndexCount + uint32_t{kFormatMapSize};
      }
      xf->formatIndex = static_cast<int32_t>(formatIndex);
      xf->alignment = alignmentOf(in.u8At(6), true, 0x07);
      if (ctx->isBiff8) {
        readBiff8XF(xf, in);
      } else {
        readBiff5XF(xf, in);
      }
      break;
    }
  }
  xlsResolveXFColours(ctx, xf);
  xlsConsumeRecord(ctx);
  return 0;
}

const XlsXF* xlsFindXF(const XlsContext* ctx, int32_t index) noexcept {
  return xlsSlotAt(ctx->xfByIndex, ctx->xfByIndexCapacity, index);
}

void xlsFreeXFs(XlsContext* ctx) noexcept {
  xlsFreeIndexedNodes(ctx, ctx->xfs, ctx->xfByIndex, ctx->xfByIndexCapacity);
}
