// The number format table: FORMAT records, the format code map and the custom format texts.
#include <cstring>

#include "biff/reader.h"
#include "support/memory.h"
#include "support/text.h"
#include "workbook/workbook.h"

namespace {

struct BuiltinText {
  const char* text;
  int32_t code;
};

// The built-in formats with negative numbers in red.
constexpr int32_t kRed5 = xlsRedNegatives(5), kRed6 = xlsRedNegatives(6),
                  kRed20 = xlsRedNegatives(20), kRed21 = xlsRedNegatives(21);
constexpr int32_t kEng = kEngineeringFormatCode;

// Format texts that the built-in formatter renders itself, in the order they are compared. Texts
// that a built-in code would show otherwise than they read are not among them ("00000" keeps
// its zeros, "dd" and "dd-mmm-yy" two-digit days, a quoted "$" before "#,##0.00" a minus sign
// and no parentheses, before "#,##0.000" three decimals): the custom format engine shows them as
// written.
constexpr BuiltinText kBuiltinTexts[] = {
    {"General", 0},
    {"0", 1},
    {"0.00", 2},
    {"#,##0", 3},
    {"#,##0.00", 4},
    {"$#,##0 ;($#,##0)", 5},
    {"$#,##0 ;[Red]($#,##0)", kRed5},
    {"\"$\"#,##0_);\\(\"$\"#,##0\\)", 5},
    {"\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)", kRed5},
    {"$#,##0.00 ;($#,##0.00)", 6},
    {"$#,##0.00 ;[Red]($#,##0.00)", kRed6},
    {"\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)", 6},
    {"\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)", kRed6},
    {"0%", 7},
    {"0.00%", 8},
    {"0.00E+00", 9},
    {"m/d/yy", 10},
    {"d-mmm-yy", 11},
    {"d\\-mmm\\-yy", 11},
    {"d-mmm", 12},
    {"d\\-mmm", 12},
    {"mmm-yy", 13},
    {"mmm\\-yy", 13},
    {"h:mm AM/PM", 14},
    {"h:mm\\ AM/PM", 14},
    {"h:mm:ss AM/PM", 15},
    {"h:mm:ss\\ AM/PM", 15},
    {"h:mm", 16},
    {"h:mm:ss", 17},
    {"m/d/yy h:mm", 18},
    {"m/d/yy\\ h:mm", 18},
    {"#,##0 ;(#,##0)", 20},
    {"#,##0 ;[Red](#,##0)", kRed20},
    {"#,##0_);\\(#,##0\\)", 20},
    {"#,##0_);[Red]\\(#,##0\\)", kRed20},
    {"#,##0.00 ;(#,##0.00)", 21},
    {"#,##0.00 ;[Red](#,##0.00)", kRed21},
    {"#,##0.00_);\\(#,##0.00\\)", 21},
    {"#,##0.00_);[Red]\\(#,##0.00\\)", kRed21},
    {"#\\ ?/?", 22},
    {"#\\ ??", 23},
    {"d", 24},
    {"mmm", 25},
    {"mm:ss", 26},
    {"[h]:mm:ss", 27},
    {"0.0%", 28},
    {"0.0", 29},
    {"0.000", 30},
    {"_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)", 31},
    {"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", 32},
    {"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)", 33},
    {"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)", 34},
    {"m/d", 35},
    {"mm/dd/yy", 36},
    {"d/m", 37},
    {"d/m/yy", 38},
    {"d/mmm/yy", 39},
    {"mmmm\\ yy", 40},
    {"d/mmmm\\ yyyy", 41},
    {"d/m/yy\\ h:mm\\ AM/PM", 42},
    {"d/m/yy\\ h:mm", 43},
    {"dd/mm/yy", 44},
    {"d\\-mmm\\.", 45},
    {";;;", kHiddenFormatCode},
};
static_assert(sizeof kBuiltinTexts / sizeof kBuiltinTexts[0] == 64);

// Codes of the BIFF5/BIFF8 built-in format indexes 0 to 49. Index 48, "##0.0E+0" (engineering
// notation), has a code of its own: the plain scientific code 9 would not step the exponent.
constexpr int32_t kBuiltinIndexCodes[kBuiltinFormatIndexCount] = {
    0,  1,  2,  3,  4,      5,  kRed5,  6,  kRed6, 7,  8,  9,  22, 23, 10,   11, 12,
    13, 14, 15, 16, 17,     18, 0,      0,  0,     0,  0,  0,  0,  0,  0,    0,  0,
    0,  0,  0,  20, kRed20, 21, kRed21, 33, 31,    34, 32, 26, 27, 26, kEng, 0};

constexpr size_t kMaxFormatChars = 255;
// Room for the longest text read: 255 characters of up to 3 bytes each in UTF-8, and the NUL.
constexpr size_t kFormatTextSize = 3 * kMaxFormatChars + 1;

// Reads the record's format text into `text` (kFormatTextSize bytes): at most 255 characters;
// returns its length in bytes, or -1 when the record is too short for its length field.
int32_t readFormatText(const XlsContext* ctx, char* text) noexcept {
  Cursor c = xlsRecordData(ctx);
  uint32_t length = 0;
  bool wide = false;
  if (ctx->biffVersion == 8 && ctx->isBiff8) {
    length = c.u16At(2);
    wide = (c.u8At(4) & 0x01) != 0;
    c.seek(5);
  } else if (ctx->biffVersion >= 4) {  // BIFF4, BIFF5
    length = c.u8At(2);
    c.seek(3);
  } else {  // BIFF2, BIFF3
    length = c.u8At(0);
    c.seek(1);
  }
  if (!c.ok()) return -1;

  // Characters past the record's end are not there: the text ends with the record.
  XlsStoredText stored = xlsTakeText(ctx, c, length, wide);
  size_t out = 0;
  if (xlsWantsUtf8(ctx)) {
    if (stored.count > kMaxFormatChars) stored.count = kMaxFormatChars;
    out = xlsWriteHostText(ctx, stored, text);
  } else if (!stored.wide) {
    out = stored.count < kMaxFormatChars ? stored.count : kMaxFormatChars;
    std::memcpy(text, stored.data, out);
  } else {
    // 16-bit characters: a character below 256 keeps its byte; the others are reduced to their
    // non-zero bytes, as the shared strings are.
    const uint8_t* units = stored.data;
    for (size_t i = 0; i < stored.count && out < kMaxFormatChars; ++i) {
      const uint8_t low = units[2 * i];
      const uint8_t high = units[2 * i + 1];
      if (low != 0) text[out++] = static_cast<char>(low);
      if (high != 0 && out < kMaxFormatChars) text[out++] = static_cast<char>(high);
    }
  }
  text[out] = 0;
  // A NUL inside the characters ends the text.
  return static_cast<int32_t>(std::strlen(text));
}

// Appends a custom format; false (and nothing changed) when memory runs out.
bool appendCustomFormat(XlsContext* ctx, const char* text, size_t length) noexcept {
  auto* copy = static_cast<char*>(xlsMemAlloc(ctx, length + 1));
  if (copy == nullptr) return false;
  std::memcpy(copy, text, length + 1);
  const size_t bytes = (size_t{ctx->customFormatCount} + 1) * sizeof(XlsCustomFormat);
  void* grown = ctx->customFormats == nullptr ? xlsMemAlloc(ctx, bytes)
                                              : xlsMemRealloc(ctx, ctx->customFormats, bytes);
  if (grown == nullptr) {
    xlsMemFree(ctx, copy);
    return false;
  }
  ctx->customFormats = static_cast<XlsCustomFormat*>(grown);
  XlsCustomFormat& entry = ctx->customFormats[ctx->customFormatCount];
  entry.formatText = copy;
  entry.formatLength = static_cast<uint16_t>(length);
  entry.formatCode = ctx->nextCustomCode;
  ctx->customFormatCount = static_cast<uint16_t>(ctx->customFormatCount + 1);
  ctx->nextCustomCode = static_cast<uint16_t>(ctx->nextCustomCode + 1);
  return true;
}

}  // namespace

