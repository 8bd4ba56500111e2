// Placeholder: content records are consumed and produce nothing.
#include "biff/reader.h"
#include "sheet/sheet.h"

namespace {
// Every handler here ends in this helper, which consumes the current record and reports that
// nothing was produced, without reading cells or touching the payload.
int32_t consumeNothing(XlsContext* ctx) noexcept {
  xlsConsumeRecord(ctx);
  // Must stay non-zero: 0 would tell the caller that the payload, which no handler here writes,
  // holds a record.
  return 1;
}
}  // namespace

// value_cells.cpp and text_cells.cpp define handlers with these same signatures, so a program can
// link only one definition of each.
int32_t xlsHandleBlank(XlsContext* c, XlsOutPayload*) noexcept { return consumeNothing(c); }
int32_t xlsHandleInteger(XlsContext* c, XlsOutPayload*) noexcept { return consumeNothing(c); }
int32_t xlsHandleNumber(XlsContext* c, XlsOutPayload*) noexcept { return consumeNothing(c); }
int32_t xlsHandleBoolErr(XlsContext* c, XlsOutPayload*) noexcept { return consumeNothing(c); }
int32_t xlsHandleRk(XlsContext* c, XlsOutPayload*) noexcept { return consumeNothing(c); }
// Consumed whole on the first call, so the one-cell-per-call state (multiCellRemaining,
// multiCellColumn) is not used.
int32_t xlsHandleMulRk(XlsContext* c, XlsOutPayload*) noexcept { return consumeNothing(c); }
int32_t xlsHandleMulBlank(XlsContext* c, XlsOutPayload*) noexcept { return consumeNothing(c); }
int32_t xlsHandleLabel(XlsContext* c, XlsOutPayload*) noexcept { return consumeNothing(c); }
int32_t xlsHandleRString(XlsContext* c, XlsOutPayload*) noexcept { return consumeNothing(c); }
int32_t xlsHandleLabelSst(XlsContext* c, XlsOutPayload*) noexcept { return consumeNothing(c); }
int32_t xlsHandleFormula(XlsContext* c, XlsOutPayload*) noexcept { return consumeNothing(c); }
int32_t xlsHandleRow(XlsContext* c, XlsOutPayload*) noexcept { return consumeNothing(c); }
int32_t xlsHandleObj(XlsContext* c, XlsOutPayload*) noexcept { return consumeNothing(c); }
