// Placeholder entry points.
#include "entry/context.h"

extern "C" {
// Entry points that do no work: xlsInit yields null, xlsProcess returns 1, and xlsTheEnd only
// tests for null.
XlsContext* xlsInit(HostStream*, uint32_t, void*, HostServices*, HostTextAlloc) { return nullptr; }
int32_t xlsProcess(XlsContext*, XlsOutRecord*) { return 1; }
int32_t xlsTheEnd(XlsContext* ctx) { return ctx == nullptr ? -1 : 0; }
void xlsGetPictInfo(XlsContext*, XlsPictInfo*) {}
}
