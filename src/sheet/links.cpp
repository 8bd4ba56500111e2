// Merged cell ranges and hyperlinks: record kinds of their own, handed over only to a host that
// asked for them (xlsOptionMergedCells, xlsOptionHyperlinks).
#include <cstring>

#include "biff/reader.h"
#include "biff/records.h"
#include "sheet/emission.h"
#include "sheet/sheet.h"

namespace {

namespace rec = xls::rec;

bool wants(const XlsContext* ctx, uint32_t flag) noexcept { return (ctx->optionFlags & flag) != 0; }

// The low byte alone names another record in some generations; only the full id is read.
bool hasId(const XlsContext* ctx, uint16_t id) noexcept {
  return xlsRecordIdHigh(ctx) == static_cast<uint8_t>(id >> 8);
}

// A range of cells as the file stores it (0-based rows and columns, last ones included), written
// 1-based. A range whose end comes before its start, or that starts past the last column, holds
// no cell and is left out; one that ends past the last column ends there.
//   OFFSET SIZE FIELD
//        0    2 first row
//        2    2 last row
//        4    2 first column
//        6    2 last column
struct CellRange {
  int32_t firstRow, lastRow, firstColumn, lastColumn;
};
bool readRange(Cursor& in, CellRange& range) noexcept {
  const uint16_t firstRow = in.u16();
  const uint16_t lastRow = in.u16();
  const uint16_t firstColumn = in.u16();
  uint16_t lastColumn = in.u16();
  if (!in.ok() || firstRow > lastRow || firstColumn > lastColumn) return false;
  if (firstColumn >= kColumnCount) return false;
  if (lastColumn >= kColumnCount) lastColumn = kColumnCount - 1;
  range = {int32_t{firstRow} + 1, int32_t{lastRow} + 1, int32_t{firstColumn} + 1,
           int32_t{lastColumn} + 1};
  return true;
}

// ---- Hyperlinks ----

// The link's bits (after the range, a 16-byte class id and a 4-byte version).
enum : uint32_t {
  kHasMoniker = 0x001,
  kHasLocation = 0x008,
  kHasDisplayName = 0x010,
  kHasFrameName = 0x080,
  kMonikerSavedAsString = 0x100,
};

constexpr uint8_t kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                     0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
constexpr uint8_t kFileMoniker[16] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// The characters of a text up to its first NUL.
XlsStoredText upToNul(const uint8_t* data, uint32_t count, bool wide) noexcept {
  uint32_t n = 0;
  if (wide) {
    while (n < count && (data[2 * n] | data[2 * n + 1]) != 0) ++n;
  } else {
    while (n < count && data[n] != 0) ++n;
  }
  return {data, n, wide};
}

// A text of `count` 16-bit characters (the count includes a closing NUL) at the cursor. False
// when they do not all lie in the record.
bool takeWide(Cursor& in, uint32_t count, XlsStoredText& text) noexcept {
  if (count > in.remaining() / 2) return false;
  const uint8_t* data = in.bytes(2 * count);
  if (data == nullptr) return false;
  text = upToNul(data, count, true);
  return true;
}

// A text with a 32-bit character count before it.
bool takeCountedWide(Cursor& in, XlsStoredText& text) noexcept {
  const uint32_t count = in.u32();
  return in.ok() && takeWide(in, count, text);
}

// URL moniker: a byte count, then the URL in 16-bit characters up to a NUL; the bytes after the
// NUL (a serial GUID, version and flags) are skipped with the count.
bool takeUrl(Cursor& in, XlsStoredText& url) noexcept {
  const uint32_t bytes = in.u32();
  if (!in.ok() || bytes > in.remaining()) return false;
  Cursor data = in.sub(bytes);
  url = upToNul(data.data(), bytes / 2, true);
  return in.ok();
}

// File moniker:
//   SIZE FIELD
//      2 parent folder steps ("..\" each) before the path
//      4 byte count n of the 8-bit path, its NUL included
//      n 8-bit path
//     24 end server (2), version (2), reserved (16 + 4)
//      4 byte count m of what follows (0: nothing)
//   if m: 4 byte count k of the 16-bit path, 2 key (3), k 16-bit path (no NUL)
// The 16-bit path is taken when there is one. The parent steps are put before it.
constexpr uint16_t kWidePathKey = 3;
bool takeFile(Cursor& in, XlsStoredText& path, uint32_t& parentSteps) noexcept {
  parentSteps = in.u16();
  const uint32_t ansiBytes = in.u32();
  if (!in.ok() || ansiBytes > in.remaining()) return false;
  const uint8_t* ansi = in.bytes(ansiBytes);
  in.skip(24);
  const uint32_t rest = in.u32();
  if (!in.ok()) return false;
  path = upToNul(ansi, ansiBytes, false);
  if (rest == 0) return true;
  if (rest > in.remaining()) return false;
  Cursor extra = in.sub(rest);
  const uint32_t wideBytes = extra.u32();
  const uint16_t key = extra.u16();
  if (!extra.ok() || wideBytes > extra.remaining()) return false;
  // Another key marks data of another kind (some writers keep a second 8-bit form there): the
  // 8-bit path stays.
  if (key == kWidePathKey) path = upToNul(extra.bytes(wideBytes), wideBytes / 2, true);
  return extra.ok();
}

// The host form of `text` in a HostTextAlloc block, or null (also for an empty text).
char* handOver(const XlsContext* ctx, const XlsStoredText& text) noexcept {
  if (text.count == 0) return nullptr;
  return xlsCopyStoredText(ctx, text);
}

// Parent folder steps written before a path: a real path has few, and a hostile count must not
// make a small record ask the host for a large block.
constexpr uint32_t kMaxParentSteps = 255;

// "..\" `steps` times, then `path`, in one HostTextAlloc block, or null.
char* handOverPath(const XlsContext* ctx, const XlsStoredText& path, uint32_t steps) noexcept {
  if (steps == 0) return handOver(ctx, path);
  if (steps > kMaxParentSteps) steps = kMaxParentSteps;
  const size_t prefix = size_t{3} * steps;
  auto* text = static_cast<char*>(
      ctx->textAlloc(ctx->textAllocContext, 0, prefix + xlsHostTextBound(path) + 1, 0));
  if (text == nullptr) return nullptr;
  for (size_t i = 0; i < prefix; i += 3) std::memcpy(text + i, "..\\", 3);
  text[prefix + xlsWriteHostText(ctx, path, text + prefix)] = 0;
  return text;
}

// What a link's record holds, read before anything is handed over so that a damaged link costs
// the host no block.
struct LinkParts {
  int32_t type = xlsLinkOther;
  XlsStoredText target{nullptr, 0, false};
  uint32_t parentSteps = 0;
  XlsStoredText location{nullptr, 0, false};
  XlsStoredText description{nullptr, 0, false};
};

// The link after its range:
//   OFFSET SIZE FIELD
//        8   16 class id of the link object (not read)
//       24    4 version (2, not read)
//       28    4 bits: the optional parts below that the link holds, in this order
//       32    - display name (kHasDisplayName): a counted 16-bit text, the link's description
//               frame name (kHasFrameName): a counted 16-bit text (skipped)
//               moniker: a counted 16-bit text (kMonikerSavedAsString, a file path), or a
//                 16-byte class id and the moniker's data (URL or file; others are not read)
//               location (kHasLocation): a counted 16-bit text, the place in the target
// False when a part does not lie in the record.
bool readLink(Cursor& in, LinkParts& link) noexcept {
  in.skip(20);
  const uint32_t bits = in.u32();
  if (!in.ok()) return false;
  if ((bits & kHasDisplayName) && !takeCountedWide(in, link.description)) return false;
  if (bits & kHasFrameName) {
    XlsStoredText frame{};
    if (!takeCountedWide(in, frame)) return false;
  }
  if (bits & kHasMoniker) {
    if (bits & kMonikerSavedAsString) {
      link.type = xlsLinkFile;
      if (!takeCountedWide(in, link.target)) return false;
    } else {
      const uint8_t* id = in.bytes(16);
      if (id == nullptr) return false;
      if (std::memcmp(id, kUrlMoniker, 16) == 0) {
        link.type = xlsLinkUrl;
        if (!takeUrl(in, link.target)) return false;
      } else if (std::memcmp(id, kFileMoniker, 16) == 0) {
        link.type = xlsLinkFile;
        if (!takeFile(in, link.target, link.parentSteps)) return false;
      } else {
        // A composite or other moniker: its length is not known, so neither is where the
        // location starts. The link keeps its range and description.
        return true;
      }
    }
  } else {
    link.type = xlsLinkPlace;
  }
  if ((bits & kHasLocation) && !takeCountedWide(in, link.location)) return false;
  return true;
}

}  // namespace

