/* xlsfilter.h: the public interface of the spreadsheet reader filter.
 *
 * A filter host hands the library an input stream, a table of services and a text allocator;
 * the library hands back, one xlsProcess call at a time, display records for one sheet of a
 * legacy binary workbook (BIFF2 to BIFF8, bare or inside an OLE2 compound document).
 *
 * Every table below is a record of pointer-sized entries read at fixed positions. Positions the
 * library never calls are void* fillers that keep their place. All structures use their natural
 * C layout; with 4-byte pointers that layout is byte-exact with the documented offsets. */
#ifndef XLSFILTER_H
#define XLSFILTER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define XLS_API
#else
#define XLS_API __attribute__((visibility("default")))
#endif

/* ---- Host tables ---------------------------------------------------------------------------- */

typedef struct HostStream HostStream;

/* The input stream. The stream object is itself the table: a host embeds it as its first member
 * and receives its own object back as the first argument of every call. */
struct HostStream {
  void* unused0[8];
  int32_t (*prepare)(HostStream* stream);                             /* 8: non-zero = readable */
  uint32_t (*read)(HostStream* stream, void* buffer, uint32_t count); /* 9: bytes read, 0 at end */
  void* unused10;
  int32_t (*seek)(HostStream* stream, uint32_t offset, int32_t origin); /* 11: non-zero = done */
  void* unused12;
  int32_t (*finish)(HostStream* stream); /* 13: end of the library's direct use; may be null */
};

typedef struct HostServices HostServices;

struct HostServices {
  void* unused0[3];
  int32_t (*loadModule)(HostServices* services, const char* fileName, void** handle);    /* 3 */
  void* (*findModuleEntry)(HostServices* services, void* handle, const char* entryName); /* 4 */
  int32_t (*unloadModule)(HostServices* services, void* handle);                         /* 5 */
  void* unused6[25];
  /* 31: not an operation. The library passes the address of this entry as the first argument of
   * every memory operation and never reads it. */
  void* memoryContext;
  void* (*memAlloc)(void* mem, size_t size);                     /* 32 */
  void (*memFree)(void* mem, void* block);                       /* 33 */
  void* (*memRealloc)(void* mem, void* block, size_t newSize);   /* 34 */
  void* (*memAllocZeroed)(void* mem, size_t count, size_t size); /* 35 */
  void* unused36[13];
  const char* (*mapFormatKeyword)(HostServices* services, const char* text); /* 49 */
};

/* The compound-file library's operations, filled by its entry point GetOLEInterface. */
typedef struct CompoundFileApi {
  void* (*openStorage)(HostStream* stream, void* mem); /* 0 */
  void* unused1;
  int32_t (*openStream)(void* storage, const char* name);                /* 2: non-zero = open */
  int32_t (*seekStream)(void* storage, uint32_t offset, int32_t origin); /* 3: position or -1 */
  void* unused4;
  uint32_t (*readStream)(void* storage, void* buffer, uint32_t count); /* 5 */
  int32_t (*closeStorage)(void* storage);                              /* 6 */
  void* unused7;
  int32_t (*closeStream)(void* storage, const char* name); /* 8 */
  void* unused9[4];
} CompoundFileApi;

typedef int32_t (*GetOLEInterfaceFn)(CompoundFileApi* table);

/* Kind 0: sizeOrData is a byte count; the result holds a display text handed to the host.
 * Kind 3: sizeOrData is the address of an XlsShading; the result is the host's handle for it.
 * The last argument is always 0. */
typedef void* (*HostTextAlloc)(void* context, int32_t kind, uintptr_t sizeOrData, int32_t reserved);

/* ---- Records handed to the host ---------------------------------------------------------------
 */

enum XlsRecordKind {
  kindDocument = 10,
  kindColumnWidths = 11,
  kindRow = 12,
  kindCell = 15,
  kindWindow = 16,
  kindObject = 17,
  kindPageSetup = 18,
  /* Only through xlsOpen, with xlsOptionMergedCells and xlsOptionHyperlinks (since 0.2): */
  kindMergedCells = 19,
  kindHyperlink = 20
};

