// Cell emission: the two attribute readers, the font copy, shading handles, format codes,
// alignment defaults and the texts that cells copy out of their records.
#include "sheet/emission.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "numfmt/numfmt.h"
#include "support/bytes.h"
#include "support/memory.h"
#include "workbook/workbook.h"

namespace {

constexpr int32_t kWhite = 0x00FFFFFF;
constexpr int32_t kShadedGrey = 0x00C0C0C0;  // a BIFF2 cell with the shade bit
constexpr uint8_t kBiff2BorderCode = 5;      // every BIFF2 border is a thin line
constexpr uint8_t kTextFlagBits = 0xF0;      // fill, wrap, centre across, text marker
constexpr uint8_t kTextMarker = 0x80;

// The alignment defaults of each XlsCellKind.
struct KindDefaults {
  uint8_t horizontal;
  bool textCell;
};
constexpr KindDefaults kKindDefaults[kXlsCellKindCount] = {
    {kAlignRight, false}, {kAlignLeft, false}, {kAlignCentre, false}, {kAlignLeft, true}};

uint8_t withAlignmentDefaults(uint8_t a, uint8_t horizontal, bool textCell) noexcept {
  if ((a & 0x03) == 0) a |= 0x02;
  if ((a & 0x0C) == 0) a |= horizontal;
  if (textCell && (a & kTextFlagBits) == 0) a |= kTextMarker;
  return a;
}

// BIFF2 horizontal alignment codes 0 to 7 (attribute byte a2, bits 0-2).
constexpr uint8_t kBiff2Horizontal[8] = {0, 0x0C, 0x04, 0x08, 0x10, 0, 0, 0};

// What a BIFF2 cell's attribute byte a2 gives its record, for each of its 256 values.
struct Biff2Look {
  int32_t backgroundColour;
  int32_t hasBorder;
  uint8_t alignment;
  uint8_t leftBorderStyle;
  uint8_t topBorderStyle;
  uint8_t rightBorderStyle;
  uint8_t bottomBorderStyle;
};

// The thin line of a BIFF2 border whose bit in a2 is set, else none.
constexpr uint8_t biff2BorderStyle(uint32_t a2, uint32_t bit) noexcept {
  return static_cast<uint8_t>(((a2 >> bit) & 1) * kBiff2BorderCode);
}

constexpr std::array<Biff2Look, 256> kBiff2Looks = [] {
  std::array<Biff2Look, 256> table{};
  for (uint32_t a2 = 0; a2 < table.size(); ++a2) {
    Biff2Look& look = table[a2];
    look.backgroundColour = (a2 & 0x80) != 0 ? kShadedGrey : kWhite;
    look.hasBorder = (a2 & 0x78) != 0 ? 1 : 0;
    look.alignment = kBiff2Horizontal[a2 & 0x07];
    look.leftBorderStyle = biff2BorderStyle(a2, 3);
    look.rightBorderStyle = biff2BorderStyle(a2, 4);
    look.topBorderStyle = biff2BorderStyle(a2, 5);
    look.bottomBorderStyle = biff2BorderStyle(a2, 6);
  }
  return table;
}();

// No fill at all, or a solid fill in white or without a colour: nothing for the host to paint.
bool shadingIsNoFill(const XlsShading& s, const XlsShading& none) noexcept {
  if (s.pattern == none.pattern && s.percent == none.percent && s.foreColour == none.foreColour &&
      s.backColour == none.backColour) {
    return true;
  }
  return s.pattern == 0 && (s.foreColour == kWhite || s.foreColour == -1);
}

}  // namespace

// A font's face, size, style, charset and family lie in the same order, at the same distances,
// in the font table and in the cell record: one block copy moves them all.
constexpr size_t kFontRunSize = offsetof(XlsFontAttr, family) + 1 - offsetof(XlsFontAttr, faceName);
static_assert(offsetof(XlsFont, family) + 1 - offsetof(XlsFont, faceName) == kFontRunSize);
static_assert(offsetof(XlsFont, pointSize) - offsetof(XlsFont, faceName) ==
              offsetof(XlsFontAttr, pointSize) - offsetof(XlsFontAttr, faceName));
