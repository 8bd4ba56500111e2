// The input of a document: the host stream, or the workbook stream of a compound document read
// through the compound-file module; and the reasons when it cannot be read or is no workbook.
#include <cstring>

#include "biff/reader.h"
#include "biff/records.h"
#include "entry/lifecycle.h"
#include "entry/status.h"

namespace {

namespace rec = xls::rec;

enum : int32_t { kOk = 0, kFailed = 1 };

constexpr uint32_t kProbeSize = 8;
constexpr uint8_t kCompoundSignature[4] = {0xD0, 0xCF, 0x11, 0xE0};
constexpr char kCompoundLibraryName[] = "marlstor.dll";
constexpr char kCompoundEntryName[] = "GetOLEInterface";
// A password-protected XML workbook travels in a compound document under this name.
constexpr char kEncryptedPackageStream[] = "EncryptedPackage";

// 123.321 as a little-endian IEEE 754 double.
constexpr uint8_t kProbeDouble[8] = {0x06, 0x81, 0x95, 0x43, 0x8B, 0xD4, 0x5E, 0x40};

// The first eight bytes of the workbook stream, into the buffer and (to explain a refusal) into
// streamHead.
int32_t readProbe(XlsContext* ctx) noexcept {
  const uint32_t got = xlsReadInput(ctx, ctx->buffer, kProbeSize);
  std::memcpy(ctx->streamHead, ctx->buffer, got);
  ctx->streamHeadSize = got;
  if (got == kProbeSize) return kOk;
  if (ctx->inputFailed) return xlsRefuse(ctx, xlsStatusStreamReadFailed, 0);
  // Fewer than eight bytes hold no BOF record and nothing else a workbook starts with.
  XlsStatusCode why = xlsNotAWorkbookReason(ctx);
  if (why == xlsStatusOk) {
    why = ctx->viaCompoundFile ? xlsStatusStreamNotAWorkbook : xlsStatusNotAWorkbook;
  }
  return xlsRefuse(ctx, why, 0);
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
    return xlsRefuse(ctx, xlsStatusModuleNotLoaded, 0);
  }
  ctx->moduleLoaded = true;
  void* entry = services->findModuleEntry(services, ctx->compoundLibrary, kCompoundEntryName);
  if (entry == nullptr) return xlsRefuse(ctx, xlsStatusModuleEntryMissing, 0);
  const auto getInterface = reinterpret_cast<GetOLEInterfaceFn>(entry);
  getInterface(&ctx->compoundApi);
  ctx->viaCompoundFile = true;

  CompoundFileApi& api = ctx->compoundApi;
  ctx->storage = api.openStorage(stream, &services->memoryContext);
  if (ctx->storage == nullptr) return xlsRefuse(ctx, xlsStatusCompoundDamaged, 0);
  ctx->storageOpen = true;
  // A document written for both generations holds a BIFF5 "Book" and a BIFF8 "Workbook": the
  // four-entry path reads "Book" (its hosts count sheet offsets there), the extended calls the
  // newer and fuller "Workbook".
  const bool bookFirst = (ctx->optionFlags & xlsOptionBookStreamFirst) != 0;
  const char* first = bookFirst ? kBookStream : kWorkbookStream;
  const char* second = bookFirst ? kWorkbookStream : kBookStream;
  const char* opened = nullptr;
  if (api.openStream(ctx->storage, first) != 0) {
    opened = first;
  } else if (api.openStream(ctx->storage, second) != 0) {
    opened = second;
  }
  if (opened == nullptr) {
    XlsStatusCode why = xlsStatusNoWorkbookStream;
    // Looked for only when the caller asks why: xlsInit's calls stay as they always were.
    if (ctx->explainRefusal && api.openStream(ctx->storage, kEncryptedPackageStream) != 0) {
      api.closeStream(ctx->storage, kEncryptedPackageStream);
      why = xlsStatusEncryptedPackage;
    }
    api.closeStorage(ctx->storage);
    ctx->storageOpen = false;
    return xlsRefuse(ctx, why, 0);
  }
  ctx->openedWorkbookStream = opened == kWorkbookStream;
  ctx->streamOpen = true;
  // From here on positions count in the workbook stream.
  ctx->inputBytesRead = 0;
  return readProbe(ctx);
}

}  // namespace

XlsStatusCode xlsReadOptions(const XlsOptions* options, XlsOptions* out) noexcept {
  *out = XlsOptions{};
  out->size = sizeof(XlsOptions);
  if (options == nullptr) return xlsStatusOk;
  const uint32_t size = options->size;
  // A field is read only when the caller's struct holds all of it.
  auto holds = [size](size_t offset, size_t width) { return size >= offset + width; };
  if (!holds(offsetof(XlsOptions, flags), sizeof options->flags)) return xlsStatusBadArgument;
  out->flags = options->flags;
  if (holds(offsetof(XlsOptions, decodeCodePage), sizeof options->decodeCodePage)) {
    out->decodeCodePage = options->decodeCodePage;
  }
  if (holds(offsetof(XlsOptions, decodeContext), sizeof options->decodeContext)) {
    out->decodeContext = options->decodeContext;
  }
  if ((out->flags & ~kSupportedOptionFlags) != 0) return xlsStatusUnsupportedOption;
  return xlsStatusOk;
}

