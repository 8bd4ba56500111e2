// xlsSheetSummary: what the process driver counted of a sheet once it has ended.
#include <cstddef>
#include <cstring>

#include "biff/reader.h"
#include "entry/context.h"

namespace {

int32_t endOf(XlsInputEnd why) noexcept {
  switch (why) {
    case XlsInputEnd::none:
      break;
    case XlsInputEnd::endOfData:
      return xlsSheetEndOfData;
    case XlsInputEnd::truncated:
      return xlsSheetEndCutShort;
    case XlsInputEnd::oversized:
      return xlsSheetEndOversized;
    case XlsInputEnd::readFailed:
      return xlsSheetEndReadFailed;
  }
  return xlsSheetEndEof;
}

}  // namespace

extern "C" int32_t xlsSheetSummary(XlsContext* ctx, XlsSheetSummary* summary) {
  if (ctx == nullptr || summary == nullptr || !ctx->sheetEnded) return -1;
  const uint32_t size = summary->size;
  if (size < offsetof(XlsSheetSummary, cellsHeld)) return -1;
  XlsSheetSummary full{};
  // A real EOF record stands at the reader's position; the reader's own EOF stands in for the
  // record it could not read, and says where that was.
  const bool readerStopped = ctx->inputEnd != XlsInputEnd::none;
  full.end = endOf(ctx->inputEnd);
  full.cellsHeld = ctx->cellsHeld;
  full.cellsShown = ctx->cellsShown;
  full.lastRow = ctx->lastCellRow;
  full.lastColumn = ctx->lastCellColumn;
  full.endOffset = readerStopped ? ctx->inputEndOffset : xlsInputPosition(ctx);
  full.endLength = ctx->inputEnd == XlsInputEnd::oversized ? ctx->inputEndLength : 0;
  const uint32_t written = size < sizeof full ? size : static_cast<uint32_t>(sizeof full);
  full.size = written;
  std::memcpy(summary, &full, written);
  return 0;
}
