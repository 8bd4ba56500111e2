/* The fixed places of the public records and host tables, shared by the C and C++ checks.
 *
 * XLS_ABI_FIELDS: record fields with their byte offsets when pointers are 4 bytes wide (the
 * layout hosts of the 32-bit library rely on). XLS_ABI_SLOTS: host-table entries by slot number;
 * a slot is pointer-sized, so these hold for every pointer width. */
#ifndef XLS_TESTS_ABI_LAYOUT_H
#define XLS_TESTS_ABI_LAYOUT_H

#include <stddef.h>

#include "xlsfilter.h"

/* Each entry hands X a type, a member path and the expected byte offset, so one list can drive
   different checks through different definitions of X. Offsets count from the start of the named
   type, even for nested members: payload starts at 8, so every payload kind's first field is at 8
   too. In a cell record, attr is at 20 and its font at 68, because font lies 48 bytes into
   XlsCellAttr; shadingHandle follows at 20 + 96 = 116. Order matters as well: xlsAbiLayoutFromC
   writes values by position, so an inserted entry shifts every value after it. */
#define XLS_ABI_FIELDS(X)                                  \
  X(XlsOutRecord, kind, 0)                                 \
  X(XlsOutRecord, unwritten, 4)                            \
  X(XlsOutRecord, payload, 8)                              \
  X(XlsOutRecord, payload.document.documentClass, 8)       \
  X(XlsOutRecord, payload.document.rowCount, 12)           \
  X(XlsOutRecord, payload.document.columnCount, 16)        \
  X(XlsOutRecord, payload.document.printHeadings, 20)      \
  X(XlsOutRecord, payload.document.printGridlines, 24)     \
  X(XlsOutRecord, payload.document.defaultColumnWidth, 28) \
  X(XlsOutRecord, payload.document.defaultRowHeight, 32)   \
  X(XlsOutRecord, payload.document.leftMargin, 36)         \
  X(XlsOutRecord, payload.document.rightMargin, 40)        \
  X(XlsOutRecord, payload.document.topMargin, 44)          \
  X(XlsOutRecord, payload.document.bottomMargin, 48)       \
  X(XlsOutRecord, payload.document.reserved, 52)           \
  X(XlsOutRecord, payload.document.defaultFont, 56)        \
  X(XlsOutRecord, payload.document.columnBackground, 104)  \
  X(XlsOutRecord, payload.document.unwritten, 108)         \
  X(XlsOutRecord, payload.document.isBiff8, 124)           \
  X(XlsOutRecord, payload.columnWidths.firstColumn, 8)     \
  X(XlsOutRecord, payload.columnWidths.lastColumn, 12)     \
  X(XlsOutRecord, payload.columnWidths.width, 16)          \
  X(XlsOutRecord, payload.row.firstRow, 8)                 \
  X(XlsOutRecord, payload.row.lastRow, 12)                 \
  X(XlsOutRecord, payload.row.height, 16)                  \
  X(XlsOutRecord, payload.cell.column, 8)                  \
  X(XlsOutRecord, payload.cell.row, 12)                    \
  X(XlsOutRecord, payload.cell.text, 16)                   \
  X(XlsOutRecord, payload.cell.attr, 20)                   \
  X(XlsOutRecord, payload.cell.attr.font, 68)              \
  X(XlsOutRecord, payload.cell.shadingHandle, 116)         \
  X(XlsOutRecord, payload.window.showGridlines, 8)         \
  X(XlsOutRecord, payload.window.showHeaders, 12)          \
  X(XlsOutRecord, payload.object.objectClass, 8)           \
  X(XlsOutRecord, payload.object.leftColumn, 12)           \
  X(XlsOutRecord, payload.object.topRow, 16)               \
  X(XlsOutRecord, payload.object.rightColumn, 20)          \
  X(XlsOutRecord, payload.object.bottomRow, 24)            \
  X(XlsOutRecord, payload.object.leftOffset, 28)           \
  X(XlsOutRecord, payload.object.topOffset, 32)            \
  X(XlsOutRecord, payload.object.rightOffset, 36)          \
  X(XlsOutRecord, payload.object.bottomOffset, 40)         \
  X(XlsOutRecord, payload.object.text, 44)                 \
  X(XlsOutRecord, payload.object.attr, 48)                 \
  X(XlsOutRecord, payload.pageSetup.pageScale, 8)          \
  X(XlsOutRecord, payload.pageSetup.fitWidth, 12)          \
  X(XlsOutRecord, payload.pageSetup.fitHeight, 16)         \
  X(XlsOutRecord, payload.pageSetup.fitToPage, 20)         \
  X(XlsOutRecord, payload.mergedCells.firstRow, 8)         \
  X(XlsOutRecord, payload.mergedCells.lastRow, 12)         \
  X(XlsOutRecord, payload.mergedCells.firstColumn, 16)     \
  X(XlsOutRecord, payload.mergedCells.lastColumn, 20)      \
  X(XlsOutRecord, payload.hyperlink.firstRow, 8)           \
  X(XlsOutRecord, payload.hyperlink.lastRow, 12)           \
  X(XlsOutRecord, payload.hyperlink.firstColumn, 16)       \
  X(XlsOutRecord, payload.hyperlink.lastColumn, 20)        \
  X(XlsOutRecord, payload.hyperlink.linkType, 24)          \
  X(XlsOutRecord, payload.hyperlink.target, 28)            \
  X(XlsOutRecord, payload.hyperlink.location, 32)          \
  X(XlsOutRecord, payload.hyperlink.description, 36)       \
  X(XlsCellAttr, alignment, 0)                             \
  X(XlsCellAttr, backgroundColour, 4)                      \
  X(XlsCellAttr, textColour, 8)                            \
  X(XlsCellAttr, hasBorder, 12)                            \
  X(XlsCellAttr, leftBorderStyle, 16)                      \
  X(XlsCellAttr, leftBorderColour, 20)                     \
  X(XlsCellAttr, topBorderStyle, 24)                       \
  X(XlsCellAttr, topBorderColour, 28)                      \
  X(XlsCellAttr, rightBorderStyle, 32)                     \
  X(XlsCellAttr, rightBorderColour, 36)                    \
  X(XlsCellAttr, bottomBorderStyle, 40)                    \
  X(XlsCellAttr, bottomBorderColour, 44)                   \
  X(XlsCellAttr, font, 48)                                 \
  X(XlsFontAttr, present, 0)                               \
  X(XlsFontAttr, faceName, 4)                              \
  X(XlsFontAttr, pointSize, 36)                            \
  X(XlsFontAttr, bold, 40)                                 \
  X(XlsFontAttr, italic, 41)                               \
  X(XlsFontAttr, underline, 42)                            \
  X(XlsFontAttr, strikeout, 43)                            \
  X(XlsFontAttr, charset, 44)                              \
  X(XlsFontAttr, family, 45)                               \
  X(XlsShading, pattern, 0)                                \
  X(XlsShading, percent, 4)                                \
  X(XlsShading, foreColour, 8)                             \
  X(XlsShading, backColour, 12)                            \
  X(XlsPictInfo, reserved, 0)                              \
  X(XlsPictInfo, leftColumn, 4)                            \
  X(XlsPictInfo, topRow, 8)                                \
  X(XlsPictInfo, rightColumn, 12)                          \
  X(XlsPictInfo, bottomRow, 16)                            \
  X(XlsPictInfo, leftOffset, 20)                           \
  X(XlsPictInfo, topOffset, 24)                            \
  X(XlsPictInfo, rightOffset, 28)                          \
  X(XlsPictInfo, bottomOffset, 32)                         \
  X(XlsOptions, size, 0)                                   \
  X(XlsOptions, flags, 4)                                  \
  X(XlsOptions, decodeCodePage, 8)                         \
  X(XlsOptions, decodeContext, 12)                         \
  X(XlsStatus, code, 0)                                    \
  X(XlsStatus, reserved, 4)                                \
  X(XlsStatus, offset, 8)                                  \
  X(XlsSheetInfo, size, 0)                                 \
  X(XlsSheetInfo, index, 4)                                \
  X(XlsSheetInfo, name, 8)                                 \
  X(XlsSheetInfo, nameLength, 12)                          \
  X(XlsSheetInfo, type, 16)                                \
  X(XlsSheetInfo, generation, 20)                          \
  X(XlsSheetInfo, visibility, 24)                          \
  X(XlsSheetInfo, offset, 28)                              \
  X(XlsSheetInfo, flags, 32)                               \
  X(XlsCellValue, size, 0)                                 \
  X(XlsCellValue, type, 4)                                 \
  X(XlsCellValue, flags, 8)                                \
  X(XlsCellValue, code, 12)                                \
  X(XlsCellValue, number, 16)                              \
  X(XlsCellValue, errorText, 24)                           \
  X(XlsSheetSummary, size, 0)                              \
  X(XlsSheetSummary, end, 4)                               \
  X(XlsSheetSummary, cellsHeld, 8)                         \
  X(XlsSheetSummary, cellsShown, 16)                       \
  X(XlsSheetSummary, lastRow, 24)                          \
  X(XlsSheetSummary, lastColumn, 28)                       \
  X(XlsSheetSummary, endOffset, 32)                        \
  X(XlsSheetSummary, endLength, 40)                        \
  X(XlsSheetSummary, reserved, 44)

