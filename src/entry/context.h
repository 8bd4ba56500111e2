// The document context: everything one open document owns. Contexts share nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "workbook/format_codes.h"
#include "workbook/tables.h"
#include "xlsfilter.h"

inline constexpr uint32_t kReadBufferSize = 20480;
inline constexpr int32_t kFormatMapSize = 512;
// BIFF5/BIFF8 locale-specific format indexes, 50 to 163.
inline constexpr int32_t kFirstLocalFormatIndex = int32_t{kBuiltinFormatIndexCount};
inline constexpr int32_t kLocalFormatCount =
    int32_t{kFirstCustomFormatIndex} - int32_t{kBuiltinFormatIndexCount};
inline constexpr int32_t kColumnCount = 256;
inline constexpr uint32_t kPaletteSize = 56;  // colour indexes 8 to 63

// Why the record reader could not read a further record.
enum class XlsInputEnd : uint8_t {
  none,
  endOfData,   // the data ends between records
  truncated,   // the data ends inside a record's header or data
  oversized,   // a record longer than the read buffer holds
  readFailed,  // the input failed (a read returned more than it was asked for)
};

struct XlsNumfmtCache;  // parsed custom format sections, owned by the custom format engine

struct XlsContext {
  // ---- Host links ----
  HostStream* stream;
  HostServices* services;
  void* textAllocContext;
  HostTextAlloc textAlloc;
  uint32_t sheetOffset;
  bool viaCompoundFile;
  void* compoundLibrary;
  CompoundFileApi compoundApi;
  void* storage;
  bool openedWorkbookStream;
  // Options of the extended opening call: XlsOptionFlag bits and the host's converter for
  // double-byte code pages. xlsInit sets xlsOptionBookStreamFirst alone.
  uint32_t optionFlags;
  XlsCodePageDecoder decodeCodePage;
  void* decodeContext;
  // Teardown bookkeeping: what was acquired and not yet released.
  bool moduleLoaded;
  bool storageOpen;
  bool streamOpen;
  bool finishCalled;
  // Why the document is refused (an XlsStatusCode, xlsStatusOk while none) and where in the
  // workbook stream; the first fault found is the one kept.
  int32_t statusCode;
  uint64_t statusOffset;
  // Set by the allocation wrappers when the host's allocator fails: a document whose tables
  // could not all be built is refused rather than shown with an entry missing.
  mutable bool allocationFailed;
  // The caller asked why (the extended calls with a status): worth extra calls to the compound-
  // file module, which the four-entry path never makes.
  bool explainRefusal;
  // The first eight bytes of the workbook stream (fewer when it is shorter), kept to explain a
  // refusal.
  uint8_t streamHead[8];
  uint32_t streamHeadSize;

  // ---- Record reader ----
  uint32_t recordType;     // low byte of the current record's id
  uint32_t recordLength;   // data length of the current record
  uint32_t bufferedBytes;  // valid bytes from recordPtr on
  uint8_t* recordPtr;      // header of the current record
  uint8_t* bufferStart;
  bool hostBigEndian;
  // Set when a refill could not be done (a failing or over-long read); the data ends there.
  bool inputFailed;
  // Why the last synthetic EOF stands in for a record.
  XlsInputEnd inputEnd;
  // Bytes taken from the input so far. inputBytesRead - bufferedBytes grows with every consumed
  // record, whoever consumes it: the record loops use it to check that they make progress.
  uint64_t inputBytesRead;
  // Where the reader stood when it put the synthetic EOF in place: the position of the record it
  // could not read (or of the end of the data), and the data length that record claims.
  uint64_t inputEndOffset;
  uint32_t inputEndLength;

  // ---- BIFF generation ----
  uint8_t biffVersion;  // 0 BIFF2, 2 BIFF3, 4 BIFF4, 8 BIFF5 or BIFF8
  bool isBiff8;
  int32_t charsPerInch;  // 12, or 6 on a macro sheet

