// Text cells: LABEL of every generation, RSTRING with the font of its longest run, and LABELSST
// with the text section of a custom format.
#include "biff/reader.h"
#include "format/format.h"
#include "sheet/emission.h"
#include "sheet/sheet.h"

namespace {

constexpr uint32_t kLabelSize2 = 8;  // BIFF2 LABEL up to its length byte
constexpr uint32_t kLabelSize = 8;   // later LABEL and RSTRING up to the length field
constexpr uint32_t kLabelSstSize = 10;

// Position, attributes, format code and the text cell's alignment defaults. Returns the format
// code; `hidden` tells whether the cell shows no text.
[[gnu::always_inline]] inline int32_t beginTextCell(XlsContext* ctx, XlsCellRecord* cell,
                                                    Cursor& in, bool biff2Attributes,
                                                    bool& hidden) noexcept {
  xlsSetCellPosition(cell, in.u16At(0), in.u8At(2));
  const int32_t code = xlsReadCellFormatAt4(ctx, cell, in, biff2Attributes, XlsCellKind::text);
  xlsKeepValue(ctx, xlsValueText, 0, false);
  hidden =
      xlsCellIsHidden(ctx, code, xlsColumnWidthOf(ctx, static_cast<uint32_t>(cell->column - 1)));
  return code;
}

// The font index of the run that covers most of an RSTRING's text, or -1 to keep the cell
// format's font. The characters before the first run count for the cell format's font; between
// equal earlier runs the first wins, and the last run wins when its part, counted with one
// character more, is longer than the best so far. A run is its first character's index and its
// font index: a byte each before BIFF8, two bytes each in BIFF8 (`wideRuns`).
int32_t longestRunFont(Cursor runs, uint32_t runCount, uint32_t textLength,
                       bool wideRuns) noexcept {
  const uint32_t width = wideRuns ? 4 : 2;
  auto field = [&](uint32_t run, uint32_t which) -> int32_t {
    const uint32_t at = width * run + (wideRuns ? 2 * which : which);
    return wideRuns ? int32_t{runs.u16At(at)} : int32_t{runs.u8At(at)};
  };
  int32_t bestLength = field(0, 0);
  int32_t bestFont = -1;
  for (uint32_t i = 0; i + 1 < runCount; ++i) {
    const int32_t length = field(i + 1, 0) - field(i, 0);
    if (length > bestLength) {
      bestLength = length;
      bestFont = field(i, 1);
    }
  }
  const auto lastStart = static_cast<uint32_t>(field(runCount - 1, 0));
  const uint32_t lastLength = textLength - lastStart + 1;  // unsigned, as the format counts it
  if (lastLength > static_cast<uint32_t>(bestLength)) bestFont = field(runCount - 1, 1);
  return bestFont;
}

}  // namespace

// LABEL:  BIFF2:  0 row, 2 column, 4 attribute bytes (3), 7 length n (1), 8 text
//         BIFF3-7: 0 row, 2 column, 4 cell format index, 6 length n (2), 8 text
//         BIFF8:  as BIFF3-7, then 8 option byte (bit 0: 16-bit characters), 9 text
// The text may run on into CONTINUE records.
int32_t xlsHandleLabel(XlsContext* ctx, XlsOutPayload* out) noexcept {
  const bool biff2 = xlsUsesBiff2Layout(ctx);
  if (ctx->recordLength < (biff2 ? kLabelSize2 : kLabelSize)) return xlsNoteShortCell(ctx);
  XlsCellRecord* cell = &out->cell;
  Cursor in = xlsRecordData(ctx);
  bool hidden = false;
  const int32_t code = beginTextCell(ctx, cell, in, biff2, hidden);
  xlsNoteCell(ctx, cell);
  cell->text = nullptr;
  if (!hidden) {
    uint32_t n = 0;
    bool wide = false;
    if (biff2) {
      in.seek(7);
      n = in.u8();
    } else {
      in.seek(6);
      n = in.u16();
      wide = xlsReadTextOptions(ctx, in);
    }
    // A text longer than its record continues in CONTINUE records (some writers cut records
    // at 2,080 or 8,224 bytes).
    if ((wide ? 2 * n : n) > in.remaining()) {
      cell->text = xlsCopyContinuedText(ctx, in, n, wide, code);
      return kHandlerFilled;
    }
    cell->text = xlsCopyCellText(ctx, in, n, wide, code);
  }
  xlsConsumeRecord(ctx);
  return kHandlerFilled;
}

