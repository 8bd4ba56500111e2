// Refusal reasons: recorded in the context where a fault is found, reported by the extended calls.
#pragma once

#include <cstdint>

#include "entry/context.h"

// Records `code` as the reason the document is refused, found at `offset` of the workbook
// stream, unless a reason was recorded before (the first fault found is the one reported).
// Returns 1, the result of a failed opening step.
int32_t xlsRefuse(XlsContext* ctx, XlsStatusCode code, uint64_t offset) noexcept;

// The same, at the current record.
int32_t xlsRefuseHere(XlsContext* ctx, XlsStatusCode code) noexcept;

// Writes code and offset into the caller's status, when there is one.
inline void xlsReport(XlsStatus* status, int32_t code, uint64_t offset) noexcept {
  if (status == nullptr) return;
  status->code = code;
  status->reserved = 0;
  status->offset = offset;
}
