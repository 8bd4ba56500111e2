// xlsOpen and xlsInit: open a document, read the workbook tables and the sheet's layout records,
// and leave the reader on the sheet's first content record.
#include <cstring>

#include "biff/reader.h"
#include "biff/records.h"
#include "entry/lifecycle.h"
#include "entry/status.h"
#include "workbook/workbook.h"

namespace {

namespace rec = xls::rec;
using xls::biff::RecordRule;
using xls::biff::Scan;

enum : int32_t { kOk = 0, kFailed = 1 };

constexpr uint32_t kProbeSize = 8;

// What xlsInit asks of xlsOpen: everything as the four entry points always did it.
constexpr XlsOptions kFourEntryOptions = {sizeof(XlsOptions), xlsOptionBookStreamFirst, nullptr,
                                          nullptr};

using ScanHandler = int32_t (*)(XlsContext*) noexcept;

// A handler of the opening scans consumes its record; one that reports success and leaves the
// reader where it was is moved on here, so that a scan always makes progress.
// A handler that fails, or whose table lost an entry to a failed allocation, refuses the
// document: with the allocation, or with `unreadable` when the record could not be read.
int32_t runScanHandler(XlsContext* ctx, ScanHandler handler, XlsStatusCode unreadable) noexcept {
  const uint64_t before = xlsInputPosition(ctx);
  const int32_t result = handler(ctx);
  if (ctx->allocationFailed) return xlsRefuse(ctx, xlsStatusNoMemory, before);
  if (result != kOk) return xlsRefuse(ctx, unreadable, before);
  if (xlsInputPosition(ctx) == before) xlsConsumeRecord(ctx);
  return kOk;
}

void setDefaults(XlsContext* ctx, void* textAllocContext, uint32_t sheetOffset) noexcept {
  ctx->textAllocContext = textAllocContext;
  ctx->sheetOffset = sheetOffset;
  ctx->nextCustomCode = kFirstCustomFormatCode;
  ctx->defaultShading = XlsShading{0, 100, 0xFFFFFF, 0xFFFFFF};
  ctx->printHeadings = 1;
  ctx->printGridlines = 1;
  ctx->leftMargin = 576;
  ctx->rightMargin = 576;
  ctx->topMargin = 480;
  ctx->bottomMargin = 480;
  ctx->pageScale = 100;
  ctx->fitWidth = 1;
  ctx->fitHeight = 1;
  for (int32_t i = 0; i < kColumnCount; ++i) {
    ctx->columnWidths[i] = -1;
    ctx->columnColours[i] = -1;
  }
  ctx->sectionColour = -1;
}

// A BIFF3 or BIFF4 sheet holds its workbook's palette; a later generation's sheet has none.
int32_t handleSheetPalette(XlsContext* ctx) noexcept {
  if (ctx->biffVersion != 2 && ctx->biffVersion != 4) {
    xlsConsumeRecord(ctx);
    return kOk;
  }
  return xlsHandlePalette(ctx);
}

// The handler of an opening scan's step; null for the steps the scan takes itself.
constexpr ScanHandler scanHandler(Scan step) noexcept {
  switch (step) {
    case Scan::dimensions:
      return xlsHandleDimensions;
    case Scan::format:
      return xlsHandleFormat;
    case Scan::dateSystem:
      return xlsHandle1904;
    case Scan::colInfo:
      return xlsHandleColInfo;
    case Scan::defaultRowHeight:
      return xlsHandleDefaultRowHeight;
    case Scan::margin:
      return xlsHandleMargin;
    case Scan::printHeaders:
      return xlsHandlePrintHeaders;
    case Scan::printGridlines:
      return xlsHandlePrintGridlines;
    case Scan::font:
      return xlsHandleFont;
    case Scan::xf:
      return xlsHandleXF;
    case Scan::defColWidth:
      return xlsHandleDefColWidth;
    case Scan::wsBool:
      return xlsHandleWsBool;
    case Scan::setup:
      return xlsHandleSetup;
    case Scan::sst:
      return xlsHandleSst;
    case Scan::codePage:
      return xlsHandleCodePage;
    case Scan::palette:
      return xlsHandlePalette;
    case Scan::sheetPalette:
      return handleSheetPalette;
    case Scan::skip:
    case Scan::stop:
    case Scan::encrypted:
    case Scan::emptySheet:
    case Scan::substream:
    case Scan::count:
      break;
  }
  return nullptr;
}

// Reads records until the record rules of `scan` (the globals' or the prologue's column) end
// it, or the data runs out (a success), handing each record to its handler or consuming it
// unread.
int32_t runScan(XlsContext* ctx, Scan RecordRule::*scan) noexcept {
  while (xlsNextRecord(ctx) == 0) {
    const Scan step = xls::biff::recordRule(static_cast<uint8_t>(ctx->recordType)).*scan;
    switch (step) {
      case Scan::skip:
        xlsConsumeRecord(ctx);
        break;
      case Scan::stop:
        return kOk;
      case Scan::encrypted:  // encrypted workbooks are not read
        return xlsRefuseHere(ctx, xlsEncryptionOf(ctx));
      case Scan::emptySheet:
        return xlsRefuseHere(ctx, xlsStatusEmptyWorksheet);
      case Scan::substream:
        // A chart embedded before the first cell: its records, EOF included, are not the
        // sheet's.
        xlsSkipSubstream(ctx);
        break;
      default: {
        const XlsStatusCode unreadable =
            step == Scan::sst ? xlsStatusBadSharedStrings : xlsStatusDamagedTable;
        if (runScanHandler(ctx, scanHandler(step), unreadable) != kOk) return kFailed;
        break;
      }
    }
  }
  return kOk;
}

// Refuses a sheet whose BOF is not where it should be, at `at`: data that does not start as a
// workbook does is no workbook at all (whatever the offset); else `why`.
int32_t refuseNoSheet(XlsContext* ctx, XlsStatusCode why, uint64_t at) noexcept {
  const XlsStatusCode notAWorkbook = xlsNotAWorkbookReason(ctx);
  if (notAWorkbook != xlsStatusOk) return xlsRefuse(ctx, notAWorkbook, 0);
  return xlsRefuse(ctx, why, at);
}

// Puts the reader on the sheet's BOF (after a BUNDLEHEADER, when one comes first).
int32_t findSheetBof(XlsContext* ctx) noexcept {
  if (xlsSeekInput(ctx, ctx->sheetOffset) != kOk) return kFailed;
  if (xlsNextRecord(ctx) != 0) {
    return refuseNoSheet(ctx, xlsInputEndReason(ctx), ctx->sheetOffset);
  }
  if (ctx->recordType != rec::BOF) {
    if (ctx->recordType == rec::BUNDLEHEADER && xlsRecordIdHigh(ctx) == 0x00) {
      xlsConsumeRecord(ctx);
      const uint64_t at = xlsInputPosition(ctx);
      if (xlsNextRecord(ctx) != 0) {
        // A bundle header with nothing after it heads no sheet.
        const XlsStatusCode why = xlsInputEndReason(ctx);
        return refuseNoSheet(ctx, why == xlsStatusOffsetPastEnd ? xlsStatusNoSheetAtOffset : why,
                             at);
      }
    }
    if (ctx->recordType != rec::BOF) {
      return refuseNoSheet(ctx, xlsStatusNoSheetAtOffset, xlsInputPosition(ctx));
    }
  }
  return kOk;
}

int32_t openDocument(XlsContext* ctx, uint32_t sheetOffset, void* textAllocContext) noexcept {
  if (xlsOpenInput(ctx) != kOk) return kFailed;
  setDefaults(ctx, textAllocContext, sheetOffset);

  // A BIFF5 or BIFF8 BOF of the workbook globals: 09 08, the length, the BOF version (06 in its
  // high byte for BIFF8), then the substream type 0x0005.
  Cursor probe(ctx->buffer, kProbeSize);
  const bool globals = probe.u8At(0) == rec::BOF && probe.u8At(1) == rec::BOF_BIFF5 &&
                       probe.u16At(6) == rec::kGlobals;
  if (globals) {
    ctx->bufferedBytes = kProbeSize;  // the probe is the start of the first record
    ctx->biffVersion = 8;
    ctx->isBiff8 = probe.u8At(5) == rec::kBiff8VersionHigh;
    xlsLoadBuiltinFormatCodes(ctx);
    if (runScan(ctx, &RecordRule::globals) != kOk) return kFailed;
  }

  if (findSheetBof(ctx) != kOk) return kFailed;
  // A sheet without globals (a bare worksheet stream) tells BIFF8 by its own BOF's version, 06 in
  // its high byte, as the globals' BOF does. Where globals were read, they decide: some BIFF5
  // writers give their sheets a BIFF8 version.
  const bool sheetSaysBiff8 = xlsRecordIdHigh(ctx) == rec::BOF_BIFF5 &&
                              (xlsRecordData(ctx).u16At(0) >> 8) == rec::kBiff8VersionHigh;
  if (xlsHandleSheetBof(ctx) != kOk) return kFailed;
  if (!globals) ctx->isBiff8 = sheetSaysBiff8;
  if (runScan(ctx, &RecordRule::prologue) != kOk) return kFailed;
  if (xlsSetLocaleTexts(ctx) != kOk) return xlsRefuse(ctx, xlsStatusNoMemory, 0);
  return kOk;
}

}  // namespace