int32_t xlsHandleCodePage(XlsContext* ctx) noexcept {
  Cursor c = xlsRecordData(ctx);
  const uint16_t page = c.u16At(0);
  if (c.ok()) ctx->codePage = page;
  xlsConsumeRecord(ctx);
  return 0;
}

int32_t xlsHandleFormat(XlsContext* ctx) noexcept {
  ++ctx->tableGeneration;
  // The map entry this record fills. BIFF5/BIFF8 records name their own index: a custom index
  // lands at index - 114, so gaps between the indexes and indexes past 255 keep their place.
  // BIFF2 to BIFF4 records fill the map in record order.
  uint32_t entry = 0;
  int32_t* localSlot = nullptr;
  if (ctx->biffVersion == 8) {
    Cursor c = xlsRecordData(ctx);
    const uint32_t index = c.u16At(0);
    if (!c.ok() || index < static_cast<uint32_t>(kFirstLocalFormatIndex)) {
      // Built-in indexes 0 to 49 are already in the map.
      xlsConsumeRecord(ctx);
      return 0;
    }
    if (index < kFirstCustomFormatIndex) {
      // Locale-specific indexes 50 to 163 are formats the workbook defines (some writers put
      // their own formats there too); they keep a table of their own.
      localSlot = &ctx->localFormatCodes[index - static_cast<uint32_t>(kFirstLocalFormatIndex)];
    } else {
      entry = index - kCustomFormatIndexShift;
    }
  } else {
    entry = ctx->formatCodeCount < 0 ? 0 : static_cast<uint32_t>(ctx->formatCodeCount);
  }
  // The custom table never holds more entries than the map, which keeps the codes in 16 bits
  // however often a workbook repeats a custom index.
  if (entry >= static_cast<uint32_t>(kFormatMapSize)) {
    xlsConsumeRecord(ctx);
    return 0;
  }

  char text[kFormatTextSize];
  const int32_t length = readFormatText(ctx, text);
  if (length < 0) {
    xlsConsumeRecord(ctx);
    return 0;
  }

  int32_t code = 0;
  bool builtin = false;
  for (const BuiltinText& row : kBuiltinTexts) {
    if (std::strcmp(row.text, text) == 0) {
      code = row.code;
      builtin = true;
      break;
    }
  }
  if (!builtin) {
    if (ctx->customFormatCount >= kFormatMapSize ||
        !appendCustomFormat(ctx, text, static_cast<size_t>(length))) {
      xlsConsumeRecord(ctx);
      return 0;
    }
    code = ctx->customFormats[ctx->customFormatCount - 1].formatCode;
  }

  if (localSlot != nullptr) {
    *localSlot = code;
    xlsConsumeRecord(ctx);
    return 0;
  }
  ctx->formatCodes[entry] = code;
  const auto filled = static_cast<int32_t>(entry + 1);
  if (ctx->formatCodeCount < filled) ctx->formatCodeCount = filled;
  xlsConsumeRecord(ctx);
  return 0;
}