static_assert(offsetof(XlsFont, bold) - offsetof(XlsFont, faceName) ==
              offsetof(XlsFontAttr, bold) - offsetof(XlsFontAttr, faceName));
static_assert(offsetof(XlsFont, charset) - offsetof(XlsFont, faceName) ==
              offsetof(XlsFontAttr, charset) - offsetof(XlsFontAttr, faceName));

void xlsCopyFont(const XlsContext* ctx, XlsCellAttr* attr, int32_t fontIndex) noexcept {
  const XlsFont* font = xlsFindFont(ctx, fontIndex);
  if (font == nullptr) return;
  XlsFontAttr& f = attr->font;
  f.present = 1;
  std::memcpy(f.faceName, font->faceName, kFontRunSize);
  attr->textColour = font->colour;
}

// BIFF2 cell attributes:
//   BYTE BITS FIELD
//     a0  0-5 cell format index (63: none)
//     a1  0-5 format index      6-7 font index
//     a2  0-2 horizontal alignment, 3 left border, 4 right border, 5 top border,
//           6 bottom border, 7 shaded
int32_t xlsReadCellAttributes(XlsContext* ctx, XlsCellRecord* cell, uint8_t a0, uint8_t a1,
                              uint8_t a2) noexcept {
  XlsCellAttr* attr = &cell->attr;
  // Each field is written once; what a2 gives comes from its row of the table.
  const Biff2Look& look = kBiff2Looks[a2];
  attr->alignment = look.alignment;
  attr->backgroundColour = look.backgroundColour;
  attr->textColour = 0;
  attr->hasBorder = look.hasBorder;
  attr->leftBorderStyle = look.leftBorderStyle;
  attr->topBorderStyle = look.topBorderStyle;
  attr->rightBorderStyle = look.rightBorderStyle;
  attr->bottomBorderStyle = look.bottomBorderStyle;
  attr->leftBorderColour = 0;
  attr->topBorderColour = 0;
  attr->rightBorderColour = 0;
  attr->bottomBorderColour = 0;
  attr->font.present = 0;

  int32_t formatIndex = a1 & 0x3F;
  int32_t fontIndex = a1 >> 6;

  const int32_t xfIndex = a0 & 0x3F;
  if (xfIndex < 63) {
    if (const XlsXF* xf = xlsFindXF(ctx, xfIndex)) {
      fontIndex = xf->fontIndex;
      formatIndex = xf->formatIndex;
    }
  }
  xlsCopyFont(ctx, attr, fontIndex);
  return xlsFormatCodeOf(ctx, formatIndex);
}

namespace {

// Works out once what every cell with this format gets: the attributes as they are written into
// a cleared record, whether the font was found, the shading decision and the format code.
void prepareXF(const XlsContext* ctx, XlsXF* xf) noexcept {
  XlsCellAttr& attr = xf->prepared;
  std::memset(&attr, 0, sizeof attr);
  attr.alignment = xf->alignment;
  attr.hasBorder = xf->hasBorder;
  attr.leftBorderStyle = xf->leftBorderStyle;
  attr.leftBorderColour = xf->leftBorderColour;
  attr.topBorderStyle = xf->topBorderStyle;
  attr.topBorderColour = xf->topBorderColour;
  attr.rightBorderStyle = xf->rightBorderStyle;
  attr.rightBorderColour = xf->rightBorderColour;
  attr.bottomBorderStyle = xf->bottomBorderStyle;
  attr.bottomBorderColour = xf->bottomBorderColour;
  attr.backgroundColour = xf->backgroundColour;
  attr.textColour = 0;
  xlsCopyFont(ctx, &attr, xf->fontIndex);
  xf->preparedFont = attr.font.present != 0;
  xf->preparedShaded = ctx->isBiff8 && !shadingIsNoFill(xf->shading, ctx->defaultShading);
  xf->preparedCode = xlsFormatCodeOf(ctx, xf->formatIndex);
  for (uint32_t kind = 0; kind < kXlsCellKindCount; ++kind) {
    const KindDefaults& d = kKindDefaults[kind];
    xf->preparedAlignment[kind] = withAlignmentDefaults(xf->alignment, d.horizontal, d.textCell);
  }
  xf->preparedGeneration = ctx->tableGeneration;
}

}  // namespace

