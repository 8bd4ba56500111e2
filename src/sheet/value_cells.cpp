// Value cells: BLANK, INTEGER, NUMBER, BOOLERR, RK, and the multi-cell MULRK and MULBLANK, which
// emit one cell per call.
#include "biff/reader.h"
#include "format/format.h"
#include "sheet/emission.h"
#include "sheet/sheet.h"

namespace {

// Shortest records that hold every field a handler reads; a shorter one produces no cell.
constexpr uint32_t kBlankSize2 = 7, kBlankSize = 6;
constexpr uint32_t kIntegerSize = 9;
constexpr uint32_t kNumberSize2 = 15, kNumberSize = 14;
constexpr uint32_t kBoolErrSize2 = 9, kBoolErrSize = 8;
constexpr uint32_t kRkSize = 10;

bool tooShort(const XlsContext* ctx, bool biff2, uint32_t biff2Size, uint32_t laterSize) noexcept {
  return ctx->recordLength < (biff2 ? biff2Size : laterSize);
}

// Position, attributes and format code of a single-cell record; returns the format code. Kept
// inline, as the other per-cell steps here are: out of line, each handler's cursor would live in
// memory and every bounds check already made would be made again.
[[gnu::always_inline]] inline int32_t beginCell(XlsContext* ctx, XlsCellRecord* cell, Cursor& in,
                                                bool biff2, XlsCellKind kind) noexcept {
  xlsSetCellPosition(cell, in.u16At(0), in.u8At(2));
  xlsNoteCell(ctx, cell);
  return xlsReadCellFormatAt4(ctx, cell, in, biff2, kind);
}

// A number cell's text through the formatter; its attributes have their defaults.
[[gnu::always_inline]] inline void setNumberText(XlsContext* ctx, XlsCellRecord* cell,
                                                 int32_t formatCode, double value) noexcept {
  xlsKeepNumber(ctx, value, formatCode, false);
  const int32_t width = xlsColumnWidthOf(ctx, static_cast<uint32_t>(cell->column - 1));
  cell->text = xlsFormatValue(ctx, cell, formatCode, value, width, 0);
}

// The number cells' common end: defaults, text through the formatter, record consumed.
[[gnu::always_inline]] inline int32_t finishNumber(XlsContext* ctx, XlsCellRecord* cell,
                                                   int32_t formatCode, double value) noexcept {
  setNumberText(ctx, cell, formatCode, value);
  xlsConsumeRecord(ctx);
  return kHandlerFilled;
}

// Cells of a multi-cell record: k from the record's length, never from its last-column field.
// Cells past the sheet's last column (256) are dropped: the record ends with the column 256.
uint32_t multiCellCount(const XlsContext* ctx, uint32_t entrySize, uint8_t firstColumn) noexcept {
  if (ctx->recordLength < 6) return 0;
  const uint32_t k = (ctx->recordLength - 6) / entrySize;
  const uint32_t room = uint32_t(kColumnCount) - firstColumn;
  return k < room ? k : room;
}

// Advances the multi-cell state by one cell and returns its entry number. After the call,
// multiCellRemaining 0 means that the cell is the record's last.
uint32_t nextMultiCell(XlsContext* ctx, uint8_t firstColumn, uint32_t k) noexcept {
  const int32_t first = int32_t{firstColumn} + 1;
  if (ctx->multiCellRemaining > 0) {
    const int32_t entry = ctx->multiCellColumn + 1 - first;
    // The state always belongs to the current record; a mismatch starts the record afresh
    // rather than read an entry it does not have.
    if (entry > 0 && static_cast<uint32_t>(entry) < k) {
      ctx->multiCellColumn += 1;
      ctx->multiCellRemaining -= 1;
      return static_cast<uint32_t>(entry);
    }
  }
  ctx->multiCellRemaining = static_cast<int32_t>(k) - 1;
  ctx->multiCellColumn = first;
  return 0;
}

// The sheet summary's count of a multi-cell record, made when its handler first meets it (it
// meets it once per cell): one cell per entry from the record's length, whatever the handler
// makes of them, and the used range widened to them (row from the 16-bit field at 0, columns
// from the byte at 2 on, never past column 256). The record is read afresh here, so that the
// handler's cursor need not be handed over (in memory) on every cell.
[[gnu::noinline]] void countMultiCells(XlsContext* ctx, uint32_t entrySize, uint64_t at) noexcept {
  Cursor in = xlsRecordData(ctx);
  ctx->multiCellCountedAt = at;
  const uint32_t cells = ctx->recordLength >= 6 ? (ctx->recordLength - 6) / entrySize : 0;
  ctx->cellsHeld += cells;
  const int32_t first = int32_t{in.u8At(2)} + 1;
  int32_t last = cells > 1 ? first + static_cast<int32_t>(cells) - 1 : first;
  if (last > kColumnCount) last = kColumnCount;
  xlsWidenUsedRange(ctx, int32_t{in.u16At(0)} + 1, last);
}

// The record's position plus one is kept to tell it when met again; only its first meeting
// calls.
[[gnu::always_inline]] inline void noteMultiCells(XlsContext* ctx, uint32_t entrySize) noexcept {
  const uint64_t at = xlsInputPosition(ctx) + 1;
  if (ctx->multiCellCountedAt != at) countMultiCells(ctx, entrySize, at);
}

// The next cell of a multi-cell record with entries of `entrySize` bytes: sets the cell's position
// and its entry number. False when the record is too short to hold a cell.
[[gnu::always_inline]] inline bool beginMultiCell(XlsContext* ctx, XlsCellRecord* cell, Cursor& in,
                                                  uint32_t entrySize, uint32_t& entry) noexcept {
  noteMultiCells(ctx, entrySize);
  const uint8_t first = in.u8At(2);
  const uint32_t k = multiCellCount(ctx, entrySize, first);
  if (k == 0) {
    ctx->multiCellRemaining = 0;
    return false;
  }
  entry = nextMultiCell(ctx, first, k);
  cell->row = int32_t{in.u16At(0)} + 1;
  cell->column = ctx->multiCellColumn;
  return true;
}

void finishMultiCell(XlsContext* ctx) noexcept {
  if (ctx->multiCellRemaining == 0) xlsConsumeRecord(ctx);
}

}  // namespace

