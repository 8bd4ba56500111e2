// Opening and closing a document: the pieces that xlsInit and xlsTheEnd share.
#pragma once

#include <cstdint>

#include "entry/context.h"

// Decides the host's byte order from how it holds the double 123.321 in memory (`held`, its eight
// bytes in memory order). False when they match neither byte order.
bool xlsProbeByteOrder(const uint8_t held[8], bool* bigEndian) noexcept;

// The sheet BOF at recordPtr: sets the generation and the sheet's first width and height
// defaults, consumes the record, and returns 0 for a worksheet or macro sheet of BIFF2 to BIFF8,
// else 1.
int32_t xlsHandleSheetBof(XlsContext* ctx) noexcept;

// The fixed locale texts; the AM/PM markers and month names are blocks of the context. 1 when a
// block cannot be obtained (the ones obtained are freed by the teardown).
int32_t xlsSetLocaleTexts(XlsContext* ctx) noexcept;

// Releases the input (only what was acquired and not yet released), every table, and the context.
void xlsReleaseContext(XlsContext* ctx) noexcept;
