// xlsTheEnd and xlsGetPictInfo, and the release that a failed xlsInit goes through as well.
#include "entry/lifecycle.h"
#include "numfmt/numfmt.h"
#include "support/memory.h"
#include "workbook/workbook.h"

namespace {

// Undoes, in reverse, only what was done: after a failed open some steps never happened, and the
// storage of a workbook without either stream is already closed.
void releaseInput(XlsContext* ctx) noexcept {
  CompoundFileApi& api = ctx->compoundApi;
  if (ctx->streamOpen) {
    api.closeStream(ctx->storage, ctx->openedWorkbookStream ? kWorkbookStream : kBookStream);
    ctx->streamOpen = false;
  }
  if (ctx->storageOpen) {
    api.closeStorage(ctx->storage);
    ctx->storageOpen = false;
  }
  if (ctx->moduleLoaded) {
    ctx->services->unloadModule(ctx->services, ctx->compoundLibrary);
    ctx->moduleLoaded = false;
  }
  // A compound document's stream was finished before it was handed to the compound-file library.
  HostStream* stream = ctx->stream;
  if (!ctx->viaCompoundFile && !ctx->finishCalled && stream->finish != nullptr) {
    stream->finish(stream);
  }
  ctx->finishCalled = true;
}

}  // namespace

void xlsReleaseContext(XlsContext* ctx) noexcept {
  releaseInput(ctx);
  xlsFreeSst(ctx);
  xlsFreeFonts(ctx);
  xlsFreeXFs(ctx);
  // Entry 0 of each month table is a constant empty text.
  for (int m = 1; m <= 12; ++m) xlsMemFree(ctx, const_cast<char*>(ctx->shortMonthNames[m]));
  for (int m = 1; m <= 12; ++m) xlsMemFree(ctx, const_cast<char*>(ctx->longMonthNames[m]));
  xlsMemFree(ctx, ctx->amText);
  xlsMemFree(ctx, ctx->pmText);
  xlsFreeFormats(ctx);
  xlsFreeNumfmtCache(ctx);
  HostServices* services = ctx->services;
  services->memFree(&services->memoryContext, ctx);
}

extern "C" int32_t xlsTheEnd(XlsContext* ctx) {
  if (ctx == nullptr) return -1;
  xlsReleaseContext(ctx);
  return 0;
}

// The library keeps no picture geometry: every field is 0. The first field is not ours to write.
extern "C" void xlsGetPictInfo(XlsContext*, XlsPictInfo* info) {
  info->leftColumn = 0;
  info->topRow = 0;
  info->rightColumn = 0;
  info->bottomRow = 0;
  info->leftOffset = 0;
  info->topOffset = 0;
  info->rightOffset = 0;
  info->bottomOffset = 0;
}