// BLANK:  BIFF2: 0 row, 2 column, 4 attribute bytes (3)
//         later: 0 row, 2 column, 4 cell format index (2)
int32_t xlsHandleBlank(XlsContext* ctx, XlsOutPayload* out) noexcept {
  const bool biff2 = xlsUsesBiff2Layout(ctx);
  if (tooShort(ctx, biff2, kBlankSize2, kBlankSize)) return xlsNoteShortCell(ctx);
  XlsCellRecord* cell = &out->cell;
  Cursor in = xlsRecordData(ctx);
  beginCell(ctx, cell, in, biff2, XlsCellKind::blank);
  xlsKeepValue(ctx, xlsValueBlank, 0, false);
  cell->text = nullptr;
  xlsConsumeRecord(ctx);
  return kHandlerFilled;
}

// INTEGER (BIFF2 only): 0 row, 2 column, 4 attribute bytes (3), 7 unsigned 16-bit value
int32_t xlsHandleInteger(XlsContext* ctx, XlsOutPayload* out) noexcept {
  if (ctx->recordLength < kIntegerSize) return xlsNoteShortCell(ctx);
  XlsCellRecord* cell = &out->cell;
  Cursor in = xlsRecordData(ctx);
  xlsSetCellPosition(cell, in.u16At(0), in.u8At(2));
  xlsNoteCell(ctx, cell);
  const int32_t code = xlsReadCellAttributes(ctx, cell, in.u8At(4), in.u8At(5), in.u8At(6));
  xlsApplyCellDefaults(&cell->attr, XlsCellKind::number);
  return finishNumber(ctx, cell, code, static_cast<double>(in.u16At(7)));
}

namespace {

// NUMBER: BIFF2: 4 attribute bytes (3), 7 double; later: 4 cell format index, 6 double
// Any NUMBER record, whatever its layout and cell format.
[[gnu::noinline]] int32_t numberCell(XlsContext* ctx, XlsOutPayload* out) noexcept {
  const bool biff2 = xlsUsesBiff2Layout(ctx);
  if (tooShort(ctx, biff2, kNumberSize2, kNumberSize)) return xlsNoteShortCell(ctx);
  XlsCellRecord* cell = &out->cell;
  Cursor in = xlsRecordData(ctx);
  const int32_t code = beginCell(ctx, cell, in, biff2, XlsCellKind::number);
  const double value = xlsGetDouble(ctx, in.bytesAt(biff2 ? 7 : 6, 8));
  return finishNumber(ctx, cell, code, value);
}

}  // namespace

// A NUMBER record of the BIFF5/BIFF8 layout, whole, under a ready cell format (xlsReadyXF), is
// made here as numberCell makes it, with nothing to call but the formatter; the record is
// consumed first, so that only the cell has to outlive that call.
int32_t xlsHandleNumber(XlsContext* ctx, XlsOutPayload* out) noexcept {
  if (ctx->biffVersion >= 8 && ctx->recordLength >= kNumberSize) [[likely]] {
    Cursor in = xlsRecordData(ctx);
    if (const XlsXF* xf = xlsReadyXF(ctx, in.u16At(4))) [[likely]] {
      XlsCellRecord* cell = &out->cell;
      xlsSetCellPosition(cell, in.u16At(0), in.u8At(2));
      xlsNoteCell(ctx, cell);
      const int32_t code = xlsApplyReadyXF(ctx, cell, xf, XlsCellKind::number);
      const double value = xlsGetDouble(ctx, in.bytesAt(6, 8));
      xlsConsumeRecord(ctx);
      setNumberText(ctx, cell, code, value);
      return kHandlerFilled;
    }
  }
  return numberCell(ctx, out);
}

