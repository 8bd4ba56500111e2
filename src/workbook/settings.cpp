// The sheet's layout records before its first cell: used range, widths, heights, margins, print
// options, page scaling and the date system.
//
// A record too short for the field a handler reads changes nothing: the setting keeps the value
// it had, rather than taking a 0 the file never wrote.
#include <algorithm>
#include <cmath>

#include "biff/reader.h"
#include "biff/records.h"
#include "workbook/workbook.h"

namespace {

int32_t done(XlsContext* ctx) noexcept {
  xlsConsumeRecord(ctx);
  return 0;
}

// Twips per character of column width.
int32_t twipsPerChar(const XlsContext* ctx) noexcept {
  return ctx->charsPerInch > 0 ? 1440 / ctx->charsPerInch : 120;
}

bool isBiff4OrLater(const XlsContext* ctx) noexcept {
  return ctx->biffVersion == 4 || ctx->biffVersion == 8;
}

// Sets a one-byte flag field from the byte at offset 0.
int32_t setFlag(XlsContext* ctx, int32_t& field) noexcept {
  Cursor in = xlsRecordData(ctx);
  const uint8_t value = in.u8();
  if (in.ok()) field = value != 0;
  return done(ctx);
}

}  // namespace

// DIMENSIONS (0x0000, 0x0200):
//   BIFF2 to BIFF5: 2 2 last row + 1, 6 2 last column + 1
//   BIFF8:          4 4 last row + 1, 10 2 last column + 1
// The layout follows the workbook's generation, so a bare BIFF8 stream reports its range too.
// A BIFF8 sheet whose used range reaches its last row says 65536, which 16 bits would turn into
// 0; a larger value cannot describe a BIFF8 sheet and is taken as its 65536 rows.
int32_t xlsHandleDimensions(XlsContext* ctx) noexcept {
  constexpr uint32_t kBiff8Rows = 65536;
  Cursor in = xlsRecordData(ctx);
  const uint32_t rows = ctx->isBiff8 ? std::min(in.u32At(4), kBiff8Rows) : in.u16At(2);
  const uint16_t columns = in.u16At(ctx->isBiff8 ? 10 : 6);
  if (in.ok()) {
    ctx->rowCount = static_cast<int32_t>(rows);
    ctx->columnCount = columns;
  }
  return done(ctx);
}

// 1904 (0x0022): 0 2 1 when dates count from 1904.
int32_t xlsHandle1904(XlsContext* ctx) noexcept {
  Cursor in = xlsRecordData(ctx);
  const uint8_t value = in.u8();
  if (in.ok()) ctx->date1904 = value == 1;
  return done(ctx);
}

// PRINTHEADERS (0x002A) and PRINTGRIDLINES (0x002B): 0 2 flag.
int32_t xlsHandlePrintHeaders(XlsContext* ctx) noexcept { return setFlag(ctx, ctx->printHeadings); }
int32_t xlsHandlePrintGridlines(XlsContext* ctx) noexcept {
  return setFlag(ctx, ctx->printGridlines);
}

// LEFTMARGIN, RIGHTMARGIN, TOPMARGIN, BOTTOMMARGIN (0x26 to 0x29): 0 8 margin in inches.
int32_t xlsHandleMargin(XlsContext* ctx) noexcept {
  Cursor in = xlsRecordData(ctx);
  const uint8_t* bytes = in.bytes(8);
  if (bytes == nullptr) return done(ctx);
  const double twips = xlsGetDouble(ctx, bytes) * 1440.0 + 0.5;
  // A margin that is not a number or does not fit the field is left as it was.
  if (!(twips > -2147483649.0 && twips < 2147483648.0)) return done(ctx);
  const auto value = static_cast<int32_t>(std::trunc(twips));
  switch (ctx->recordType) {
    case xls::rec::LEFTMARGIN:
      ctx->leftMargin = value;
      break;
    case xls::rec::RIGHTMARGIN:
      ctx->rightMargin = value;
      break;
    case xls::rec::TOPMARGIN:
      ctx->topMargin = value;
      break;
    case xls::rec::BOTTOMMARGIN:
      ctx->bottomMargin = value;
      break;
    default:
      break;
  }
  return done(ctx);
}

