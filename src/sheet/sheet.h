// The sheet content emitter: record handlers that fill one output payload each.
//
// A handler returns 0 when it filled the payload (a record is produced) and non-zero when the
// record produced nothing. It consumes its record before it returns, except where stated.
#pragma once

#include <cstdint>

#include "entry/context.h"

// ---- Value cells ----
int32_t xlsHandleBlank(XlsContext* ctx, XlsOutPayload* out) noexcept;    // 0x01
int32_t xlsHandleInteger(XlsContext* ctx, XlsOutPayload* out) noexcept;  // 0x02
int32_t xlsHandleNumber(XlsContext* ctx, XlsOutPayload* out) noexcept;   // 0x03
int32_t xlsHandleBoolErr(XlsContext* ctx, XlsOutPayload* out) noexcept;  // 0x05
int32_t xlsHandleRk(XlsContext* ctx, XlsOutPayload* out) noexcept;       // 0x7E
// MULRK and MULBLANK keep their record current while cells of it remain.
int32_t xlsHandleMulRk(XlsContext* ctx, XlsOutPayload* out) noexcept;     // 0xBD
int32_t xlsHandleMulBlank(XlsContext* ctx, XlsOutPayload* out) noexcept;  // 0xBE

// ---- Text cells ----
int32_t xlsHandleLabel(XlsContext* ctx, XlsOutPayload* out) noexcept;     // 0x04
int32_t xlsHandleRString(XlsContext* ctx, XlsOutPayload* out) noexcept;   // 0xD6
int32_t xlsHandleLabelSst(XlsContext* ctx, XlsOutPayload* out) noexcept;  // 0xFD

// ---- Formula cells ----
// May read ahead and leave the record that follows current.
int32_t xlsHandleFormula(XlsContext* ctx, XlsOutPayload* out) noexcept;  // 0x06

// ---- Merged ranges and hyperlinks, for a host that asked for them ----
// MERGEDCELLS keeps its record current while ranges of it remain.
int32_t xlsHandleMergedCells(XlsContext* ctx, XlsOutPayload* out) noexcept;  // 0xE5
int32_t xlsHandleHyperlink(XlsContext* ctx, XlsOutPayload* out) noexcept;    // 0xB8

// ---- Rows and drawing objects ----
int32_t xlsHandleRow(XlsContext* ctx, XlsOutPayload* out) noexcept;  // 0x08
int32_t xlsHandleObj(XlsContext* ctx, XlsOutPayload* out) noexcept;  // 0x5D (not BIFF8)