enum { objectClassText = 20 };

/* Four 32-bit values describing a cell's fill, handed to the host through HostTextAlloc kind 3. */
typedef struct XlsShading {
  int32_t pattern; /* host pattern code, 0 = solid */
  int32_t percent;
  int32_t foreColour; /* 0x00BBGGRR */
  int32_t backColour;
} XlsShading;

/* 46 bytes used; the 2 bytes of tail padding are never written. */
typedef struct XlsFontAttr {
  int32_t present; /* 0: no font found, the fields below are not written */
  char faceName[32];
  int32_t pointSize;
  uint8_t bold;
  uint8_t italic;
  uint8_t underline;
  uint8_t strikeout;
  uint8_t charset;
  uint8_t family;
} XlsFontAttr;

/* Colours are 0x00BBGGRR (red in the low byte); -1 means no colour. */
typedef struct XlsCellAttr {
  uint8_t alignment; /* bits 0-1 vertical, 2-3 horizontal, 0x10 fill, 0x20 wrap, 0x40, 0x80 */
  int32_t backgroundColour;
  int32_t textColour;
  int32_t hasBorder;
  uint8_t leftBorderStyle;
  int32_t leftBorderColour;
  uint8_t topBorderStyle;
  int32_t topBorderColour;
  uint8_t rightBorderStyle;
  int32_t rightBorderColour;
  uint8_t bottomBorderStyle;
  int32_t bottomBorderColour;
  XlsFontAttr font;
} XlsCellAttr;

typedef struct XlsDocumentRecord {
  int32_t documentClass; /* always 2 */
  int32_t rowCount;
  int32_t columnCount;
  int32_t printHeadings;
  int32_t printGridlines;
  int32_t defaultColumnWidth; /* twips */
  int32_t defaultRowHeight;   /* twips */
  int32_t leftMargin;
  int32_t rightMargin;
  int32_t topMargin;
  int32_t bottomMargin;
  int32_t reserved; /* always 0 */
  XlsFontAttr defaultFont;
  int32_t columnBackground;
  uint8_t unwritten[16];
  int32_t isBiff8;
} XlsDocumentRecord;

typedef struct XlsColumnWidthsRecord {
  int32_t firstColumn; /* 1-based; 0 announces a new standard width */
  int32_t lastColumn;
  int32_t width; /* twips */
} XlsColumnWidthsRecord;

typedef struct XlsRowRecord {
  int32_t firstRow;
  int32_t lastRow;
  int32_t height; /* twips; 0 for a hidden row */
} XlsRowRecord;

typedef struct XlsCellRecord {
  int32_t column; /* 1-based */
  int32_t row;    /* 1-based */
  char* text;     /* from HostTextAlloc kind 0, or null */
  XlsCellAttr attr;
  void* shadingHandle; /* BIFF8 only: from HostTextAlloc kind 3, or null */
} XlsCellRecord;

typedef struct XlsWindowRecord {
  int32_t showGridlines;
  int32_t showHeaders;
} XlsWindowRecord;

/* Only the first 94 bytes of attr (everything up to and including font) are ever written. */
typedef struct XlsObjectRecord {
  int32_t objectClass; /* always objectClassText */
  int32_t leftColumn;
  int32_t topRow;
  int32_t rightColumn;
  int32_t bottomRow;
  int32_t leftOffset;
  int32_t topOffset;
  int32_t rightOffset;
  int32_t bottomOffset;
  char* text; /* from the host's memAlloc, or null */
  XlsCellAttr attr;
} XlsObjectRecord;

typedef struct XlsPageSetupRecord {
  int32_t pageScale; /* percent, 10 to 400 */
  int32_t fitWidth;
  int32_t fitHeight;
  int32_t fitToPage;
} XlsPageSetupRecord;

/* A merged range of cells (kindMergedCells, since 0.2): 1-based like cells, last row and column
 * included. One record per range, after the cells (in file order). */