// BOF: the generation is the high byte of the record id (0x00 BIFF2, 0x02 BIFF3, 0x04 BIFF4,
// 0x08 BIFF5 and BIFF8).
//   OFFSET SIZE FIELD
//        0    2 version
//        2    2 substream type: 0x0010 worksheet, 0x0040 macro sheet, others not converted
int32_t xlsHandleSheetBof(XlsContext* ctx) noexcept {
  Cursor in = xlsRecordData(ctx);
  uint16_t type = in.u16At(2);
  const uint8_t generation = xlsRecordIdHigh(ctx);
  const uint64_t at = xlsInputPosition(ctx);
  ctx->defaultRowHeight = 255;
  if (type == rec::kMacroSheet) {
    ctx->charsPerInch = 6;
    ctx->defaultColumnWidth = 1920;
    type = rec::kWorksheet;
  } else {
    ctx->charsPerInch = 12;
    ctx->defaultColumnWidth = 960;
  }
  int32_t result = kOk;
  if (!rec::isKnownBofGeneration(generation)) {
    result = xlsRefuse(ctx, xlsStatusUnsupportedGeneration, at);
  } else if (type == rec::kWorksheet) {
    ctx->biffVersion = generation;
  } else if (type == rec::kGlobals || (type == rec::kWorkspace && generation == rec::BOF_BIFF4)) {
    // A BIFF4 workbook bundle's globals carry the workspace type.
    result = xlsRefuse(ctx, xlsStatusGlobalsNotASheet, at);
  } else if (type == rec::kWorkspace) {
    result = xlsRefuse(ctx, xlsStatusWorkspace, at);
  } else {
    result = xlsRefuse(ctx, xlsStatusNotAWorksheet, at);
  }
  xlsConsumeRecord(ctx);
  return result;
}

