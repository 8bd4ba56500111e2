// Steps shared by the cell handlers: position, attributes, format code, alignment defaults and the
// texts copied out of records. Private to src/sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "biff/cursor.h"
#include "biff/reader.h"
#include "entry/context.h"
#include "support/text.h"
#include "workbook/tables.h"

inline constexpr int32_t kHandlerFilled = 0;   // a record was produced
inline constexpr int32_t kHandlerNothing = 1;  // the record produced nothing

// A handler's answer for a record it has no use for: the record is consumed, nothing produced.
inline int32_t xlsConsumeNothing(XlsContext* ctx) noexcept {
  xlsConsumeRecord(ctx);
  return kHandlerNothing;
}

// Horizontal alignment defaults of the cell types (alignment bits 2-3).
inline constexpr uint8_t kAlignLeft = 0x0C;
inline constexpr uint8_t kAlignCentre = 0x04;
inline constexpr uint8_t kAlignRight = 0x08;

// Whether the current cell record has the BIFF2 layout (three attribute bytes, BIFF2 value
// offsets): in a BIFF2 stream, and for a BIFF2 record id (high byte 0) in a BIFF3 or BIFF4
// stream, where some writers put BIFF2 cell records. BIFF5 and BIFF8 share ids with BIFF2
// (FORMULA is 0x0006 there), so their records always have their own layout.
inline bool xlsUsesBiff2Layout(const XlsContext* ctx) noexcept {
  const uint8_t version = ctx->biffVersion;
  if (version >= 8) [[likely]]
    return false;  // BIFF5 and BIFF8: tested first, one comparison
  if (version == 0) return true;
  return (version == 2 || version == 4) && xlsRecordIdHigh(ctx) == 0;
}

// Writes the 1-based row and column of a cell record.
inline void xlsSetCellPosition(XlsCellRecord* cell, uint16_t row, uint8_t column) noexcept {
  cell->row = int32_t{row} + 1;
  cell->column = int32_t{column} + 1;
}

// The sheet summary's used range widened to reach row and column (1-based).
inline void xlsWidenUsedRange(XlsContext* ctx, int32_t row, int32_t column) noexcept {
  if (row > ctx->lastCellRow) ctx->lastCellRow = row;
  if (column > ctx->lastCellColumn) ctx->lastCellColumn = column;
}

// The sheet summary's count of a one-cell record, made by its handler once it has placed the cell
// (the multi-cell handlers count their records when they first meet them): one cell, and the
// used range widened to it.
inline void xlsNoteCell(XlsContext* ctx, const XlsCellRecord* cell) noexcept {
  ctx->cellsHeld += 1;
  xlsWidenUsedRange(ctx, cell->row, cell->column);
}

// The used range widened to a record's place (the row from the 16-bit field at 0, the column
// from the byte at 2, 0 where missing), no cell counted.
void xlsNotePlace(XlsContext* ctx) noexcept;

// A one-cell record too short for its handler: counted all the same, placed from the bytes it
// has (the row from the 16-bit field at 0, the column from the byte at 2, 0 where missing), then
// consumed without output.
int32_t xlsNoteShortCell(XlsContext* ctx) noexcept;

// The width in twips of a 0-based column.
inline int32_t xlsColumnWidthOf(const XlsContext* ctx, uint32_t column) noexcept {
  return column < uint32_t(kColumnCount) ? ctx->columnWidths[column] : 0;
}

// A cell shows no text under the hidden format or in a hidden column; with full values a hidden
// column keeps its texts.
inline bool xlsCellIsHidden(const XlsContext* ctx, int32_t formatCode,
                            int32_t columnWidth) noexcept {
  return formatCode == kHiddenFormatCode || (columnWidth == 0 && !xlsWantsFullValues(ctx));
}

// Keep what xlsCellValue tells of the cell being filled: its type, whether a formula holds it, its
// boolean or error code; for a number its value and format code.
inline constexpr uint32_t kXlsKeptFormula = 0x10000;
inline void xlsKeepValue(XlsContext* ctx, XlsValueType type, uint8_t code, bool formula) noexcept {
  ctx->cellValue =
      static_cast<uint32_t>(type) | uint32_t{code} << 8 | (formula ? kXlsKeptFormula : 0);
}
inline void xlsKeepNumber(XlsContext* ctx, double value, int32_t formatCode,
                          bool formula) noexcept {
  xlsKeepValue(ctx, xlsValueNumber, 0, formula);
  ctx->cellNumber = value;
  ctx->cellFormatCode = formatCode;
}