// MERGEDCELLS (BIFF8): one record out per range, the record current until its last range is out.
//   OFFSET SIZE FIELD
//        0    2 range count n
//        2   8n ranges
// The count is bounded by the ranges the record holds.
int32_t xlsHandleMergedCells(XlsContext* ctx, XlsOutPayload* out) noexcept {
  if (!wants(ctx, xlsOptionMergedCells) || !hasId(ctx, rec::MERGEDCELLS_ID)) {
    return xlsConsumeNothing(ctx);
  }
  Cursor in = xlsRecordData(ctx);
  uint32_t count = in.u16();
  if (count > in.remaining() / 8) count = in.remaining() / 8;
  // Each call moves on by at least one range: the record is consumed after its last.
  while (ctx->mergedRangeNext < count) {
    in.seek(2 + 8 * ctx->mergedRangeNext);
    ++ctx->mergedRangeNext;
    CellRange range{};
    if (!readRange(in, range)) continue;
    out->mergedCells = {range.firstRow, range.lastRow, range.firstColumn, range.lastColumn};
    if (ctx->mergedRangeNext == count) {
      ctx->mergedRangeNext = 0;
      xlsConsumeRecord(ctx);
    }
    return kHandlerFilled;
  }
  ctx->mergedRangeNext = 0;
  return xlsConsumeNothing(ctx);
}

// HLINK (BIFF8): the range (as MERGEDCELLS stores one), then the link (readLink). A link whose
// parts run past its record (into a CONTINUE record, or past the data) is left out; so is one
// whose range holds no cell.
int32_t xlsHandleHyperlink(XlsContext* ctx, XlsOutPayload* out) noexcept {
  if (!wants(ctx, xlsOptionHyperlinks) || !hasId(ctx, rec::HLINK_ID)) return xlsConsumeNothing(ctx);
  Cursor in = xlsRecordData(ctx);
  CellRange range{};
  LinkParts link;
  if (!readRange(in, range) || !readLink(in, link)) return xlsConsumeNothing(ctx);
  XlsHyperlinkRecord& h = out->hyperlink;
  h.firstRow = range.firstRow;
  h.lastRow = range.lastRow;
  h.firstColumn = range.firstColumn;
  h.lastColumn = range.lastColumn;
  h.linkType = link.type;
  h.target = link.type == xlsLinkFile ? handOverPath(ctx, link.target, link.parentSteps)
                                      : handOver(ctx, link.target);
  h.location = handOver(ctx, link.location);
  h.description = handOver(ctx, link.description);
  xlsConsumeRecord(ctx);
  return kHandlerFilled;
}
