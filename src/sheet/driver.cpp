// xlsProcess: the document header, the column-width runs and the page setup, then one output
// record per call from the sheet's content records.
#include <array>
#include <cstring>

#include "biff/reader.h"
#include "biff/records.h"
#include "sheet/sheet.h"

namespace {

namespace rec = xls::rec;
using xls::biff::Content;

enum : int32_t { kFilled = 0, kNothing = 1 };  // handler results
enum : int32_t { kProduced = 0, kEnded = 1 };  // xlsProcess results
// driverState: nothing produced yet; the document header produced, the width runs and the page
// setup may follow; only content records are left.
enum : int32_t { kDriverStart = 0, kDriverPrologue = 1, kDriverRecords = 2 };
constexpr int32_t kPrologueDone = -1;

constexpr char kDefaultFace[] = "Times";

// Writes exactly the document header's fields: the reserved bytes and the font's padding keep
// what the caller left in them.
void fillDocument(const XlsContext* ctx, XlsDocumentRecord& doc) noexcept {
  doc.documentClass = 2;
  doc.rowCount = ctx->rowCount;
  doc.columnCount = ctx->columnCount;
  doc.printHeadings = ctx->printHeadings;
  doc.printGridlines = ctx->printGridlines;
  doc.defaultColumnWidth = ctx->defaultColumnWidth;
  doc.defaultRowHeight = ctx->defaultRowHeight;
  doc.leftMargin = ctx->leftMargin;
  doc.rightMargin = ctx->rightMargin;
  doc.topMargin = ctx->topMargin;
  doc.bottomMargin = ctx->bottomMargin;
  doc.reserved = 0;
  XlsFontAttr& font = doc.defaultFont;
  font.present = 1;
  std::memset(font.faceName, 0, sizeof font.faceName);
  std::memcpy(font.faceName, kDefaultFace, sizeof kDefaultFace - 1);
  font.pointSize = 10;
  font.bold = 0;
  font.italic = 0;
  font.underline = 0;
  font.strikeout = 0;
  font.charset = 0;
  font.family = 0x12;
  // One background for the whole sheet only when every column's format gives the same one.
  int32_t background = ctx->columnColours[0];
  for (int32_t i = 1; i < kColumnCount && background != -1; ++i) {
    if (ctx->columnColours[i] != background) background = -1;
  }
  doc.columnBackground = background;
  doc.isBiff8 = ctx->isBiff8 ? 1 : 0;
}

// Columns no record set take the default width; the first column whose width differs from the
// default starts the first run.
void prepareWidthRuns(XlsContext* ctx) noexcept {
  ctx->widthRunCursor = 0;
  for (int32_t i = kColumnCount - 1; i >= 0; --i) {
    if (ctx->columnWidths[i] == -1) ctx->columnWidths[i] = ctx->defaultColumnWidth;
    if (ctx->columnWidths[i] != ctx->defaultColumnWidth) ctx->widthRunCursor = i + 1;
  }
}

// One run of neighbouring columns of one width; then the cursor moves to the next column whose
// width differs from the default, if any.
void fillWidthRun(XlsContext* ctx, XlsColumnWidthsRecord& run) noexcept {
  const int32_t first = ctx->widthRunCursor - 1;
  const int32_t width = ctx->columnWidths[first];
  int32_t end = first + 1;
  while (end < kColumnCount && ctx->columnWidths[end] == width) ++end;
  run.firstColumn = first + 1;
  run.lastColumn = end;
  run.width = width;
  while (end < kColumnCount && ctx->columnWidths[end] == ctx->defaultColumnWidth) ++end;
  ctx->widthRunCursor = end < kColumnCount ? end + 1 : 0;
}

void fillPageSetup(XlsContext* ctx, XlsPageSetupRecord& setup) noexcept {
  setup.pageScale = ctx->pageScale;
  setup.fitWidth = ctx->fitWidth;
  setup.fitHeight = ctx->fitHeight;
  setup.fitToPage = ctx->fitToPage;
  ctx->pageScale = 0;  // marks the page setup as emitted
}

// A BOF inside the sheet opens an embedded substream (a chart, for instance). It is skipped up to
// and including the first EOF after it; a BOF inside the block does not nest. When the data ends
// inside the block, the synthetic EOF stays current and ends the sheet.
// Only the id 0x000A itself ends the block: chart records such as 0x100A share the EOF's low
// byte, and taking one of them for the end would hand the rest of the chart to the cell handlers
// and let the chart's own EOF end the sheet.
void skipSubstream(XlsContext* ctx) noexcept {
  xlsConsumeRecord(ctx);
  while (xlsNextRecord(ctx) == 0) {
    const bool end = ctx->recordType == rec::EOF_ && xlsRecordIdHigh(ctx) == 0x00;
    xlsConsumeRecord(ctx);
    if (end) return;
  }
}

// WINDOW2.
//   BIFF2: OFFSET SIZE FIELD              later: OFFSET SIZE FIELD
//               0    1 formulas shown                  0    2 option flags: bit 1 gridlines,
//               1    1 gridlines shown                          bit 2 row and column headings
//               2    1 headings shown
int32_t handleWindow2(XlsContext* ctx, XlsOutPayload* out) noexcept {
  Cursor in = xlsRecordData(ctx);
  int32_t gridlines = 0;
  int32_t headers = 0;
  if (ctx->biffVersion == 0) {
    gridlines = in.u8At(1) != 0 ? 1 : 0;
    headers = in.u8At(2) != 0 ? 1 : 0;
  } else {
    const uint8_t flags = in.u8At(0);
    gridlines = (flags >> 1) & 1;
    headers = (flags >> 2) & 1;
  }
  out->window.showGridlines = gridlines;
  out->window.showHeaders = headers;
  xlsConsumeRecord(ctx);
  return kFilled;
}

// STANDARDWIDTH: a new standard column width, announced only when it moves the default by more
// than 120 twips.
//   OFFSET SIZE FIELD
//        0    2 width, 1/256 of a character
int32_t handleStandardWidth(XlsContext* ctx, XlsOutPayload* out) noexcept {
  Cursor in = xlsRecordData(ctx);
  const uint16_t units = in.u16();
  xlsConsumeRecord(ctx);
  // A record too short to hold the width announces nothing.
  if (!in.ok()) return kNothing;
  const int32_t twipsPerChar = 1440 / ctx->charsPerInch;
  // At most 65535 * 240 / 256: the product fits, and truncation goes toward zero.
  const auto twips = static_cast<int32_t>(static_cast<double>(units) * twipsPerChar * 0.00390625);
  const int64_t change = int64_t{twips} - int64_t{ctx->defaultColumnWidth};
  if (change >= -120 && change <= 120) return kNothing;
  ctx->defaultColumnWidth = twips;
  out->columnWidths.firstColumn = 0;
  out->columnWidths.lastColumn = 0;
  out->columnWidths.width = twips;
  return kFilled;
}

// A BOF inside the sheet: the embedded substream produces nothing.
int32_t handleEmbeddedBof(XlsContext* ctx, XlsOutPayload*) noexcept {
  skipSubstream(ctx);
  return kNothing;
}

// OBJ: BIFF8 keeps its drawing objects elsewhere; an OBJ there has nothing to show.
int32_t handleObjRecord(XlsContext* ctx, XlsOutPayload* out) noexcept {
  if (!ctx->isBiff8) return xlsHandleObj(ctx, out);
  xlsConsumeRecord(ctx);
  return kNothing;
}

using ContentHandler = int32_t (*)(XlsContext*, XlsOutPayload*) noexcept;

// The handler of a record type and the kind of the record it fills; no handler: the record is
// consumed without output. Each cell handler counts the cells of its record for the sheet summary.
struct Dispatch {
  ContentHandler handler;
  int32_t kind;
};

constexpr Dispatch dispatchFor(Content action) noexcept {
  switch (action) {
    case Content::blank:
      return {xlsHandleBlank, kindCell};
    case Content::integer:
      return {xlsHandleInteger, kindCell};
    case Content::number:
      return {xlsHandleNumber, kindCell};
    case Content::label:
      return {xlsHandleLabel, kindCell};
    case Content::boolErr:
      return {xlsHandleBoolErr, kindCell};
    case Content::formula:
      return {xlsHandleFormula, kindCell};
    case Content::row:
      return {xlsHandleRow, kindRow};
    case Content::substream:
      return {handleEmbeddedBof, kindCell};
    case Content::window:
      return {handleWindow2, kindWindow};
    case Content::obj:
      return {handleObjRecord, kindObject};
    case Content::rk:
      return {xlsHandleRk, kindCell};
    case Content::standardWidth:
      return {handleStandardWidth, kindColumnWidths};
    case Content::mulRk:
      return {xlsHandleMulRk, kindCell};
    case Content::mulBlank:
      return {xlsHandleMulBlank, kindCell};
    case Content::rString:
      return {xlsHandleRString, kindCell};
    case Content::labelSst:
      return {xlsHandleLabelSst, kindCell};
    case Content::mergedCells:
      return {xlsHandleMergedCells, kindMergedCells};
    case Content::hyperlink:
      return {xlsHandleHyperlink, kindHyperlink};
    case Content::skip:
    case Content::count:
      break;
  }
  return {nullptr, 0};
}

// The driver's dispatch by record type, made from the record rules.
constexpr std::array<Dispatch, 256> kDispatch = [] {
  std::array<Dispatch, 256> table{};
  for (size_t type = 0; type < table.size(); ++type) {
    table[type] = dispatchFor(xls::biff::recordRule(static_cast<uint8_t>(type)).content);
  }
  return table;
}();
static_assert(kDispatch[rec::LABELSST].handler == xlsHandleLabelSst);
static_assert(kDispatch[rec::STRING].handler == nullptr);
static_assert(kDispatch[rec::MULBLANK].handler == xlsHandleMulBlank);

// Reads and dispatches records, by the low byte of their id, until a handler fills the record
// or the sheet ends. Every pass consumes a record or produces one. Inline in xlsProcess: the loop
// runs once for every record of the sheet.
[[gnu::always_inline]] inline int32_t processRecords(XlsContext* ctx,
                                                     XlsOutRecord* record) noexcept {
  XlsOutPayload* out = &record->payload;
  for (;;) {
    // The EOF stays current, so that every later call ends here too.
    if (xlsNextRecord(ctx) != 0 || ctx->recordType == rec::EOF_) {
      ctx->lastRecordKind = 0;
      ctx->sheetEnded = true;
      return kEnded;
    }
    const Dispatch& dispatch = kDispatch[ctx->recordType & 0xFF];
    if (dispatch.handler == nullptr) {
      xlsConsumeRecord(ctx);
      continue;
    }
    const uint64_t before = xlsInputPosition(ctx);
    // The kind of the record the handler fills, set before the call so that nothing of the
    // dispatch entry has to outlive it. A handler that produces nothing leaves the kind to be
    // set again: every way out of this loop sets it.
    ctx->lastRecordKind = dispatch.kind;
    if (dispatch.handler(ctx, out) == kFilled) {
      const int32_t kind = ctx->lastRecordKind;
      record->kind = kind;
      if (kind == kindCell) ++ctx->cellsShown;
      return kProduced;
    }
    // A handler that produced nothing and left its record current would be met again forever.
    if (xlsInputPosition(ctx) == before) xlsConsumeRecord(ctx);
  }
}

// The document header, the column-width runs and the page setup, one a call; kPrologueDone once
// they are all produced.
[[gnu::noinline]] int32_t processPrologue(XlsContext* ctx, XlsOutRecord* record) noexcept {
  if (ctx->driverState == kDriverStart) {
    fillDocument(ctx, record->payload.document);
    prepareWidthRuns(ctx);
    ctx->driverState = kDriverPrologue;
    record->kind = kindDocument;
    ctx->lastRecordKind = kindDocument;
    return kProduced;
  }
  if (ctx->widthRunCursor != 0) {
    fillWidthRun(ctx, record->payload.columnWidths);
    record->kind = kindColumnWidths;
    ctx->lastRecordKind = kindColumnWidths;
    return kProduced;
  }
  if (ctx->pageScale != 0) {
    fillPageSetup(ctx, record->payload.pageSetup);
    record->kind = kindPageSetup;
    ctx->lastRecordKind = kindPageSetup;
    return kProduced;
  }
  // Nothing of the prologue is left: the content records never start a width run or a page
  // setup again.
  ctx->driverState = kDriverRecords;
  return kPrologueDone;
}

}  // namespace

extern "C" int32_t xlsProcess(XlsContext* ctx, XlsOutRecord* record) {
  if (ctx->driverState != kDriverRecords) [[unlikely]] {
    const int32_t result = processPrologue(ctx, record);
    if (result != kPrologueDone) return result;
  }
  return processRecords(ctx, record);
}
