// xlsInit: opens a document, reads the workbook tables and the sheet's layout records, and leaves
// the reader on the sheet's first content record.
#include <cstring>

#include "biff/reader.h"
#include "biff/records.h"
#include "entry/lifecycle.h"
#include "workbook/workbook.h"

namespace {

namespace rec = xls::rec;
using xls::biff::RecordRule;
using xls::biff::Scan;

enum : int32_t { kOk = 0, kFailed = 1 };

constexpr uint32_t kProbeSize = 8;
constexpr uint8_t kCompoundSignature[4] = {0xD0, 0xCF, 0x11, 0xE0};
constexpr char kCompoundLibraryName[] = "marlstor.dll";
constexpr char kCompoundEntryName[] = "GetOLEInterface";
constexpr char kBookStream[] = "Book";
constexpr char kWorkbookStream[] = "Workbook";

// 123.321 as a little-endian IEEE 754 double.
constexpr uint8_t kProbeDouble[8] = {0x06, 0x81, 0x95, 0x43, 0x8B, 0xD4, 0x5E, 0x40};

using ScanHandler = int32_t (*)(XlsContext*) noexcept;

// A handler of the opening scans consumes its record; one that reports success and leaves the
// reader where it was is moved on here, so that a scan always makes progress.
int32_t runScanHandler(XlsContext* ctx, ScanHandler handler) noexcept {
  const uint64_t before = xlsInputPosition(ctx);
  const int32_t result = handler(ctx);
  if (result == kOk && xlsInputPosition(ctx) == before) xlsConsumeRecord(ctx);
  return result;
}

void setDefaults(XlsContext* ctx, void* textAllocContext, uint32_t sheetOffset) noexcept {
  ctx->textAllocContext = textAllocContext;
  ctx->sheetOffset = sheetOffset;
  ctx->bufferStart = ctx->buffer;
  ctx->recordPtr = ctx->buffer;
  ctx->bufferedBytes = 0;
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

// The compound-document path: the host loads the compound-file library, which opens the
// workbook stream; from then on every read goes through it. The 8-byte probe is read again from
// the start of that stream.
int32_t openCompoundStream(XlsContext* ctx) noexcept {
  HostStream* stream = ctx->stream;
  HostServices* services = ctx->services;
  // The compound-file library reads the container itself: our direct use of the stream ends.
  if (stream->finish != nullptr) stream->finish(stream);
  ctx->finishCalled = true;

  if (services->loadModule(services, kCompoundLibraryName, &ctx->compoundLibrary) == 0) {
    return kFailed;
  }
  ctx->moduleLoaded = true;
  void* entry = services->findModuleEntry(services, ctx->compoundLibrary, kCompoundEntryName);
  if (entry == nullptr) return kFailed;
  const auto getInterface = reinterpret_cast<GetOLEInterfaceFn>(entry);
  getInterface(&ctx->compoundApi);
  ctx->viaCompoundFile = true;

  CompoundFileApi& api = ctx->compoundApi;
  ctx->storage = api.openStorage(stream, &services->memoryContext);
  if (ctx->storage == nullptr) return kFailed;
  ctx->storageOpen = true;
  if (api.openStream(ctx->storage, kBookStream) == 0) {
    if (api.openStream(ctx->storage, kWorkbookStream) == 0) {
      api.closeStorage(ctx->storage);
      ctx->storageOpen = false;
      return kFailed;
    }
    ctx->openedWorkbookStream = true;
  }
  ctx->streamOpen = true;
  return xlsReadInput(ctx, ctx->buffer, kProbeSize) == kProbeSize ? kOk : kFailed;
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
    case Scan::skip:
    case Scan::stop:
    case Scan::encrypted:
    case Scan::emptySheet:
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
      case Scan::emptySheet:
        return kFailed;
      default:
        if (runScanHandler(ctx, scanHandler(step)) != kOk) return kFailed;
        break;
    }
  }
  return kOk;
}

// Puts the reader on the sheet's BOF (after a BUNDLEHEADER, when one comes first).
int32_t findSheetBof(XlsContext* ctx) noexcept {
  ctx->bufferedBytes = 0;
  ctx->recordPtr = ctx->buffer;
  if (ctx->viaCompoundFile) {
    if (ctx->compoundApi.seekStream(ctx->storage, ctx->sheetOffset, 0) < 0) return kFailed;
  } else if (ctx->stream->seek(ctx->stream, ctx->sheetOffset, 0) == 0) {
    return kFailed;
  }
  if (xlsNextRecord(ctx) != 0) return kFailed;
  if (ctx->recordType != rec::BOF) {
    if (ctx->recordType == rec::BUNDLEHEADER && xlsRecordIdHigh(ctx) == 0x00) {
      xlsConsumeRecord(ctx);
      if (xlsNextRecord(ctx) != 0) return kFailed;
    }
    if (ctx->recordType != rec::BOF) return kFailed;
  }
  return kOk;
}