  // ---- Workbook tables ----
  XlsFont* fonts;  // newest first
  XlsXF* xfs;      // newest first
  // Constant-time lookups beside the lists: slot i holds the newest node whose index is i.
  XlsFont** fontByIndex;
  uint32_t fontByIndexCapacity;
  XlsXF** xfByIndex;
  uint32_t xfByIndexCapacity;
  int32_t formatCodes[kFormatMapSize];
  int32_t formatCodeCount;
  // Codes of BIFF5/BIFF8 FORMAT records for the locale-specific indexes 50 to 163, whose map
  // positions belong to custom formats 164 to 277. Cell formats name them as map index
  // kFormatMapSize + (index - 50); 0 (General) where no record defined them.
  int32_t localFormatCodes[kLocalFormatCount];
  XlsCustomFormat* customFormats;
  uint16_t customFormatCount;
  uint16_t nextCustomCode;
  // The CODEPAGE record of the globals; 1200 means that a BIFF5 writer stored its texts as
  // UTF-16LE (with byte counts) rather than in a single-byte code page.
  uint16_t codePage;
  uint32_t sstCount;
  XlsSstEntry* sstEntries;
  XlsShading defaultShading;
  // The workbook's own colours for the indexes 8 to 7 + paletteCount (PALETTE record), as
  // 0x00BBGGRR; the other indexes keep the built-in palette.
  int32_t palette[kPaletteSize];
  uint8_t paletteCount;
  // Counts changes to the fonts, cell formats and format codes; what cells derive from them
  // (XlsXF's prepared attributes) is redone once it changes.
  uint32_t tableGeneration;

  // ---- Sheet settings ----
  int32_t defaultColumnWidth;  // twips
  int32_t defaultRowHeight;    // twips
  int32_t rowCount;
  int32_t columnCount;
  bool date1904;
  int32_t printHeadings;
  int32_t printGridlines;
  int32_t leftMargin;
  int32_t rightMargin;
  int32_t topMargin;
  int32_t bottomMargin;
  int32_t columnWidths[kColumnCount];   // twips; -1 not set; 0 hidden
  int32_t columnColours[kColumnCount];  // -1 none
  int32_t pageScale;
  int32_t fitWidth;
  int32_t fitHeight;
  int32_t fitToPage;

  // ---- Locale texts ----
  char currencySymbol;
  char thousandsSeparator;
  char decimalSeparator;
  char* amText;
  char* pmText;
  const char* shortMonthNames[13];
  const char* longMonthNames[13];

  // ---- Output driver state ----
  int32_t driverState;
  int32_t widthRunCursor;
  int32_t multiCellRemaining;
  int32_t multiCellColumn;
  // The next range of the current MERGEDCELLS record; 0 when it is new.
  uint32_t mergedRangeNext;

  // ---- The value behind the last cell record (xlsCellValue) ----
  // The kind of the last record xlsProcess returned; 0 before the first and after the end.
  int32_t lastRecordKind;
  // What the cell handlers decoded, in one store: the XlsValueType in bits 0-7, the boolean (1
  // true) or error code in bits 8-15, bit 16 when a formula holds it; for numbers the value and
  // the format code, classified only when asked.
  uint32_t cellValue;
  int32_t cellFormatCode;
  double cellNumber;

  // ---- Sheet summary: what the driver saw of the sheet's content records ----
  uint64_t cellsHeld;   // cells the cell records hold (each entry of a multi-cell record)
  uint64_t cellsShown;  // cell records handed over
  // The position of the multi-cell record counted last, plus one (0: none yet): such a record is
  // dispatched once per cell and counted once.
  uint64_t multiCellCountedAt;
  int32_t lastCellRow;  // the used range the cell records reach, 1-based; 0 when none
  int32_t lastCellColumn;
  bool sheetEnded;  // xlsProcess has returned 1

  // ---- Formatter state ----
  int32_t sectionColour;
  XlsNumfmtCache* numfmtCache;

  // The read buffer comes last so that the fields above stay within a small offset range.
  uint8_t buffer[kReadBufferSize];
};

// The General rule writes whole values, and zero-width columns keep their texts.
inline bool xlsWantsFullValues(const XlsContext* ctx) noexcept {
  return (ctx->optionFlags & xlsOptionFullValues) != 0;
}
