// Placeholder custom format engine: every custom code falls back to the General rule.
#include "numfmt/numfmt.h"

char* xlsApplyCustomFormat(XlsContext*, int32_t, double) noexcept { return nullptr; }
char* xlsFormatText(XlsContext*, const char*, int32_t) noexcept { return nullptr; }
void xlsFreeNumfmtCache(XlsContext*) noexcept {}