int32_t openDocument(XlsContext* ctx, uint32_t sheetOffset, void* textAllocContext) noexcept {
  HostStream* stream = ctx->stream;
  if (stream->prepare(stream) == 0) return kFailed;

  constexpr double kProbeValue = 123.321;
  uint8_t held[8];
  std::memcpy(held, &kProbeValue, sizeof held);
  if (!xlsProbeByteOrder(held, &ctx->hostBigEndian)) return kFailed;

  setDefaults(ctx, textAllocContext, sheetOffset);
  if (xlsReadInput(ctx, ctx->buffer, kProbeSize) != kProbeSize) return kFailed;
  if (std::memcmp(ctx->buffer, kCompoundSignature, sizeof kCompoundSignature) == 0 &&
      openCompoundStream(ctx) != kOk) {
    return kFailed;
  }

  // A BIFF5 or BIFF8 BOF of the workbook globals: 09 08, the length, the BOF version (06 in its
  // high byte for BIFF8), then the substream type 0x0005.
  Cursor probe(ctx->buffer, kProbeSize);
  if (probe.u8At(0) == rec::BOF && probe.u8At(1) == rec::BOF_BIFF5 &&
      probe.u16At(6) == rec::kGlobals) {
    ctx->bufferedBytes = kProbeSize;  // the probe is the start of the first record
    ctx->biffVersion = 8;
    ctx->isBiff8 = probe.u8At(5) == 0x06;
    xlsLoadBuiltinFormatCodes(ctx);
    if (runScan(ctx, &RecordRule::globals) != kOk) return kFailed;
  }

  if (findSheetBof(ctx) != kOk) return kFailed;
  if (xlsHandleSheetBof(ctx) != kOk) return kFailed;
  if (runScan(ctx, &RecordRule::prologue) != kOk) return kFailed;
  return xlsSetLocaleTexts(ctx);
}

}  // namespace

bool xlsProbeByteOrder(const uint8_t held[8], bool* bigEndian) noexcept {
  if (std::memcmp(held, kProbeDouble, 8) == 0) {
    *bigEndian = false;
    return true;
  }
  for (int i = 0; i < 8; ++i) {
    if (held[i] != kProbeDouble[7 - i]) return false;
  }
  *bigEndian = true;
  return true;
}

// BOF: the generation is the high byte of the record id (0x00 BIFF2, 0x02 BIFF3, 0x04 BIFF4,
// 0x08 BIFF5 and BIFF8).
//   OFFSET SIZE FIELD
//        0    2 version
//        2    2 substream type: 0x0010 worksheet, 0x0040 macro sheet, others not converted
int32_t xlsHandleSheetBof(XlsContext* ctx) noexcept {
  Cursor in = xlsRecordData(ctx);
  uint16_t type = in.u16At(2);
  const uint8_t generation = xlsRecordIdHigh(ctx);
  ctx->defaultRowHeight = 255;
  if (type == rec::kMacroSheet) {
    ctx->charsPerInch = 6;
    ctx->defaultColumnWidth = 1920;
    type = rec::kWorksheet;
  } else {
    ctx->charsPerInch = 12;
    ctx->defaultColumnWidth = 960;
  }
  int32_t result = kFailed;
  if (rec::isKnownBofGeneration(generation) && type == rec::kWorksheet) {
    ctx->biffVersion = generation;
    result = kOk;
  }
  xlsConsumeRecord(ctx);
  return result;
}

extern "C" XlsContext* xlsInit(HostStream* stream, uint32_t sheetOffset, void* textAllocContext,
                               HostServices* services, HostTextAlloc textAlloc) {
  void* block = services->memAlloc(&services->memoryContext, sizeof(XlsContext));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(XlsContext));
  auto* ctx = static_cast<XlsContext*>(block);
  ctx->textAlloc = textAlloc;
  ctx->services = services;
  ctx->stream = stream;
  if (openDocument(ctx, sheetOffset, textAllocContext) != kOk) {
    xlsReleaseContext(ctx);
    return nullptr;
  }
  return ctx;
}