// BIFF2 form: the three attribute bytes a0, a1, a2 of the cell. Clears every attribute field,
// fills them and returns the format code.
int32_t xlsReadCellAttributes(XlsContext* ctx, XlsCellRecord* cell, uint8_t a0, uint8_t a1,
                              uint8_t a2) noexcept;

// BIFF3 to BIFF8 form: the cell format index. The border fields are written only when the cell
// format exists; in BIFF8 so is the shading handle. Returns the format code.
int32_t xlsReadCellFormat(XlsContext* ctx, XlsCellRecord* cell, uint32_t xfIndex) noexcept;

// The cell types by their alignment defaults (xlsApplyAlignmentDefaults): numbers to the right,
// blanks to the left, booleans and errors centred, texts to the left with the text marker.
enum class XlsCellKind : uint8_t { number, blank, boolean, text };
inline constexpr uint32_t kXlsCellKindCount = 4;

// xlsApplyAlignmentDefaults with the defaults of a cell type.
void xlsApplyCellDefaults(XlsCellAttr* attr, XlsCellKind kind) noexcept;

// xlsReadCellFormat, then xlsApplyCellDefaults: a prepared cell format holds its alignment with
// each type's defaults applied, so that a cell only copies it.
int32_t xlsReadCellFormatOf(XlsContext* ctx, XlsCellRecord* cell, uint32_t xfIndex,
                            XlsCellKind kind) noexcept;

// The prepared cell format xfIndex names when a cell of it gets nothing that needs a call (no
// preparing, no shading handle), or null.
inline const XlsXF* xlsReadyXF(const XlsContext* ctx, uint32_t xfIndex) noexcept {
  if (xfIndex >= ctx->xfByIndexCapacity) return nullptr;
  const XlsXF* xf = ctx->xfByIndex[xfIndex];
  if (xf == nullptr || xf->preparedGeneration != ctx->tableGeneration ||
      ctx->tableGeneration == 0 || (ctx->isBiff8 && xf->preparedShaded)) {
    return nullptr;
  }
  return xf;
}

// A prepared cell format's attributes written into a cell's. Without a font only its presence
// flag is written; the other font fields keep what they held.
inline void xlsCopyPreparedAttr(XlsCellAttr* attr, const XlsXF* xf) noexcept {
  if (xf->preparedFont) [[likely]] {
    std::memcpy(attr, &xf->prepared, sizeof *attr);
  } else {
    std::memcpy(attr, &xf->prepared, offsetof(XlsCellAttr, font));
    attr->font.present = 0;
  }
}

// What every cell of a ready cell format gets (xlsReadyXF), written into the cell record, the
// alignment as the cell format has it; returns the format code.
inline int32_t xlsApplyReadyXF(const XlsContext* ctx, XlsCellRecord* cell,
                               const XlsXF* xf) noexcept {
  xlsCopyPreparedAttr(&cell->attr, xf);
  if (ctx->isBiff8) cell->shadingHandle = nullptr;
  return xf->preparedCode;
}

// The same with the alignment defaults of a cell of `kind`.
inline int32_t xlsApplyReadyXF(const XlsContext* ctx, XlsCellRecord* cell, const XlsXF* xf,
                               XlsCellKind kind) noexcept {
  const int32_t code = xlsApplyReadyXF(ctx, cell, xf);
  cell->attr.alignment = xf->preparedAlignment[static_cast<uint32_t>(kind)];
  return code;
}

// The cell's attributes in the form of the record's layout (`biff2`: xlsUsesBiff2Layout, which
// the handler has worked out once), read from data offset 4 of `in`: the three attribute bytes
// in the BIFF2 layout, the cell format index otherwise. Returns the format code.
[[gnu::always_inline]] inline int32_t xlsReadCellFormatAt4(XlsContext* ctx, XlsCellRecord* cell,
                                                           Cursor in, bool biff2) noexcept {
  if (biff2) [[unlikely]] {
    return xlsReadCellAttributes(ctx, cell, in.u8At(4), in.u8At(5), in.u8At(6));
  }
  return xlsReadCellFormat(ctx, cell, in.u16At(4));
}

