// Opening and closing a document: the pieces that xlsOpen, xlsListSheets and xlsTheEnd share.
#pragma once

#include <cstdint>

#include "entry/context.h"

// The names of the workbook stream inside a compound document.
inline constexpr char kBookStream[] = "Book";
inline constexpr char kWorkbookStream[] = "Workbook";

// The option flags this build supports. A flag joins the mask when its feature lands; any other
// bit refuses the extended calls with xlsStatusUnsupportedOption.
inline constexpr uint32_t kSupportedOptionFlags = xlsOptionBookStreamFirst | xlsOptionUtf8 |
                                                  xlsOptionFullValues | xlsOptionMergedCells |
                                                  xlsOptionHyperlinks;

// The caller's options, read only up to their `size` (fields beyond it read as zero, and only
// whole fields are read), into `out`. xlsStatusOk, or why they are refused: a size too small for
// the flags, or a flag outside kSupportedOptionFlags. Null options are all zero.
XlsStatusCode xlsReadOptions(const XlsOptions* options, XlsOptions* out) noexcept;

// A zeroed document context from the host's allocator, linked to the stream and services and
// holding the options; null when no block can be had.
XlsContext* xlsNewContext(HostStream* stream, HostServices* services,
                          const XlsOptions& options) noexcept;

// Readies the input: the stream's prepare, the byte-order probe, the first eight bytes, and for
// a compound document the workbook stream through the compound-file module (its first eight
// bytes then stand in the buffer). 0, or 1 with the reason recorded.
int32_t xlsOpenInput(XlsContext* ctx) noexcept;

// Drops what the reader holds and moves the input to `offset` of the workbook stream. 0, or 1
// with the reason recorded.
int32_t xlsSeekInput(XlsContext* ctx, uint32_t offset) noexcept;
// The same without a reason: false when the input cannot move there.
bool xlsMoveInput(XlsContext* ctx, uint32_t offset) noexcept;

// Why no record could be read at `offset`, from what stopped the reader.
XlsStatusCode xlsInputEndReason(const XlsContext* ctx) noexcept;

// Why the data is not a workbook, from the first bytes of the workbook stream (a ZIP archive, a
// text file, no BOF record); xlsStatusOk when it starts with a BOF record.
XlsStatusCode xlsNotAWorkbookReason(const XlsContext* ctx) noexcept;

// The kind of encryption that the FILEPASS record at recordPtr announces.
XlsStatusCode xlsEncryptionOf(const XlsContext* ctx) noexcept;

// Decides the host's byte order from how it holds the double 123.321 in memory (`held`, its eight
// bytes in memory order). False when they match neither byte order.
bool xlsProbeByteOrder(const uint8_t held[8], bool* bigEndian) noexcept;

// The sheet BOF at recordPtr: sets the generation and the sheet's first width and height
// defaults, consumes the record, and returns 0 for a worksheet or macro sheet of BIFF2 to BIFF8,
// else 1 with the reason recorded.
int32_t xlsHandleSheetBof(XlsContext* ctx) noexcept;

// The fixed locale texts; the AM/PM markers and month names are blocks of the context. 1 when a
// block cannot be obtained (the ones obtained are freed by the teardown).
int32_t xlsSetLocaleTexts(XlsContext* ctx) noexcept;

// Releases the input (only what was acquired and not yet released), every table, and the context.
void xlsReleaseContext(XlsContext* ctx) noexcept;
