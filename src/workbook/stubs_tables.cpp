// Placeholder: fonts, cell formats, shared strings and prologue settings consume their records.
#include "biff/reader.h"
#include "workbook/workbook.h"

namespace {
// Shared body of the record handlers here: it moves the reader past the current record, reads none
// of its fields, and reports success. The 0 matters because the opening scan takes 1 as a refusal
// of the whole document.
int32_t consumeOk(XlsContext* ctx) noexcept {
  xlsConsumeRecord(ctx);
  return 0;
}
}  // namespace

int32_t xlsHandleFont(XlsContext* ctx) noexcept { return consumeOk(ctx); }
// Null for every index, since xlsHandleFont here adds no font to the context; callers need a path
// for a font that is not found.
const XlsFont* xlsFindFont(const XlsContext*, int32_t) noexcept { return nullptr; }
int32_t xlsPaletteColour(uint8_t, uint32_t) noexcept { return 0; }
int32_t xlsPatternColour(uint8_t, uint32_t, uint32_t, uint32_t) noexcept { return -1; }
void xlsFreeFonts(XlsContext*) noexcept {}
int32_t xlsHandleXF(XlsContext* ctx) noexcept { return consumeOk(ctx); }
const XlsXF* xlsFindXF(const XlsContext*, int32_t) noexcept { return nullptr; }
// 0 is the code for no line, so a border built from these styles counts as absent.
uint8_t xlsBorderStyle(uint32_t) noexcept { return 0; }
// Ignores the pattern and both colour indexes and returns a copy of the context's default, the
// same result a fill of 0 gives in xf.cpp.
XlsShading xlsShadingFromFill(const XlsContext* ctx, uint32_t, uint32_t, uint32_t) noexcept {
  return ctx->defaultShading;
}
void xlsFreeXFs(XlsContext*) noexcept {}
int32_t xlsHandleSst(XlsContext* ctx) noexcept { return consumeOk(ctx); }
// Nothing to release: xlsHandleSst here passes its record over without storing any entries.
void xlsFreeSst(XlsContext*) noexcept {}
int32_t xlsHandleDimensions(XlsContext* ctx) noexcept { return consumeOk(ctx); }
int32_t xlsHandle1904(XlsContext* ctx) noexcept { return consumeOk(ctx); }
int32_t xlsHandlePrintHeaders(XlsContext* ctx) noexcept { return consumeOk(ctx); }
int32_t xlsHandlePrintGridlines(XlsContext* ctx) noexcept { return consumeOk(ctx); }
int32_t xlsHandleMargin(XlsContext* ctx) noexcept { return consumeOk(ctx); }
int32_t xlsHandleDefColWidth(XlsContext* ctx) noexcept { return consumeOk(ctx); }
int32_t xlsHandleDefaultRowHeight(XlsContext* ctx) noexcept { return consumeOk(ctx); }
int32_t xlsHandleColInfo(XlsContext* ctx) noexcept { return consumeOk(ctx); }
int32_t xlsHandleSetup(XlsContext* ctx) noexcept { return consumeOk(ctx); }
int32_t xlsHandleWsBool(XlsContext* ctx) noexcept { return consumeOk(ctx); }
