// Rows of non-default height, and the drawing objects that carry text (text boxes, buttons,
// labels, dialog boxes).
#include <cstring>

#include "biff/reader.h"
#include "sheet/emission.h"
#include "sheet/sheet.h"
#include "support/memory.h"
#include "workbook/workbook.h"

namespace {

constexpr uint32_t kRowSize = 8;  // up to the height; BIFF3-8 option flags are read when present

enum ObjectType : uint16_t { kTextBox = 6, kButton = 7, kLabel = 14, kDialogBox = 15 };

constexpr int32_t kGrey = 0x00808080;
constexpr uint32_t kObjectDataSize = 21;  // object data fields read, up to the text options

// Host line code of an object's frame.
uint8_t lineCode(uint8_t style, uint8_t weight) noexcept {
  if (style == 0) return weight == 2 ? 8 : weight == 3 ? 7 : 5;
  if (style <= 4) return style;
  if (style <= 8) return 5;
  return 0;
}

void setBorders(XlsCellAttr* attr, int32_t colour, uint8_t left, uint8_t top, uint8_t right,
                uint8_t bottom) noexcept {
  attr->leftBorderStyle = left;
  attr->topBorderStyle = top;
  attr->rightBorderStyle = right;
  attr->bottomBorderStyle = bottom;
  attr->leftBorderColour = colour;
  attr->topBorderColour = colour;
  attr->rightBorderColour = colour;
  attr->bottomBorderColour = colour;
}

uint8_t objectAlignment(uint8_t options) noexcept {
  const uint32_t horizontal = (options >> 1) & 0x07;
  const uint32_t vertical = (options >> 4) & 0x07;
  uint8_t a = horizontal == 2 ? 0x04 : horizontal == 3 ? 0x08 : 0x0C;
  a |= vertical == 1 ? 0x03 : vertical == 2 ? 0x01 : 0x02;
  return static_cast<uint8_t>(a | 0x20);
}

// The font index of the run that covers most of the text, or -1 with fewer than two runs. The
// last run only marks the end of the text.
//   RUN OFFSET SIZE FIELD
//            0    2 index of the run's first character
//            2    2 font index
//            4    4 not read
int32_t longestRunFont(Cursor runs, uint32_t runCount) noexcept {
  int32_t bestFont = -1;
  uint32_t bestLength = 0;
  for (uint32_t i = 0; i + 1 < runCount; ++i) {
    const uint32_t length = uint32_t{runs.u16At(8 * i + 8)} - uint32_t{runs.u16At(8 * i)};
    if (bestFont < 0 || length > bestLength) {
      bestLength = length;
      bestFont = runs.u16At(8 * i + 2);
    }
  }
  return bestFont;
}

}  // namespace

// ROW:
//   OFFSET SIZE FIELD
//        0    2 row
//        2    4 first and last column (not read)
//        6    2 height in twips; bit 15 not part of it
//       12    1 BIFF3-8: option flags, bit 5 = hidden
int32_t xlsHandleRow(XlsContext* ctx, XlsOutPayload* out) noexcept {
  if (ctx->recordLength < kRowSize) return xlsConsumeNothing(ctx);
  Cursor in = xlsRecordData(ctx);
  int32_t height = in.u16At(6) & 0x7FFF;
  if (ctx->biffVersion != 0 && in.has(12, 1) && (in.u8At(12) & 0x20) != 0) height = 0;
  if (height == ctx->defaultRowHeight) return xlsConsumeNothing(ctx);
  out->row.firstRow = int32_t{in.u16At(0)} + 1;
  out->row.lastRow = out->row.firstRow;
  out->row.height = height;
  xlsConsumeRecord(ctx);
  return kHandlerFilled;
}