typedef struct XlsMergedCellsRecord {
  int32_t firstRow;
  int32_t lastRow;
  int32_t firstColumn; /* 1 to 256 */
  int32_t lastColumn;  /* 1 to 256; a range reaching past column 256 ends there */
} XlsMergedCellsRecord;

enum XlsLinkType {
  xlsLinkUrl = 0,   /* target: a URL (http:, https:, mailto:, ftp:, ...) */
  xlsLinkFile = 1,  /* target: a file's path, "..\" before it for each parent folder step */
  xlsLinkPlace = 2, /* a place in this workbook: target null, location "Sheet2!A1" or a name */
  xlsLinkOther = 3  /* a kind of target the library does not read: target and location null */
};

/* A hyperlink over a range of cells (kindHyperlink, since 0.2), after the cells (in file order).
 * The three texts come from HostTextAlloc kind 0, like cell texts: the host owns and frees them.
 * They are UTF-8 with xlsOptionUtf8, else single-byte like every other text; null when the link
 * has none (or no block could be had). */
typedef struct XlsHyperlinkRecord {
  int32_t firstRow; /* 1-based, last row and column included */
  int32_t lastRow;
  int32_t firstColumn;
  int32_t lastColumn;
  int32_t linkType;  /* XlsLinkType */
  char* target;      /* the URL or the file's path */
  char* location;    /* the place within the target (a URL's "#" part, a sheet and cell) */
  char* description; /* the text the author gave the link */
} XlsHyperlinkRecord;

typedef union XlsOutPayload {
  XlsDocumentRecord document;
  XlsColumnWidthsRecord columnWidths;
  XlsRowRecord row;
  XlsCellRecord cell;
  XlsWindowRecord window;
  XlsObjectRecord object;
  XlsPageSetupRecord pageSetup;
  XlsMergedCellsRecord mergedCells; /* since 0.2 */
  XlsHyperlinkRecord hyperlink;     /* since 0.2 */
} XlsOutPayload;

/* The caller-owned output record. The library never clears it: each kind writes only its own
 * fields, and bytes 4 to 7 are never written. A host may allocate 142 bytes (the documented
 * minimum) instead of sizeof(XlsOutRecord); the library writes nothing beyond that. */
typedef struct XlsOutRecord {
  int32_t kind;
  uint8_t unwritten[4];
  XlsOutPayload payload;
} XlsOutRecord;

typedef struct XlsPictInfo {
  int32_t reserved; /* never written */
  int32_t leftColumn;
  int32_t topRow;
  int32_t rightColumn;
  int32_t bottomRow;
  int32_t leftOffset;
  int32_t topOffset;
  int32_t rightOffset;
  int32_t bottomOffset;
} XlsPictInfo;

/* ---- Entry points ------------------------------------------------------------------------------
 */

typedef struct XlsContext XlsContext; /* opaque to hosts */

/* Opens the document on `stream` and prepares the sheet whose BOF (or BUNDLEHEADER) record lies
 * at `sheetOffset` of the workbook stream. Returns null when the document cannot be read. */
XLS_API XlsContext* xlsInit(HostStream* stream, uint32_t sheetOffset, void* textAllocContext,
                            HostServices* services, HostTextAlloc textAlloc);
/* Fills `record` and returns 0, or returns 1 when the sheet has no more content. */
XLS_API int32_t xlsProcess(XlsContext* context, XlsOutRecord* record);
/* Releases the document; 0, or -1 for a null context. */
XLS_API int32_t xlsTheEnd(XlsContext* context);
/* Writes zeros into the eight picture fields; the library keeps no picture geometry. */
XLS_API void xlsGetPictInfo(XlsContext* context, XlsPictInfo* info);

/* ---- Extended interface (since 0.2) ---------------------------------------------------------
 * New hosts open a sheet with xlsOpen, which takes options and reports why a document is
 * refused, and list a workbook's sheets with xlsListSheets. xlsInit(...) is
 * xlsOpen(..., &options, NULL) with options.flags = xlsOptionBookStreamFirst: a host that calls
 * only the four entry points above gets the same records as before. */