// BOOLERR: BIFF2: 4 attribute bytes (3), 7 value, 8 error flag
//          later: 4 cell format index,   6 value, 7 error flag
int32_t xlsHandleBoolErr(XlsContext* ctx, XlsOutPayload* out) noexcept {
  const bool biff2 = xlsUsesBiff2Layout(ctx);
  if (tooShort(ctx, biff2, kBoolErrSize2, kBoolErrSize)) return xlsNoteShortCell(ctx);
  XlsCellRecord* cell = &out->cell;
  Cursor in = xlsRecordData(ctx);
  const int32_t code = beginCell(ctx, cell, in, biff2, XlsCellKind::boolean);
  const uint32_t at = biff2 ? 7 : 6;
  const uint8_t value = in.u8At(at);
  const bool isError = in.u8At(at + 1) != 0;
  if (isError) {
    xlsKeepValue(ctx, xlsValueError, value, false);
  } else {
    xlsKeepValue(ctx, xlsValueBoolean, value == 1 ? 1 : 0, false);
  }
  const int32_t width = xlsColumnWidthOf(ctx, static_cast<uint32_t>(cell->column - 1));
  cell->text = xlsCellIsHidden(ctx, code, width)
                   ? nullptr
                   : xlsDupText(ctx, isError ? xlsErrorWord(value) : xlsBooleanWord(value));
  xlsConsumeRecord(ctx);
  return kHandlerFilled;
}

namespace {

// The attributes a number cell of cell format xfIndex gets, written into the cell; returns the
// format code. A ready cell format (xlsReadyXF) is applied in line; the others take the call.
[[gnu::always_inline]] inline int32_t readNumberFormat(XlsContext* ctx, XlsCellRecord* cell,
                                                       uint32_t xfIndex) noexcept {
  if (const XlsXF* xf = xlsReadyXF(ctx, xfIndex)) [[likely]] {
    return xlsApplyReadyXF(ctx, cell, xf, XlsCellKind::number);
  }
  return xlsReadCellFormatOf(ctx, cell, xfIndex, XlsCellKind::number);
}

}  // namespace

// RK: 0 row, 2 column, 4 cell format index, 6 RK value (4)
// The record is consumed before the formatter's call, as for NUMBER.
int32_t xlsHandleRk(XlsContext* ctx, XlsOutPayload* out) noexcept {
  if (ctx->recordLength < kRkSize) return xlsNoteShortCell(ctx);
  XlsCellRecord* cell = &out->cell;
  Cursor in = xlsRecordData(ctx);
  xlsSetCellPosition(cell, in.u16At(0), in.u8At(2));
  xlsNoteCell(ctx, cell);
  const int32_t code = readNumberFormat(ctx, cell, in.u16At(4));
  const double value = xlsDecodeRk(ctx, in.u32At(6));
  xlsConsumeRecord(ctx);
  setNumberText(ctx, cell, code, value);
  return kHandlerFilled;
}

// MULRK: 0 row, 2 first column, 4 k entries of 6 bytes (cell format index, RK value),
//        then the last column (2, not read)
// The record is done with (consumed after its last cell) before the formatter's call.
int32_t xlsHandleMulRk(XlsContext* ctx, XlsOutPayload* out) noexcept {
  Cursor in = xlsRecordData(ctx);
  XlsCellRecord* cell = &out->cell;
  uint32_t entry = 0;
  // Shorter than 12 bytes: no cell in it.
  if (!beginMultiCell(ctx, cell, in, 6, entry)) return xlsConsumeNothing(ctx);
  // The entry as a cursor of its own: one bounds check for both fields.
  in.seek(4 + 6 * entry);
  Cursor e = in.sub(6);
  const int32_t code = readNumberFormat(ctx, cell, e.u16At(0));
  const double value = xlsDecodeRk(ctx, e.u32At(2));
  finishMultiCell(ctx);
  setNumberText(ctx, cell, code, value);
  return kHandlerFilled;
}

// MULBLANK: 0 row, 2 first column, 4 k cell format indexes (2 each), then the last column (2)
int32_t xlsHandleMulBlank(XlsContext* ctx, XlsOutPayload* out) noexcept {
  Cursor in = xlsRecordData(ctx);
  XlsCellRecord* cell = &out->cell;
  uint32_t entry = 0;
  // Shorter than 8 bytes: no cell in it.
  if (!beginMultiCell(ctx, cell, in, 2, entry)) return xlsConsumeNothing(ctx);
  xlsReadCellFormatOf(ctx, cell, in.u16At(4 + 2 * entry), XlsCellKind::blank);
  xlsKeepValue(ctx, xlsValueBlank, 0, false);
  cell->text = nullptr;
  finishMultiCell(ctx);
  return kHandlerFilled;
}