extern "C" XlsContext* xlsOpen(HostStream* stream, uint32_t sheetOffset, void* textAllocContext,
                               HostServices* services, HostTextAlloc textAlloc,
                               const XlsOptions* options, XlsStatus* status) {
  XlsOptions resolved;
  XlsStatusCode checked = xlsReadOptions(options, &resolved);
  if (stream == nullptr || services == nullptr || textAlloc == nullptr) {
    checked = xlsStatusBadArgument;
  }
  if (checked != xlsStatusOk) {
    xlsReport(status, checked, 0);
    return nullptr;
  }
  XlsContext* ctx = xlsNewContext(stream, services, resolved);
  if (ctx == nullptr) {
    xlsReport(status, xlsStatusNoMemory, 0);
    return nullptr;
  }
  ctx->textAlloc = textAlloc;
  ctx->explainRefusal = status != nullptr;
  if (openDocument(ctx, sheetOffset, textAllocContext) != kOk) {
    // Every failing step records its reason; a step that would not is a damaged table.
    const int32_t code = ctx->statusCode != xlsStatusOk ? ctx->statusCode : xlsStatusDamagedTable;
    xlsReport(status, code, ctx->statusOffset);
    xlsReleaseContext(ctx);
    return nullptr;
  }
  xlsReport(status, xlsStatusOk, 0);
  return ctx;
}

extern "C" XlsContext* xlsInit(HostStream* stream, uint32_t sheetOffset, void* textAllocContext,
                               HostServices* services, HostTextAlloc textAlloc) {
  return xlsOpen(stream, sheetOffset, textAllocContext, services, textAlloc, &kFourEntryOptions,
                 nullptr);
}