// OBJ (not BIFF8):
//   OFFSET SIZE FIELD
//        0    4 object count (not read)
//        4    2 object type
//        6    4 object id and options (not read)
//       10    8 left column, its offset, top row, its offset
//       18    8 right column, its offset, bottom row, its offset
//        q      object data: q = 34 in BIFF5/BIFF7, 30 before
// Object data of the text-carrying types, from q:
//        0    1 background colour index     1    1 foreground colour index
//        2    1 fill pattern                4    1 line colour index
//        5    1 line style                  6    1 line weight
//       10    2 text length n              14    2 length R of the font runs
//       20    1 text options: horizontal alignment bits 1-3, vertical bits 4-6
// The record ends with the text (n bytes, then a filler byte when n is odd) and R bytes of runs.
int32_t xlsHandleObj(XlsContext* ctx, XlsOutPayload* out) noexcept {
  const uint32_t q = ctx->biffVersion == 8 ? 34 : 30;
  if (ctx->recordLength < q + kObjectDataSize) return xlsConsumeNothing(ctx);
  Cursor in = xlsRecordData(ctx);
  XlsObjectRecord* obj = &out->object;
  obj->leftColumn = int32_t{in.u8At(10)} + 1;
  obj->leftOffset = in.u16At(12);
  obj->topRow = int32_t{in.u16At(14)} + 1;
  obj->topOffset = in.u16At(16);
  obj->rightColumn = int32_t{in.u8At(18)} + 1;
  obj->rightOffset = in.u16At(20);
  obj->bottomRow = int32_t{in.u16At(22)} + 1;
  obj->bottomOffset = in.u16At(24);

  const uint16_t type = in.u16At(4);
  if (type != kTextBox && type != kButton && type != kLabel && type != kDialogBox) {
    return xlsConsumeNothing(ctx);
  }
  XlsCellAttr* attr = &obj->attr;
  obj->objectClass = objectClassText;
  attr->backgroundColour = xlsFillColourOf(ctx, in.u8At(q + 2), in.u8At(q + 1), in.u8At(q));
  const uint8_t code = lineCode(in.u8At(q + 5), in.u8At(q + 6));
  setBorders(attr, xlsColourOf(ctx, in.u8At(q + 4)), code, code, code, code);
  attr->hasBorder = code != 0 ? 1 : 0;
  uint32_t runLength = in.u16At(q + 14);
  switch (type) {
    case kButton:
      attr->backgroundColour = kGrey;
      setBorders(attr, 0, 6, 6, 7, 7);
      attr->hasBorder = 1;
      attr->alignment = objectAlignment(in.u8At(q + 20));
      break;
    case kLabel:
      attr->backgroundColour = -1;
      attr->hasBorder = 0;
      attr->alignment = 0x0E;
      runLength = 16;
      break;
    case kDialogBox:
      attr->backgroundColour = kGrey;
      setBorders(attr, 0, 5, 5, 5, 5);
      attr->hasBorder = 1;
      attr->alignment = 0x07;
      runLength = 16;
      break;
    default:  // text box: as read
      attr->alignment = objectAlignment(in.u8At(q + 20));
      break;
  }

  obj->text = nullptr;
  const uint32_t n = in.u16At(q + 10);
  const uint32_t tail = runLength + n + (n & 1);  // at most 2 * 65535 + 1: no wrap
  // A text or run length larger than the record leaves the object without text.
  if (runLength != 0 && n != 0 && tail <= ctx->recordLength) {
    const uint32_t textAt = ctx->recordLength - tail;
    const uint32_t runsAt = ctx->recordLength - runLength;
    Cursor textIn(in.bytesAt(textAt, n), n);
    char* text = xlsCopyHostText(ctx, xlsTakeText(ctx, textIn, n, false), xlsServiceTextAlloc);
    if (text != nullptr) {
      obj->text = text;
      attr->font.present = 0;
      const int32_t font =
          longestRunFont(Cursor(in.bytesAt(runsAt, runLength), runLength), runLength / 8);
      if (font >= 0) xlsCopyFont(ctx, attr, font);
    }
  }
  xlsConsumeRecord(ctx);
  return kHandlerFilled;
}