/* Option flags (XlsOptions.flags). A flag this build does not support refuses the call with
 * xlsStatusUnsupportedOption, so that a host asking for a feature learns that it is missing;
 * xlsStatusText names the code, and the flags a build supports are those it accepts. */
enum XlsOptionFlag {
  /* Every text handed over (cell and object texts, font face names) is UTF-8 instead of
   * single-byte text. */
  xlsOptionUtf8 = 0x00000001,
  /* Numbers under the General format (also in a General section of a custom code) are written
   * with up to 15 significant digits, trailing zeros dropped, whatever their column's width:
   * plain decimals for magnitudes from 1e-9 up to below 1e15, else mantissa and exponent
   * ("1.5E-10", "1.2345E+20"). Cells in zero-width columns keep their texts. Built-in and
   * custom formats are shown as without the flag. */
  xlsOptionFullValues = 0x00000002,
  /* Merged cell ranges are handed over as kindMergedCells records (MERGEDCELLS), one per
   * range, where the sheet holds them (after its cells). */
  xlsOptionMergedCells = 0x00000004,
  /* Hyperlinks are handed over as kindHyperlink records (HLINK), where the sheet holds them
   * (after its cells). */
  xlsOptionHyperlinks = 0x00000008,
  /* A compound document that holds both a "Book" (BIFF5) and a "Workbook" (BIFF8) stream is read
   * from "Book", as xlsInit reads it; sheet offsets then count in "Book". Without the flag the
   * extended calls read "Workbook", the newer and fuller copy. */
  xlsOptionBookStreamFirst = 0x00000010
};

/* Converts `length` bytes of text in a double-byte code page (932, 936, 949 or 950) to UTF-8,
 * writing at most `capacity` bytes to `out`. Returns the bytes written, or a negative value when
 * it cannot convert; the library then shows U+FFFD for each character of the text, as it does
 * when the result is above `capacity` or not well-formed UTF-8. Called only for the part of a
 * text from its first byte above 0x7F on; `capacity` is three bytes for each byte of it. */
typedef int32_t (*XlsCodePageDecoder)(void* context, uint32_t codePage, const uint8_t* text,
                                      uint32_t length, char* out, uint32_t capacity);

/* Options of the extended calls. The library reads only the first `size` bytes: a caller built
 * against an older, smaller XlsOptions leaves the later fields zero, and fields of a newer,
 * larger one are not read. A `size` below 8 (size and flags) is xlsStatusBadArgument. */
typedef struct XlsOptions {
  uint32_t size;  /* sizeof(XlsOptions) as the caller compiled it */
  uint32_t flags; /* XlsOptionFlag bits */
  /* With xlsOptionUtf8: converts texts of the double-byte code pages; may be null (each such
   * character then becomes U+FFFD). */
  XlsCodePageDecoder decodeCodePage;
  void* decodeContext; /* first argument of decodeCodePage, passed on unread */
} XlsOptions;

/* Why a call failed: one code, decided where the fault was found; xlsStatusText gives its
 * one-line text. The values never change; new codes are added at the end. */