/* The number is a position in the table, not a byte offset: the offset is slot times pointer size,
   so HostStream's read in slot 9 lies at byte 36 with 4-byte pointers and at 72 with 8-byte ones.
   Gaps in the numbers, such as slots 10 and 12 of HostStream, still take up space in the struct;
   dropping one would move every later entry. The 32-bit sizes agree with this: HostStream's 56
   bytes are 14 slots, ending with finish in slot 13, and HostServices' 200 bytes are 50, ending
   with mapFormatKeyword in slot 49. CompoundFileApi's 52 bytes run to slot 12, past closeStream. */
#define XLS_ABI_SLOTS(X)                \
  X(HostStream, prepare, 8)             \
  X(HostStream, read, 9)                \
  X(HostStream, seek, 11)               \
  X(HostStream, finish, 13)             \
  X(HostServices, loadModule, 3)        \
  X(HostServices, findModuleEntry, 4)   \
  X(HostServices, unloadModule, 5)      \
  X(HostServices, memoryContext, 31)    \
  X(HostServices, memAlloc, 32)         \
  X(HostServices, memFree, 33)          \
  X(HostServices, memRealloc, 34)       \
  X(HostServices, memAllocZeroed, 35)   \
  X(HostServices, mapFormatKeyword, 49) \
  X(CompoundFileApi, openStorage, 0)    \
  X(CompoundFileApi, openStream, 2)     \
  X(CompoundFileApi, seekStream, 3)     \
  X(CompoundFileApi, readStream, 5)     \
  X(CompoundFileApi, closeStorage, 6)   \
  X(CompoundFileApi, closeStream, 8)

