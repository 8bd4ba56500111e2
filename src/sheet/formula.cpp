// Formula cells: the last computed result, read ahead into the STRING record for a text result.
#include <cstring>

#include "biff/reader.h"
#include "biff/records.h"
#include "format/format.h"
#include "sheet/emission.h"
#include "sheet/sheet.h"

namespace {

namespace rec = xls::rec;

constexpr uint32_t kFormulaSize2 = 15, kFormulaSize = 14;  // up to the end of the result

enum ResultTag : uint8_t { kStringResult = 0, kBooleanResult = 1, kErrorResult = 2 };

// STRING: BIFF2: 0 length (1), 1 text
//         BIFF3-7: 0 length (2), 2 text
//         BIFF8: 0 length (2), 2 option byte (bit 0: 16-bit characters), 3 text
// The text may run on into CONTINUE records; then they and the STRING are consumed here.
char* stringRecordText(XlsContext* ctx, int32_t formatCode, bool& consumed) noexcept {
  Cursor in = xlsRecordData(ctx);
  uint32_t n = 0;
  bool wide = false;
  if (xlsUsesBiff2Layout(ctx)) {
    n = in.u8();
  } else {
    n = in.u16();
    wide = xlsReadTextOptions(ctx, in);
  }
  if (!in.ok()) n = 0;  // too short for its length: an empty text
  consumed = (wide ? 2 * n : n) > in.remaining();
  if (consumed) return xlsCopyContinuedText(ctx, in, n, wide, formatCode);
  return xlsCopyCellText(ctx, in, n, wide, formatCode);
}

}  // namespace

// FORMULA:
//   OFFSET SIZE FIELD
//        0    2 row
//        2    2 column
//        4    3 BIFF2: attribute bytes; later 2: cell format index
//  7 (BIFF2)  8 result: a double, or, with bytes 6 and 7 both 0xFF, a tagged result
//    or 6       (byte 0: 0 string, 1 boolean, 2 error; byte 2: the boolean or error code)
//    ...        formula data, not read
int32_t xlsHandleFormula(XlsContext* ctx, XlsOutPayload* out) noexcept {
  const bool biff2 = xlsUsesBiff2Layout(ctx);
  if (ctx->recordLength < (biff2 ? kFormulaSize2 : kFormulaSize)) return xlsNoteShortCell(ctx);
  XlsCellRecord* cell = &out->cell;
  Cursor in = xlsRecordData(ctx);
  xlsSetCellPosition(cell, in.u16At(0), in.u8At(2));
  xlsNoteCell(ctx, cell);
  // A ready cell format (xlsReadyXF) is applied in line; its alignment with the defaults of the
  // result's type is then taken as prepared, unless the formatter has rewritten it.
  const XlsXF* xf = biff2 ? nullptr : xlsReadyXF(ctx, in.u16At(4));
  const int32_t code =
      xf != nullptr ? xlsApplyReadyXF(ctx, cell, xf) : xlsReadCellFormatAt4(ctx, cell, in, biff2);
  uint8_t result[8];
  std::memcpy(result, in.bytesAt(biff2 ? 7 : 6, 8), 8);
  cell->text = nullptr;
  XlsCellKind kind = XlsCellKind::number;  // whose alignment defaults the cell gets
  // Whether the record now current (the FORMULA, or a STRING read ahead) is to be consumed.
  bool consumeCurrent = true;

  const bool tagged = result[6] == 0xFF && result[7] == 0xFF;
  if (!tagged) {
    xlsKeepNumber(ctx, xlsGetDouble(ctx, result), code, true);
  } else if (result[0] == kBooleanResult) {
    xlsKeepValue(ctx, xlsValueBoolean, result[2] == 1 ? 1 : 0, true);
  } else if (result[0] == kErrorResult) {
    xlsKeepValue(ctx, xlsValueError, result[2], true);
  } else {
    // A text result (its text in the STRING record that follows), or an empty one.
    xlsKeepValue(ctx, result[0] == kStringResult ? xlsValueText : xlsValueBlank, 0, true);
  }

  const int32_t width = xlsColumnWidthOf(ctx, static_cast<uint32_t>(cell->column - 1));
  if (xlsCellIsHidden(ctx, code, width)) {
    // Nothing more is read; a STRING that follows is consumed later without output.
  } else if (!tagged) {
    cell->text = xlsFormatValue(ctx, cell, code, ctx->cellNumber, width, 0);
  } else if (result[0] == kBooleanResult) {
    kind = XlsCellKind::boolean;
    cell->text = xlsDupText(ctx, xlsBooleanWord(result[2]));
  } else if (result[0] == kErrorResult) {
    kind = XlsCellKind::boolean;
    cell->text = xlsDupText(ctx, xlsErrorWord(result[2]));
  } else if (result[0] == kStringResult) {
    // The text is in the STRING record that follows, possibly after the ARRAY, SHRFMLA or
    // TABLE record that holds the formula of a range (writers put the range's formula right
    // after its first cell, before that cell's STRING). A record that is none of these stays
    // current for the next call; data ending here ends the sheet then.
    xlsConsumeRecord(ctx);
    consumeCurrent = false;
    bool readable = xlsNextRecord(ctx) == 0;
    if (readable && (ctx->recordType == rec::ARRAY || ctx->recordType == rec::SHRFMLA ||
                     ctx->recordType == rec::TABLE)) {
      xlsConsumeRecord(ctx);
      readable = xlsNextRecord(ctx) == 0;
    }
    if (readable && ctx->recordType == rec::STRING) {
      bool consumed = false;
      cell->text = stringRecordText(ctx, code, consumed);
      kind = XlsCellKind::text;
      consumeCurrent = !consumed;
    }
  }
  if (xf != nullptr && cell->attr.alignment == xf->prepared.alignment) [[likely]] {
    cell->attr.alignment = xf->preparedAlignment[static_cast<uint32_t>(kind)];
  } else {
    xlsApplyCellDefaults(&cell->attr, kind);
  }
  if (consumeCurrent) xlsConsumeRecord(ctx);
  return kHandlerFilled;
}
