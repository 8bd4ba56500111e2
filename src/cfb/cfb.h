// The compound-file module: a reader of OLE2 compound documents behind the CompoundFileApi table.
// Built as its own shared library whose only export is GetOLEInterface.
#pragma once

#include "xlsfilter.h"

#ifdef __cplusplus
extern "C" {
#endif
XLS_API int32_t GetOLEInterface(CompoundFileApi* table);
#ifdef __cplusplus
}
#endif