typedef enum XlsStatusCode {
  xlsStatusOk = 0,
  /* The call: */
  xlsStatusBadArgument = 1,       /* a required pointer is null, or options.size is below 8 */
  xlsStatusUnsupportedOption = 2, /* an option flag this build does not support */
  xlsStatusNoMemory = 3,          /* the host's allocator failed while the document opened */
  /* The host: */
  xlsStatusStreamNotReady = 4,      /* the stream's prepare returned 0 */
  xlsStatusStreamReadFailed = 5,    /* a read returned more bytes than it was asked for */
  xlsStatusStreamSeekFailed = 6,    /* the stream's seek to the sheet failed */
  xlsStatusModuleNotLoaded = 7,     /* loadModule could not load the compound-file module */
  xlsStatusModuleEntryMissing = 8,  /* the module has no GetOLEInterface entry */
  xlsStatusUnsupportedPlatform = 9, /* doubles are IEEE 754 in neither byte order */
  /* Not a workbook: */
  xlsStatusEmptyFile = 10,
  xlsStatusEmptyStream = 11,          /* the compound document's workbook stream is empty */
  xlsStatusNotAWorkbook = 12,         /* the file does not start with a BOF record */
  xlsStatusStreamNotAWorkbook = 13,   /* the workbook stream does not start with a BOF record */
  xlsStatusZipArchive = 14,           /* an XML-based workbook, most likely */
  xlsStatusTextFile = 15,             /* HTML or XML, most likely */
  xlsStatusWorkspace = 16,            /* a workspace file: it names workbooks, holds no sheets */
  xlsStatusGlobalsWithoutSheets = 17, /* BIFF2 to BIFF4 workbook globals, no sheets */
  /* Encrypted (not read): */
  xlsStatusEncrypted = 18,          /* of a kind the library does not name */
  xlsStatusEncryptedXor = 19,       /* XOR obfuscation */
  xlsStatusEncryptedRc4 = 20,       /* RC4 */
  xlsStatusEncryptedCryptoApi = 21, /* RC4 through CryptoAPI */
  xlsStatusEncryptedPackage = 22,   /* a password-protected XML workbook in a compound document */
  /* Damaged: */
  xlsStatusCompoundDamaged = 23,  /* the compound-file module cannot open the document */
  xlsStatusNoWorkbookStream = 24, /* a compound document with neither "Book" nor "Workbook" */
  xlsStatusNoSheetAtOffset = 25,  /* no BOF record at the sheet offset */
  xlsStatusOffsetPastEnd = 26,    /* the sheet offset lies at or past the end of the stream */
  xlsStatusTruncatedRecord = 27,  /* the stream ends inside the sheet's first record */
  xlsStatusOversizedRecord = 28,  /* a record longer than the reader's 20476-byte limit */
  xlsStatusBadSharedStrings = 29, /* the shared string table cannot be read */
  xlsStatusDamagedTable = 30,     /* another workbook table record cannot be read */
  /* The sheet: */
  xlsStatusUnsupportedGeneration = 31, /* its BOF names no generation from BIFF2 to BIFF8 */
  xlsStatusNotAWorksheet = 32,         /* a chart, module or other sheet: not converted */
  xlsStatusGlobalsNotASheet = 33,      /* the offset names the workbook globals */
  xlsStatusEmptyWorksheet = 34,        /* it ends (EOF) before any row, cell or drawing */
  /* The sheet list: */
  xlsStatusNoSheets = 35, /* the workbook lists no sheet: nothing to list, show or convert */
  xlsStatusCount          /* not a code: the number of codes */
} XlsStatusCode;

typedef struct XlsStatus {
  int32_t code;      /* XlsStatusCode */
  uint32_t reserved; /* always 0 */
  /* Where in the workbook stream (the file, or the compound document's workbook stream) the
   * fault was found: the record's offset, or the sheet offset; 0 when not known. */
  uint64_t offset;
} XlsStatus;

/* Opens the document on `stream` and prepares the sheet whose BOF (or BUNDLEHEADER) record lies
 * at `sheetOffset` of the workbook stream, as xlsInit does. `options` may be null (every flag
 * off); `status`, when not null, receives xlsStatusOk or the reason for a null result. A
 * compound document holding both streams is read from "Workbook" unless options ask for
 * xlsOptionBookStreamFirst. Since 0.2. */
XLS_API XlsContext* xlsOpen(HostStream* stream, uint32_t sheetOffset, void* textAllocContext,
                            HostServices* services, HostTextAlloc textAlloc,
                            const XlsOptions* options, XlsStatus* status);
/* A one-line English text for a status code (never null; "unknown status" for a code this
 * build does not know). Since 0.2. */
XLS_API const char* xlsStatusText(int32_t code);

/* ---- The sheet list (since 0.2) ---- */

enum XlsSheetType {
  xlsSheetWorksheet = 0,
  xlsSheetMacroSheet = 1,
  xlsSheetChart = 2,
  xlsSheetModule = 3, /* a Visual Basic module */
  /* A dialog sheet is stored as a worksheet (a flag of its WSBOOL record tells it apart, which
   * the list does not read): it is listed, and xlsOpen reads it, as a worksheet. */
  xlsSheetDialog = 4,
  xlsSheetOther = 5
};