/* Sizes that hold for every pointer width. */
#define XLS_ABI_SIZES(X)       \
  X(XlsCellAttr, 96)           \
  X(XlsFontAttr, 48)           \
  X(XlsShading, 16)            \
  X(XlsPictInfo, 36)           \
  X(XlsDocumentRecord, 120)    \
  X(XlsColumnWidthsRecord, 12) \
  X(XlsRowRecord, 12)          \
  X(XlsWindowRecord, 8)        \
  X(XlsPageSetupRecord, 16)    \
  X(XlsStatus, 16)             \
  X(XlsCellValue, 32)          \
  X(XlsMergedCellsRecord, 16)  \
  X(XlsSheetSummary, 48)

/* Sizes with 4-byte pointers. The object kind writes up to byte 141, inside the record. */
#define XLS_ABI_SIZES32(X) \
  X(XlsCellRecord, 112)    \
  X(XlsObjectRecord, 136)  \
  X(XlsOutRecord, 144)     \
  X(HostStream, 56)        \
  X(HostServices, 200)     \
  X(CompoundFileApi, 52)   \
  X(XlsOptions, 16)        \
  X(XlsSheetInfo, 36)      \
  X(XlsHyperlinkRecord, 32)

#ifdef __cplusplus
extern "C" {
#endif
/* The offsets of XLS_ABI_FIELDS, then XLS_ABI_SLOTS, then the sizes of XLS_ABI_SIZES and
 * XLS_ABI_SIZES32, in list order, as the C compiler laid them out. Returns the count written. */
size_t xlsAbiLayoutFromC(size_t* out, size_t capacity);
#ifdef __cplusplus
}
#endif

#endif
