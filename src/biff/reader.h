// The record reader: one read buffer per document, records handled in place.
#pragma once

#include <cstdint>
#include <cstring>

#include "biff/cursor.h"
#include "entry/context.h"

inline constexpr uint32_t kMaxRecordData = kReadBufferSize - 4;  // 20476

// xlsNextRecord when the buffer may not hold the whole record: refills it first. Kept out of
// line (about one record in a thousand gets here): inlined into xlsProcess, its reads made the
// driver save every register and spill its own values to the stack on each call.
[[gnu::noinline]] int32_t xlsNextRecordRefill(XlsContext* ctx) noexcept;

// Moves the unfinished tail to the buffer start and reads into the free room; returns the number
// of bytes added.
uint32_t xlsFillBuffer(XlsContext* ctx) noexcept;

// Reads from the input (the open compound stream, or the host stream) until `want` bytes are in
// or the input reports its end; returns the count. A read that returns more than it was asked for
// has failed: nothing more is read from this input.
uint32_t xlsReadInput(XlsContext* ctx, uint8_t* dest, uint32_t want) noexcept;

// Position of recordPtr in the input, in bytes read; it grows with every consumed record.
inline uint64_t xlsInputPosition(const XlsContext* ctx) noexcept {
  return ctx->inputBytesRead - ctx->bufferedBytes;
}

// Advances past the current record.
inline void xlsConsumeRecord(XlsContext* ctx) noexcept {
  const uint32_t total = ctx->recordLength + 4;
  ctx->bufferedBytes -= total;
  ctx->recordPtr += total;
}

// The current record's data.
inline Cursor xlsRecordData(const XlsContext* ctx) noexcept {
  return Cursor(ctx->recordPtr + 4, ctx->recordLength);
}

// High byte of the current record's id.
inline uint8_t xlsRecordIdHigh(const XlsContext* ctx) noexcept { return ctx->recordPtr[1]; }

// Steps from a record to the CONTINUE record that carries on its data: consumes the current
// record and fetches the next; true when that is a CONTINUE record, now current. Any
// other record, or the synthetic EOF at the end of the data, stays current and unconsumed.
bool xlsNextContinue(XlsContext* ctx) noexcept;

// Skips the substream whose BOF is current (a chart embedded in a sheet, or a sheet of the
// stream): consumes the BOF and every record up to and including the EOF (id 0x000A) that
// closes it, a substream nested in it counted with its own EOF. When the data ends first, the
// synthetic EOF stays current.
void xlsSkipSubstream(XlsContext* ctx) noexcept;

// The 8 bytes at `bytes` taken as a little-endian IEEE 754 double, honouring the host's order.
// The bytes are loaded in the host's order and, when that is big-endian, reversed as a whole
// (the same as loading them reversed), so that no copy of them is made on the stack.
inline double xlsGetDouble(const XlsContext* ctx, const uint8_t* bytes) noexcept {
  uint64_t bits;
  std::memcpy(&bits, bytes, 8);
  if (ctx->hostBigEndian) {
    uint64_t reversed = 0;
    for (int i = 0; i < 8; ++i) reversed = reversed << 8 | ((bits >> (8 * i)) & 0xFF);
    bits = reversed;
  }
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// 0 when a complete record stands at recordPtr (recordType and recordLength set); 1 when no
// further record can be read, in which case a synthetic EOF record stands at recordPtr. Does not
// move past the current record. The common case, a record already whole in the buffer, inline.
inline int32_t xlsNextRecord(XlsContext* ctx) noexcept {
  if (ctx->bufferedBytes >= 4) {
    // Sizes are computed in 32 bits from a 16-bit length: they cannot wrap.
    const uint32_t length = Cursor::le16(ctx->recordPtr + 2);
    if (ctx->bufferedBytes >= length + 4) {
      ctx->recordType = ctx->recordPtr[0];
      ctx->recordLength = length;
      return 0;
    }
  }
  return xlsNextRecordRefill(ctx);
}
