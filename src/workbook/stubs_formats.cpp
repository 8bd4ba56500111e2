// Placeholder: FORMAT records are consumed; every cell shows the General format.
#include "biff/reader.h"
#include "workbook/workbook.h"

int32_t xlsHandleFormat(XlsContext* ctx) noexcept {
  xlsConsumeRecord(ctx);
  return 0;
}
void xlsLoadBuiltinFormatCodes(XlsContext* ctx) noexcept { ctx->formatCodeCount = 50; }
int32_t xlsFormatCodeOf(const XlsContext*, int32_t) noexcept { return 0; }
const XlsCustomFormat* xlsFindCustomFormat(const XlsContext*, int32_t) noexcept { return nullptr; }
void xlsFreeFormats(XlsContext*) noexcept {}