namespace {

// The cell of an unknown cell format: General, no font, no fill.
int32_t readMissingFormat(XlsCellAttr* attr) noexcept {
  attr->alignment = 0;
  attr->hasBorder = 0;
  attr->font.present = 0;
  attr->backgroundColour = kWhite;
  attr->textColour = 0;
  return 0;  // General; the border fields keep what they held
}

// A fresh shading handle for the cell: the host owns each one. Kept out of line, and called
// last, so that the common path of xlsReadCellFormat saves no registers.
[[gnu::noinline]] int32_t handOverShading(XlsContext* ctx, XlsCellRecord* cell,
                                          XlsXF* xf) noexcept {
  cell->shadingHandle =
      ctx->textAlloc(ctx->textAllocContext, 3, reinterpret_cast<uintptr_t>(&xf->shading), 0);
  return xf->preparedCode;
}

// What every cell of a prepared cell format gets, written into the cell record; with
// kWithDefaults the alignment with the defaults of a cell of `kind`.
template <bool kWithDefaults>
inline int32_t applyPreparedXF(XlsContext* ctx, XlsCellRecord* cell, XlsXF* xf,
                               XlsCellKind kind) noexcept {
  xlsCopyPreparedAttr(&cell->attr, xf);
  if constexpr (kWithDefaults) {
    cell->attr.alignment = xf->preparedAlignment[static_cast<uint32_t>(kind)];
  }
  if (ctx->isBiff8) {
    if (xf->preparedShaded) return handOverShading(ctx, cell, xf);
    cell->shadingHandle = nullptr;
  }
  return xf->preparedCode;
}

// The first cell of a cell format, or the first after the tables changed.
template <bool kWithDefaults>
[[gnu::noinline]] int32_t prepareAndApplyXF(XlsContext* ctx, XlsCellRecord* cell, XlsXF* xf,
                                            XlsCellKind kind) noexcept {
  prepareXF(ctx, xf);
  return applyPreparedXF<kWithDefaults>(ctx, cell, xf, kind);
}

// The common path (a prepared cell format, no shading handle) calls nothing, so that it saves
// no registers: every other path ends in a call of its own.
template <bool kWithDefaults>
inline int32_t readCellFormat(XlsContext* ctx, XlsCellRecord* cell, uint32_t xfIndex,
                              XlsCellKind kind) noexcept {
  XlsXF* xf = xlsFindXFToPrepare(ctx, static_cast<int32_t>(xfIndex));
  if (xf == nullptr) [[unlikely]] {
    const int32_t code = readMissingFormat(&cell->attr);
    if constexpr (kWithDefaults) xlsApplyCellDefaults(&cell->attr, kind);
    return code;
  }
  if (xf->preparedGeneration != ctx->tableGeneration || ctx->tableGeneration == 0) [[unlikely]] {
    return prepareAndApplyXF<kWithDefaults>(ctx, cell, xf, kind);
  }
  return applyPreparedXF<kWithDefaults>(ctx, cell, xf, kind);
}

}  // namespace

int32_t xlsReadCellFormat(XlsContext* ctx, XlsCellRecord* cell, uint32_t xfIndex) noexcept {
  return readCellFormat<false>(ctx, cell, xfIndex, XlsCellKind::number);
}

int32_t xlsReadCellFormatOf(XlsContext* ctx, XlsCellRecord* cell, uint32_t xfIndex,
                            XlsCellKind kind) noexcept {
  return readCellFormat<true>(ctx, cell, xfIndex, kind);
}

void xlsApplyCellDefaults(XlsCellAttr* attr, XlsCellKind kind) noexcept {
  const KindDefaults& d = kKindDefaults[static_cast<uint32_t>(kind)];
  attr->alignment = withAlignmentDefaults(attr->alignment, d.horizontal, d.textCell);
}