enum XlsSheetVisibility { xlsSheetVisible = 0, xlsSheetHidden = 1, xlsSheetVeryHidden = 2 };

enum XlsSheetFlag {
  /* The sheet list's offset held no BOF record; the offset given is that of the sheet's BOF
   * found in the stream (the n-th sheet after the workbook globals, when the stream holds as
   * many sheets as the list). A host may say that it repaired the list. */
  xlsSheetRepaired = 0x00000001,
  /* The file gives the sheet no name: it is "SheetN" (N = index). A single-sheet file has no
   * names at all; a host may show the file's name instead. */
  xlsSheetNameMadeUp = 0x00000002
};

typedef struct XlsSheetInfo {
  uint32_t size;       /* sizeof(XlsSheetInfo) of the library: fields past it do not exist */
  uint32_t index;      /* 1-based position in the workbook's sheet list */
  const char* name;    /* UTF-8, NUL-terminated; valid only during the visit */
  uint32_t nameLength; /* bytes of name, without the NUL (the name may hold a NUL) */
  int32_t type;        /* XlsSheetType: the sheet's own BOF decides, else the sheet list */
  /* 2, 3, 4, 5 or 8: the generation of the sheet's BOF; 0 when no BOF was found for it (the
   * sheet cannot be opened). */
  int32_t generation;
  int32_t visibility; /* XlsSheetVisibility */
  /* The sheetOffset to open the sheet with xlsOpen (the same options): its BOF, or for a BIFF4
   * workbook bundle the BUNDLEHEADER record before it; in the stream xlsOpen reads. */
  uint32_t offset;
  uint32_t flags; /* XlsSheetFlag bits */
} XlsSheetInfo;

/* Called once per sheet, in list order; a non-zero result stops the list. */
typedef int32_t (*XlsSheetVisitor)(void* context, const XlsSheetInfo* sheet);

/* Lists the sheets of the workbook on `stream` (positioned at its start): the BOUNDSHEET records
 * of a BIFF5/BIFF8 workbook's globals (each checked against the sheet's own BOF), the sheets of
 * a BIFF4 workbook bundle, or the one sheet of a single-sheet file. `options` as for xlsOpen
 * (xlsOptionBookStreamFirst decides the stream of a compound document holding both); `visit`
 * may be null to count. Returns the number of sheets visited (all unless the visitor stopped),
 * or -1 when the workbook cannot be listed (one that lists no sheet included), with the reason
 * in `status` when not null. Memory
 * comes from `services`; nothing is kept after the call. Since 0.2. */
XLS_API int32_t xlsListSheets(HostStream* stream, HostServices* services, const XlsOptions* options,
                              XlsSheetVisitor visit, void* visitContext, XlsStatus* status);

/* ---- The value behind a cell (since 0.2) ---- */

enum XlsValueType {
  xlsValueBlank = 0,   /* BLANK, MULBLANK; a formula whose last result is empty */
  xlsValueNumber = 1,  /* `number` holds it */
  xlsValueText = 2,    /* the text is the cell record's `text` */
  xlsValueBoolean = 3, /* `code` 1 for TRUE, 0 for FALSE */
  xlsValueError = 4    /* `code` and `errorText` */
};

enum XlsValueFlag {
  /* The cell holds a formula; the value is its last computed result. */
  xlsValueFormula = 0x00000001,
  /* A number whose format shows a date (year, month, day or weekday): `number` is a date
   * serial. */
  xlsValueDate = 0x00000002,
  /* A number whose format shows a time of day or an elapsed time ([h]); with xlsValueDate, both.
   * Decided from the format code: the built-in date and time formats, and the section of a
   * custom code that the value chooses. */
  xlsValueTime = 0x00000004,
  /* The workbook counts date serials from 1904: serial 0 is 1904-01-01. Without it serial 1 is
   * 1900-01-01 and serial 60 the 29 February 1900 that the file format counts; serial 61 is
   * 1900-03-01. Set on every value of such a workbook. */
  xlsValueDate1904 = 0x00000008
};