void xlsLoadBuiltinFormatCodes(XlsContext* ctx) noexcept {
  ++ctx->tableGeneration;
  std::memcpy(ctx->formatCodes, kBuiltinIndexCodes, sizeof kBuiltinIndexCodes);
  ctx->formatCodeCount = int32_t{kBuiltinFormatIndexCount};
}

int32_t xlsFormatCodeOf(const XlsContext* ctx, int32_t formatIndex) noexcept {
  if (formatIndex <= 0) return 0;
  if (formatIndex < kFormatMapSize) return ctx->formatCodes[formatIndex];
  const int32_t local = formatIndex - kFormatMapSize;
  return local < kLocalFormatCount ? ctx->localFormatCodes[local] : 0;
}

const XlsCustomFormat* xlsFindCustomFormat(const XlsContext* ctx, int32_t code) noexcept {
  // Codes are handed out one by one in table order, so the entry sits at its distance from the
  // first entry's code.
  if (ctx->customFormats == nullptr || ctx->customFormatCount == 0) return nullptr;
  const int64_t slot = int64_t{code} - ctx->customFormats[0].formatCode;
  if (slot < 0 || slot >= ctx->customFormatCount) return nullptr;
  const XlsCustomFormat* entry = &ctx->customFormats[slot];
  return entry->formatCode == code ? entry : nullptr;
}

void xlsFreeFormats(XlsContext* ctx) noexcept {
  if (ctx->customFormats != nullptr) {
    for (uint16_t i = 0; i < ctx->customFormatCount; ++i) {
      xlsMemFree(ctx, ctx->customFormats[i].formatText);
    }
    xlsMemFree(ctx, ctx->customFormats);
  }
  ctx->customFormats = nullptr;
  ctx->customFormatCount = 0;
}