void xlsNotePlace(XlsContext* ctx) noexcept {
  Cursor in = xlsRecordData(ctx);
  xlsWidenUsedRange(ctx, int32_t{in.u16At(0)} + 1, int32_t{in.u8At(2)} + 1);
}

int32_t xlsNoteShortCell(XlsContext* ctx) noexcept {
  ctx->cellsHeld += 1;
  xlsNotePlace(ctx);
  return xlsConsumeNothing(ctx);
}

void xlsApplyAlignmentDefaults(XlsCellAttr* attr, uint8_t horizontal, bool textCell) noexcept {
  attr->alignment = withAlignmentDefaults(attr->alignment, horizontal, textCell);
}

char* xlsCopyRecordText(const XlsContext* ctx, const uint8_t* bytes, uint32_t n) noexcept {
  auto* text = static_cast<char*>(ctx->textAlloc(ctx->textAllocContext, 0, uintptr_t{n} + 1, 0));
  if (text == nullptr) return nullptr;
  xlsCopyBytes(text, bytes, n);
  text[n] = '\0';
  return text;
}

namespace {

// Whether every one of the n bytes lies in 0x01-0x7F.
bool isAsciiWithoutNul(const uint8_t* bytes, uint32_t n) noexcept {
  for (uint32_t i = 0; i < n; ++i) {
    if (static_cast<uint8_t>(bytes[i] - 1) >= 0x7F) return false;
  }
  return true;
}

}  // namespace

char* xlsShowCellText(XlsContext* ctx, int32_t formatCode, const XlsStoredText& text) noexcept {
  // Whether the code has a text section is decided once per parsed code; a cell under a built-in
  // code pays one comparison.
  if (formatCode < kFirstCustomFormatCode || !xlsHasTextSection(ctx, formatCode)) [[likely]] {
    return xlsCopyStoredText(ctx, text);
  }
  int32_t result = kCustomNotRendered;
  // 8-bit characters are their own host form without UTF-8, and so are ASCII characters with
  // it: the section reads them where they are. (A NUL would end the text of the work block
  // below, so a text holding one takes that way.)
  const char* chars = text.data != nullptr ? reinterpret_cast<const char*>(text.data) : "";
  if (!text.wide && (!xlsWantsUtf8(ctx) || isAsciiWithoutNul(text.data, text.count))) {
    return xlsFormatTextOfLength(ctx, chars, text.count, formatCode, &result);
  }
  // Otherwise it reads the host form from a work block, so that the host gets only the block it
  // is shown.
  char* work = xlsCopyHostText(ctx, text, xlsServiceTextAlloc);
  if (work == nullptr) return nullptr;
  char* shown = xlsFormatTextWithResult(ctx, work, formatCode, &result);
  xlsMemFree(ctx, work);
  return shown;
}

char* xlsCopyCellText(XlsContext* ctx, Cursor& in, uint32_t n, bool wide,
                      int32_t formatCode) noexcept {
  return xlsShowCellText(ctx, formatCode, xlsTakeText(ctx, in, n, wide));
}

namespace {

// A cell holds at most this many characters.
constexpr uint32_t kMaxCellChars = 32767;

// The characters of a text gathered over its record and the CONTINUE records after it, 8-bit
// until a part holds 16-bit characters, then 16-bit little-endian units (the 8-bit characters
// before that part widened, as BIFF8's compressed characters are Latin-1).
class Gathered {
 public:
  Gathered(uint8_t* block, uint32_t count) noexcept : data_(block), count_(count) {}

