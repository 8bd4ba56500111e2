// Workbook tables and sheet settings: fonts and palette, cell formats, the number format table,
// shared strings and the sheet's layout records.
//
// Opening-scan handlers read the record at recordPtr, consume it (unless stated otherwise) and
// return 0 on success or 1 on a failure that refuses the document.
#pragma once

#include <cstdint>

#include "entry/context.h"
#include "support/text.h"  // kCodePageUtf16

// ---- Fonts and palette ----
int32_t xlsHandleFont(XlsContext* ctx) noexcept;  // 0x31
const XlsFont* xlsFindFont(const XlsContext* ctx, int32_t index) noexcept;
// The built-in palette of a generation (isBiff8 tells BIFF8 from BIFF5 for biffVersion 8): a
// colour index, and a fill pattern's colours mixed into one.
int32_t xlsPaletteColour(uint8_t biffVersion, bool isBiff8, uint32_t colourIndex) noexcept;
int32_t xlsPatternColour(uint8_t biffVersion, bool isBiff8, uint32_t pattern, uint32_t foreIndex,
                         uint32_t backIndex) noexcept;
// The same in the document's generation, with the workbook's own colours where it has them.
int32_t xlsColourOf(const XlsContext* ctx, uint32_t colourIndex) noexcept;
int32_t xlsFillColourOf(const XlsContext* ctx, uint32_t pattern, uint32_t foreIndex,
                        uint32_t backIndex) noexcept;
int32_t xlsHandlePalette(XlsContext* ctx) noexcept;  // 0x92 (globals; BIFF3/4 sheet prologue)
void xlsFreeFonts(XlsContext* ctx) noexcept;

// ---- Cell formats ----
int32_t xlsHandleXF(XlsContext* ctx) noexcept;  // 0x43 (sheet prologue), 0xE0 (globals)
const XlsXF* xlsFindXF(const XlsContext* ctx, int32_t index) noexcept;
// The same, for keeping what cells derive from the cell format (its prepared attributes).
inline XlsXF* xlsFindXFToPrepare(XlsContext* ctx, int32_t index) noexcept {
  if (index < 0 || static_cast<uint32_t>(index) >= ctx->xfByIndexCapacity) return nullptr;
  return ctx->xfByIndex[index];
}
uint8_t xlsBorderStyle(uint32_t lineStyle) noexcept;
// Works out the fill and border colours of a cell format from its colour indexes.
void xlsResolveXFColours(const XlsContext* ctx, XlsXF* xf) noexcept;
XlsShading xlsShadingFromFill(const XlsContext* ctx, uint32_t fill, uint32_t foreIndex,
                              uint32_t backIndex) noexcept;
void xlsFreeXFs(XlsContext* ctx) noexcept;

// ---- Code page ----
// The workbook's code page: BIFF5 keeps it in the globals, BIFF2 to BIFF4 in the sheet.
int32_t xlsHandleCodePage(XlsContext* ctx) noexcept;  // 0x42

// ---- Number format table ----
int32_t xlsHandleFormat(XlsContext* ctx) noexcept;  // 0x1E
// Copies the 50 built-in BIFF5/BIFF8 index codes into formatCodes; sets formatCodeCount to 50.
void xlsLoadBuiltinFormatCodes(XlsContext* ctx) noexcept;
// The format code of a cell format's formatIndex: 0 for index 0, else the map entry.
int32_t xlsFormatCodeOf(const XlsContext* ctx, int32_t formatIndex) noexcept;
// The custom format whose formatCode is `code`, or null.
const XlsCustomFormat* xlsFindCustomFormat(const XlsContext* ctx, int32_t code) noexcept;
void xlsFreeFormats(XlsContext* ctx) noexcept;

// ---- Shared string table ----
int32_t xlsHandleSst(XlsContext* ctx) noexcept;  // 0xFC; reads its CONTINUE records itself
void xlsFreeSst(XlsContext* ctx) noexcept;

// ---- Sheet prologue settings ----
int32_t xlsHandleDimensions(XlsContext* ctx) noexcept;        // 0x00
int32_t xlsHandle1904(XlsContext* ctx) noexcept;              // 0x22
int32_t xlsHandlePrintHeaders(XlsContext* ctx) noexcept;      // 0x2A
int32_t xlsHandlePrintGridlines(XlsContext* ctx) noexcept;    // 0x2B
int32_t xlsHandleMargin(XlsContext* ctx) noexcept;            // 0x26 to 0x29
int32_t xlsHandleDefColWidth(XlsContext* ctx) noexcept;       // 0x55
int32_t xlsHandleDefaultRowHeight(XlsContext* ctx) noexcept;  // 0x25
int32_t xlsHandleColInfo(XlsContext* ctx) noexcept;           // 0x7D COLINFO and 0x24 COLWIDTH
int32_t xlsHandleSetup(XlsContext* ctx) noexcept;             // 0xA1
int32_t xlsHandleWsBool(XlsContext* ctx) noexcept;            // 0x81