typedef struct XlsCellValue {
  /* Set by the caller to sizeof(XlsCellValue) as it compiled it. The library writes only the
   * fields that lie wholly within `size` bytes, and never `size` itself. */
  uint32_t size;
  int32_t type;   /* XlsValueType */
  uint32_t flags; /* XlsValueFlag bits */
  /* Booleans: 1 TRUE, 0 FALSE. Errors: the error code as stored (0x00 #NULL!, 0x07 #DIV/0!,
   * 0x0F #VALUE!, 0x17 #REF!, 0x1D #NAME?, 0x24 #NUM!, 0x2A #N/A; any other shows #N/A). Else 0. */
  int32_t code;
  double number;     /* numbers: the value as stored (a date serial for dates); else 0 */
  char errorText[8]; /* errors: the error's text, NUL-terminated ("#DIV/0!"); else "" */
} XlsCellValue;

/* After xlsProcess returned a kindCell record: that cell's value into `value`. Returns 0 when it
 * filled `value`; 1 when the last xlsProcess call returned no cell record (another kind, or the
 * end), leaving `value` as it was; -1 when `context` or `value` is null or value->size is below
 * 8. The handlers keep what they decoded anyway, so a host that never calls this pays nothing;
 * the format is classified only when asked. Valid until the next xlsProcess call. Since 0.2. */
XLS_API int32_t xlsCellValue(XlsContext* context, XlsCellValue* value);

/* ---- The sheet summary (since 0.2) ---- */

/* Where a sheet's data ended (XlsSheetSummary.end). */
enum XlsSheetEnd {
  xlsSheetEndEof = 0,        /* at the sheet's EOF record */
  xlsSheetEndOfData = 1,     /* at the end of the workbook stream, between records, with no EOF */
  xlsSheetEndCutShort = 2,   /* inside a record: the stream ends in its header or its data */
  xlsSheetEndOversized = 3,  /* at a record longer than the reader's 20476-byte limit */
  xlsSheetEndReadFailed = 4  /* the input failed (a read returned more than it was asked for) */
};

/* What the process driver saw of a sheet, for a host that checks that nothing was lost. */
typedef struct XlsSheetSummary {
  /* In: sizeof(XlsSheetSummary) as the caller compiled it; the library writes no byte past it.
   * Out: the bytes the library wrote (a field not wholly inside them was not written). */
  uint32_t size;
  int32_t end; /* XlsSheetEnd */
  /* Cells the sheet's cell records hold: one per cell record (BLANK, INTEGER, NUMBER, LABEL,
   * BOOLERR, FORMULA, RK, RSTRING; LABELSST from BIFF4 on), one per entry of a MULRK or MULBLANK
   * record by its length (also entries past column 256, which are not shown). Records inside an
   * embedded substream (a chart in the sheet) hold none. */
  uint64_t cellsHeld;
  /* Cell records xlsProcess handed over: fewer than cellsHeld when cells were dropped. */
  uint64_t cellsShown;
  /* The used range those records reach: the last 1-based row and column any of them names
   * (blank cells included; a multi-cell record reaches its last entry, at most column 256); 0
   * when the sheet holds no cell record. */
  int32_t lastRow;
  int32_t lastColumn;
  /* Where in the workbook stream the data ended: the EOF record's offset, that of the record cut
   * short, oversized or not read, or the end of the stream. */
  uint64_t endOffset;
  uint32_t endLength; /* xlsSheetEndOversized: the data length the record claims; else 0 */
  uint32_t reserved;  /* always 0 */
} XlsSheetSummary;

/* Fills `summary` once xlsProcess has returned 1 for the context (xlsOpen's or xlsInit's); every
 * later call gives the same. Returns 0, or -1 (nothing written) when the sheet has not ended, when
 * an argument is null, or when summary->size is below 8. Since 0.2. */
XLS_API int32_t xlsSheetSummary(XlsContext* context, XlsSheetSummary* summary);

#ifdef __cplusplus
}
#endif

#endif /* XLSFILTER_H */