  bool full() const noexcept { return done_ == count_; }
  // Takes the characters of the current part that `in` holds, up to the count.
  void take(Cursor& in, bool wide) noexcept {
    if (wide && !wide_) widen();
    uint32_t here = wide ? in.remaining() / 2 : in.remaining();
    if (here > count_ - done_) here = count_ - done_;
    const uint8_t* chars = in.bytes(wide ? 2 * here : here);
    if (chars == nullptr) return;
    if (wide_ == wide) {
      std::memcpy(data_ + (wide_ ? 2 * done_ : done_), chars, wide ? 2 * here : here);
    } else {
      // 8-bit characters after 16-bit ones.
      for (uint32_t i = 0; i < here; ++i) {
        data_[2 * (done_ + i)] = chars[i];
        data_[2 * (done_ + i) + 1] = 0;
      }
    }
    done_ += here;
  }
  XlsStoredText text() const noexcept { return {data_, done_, wide_}; }

 private:
  void widen() noexcept {
    for (uint32_t i = done_; i-- > 0;) {
      data_[2 * i] = data_[i];
      data_[2 * i + 1] = 0;
    }
    wide_ = true;
  }
  uint8_t* data_;
  uint32_t count_;
  uint32_t done_ = 0;
  bool wide_ = false;
};

}  // namespace

char* xlsCopyContinuedText(XlsContext* ctx, Cursor& in, uint32_t n, bool wide, int32_t formatCode,
                           bool* keptCurrent) noexcept {
  // The record in which the text ends: left current for the caller, or consumed.
  const auto finish = [&] {
    if (keptCurrent != nullptr) {
      *keptCurrent = true;
    } else {
      xlsConsumeRecord(ctx);
    }
  };
  if (keptCurrent != nullptr) *keptCurrent = false;
  // The text's own length bounds what is read, and so does the cell's limit. Before BIFF8 the
  // length counts bytes, and a code page 1200 workbook's bytes may be 16-bit characters.
  const bool utf16Bytes = xlsStoresUtf16Bytes(ctx);
  const uint32_t limit = ctx->isBiff8 || !utf16Bytes ? kMaxCellChars : 2 * kMaxCellChars;
  const uint32_t count = n < limit ? n : limit;
  auto* block = static_cast<uint8_t*>(xlsMemAlloc(ctx, size_t{2} * count));
  if (block == nullptr) {
    // Without memory for the whole text, the part in the record.
    char* text = xlsCopyCellText(ctx, in, n, wide, formatCode);
    finish();
    return text;
  }
  Gathered gathered(block, count);
  gathered.take(in, wide);
  // BIFF8: each CONTINUE record starts with an option byte (bit 0: 16-bit characters), as in
  // the shared string table; before BIFF8 it holds the following bytes as they are.
  while (!gathered.full() && xlsNextContinue(ctx)) {
    in = xlsRecordData(ctx);
    if (ctx->isBiff8) wide = (in.u8() & 0x01) != 0;
    gathered.take(in, wide);
  }
  if (gathered.full()) finish();
  XlsStoredText stored = gathered.text();
  if (!ctx->isBiff8) {
    // The code page 1200 rule over the whole text, as for a text within one record.
    Cursor all(stored.data, stored.count);
    stored = xlsTakeText(ctx, all, stored.count, false);
    if (stored.count > kMaxCellChars) stored.count = kMaxCellChars;
  }
  char* text = xlsShowCellText(ctx, formatCode, stored);
  xlsMemFree(ctx, block);
  return text;
}

char* xlsCopyStoredText(const XlsContext* ctx, const XlsStoredText& text) noexcept {
  // The four-entry form of 8-bit characters, the common case, is a plain copy.
  if (!text.wide && !xlsWantsUtf8(ctx)) return xlsCopyRecordText(ctx, text.data, text.count);
  return xlsCopyHostText(ctx, text, xlsHostTextAlloc);
}

const char* xlsBooleanWord(uint8_t value) noexcept { return value == 1 ? "TRUE" : "FALSE"; }

const char* xlsErrorWord(uint8_t code) noexcept {
  switch (code) {
    case 0x00:
      return "#NULL!";
    case 0x07:
      return "#DIV/0!";
    case 0x0F:
      return "#VALUE!";
    case 0x17:
      return "#REF!";
    case 0x1D:
      return "#NAME?";
    case 0x24:
      return "#NUM!";
    default:
      return "#N/A";
  }
}
