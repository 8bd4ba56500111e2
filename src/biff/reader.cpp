// The record reader: refills, record headers, the synthetic EOF, and double decoding.
#include "biff/reader.h"

#include <cstring>

#include "biff/records.h"

uint32_t xlsReadInput(XlsContext* ctx, uint8_t* dest, uint32_t want) noexcept {
  uint32_t got = 0;
  while (got < want && !ctx->inputFailed) {
    const uint32_t ask = want - got;
    const uint32_t n = ctx->viaCompoundFile
                           ? ctx->compoundApi.readStream(ctx->storage, dest + got, ask)
                           : ctx->stream->read(ctx->stream, dest + got, ask);
    if (n == 0) break;
    if (n > ask) {
      ctx->inputFailed = true;
      break;
    }
    got += n;
  }
  ctx->inputBytesRead += got;
  return got;
}

namespace {

// `why` says what stopped the reader: the end of the data, a record cut short or too long for
// the buffer, or a failed input.
int32_t syntheticEof(XlsContext* ctx, XlsInputEnd why) noexcept {
  ctx->inputEnd = ctx->inputFailed ? XlsInputEnd::readFailed : why;
  ctx->inputEndOffset = ctx->inputBytesRead - ctx->bufferedBytes;
  ctx->inputEndLength = ctx->bufferedBytes >= 4 ? Cursor::le16(ctx->recordPtr + 2) : 0;
  ctx->recordPtr = ctx->bufferStart;
  const uint8_t eof[4] = {0x0A, 0x00, 0x00, 0x00};
  std::memcpy(ctx->recordPtr, eof, 4);
  ctx->bufferedBytes = 4;
  ctx->recordType = 0x0A;
  ctx->recordLength = 0;
  return 1;
}

}  // namespace

uint32_t xlsFillBuffer(XlsContext* ctx) noexcept {
  if (ctx->bufferedBytes != 0 && ctx->recordPtr != ctx->bufferStart) {
    std::memmove(ctx->bufferStart, ctx->recordPtr, ctx->bufferedBytes);
  }
  ctx->recordPtr = ctx->bufferStart;
  const uint32_t added = xlsReadInput(ctx, ctx->bufferStart + ctx->bufferedBytes,
                                      kReadBufferSize - ctx->bufferedBytes);
  ctx->bufferedBytes += added;
  return added;
}

int32_t xlsNextRecordRefill(XlsContext* ctx) noexcept {
  if (ctx->bufferedBytes < 4) {
    if (xlsFillBuffer(ctx) == 0 || ctx->bufferedBytes < 4) {
      return syntheticEof(
          ctx, ctx->bufferedBytes == 0 ? XlsInputEnd::endOfData : XlsInputEnd::truncated);
    }
  }
  ctx->recordType = ctx->recordPtr[0];
  ctx->recordLength = Cursor::le16(ctx->recordPtr + 2);
  // Sizes are computed in 32 bits from a 16-bit length: they cannot wrap.
  const uint32_t total = ctx->recordLength + 4;
  if (ctx->bufferedBytes >= total) return 0;
  if (xlsFillBuffer(ctx) == 0 || ctx->bufferedBytes < total) {
    // A full buffer that still cannot hold the record: it is longer than any record read.
    return syntheticEof(ctx, ctx->bufferedBytes == kReadBufferSize ? XlsInputEnd::oversized
                                                                   : XlsInputEnd::truncated);
  }
  return 0;
}

bool xlsNextContinue(XlsContext* ctx) noexcept {
  xlsConsumeRecord(ctx);
  return xlsNextRecord(ctx) == 0 && ctx->recordType == xls::rec::CONTINUE;
}

void xlsSkipSubstream(XlsContext* ctx) noexcept {
  uint32_t depth = 1;
  xlsConsumeRecord(ctx);
  while (depth > 0 && xlsNextRecord(ctx) == 0) {
    // Chart records such as 0x100A share the EOF's low byte: only the id 0x000A closes.
    const uint8_t idHigh = xlsRecordIdHigh(ctx);
    if (ctx->recordType == xls::rec::BOF && xls::rec::isKnownBofGeneration(idHigh)) {
      ++depth;
    } else if (ctx->recordType == xls::rec::EOF_ && idHigh == 0x00) {
      --depth;
    }
    xlsConsumeRecord(ctx);
  }
}
