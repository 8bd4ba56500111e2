// xlsInit: opens a document, reads the workbook tables and the sheet's layout records, and leaves
// the reader on the sheet's first content record.
#include <cstring>

#include "biff/reader.h"
#include "entry/lifecycle.h"
#include "workbook/workbook.h"

namespace {

enum : int32_t { kOk = 0, kFailed = 1 };

constexpr uint32_t kProbeSize = 8;
constexpr uint8_t kCompoundSignature[4] = {0xD0, 0xCF, 0x11, 0xE0};
constexpr char kCompoundLibraryName[] = "marlstor.dll";
constexpr char kCompoundEntryName[] = "GetOLEInterface";
constexpr char kBookStream[] = "Book";
constexpr char kWorkbookStream[] = "Workbook";

// 123.321 as a little-endian IEEE 754 double.
constexpr uint8_t kProbeDouble[8] = {0x06, 0x81, 0x95, 0x43, 0x8B, 0xD4, 0x5E, 0x40};

constexpr uint32_t kEof = 0x0A, kBof = 0x09, kFilePass = 0x2F, kBundleHeader = 0x8F;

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

// What an opening scan does with a record.
enum class ScanStep : uint8_t { skip, handle, endOk, endFailed };
using ScanChooser = ScanStep (*)(uint32_t recordType, ScanHandler& handler) noexcept;

// Reads records until `choose` ends the scan or the data runs out (a success), handing each
// record to the handler it names or consuming it unread.
int32_t runScan(XlsContext* ctx, ScanChooser choose) noexcept {
  while (xlsNextRecord(ctx) == 0) {
    ScanHandler handler = nullptr;
    switch (choose(ctx->recordType, handler)) {
      case ScanStep::skip:
        xlsConsumeRecord(ctx);
        break;
      case ScanStep::handle:
        if (runScanHandler(ctx, handler) != kOk) return kFailed;
        break;
      case ScanStep::endOk:
        return kOk;
      case ScanStep::endFailed:
        return kFailed;
    }
  }
  return kOk;
}

// The globals substream of a BIFF5 or BIFF8 workbook: fonts, cell formats, number formats and
// shared strings, up to its EOF.
ScanStep globalsStep(uint32_t recordType, ScanHandler& handler) noexcept {
  switch (recordType) {
    case kEof:
      return ScanStep::endOk;
    case kFilePass:  // encrypted workbooks are not read
      return ScanStep::endFailed;
    case 0x1E:
      handler = xlsHandleFormat;
      break;
    case 0x31:
      handler = xlsHandleFont;
      break;
    case 0xE0:
      handler = xlsHandleXF;
      break;
    case 0xFC:
      handler = xlsHandleSst;
      break;
    case 0x42:
      handler = xlsHandleCodePage;
      break;
    case 0x22:  // 1904: BIFF5 and BIFF8 keep the date system in the globals
      handler = xlsHandle1904;
      break;
    default:
      return ScanStep::skip;
  }
  return ScanStep::handle;
}

// The sheet's layout records, up to (and not consuming) its first row, cell or drawing record.
// Running out of data ends the scan with success; an EOF before any content refuses the sheet.
ScanStep prologueStep(uint32_t recordType, ScanHandler& handler) noexcept {
  switch (recordType) {
    case 0x01:  // BLANK
    case 0x02:  // INTEGER
    case 0x03:  // NUMBER
    case 0x04:  // LABEL
    case 0x05:  // BOOLERR
    case 0x06:  // FORMULA
    case 0x08:  // ROW
    case 0x5D:  // OBJ
    case 0x7E:  // RK
    case 0xBD:  // MULRK
    case 0xBE:  // MULBLANK
    case 0xD6:  // RSTRING
    case 0xEC:  // MSODRAWING
    case 0xFD:  // LABELSST
      return ScanStep::endOk;
    case kEof:
    case kFilePass:
      return ScanStep::endFailed;
    case 0x00:
      handler = xlsHandleDimensions;
      break;
    case 0x1E:
      handler = xlsHandleFormat;
      break;
    case 0x22:
      handler = xlsHandle1904;
      break;
    case 0x24:  // COLWIDTH
    case 0x7D:  // COLINFO
      handler = xlsHandleColInfo;
      break;
    case 0x25:
      handler = xlsHandleDefaultRowHeight;
      break;
    case 0x26:  // LEFTMARGIN
    case 0x27:  // RIGHTMARGIN
    case 0x28:  // TOPMARGIN
    case 0x29:  // BOTTOMMARGIN
      handler = xlsHandleMargin;
      break;
    case 0x2A:
      handler = xlsHandlePrintHeaders;
      break;
    case 0x2B:
      handler = xlsHandlePrintGridlines;
      break;
    case 0x31:
      handler = xlsHandleFont;
      break;
    case 0x43:
      handler = xlsHandleXF;
      break;
    case 0x55:
      handler = xlsHandleDefColWidth;
      break;
    case 0x81:
      handler = xlsHandleWsBool;
      break;
    case 0xA1:
      handler = xlsHandleSetup;
      break;
    default:
      return ScanStep::skip;
  }
  return ScanStep::handle;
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
  if (ctx->recordType != kBof) {
    if (ctx->recordType == kBundleHeader && xlsRecordIdHigh(ctx) == 0x00) {
      xlsConsumeRecord(ctx);
      if (xlsNextRecord(ctx) != 0) return kFailed;
    }
    if (ctx->recordType != kBof) return kFailed;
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
  if (probe.u8At(0) == 0x09 && probe.u8At(1) == 0x08 && probe.u16At(6) == 0x0005) {
    ctx->bufferedBytes = kProbeSize;  // the probe is the start of the first record
    ctx->biffVersion = 8;
    ctx->isBiff8 = probe.u8At(5) == 0x06;
    xlsLoadBuiltinFormatCodes(ctx);
    if (runScan(ctx, globalsStep) != kOk) return kFailed;
  }

  if (findSheetBof(ctx) != kOk) return kFailed;
  if (xlsHandleSheetBof(ctx) != kOk) return kFailed;
  if (runScan(ctx, prologueStep) != kOk) return kFailed;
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
  constexpr uint16_t kWorksheet = 0x0010, kMacroSheet = 0x0040;
  Cursor in = xlsRecordData(ctx);
  uint16_t type = in.u16At(2);
  const uint8_t generation = xlsRecordIdHigh(ctx);
  ctx->defaultRowHeight = 255;
  if (type == kMacroSheet) {
    ctx->charsPerInch = 6;
    ctx->defaultColumnWidth = 1920;
    type = kWorksheet;
  } else {
    ctx->charsPerInch = 12;
    ctx->defaultColumnWidth = 960;
  }
  int32_t result = kFailed;
  const bool knownGeneration =
      generation == 0x00 || generation == 0x02 || generation == 0x04 || generation == 0x08;
  if (knownGeneration && type == kWorksheet) {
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