// The same, then the alignment defaults of a cell of `kind`.
[[gnu::always_inline]] inline int32_t xlsReadCellFormatAt4(XlsContext* ctx, XlsCellRecord* cell,
                                                           Cursor in, bool biff2,
                                                           XlsCellKind kind) noexcept {
  if (biff2) [[unlikely]] {
    const int32_t code = xlsReadCellAttributes(ctx, cell, in.u8At(4), in.u8At(5), in.u8At(6));
    xlsApplyCellDefaults(&cell->attr, kind);
    return code;
  }
  return xlsReadCellFormatOf(ctx, cell, in.u16At(4), kind);
}

// When the font exists: `present` 1, its face, size, style, charset and family, and its colour
// as textColour. Otherwise nothing is written.
void xlsCopyFont(const XlsContext* ctx, XlsCellAttr* attr, int32_t fontIndex) noexcept;

// Bottom when no vertical alignment is set, `horizontal` when no horizontal one is; for text
// cells bit 7 when none of bits 4 to 7 is set.
void xlsApplyAlignmentDefaults(XlsCellAttr* attr, uint8_t horizontal, bool textCell) noexcept;

// A NUL-terminated copy of `n` bytes in a HostTextAlloc kind 0 block, or null.
char* xlsCopyRecordText(const XlsContext* ctx, const uint8_t* bytes, uint32_t n) noexcept;

// The text a text cell under `formatCode` shows: stored characters in their host form
// (xlsCopyStoredText), or, when the cell's custom format has a text section, that section
// applied to them. A HostTextAlloc block, or null.
char* xlsShowCellText(XlsContext* ctx, int32_t formatCode, const XlsStoredText& text) noexcept;
// The option byte of a BIFF8 cell text whose length has just been read, taken from `in`: true
// when the characters are 16-bit. Earlier generations have no such byte; a BIFF8 text without
// room for it has no characters either (false, nothing read).
inline bool xlsReadTextOptions(const XlsContext* ctx, Cursor& in) noexcept {
  return ctx->isBiff8 && in.remaining() > 0 && (in.u8() & 0x01) != 0;
}
// The text of a LABEL or STRING record whose length field has just been read: the characters
// that lie in the record (a length running past the record shows the part that is there), as
// xlsTakeText reads them, shown as xlsShowCellText shows them.
char* xlsCopyCellText(XlsContext* ctx, Cursor& in, uint32_t n, bool wide,
                      int32_t formatCode) noexcept;
// The same for a text whose characters run past its record (LABEL, STRING, RSTRING): the text is
// read on into the CONTINUE records that follow, up to its length and the cell's limit of 32,767
// characters. Consumes the record and the CONTINUE records it reads; the record after them stays
// current. With keptCurrent, the record in which the text ends stays current instead, `in` over
// what follows the text in it, and *keptCurrent says so (false: the CONTINUE records ran out
// before the text did, and the record after them is current).
char* xlsCopyContinuedText(XlsContext* ctx, Cursor& in, uint32_t n, bool wide, int32_t formatCode,
                           bool* keptCurrent = nullptr) noexcept;
// The host form of stored characters in a HostTextAlloc block, or null: without UTF-8, 8-bit
// characters as stored and, as in the shared string table, the non-zero bytes of 16-bit ones.
char* xlsCopyStoredText(const XlsContext* ctx, const XlsStoredText& text) noexcept;

// The double that a 32-bit RK value stands for. RK value:
//   BITS FIELD
//      0 the value is to be divided by 100 (multiplied by 0.01)
//      1 integer: bits 2-31 hold a signed 30-bit integer
//   2-31 otherwise the upper 30 bits of an IEEE double, its lower 34 bits zero
inline double xlsDecodeRk(const XlsContext* ctx, uint32_t rk) noexcept {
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

// "TRUE"/"FALSE", or the error word of a BIFF error code.
const char* xlsBooleanWord(uint8_t value) noexcept;
const char* xlsErrorWord(uint8_t code) noexcept;