XlsContext* xlsNewContext(HostStream* stream, HostServices* services,
                          const XlsOptions& options) noexcept {
  void* block = services->memAlloc(&services->memoryContext, sizeof(XlsContext));
  if (block == nullptr) return nullptr;
  std::memset(block, 0, sizeof(XlsContext));
  auto* ctx = static_cast<XlsContext*>(block);
  ctx->services = services;
  ctx->stream = stream;
  ctx->optionFlags = options.flags;
  ctx->decodeCodePage = options.decodeCodePage;
  ctx->decodeContext = options.decodeContext;
  return ctx;
}

int32_t xlsOpenInput(XlsContext* ctx) noexcept {
  HostStream* stream = ctx->stream;
  if (stream->prepare(stream) == 0) return xlsRefuse(ctx, xlsStatusStreamNotReady, 0);

  constexpr double kProbeValue = 123.321;
  uint8_t held[8];
  std::memcpy(held, &kProbeValue, sizeof held);
  if (!xlsProbeByteOrder(held, &ctx->hostBigEndian)) {
    return xlsRefuse(ctx, xlsStatusUnsupportedPlatform, 0);
  }

  ctx->bufferStart = ctx->buffer;
  ctx->recordPtr = ctx->buffer;
  ctx->bufferedBytes = 0;
  if (readProbe(ctx) != kOk) return kFailed;
  if (std::memcmp(ctx->buffer, kCompoundSignature, sizeof kCompoundSignature) == 0) {
    return openCompoundStream(ctx);
  }
  return kOk;
}

bool xlsMoveInput(XlsContext* ctx, uint32_t offset) noexcept {
  ctx->bufferedBytes = 0;
  ctx->recordPtr = ctx->buffer;
  const bool moved = ctx->viaCompoundFile
                         ? ctx->compoundApi.seekStream(ctx->storage, offset, 0) >= 0
                         : ctx->stream->seek(ctx->stream, offset, 0) != 0;
  if (!moved) return false;
  ctx->inputBytesRead = offset;
  ctx->inputEnd = XlsInputEnd::none;
  return true;
}

int32_t xlsSeekInput(XlsContext* ctx, uint32_t offset) noexcept {
  if (xlsMoveInput(ctx, offset)) return kOk;
  // The compound-file module refuses only a position past the end of the stream.
  return xlsRefuse(ctx, ctx->viaCompoundFile ? xlsStatusOffsetPastEnd : xlsStatusStreamSeekFailed,
                   offset);
}

XlsStatusCode xlsInputEndReason(const XlsContext* ctx) noexcept {
  switch (ctx->inputEnd) {
    case XlsInputEnd::endOfData:
      return xlsStatusOffsetPastEnd;
    case XlsInputEnd::oversized:
      return xlsStatusOversizedRecord;
    case XlsInputEnd::readFailed:
      return xlsStatusStreamReadFailed;
    case XlsInputEnd::none:
    case XlsInputEnd::truncated:
      break;
  }
  return xlsStatusTruncatedRecord;
}

XlsStatusCode xlsNotAWorkbookReason(const XlsContext* ctx) noexcept {
  const uint8_t* head = ctx->streamHead;
  const uint32_t n = ctx->streamHeadSize;
  if (n >= 4 && head[0] == rec::BOF && rec::isKnownBofGeneration(head[1])) return xlsStatusOk;
  if (ctx->viaCompoundFile) return n == 0 ? xlsStatusEmptyStream : xlsStatusStreamNotAWorkbook;
  if (n == 0) return xlsStatusEmptyFile;
  // What else people try to open: an XML-based workbook (a ZIP archive) or a web page saved
  // under a workbook's name (text, possibly behind a UTF-8 byte order mark).
  if (n >= 2 && head[0] == 'P' && head[1] == 'K') return xlsStatusZipArchive;
  if (head[0] == '<' || head[0] == 0xEF) return xlsStatusTextFile;
  return xlsStatusNotAWorkbook;
}

// FILEPASS:
//   BIFF8:  OFFSET SIZE FIELD
//                0    2 method: 0 XOR obfuscation, 1 RC4
//                2    2 RC4: major version, 1 plain RC4, 2 to 4 RC4 through CryptoAPI
//   BIFF2 to BIFF5: 0 2 key, 2 2 verifier: XOR obfuscation, the only method they have
XlsStatusCode xlsEncryptionOf(const XlsContext* ctx) noexcept {
  Cursor in = xlsRecordData(ctx);
  if (!ctx->isBiff8) return in.size() == 4 ? xlsStatusEncryptedXor : xlsStatusEncrypted;
  const uint16_t method = in.u16At(0);
  if (!in.ok()) return xlsStatusEncrypted;
  if (method == 0) return xlsStatusEncryptedXor;
  const uint16_t major = in.u16At(2);
  if (method != 1 || !in.ok()) return xlsStatusEncrypted;
  if (major == 1) return xlsStatusEncryptedRc4;
  return major >= 2 && major <= 4 ? xlsStatusEncryptedCryptoApi : xlsStatusEncrypted;
}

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