// RSTRING (BIFF5, BIFF7):
//   OFFSET SIZE FIELD
//        0    2 row
//        2    2 column
//        4    2 cell format index
//        6    2 length n
//        8    n text
//    8 + n    1 run count r
//    9 + n   2r runs: index of the run's first character (1), font index (1)
// Some writers store it in BIFF8 too, with the text as a LABEL's (an option byte, bit 0 for
// 16-bit characters) and a 2-byte run count before runs of 4 bytes: first character (2), font
// index (2).
int32_t xlsHandleRString(XlsContext* ctx, XlsOutPayload* out) noexcept {
  if (ctx->recordLength < kLabelSize) return xlsNoteShortCell(ctx);
  XlsCellRecord* cell = &out->cell;
  Cursor in = xlsRecordData(ctx);
  bool hidden = false;
  const int32_t code = beginTextCell(ctx, cell, in, false, hidden);
  xlsNoteCell(ctx, cell);
  cell->text = nullptr;
  if (!hidden) {
    in.seek(6);
    const uint32_t n = in.u16();
    const bool biff8 = ctx->isBiff8;
    const bool wide = xlsReadTextOptions(ctx, in);
    uint32_t characters = n;
    if ((wide ? 2 * n : n) > in.remaining()) {
      // A text longer than its record continues in CONTINUE records, and its runs follow it in
      // the last one. In a code page 1200 workbook n counts bytes, two a character.
      bool runsHere = false;
      cell->text = xlsCopyContinuedText(ctx, in, n, wide, code, &runsHere);
      if (!runsHere) return kHandlerFilled;  // the records ran out before the text: no runs
      if (!biff8 && xlsStoresUtf16Bytes(ctx)) characters = n / 2;
    } else {
      const XlsStoredText stored = xlsTakeText(ctx, in, n, wide);
      cell->text = xlsShowCellText(ctx, code, stored);
      // The runs count characters: in a code page 1200 workbook n counts bytes, two a character.
      if (!biff8 && stored.wide) characters = n / 2;
    }
    // A text cut short leaves no room for runs; a run count past the record's end uses the runs
    // that are there.
    const uint32_t width = biff8 ? 4 : 2;
    uint32_t runCount = 0;
    if (in.remaining() >= (biff8 ? 2u : 1u)) runCount = biff8 ? in.u16() : in.u8();
    if (runCount > in.remaining() / width) runCount = in.remaining() / width;
    if (runCount != 0) {
      const int32_t font = longestRunFont(in.sub(width * runCount), runCount, characters, biff8);
      if (font >= 0) xlsCopyFont(ctx, &cell->attr, font);
    }
  }
  xlsConsumeRecord(ctx);
  return kHandlerFilled;
}

// LABELSST (BIFF8): 0 row, 2 column, 4 cell format index, 6 shared string index (4)
// Before BIFF4 the type is no shared-string label: no cell and none counted, though its place
// widens the used range.
int32_t xlsHandleLabelSst(XlsContext* ctx, XlsOutPayload* out) noexcept {
  if (ctx->biffVersion == 0 || ctx->biffVersion == 2) {
    xlsNotePlace(ctx);
    return xlsConsumeNothing(ctx);
  }
  if (ctx->recordLength < kLabelSstSize) return xlsNoteShortCell(ctx);
  XlsCellRecord* cell = &out->cell;
  Cursor in = xlsRecordData(ctx);
  bool hidden = false;
  const int32_t code = beginTextCell(ctx, cell, in, false, hidden);
  xlsNoteCell(ctx, cell);
  cell->text = nullptr;
  const uint32_t index = in.u32At(6);
  // An index past the table (or a workbook without one) gives a cell without text.
  if (!hidden && ctx->sstEntries != nullptr && index < ctx->sstCount) {
    const XlsSstEntry& entry = ctx->sstEntries[index];
    const uint32_t n = entry.text != nullptr ? entry.length : 0;
    const auto* chars = reinterpret_cast<const uint8_t*>(entry.text);
    if (entry.text != nullptr && code >= kFirstCustomFormatCode) {
      // The custom format's text section reads the shared string where it is (the table keeps
      // a NUL after every text), so the host gets one block, the one it is shown: a copy that
      // was then replaced would never reach it.
      cell->text = entry.text;
      char* shown = xlsFormatValue(ctx, cell, code, 0.0, 4, 1);
      cell->text = shown == entry.text ? xlsCopyRecordText(ctx, chars, n) : shown;
    } else {
      cell->text = xlsCopyRecordText(ctx, chars, n);
    }
  }
  xlsConsumeRecord(ctx);
  return kHandlerFilled;
}