// DEFCOLWIDTH (0x0055): 0 2 width in characters.
int32_t xlsHandleDefColWidth(XlsContext* ctx) noexcept {
  Cursor in = xlsRecordData(ctx);
  const uint16_t characters = in.u16();
  if (in.ok()) ctx->defaultColumnWidth = characters * twipsPerChar(ctx);
  return done(ctx);
}

// DEFAULTROWHEIGHT (0x0025, 0x0225): height in twips at 0 (BIFF2) or 2; bit 15 is a flag.
int32_t xlsHandleDefaultRowHeight(XlsContext* ctx) noexcept {
  Cursor in = xlsRecordData(ctx);
  const uint16_t height = in.u16At(ctx->biffVersion == 0 ? 0 : 2);
  if (in.ok()) ctx->defaultRowHeight = height & 0x7FFF;
  return done(ctx);
}

// COLINFO (0x007D):
//   OFFSET SIZE FIELD
//        0    2 first column
//        2    2 last column
//        4    2 width in 1/256 of a character
//        6    2 cell format index
//        8    2 options: bit 0 hidden
// COLWIDTH (0x0024, BIFF2): 0 1 first column, 1 1 last column, 2 2 width.
int32_t xlsHandleColInfo(XlsContext* ctx) noexcept {
  Cursor in = xlsRecordData(ctx);
  uint32_t first = 0;
  uint32_t last = 0;
  uint32_t width = 0;
  int32_t colour = -1;
  if (ctx->recordType == xls::rec::COLINFO) {
    // The whole 16-bit first column: its low byte alone would turn a range starting past the
    // last column into one starting at column 0.
    first = in.u16At(0);
    last = in.u16At(2);
    width = in.u16At(4);
    const uint16_t xfIndex = in.u16At(6);
    if (in.u8At(8) & 0x01) width = 0;  // hidden column
    if (!in.ok()) return done(ctx);
    const XlsXF* xf = xlsFindXF(ctx, xfIndex);
    if (xf != nullptr) colour = xf->backgroundColour;
  } else {
    first = in.u8At(0);
    last = in.u8At(1);
    width = in.u16At(2);
    if (!in.ok()) return done(ctx);
  }
  const auto twips = static_cast<int32_t>(static_cast<double>(twipsPerChar(ctx)) * width / 256.0);
  for (uint32_t column = first; column <= last && column < kColumnCount; ++column) {
    ctx->columnWidths[column] = twips;
    ctx->columnColours[column] = colour;
  }
  return done(ctx);
}

// SETUP (0x00A1), BIFF4 and later: 2 2 scale in percent, 6 2 pages across, 8 2 pages down.
int32_t xlsHandleSetup(XlsContext* ctx) noexcept {
  if (!isBiff4OrLater(ctx)) return done(ctx);
  Cursor in = xlsRecordData(ctx);
  int32_t scale = in.u16At(2);
  int32_t across = in.u16At(6);
  int32_t down = in.u16At(8);
  if (!in.ok()) return done(ctx);
  if (scale < 10 || scale > 400 || scale == 255) scale = 100;
  if (across < 1 || across > 32767) across = 1;
  if (down < 1 || down > 32767) down = 1;
  ctx->pageScale = scale;
  ctx->fitWidth = across;
  ctx->fitHeight = down;
  return done(ctx);
}

// WSBOOL (0x0081), BIFF4 and later: 0 2 options; bit 8 fit to page.
int32_t xlsHandleWsBool(XlsContext* ctx) noexcept {
  if (!isBiff4OrLater(ctx)) return done(ctx);
  Cursor in = xlsRecordData(ctx);
  const uint8_t high = in.u8At(1);
  if (in.ok()) ctx->fitToPage = high & 0x01;
  return done(ctx);
}
