// xlsListSheets: the sheets of a workbook, each with its name in UTF-8, its type, generation,
// visibility and the offset to open it at, from the BOUNDSHEET records of a BIFF5/BIFF8
// workbook's globals, the BUNDLEHEADER records of a BIFF4 workbook bundle, or the one sheet of
// a single-sheet file. A sheet list that misses the sheets' BOF records is repaired when the
// stream shows unambiguously where they are.
#include <cstring>

#include "biff/reader.h"
#include "biff/records.h"
#include "entry/lifecycle.h"
#include "entry/status.h"
#include "support/memory.h"
#include "support/print.h"
#include "support/text.h"
#include "workbook/workbook.h"

namespace {

namespace rec = xls::rec;
using xls::biff::recordRule;
using xls::biff::Scan;

enum : int32_t { kOk = 0, kFailed = 1 };

// A growing array of T in the host's memory. A failed growth leaves it as it was and is noted in
// the context's allocationFailed.
template <class T>
class HostArray {
 public:
  explicit HostArray(const XlsContext* ctx) noexcept : ctx_(ctx) {}
  ~HostArray() { xlsMemFree(ctx_, data_); }
  HostArray(const HostArray&) = delete;
  HostArray& operator=(const HostArray&) = delete;

  bool push(const T& value) noexcept {
    if (size_ == capacity_ && !grow()) return false;
    data_[size_++] = value;
    return true;
  }
  T* data() noexcept { return data_; }
  const T* data() const noexcept { return data_; }
  uint32_t size() const noexcept { return size_; }
  T& operator[](uint32_t i) noexcept { return data_[i]; }

 private:
  bool grow() noexcept {
    if (capacity_ > UINT32_MAX / 2) return false;
    const uint32_t grown = capacity_ < 16 ? 16 : capacity_ * 2;
    size_t bytes = 0;
    if (!xlsCheckedMul(grown, sizeof(T), bytes)) return false;
    void* block = data_ == nullptr ? xlsMemAlloc(ctx_, bytes) : xlsMemRealloc(ctx_, data_, bytes);
    if (block == nullptr) return false;
    data_ = static_cast<T*>(block);
    capacity_ = grown;
    return true;
  }

  const XlsContext* ctx_;
  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

// ---- Names as UTF-8 ----

// Names go through the library's text conversions, as cell texts with xlsOptionUtf8 do: BIFF8's
// 16-bit and compressed characters, and before BIFF8 the workbook's code page (its table, the
// host's converter for the double-byte ones, the code page 1200 rule).
class NameWriter {
 public:
  NameWriter(const XlsContext* ctx, HostArray<char>& names) noexcept : ctx_(ctx), names_(names) {}

  void stored(const XlsStoredText& name) noexcept {
    // A name has at most 255 characters: its UTF-8 form fits here.
    char utf8[3 * 255];
    if (xlsHostTextBound(name) > sizeof utf8) return;
    const size_t n = xlsWriteHostText(ctx_, name, utf8);
    for (size_t i = 0; i < n; ++i) put(utf8[i]);
  }
  void text(const char* s) noexcept {
    while (*s != 0) put(*s++);
  }
  void number(uint32_t v) noexcept {
    char digits[24];
    xlsPrintInteger(digits, sizeof digits, v);
    text(digits);
  }
  uint32_t written() const noexcept { return written_; }

 private:
  void put(char byte) noexcept {
    if (names_.push(byte)) ++written_;
  }
  const XlsContext* ctx_;
  HostArray<char>& names_;
  uint32_t written_ = 0;
};

// The n characters at `offset` of a record, or as many of them as the record holds.
XlsStoredText charsAt(const XlsContext* ctx, Cursor record, uint32_t offset, uint32_t n,
                      bool wide) noexcept {
  record.seek(offset);  // past the record: no characters
  return xlsTakeText(ctx, record, n, wide);
}

// ---- Sheets ----

struct Sheet {
  uint32_t offset;
  uint32_t nameStart;  // in the names array
  uint32_t nameLength;
  int32_t type;
  int32_t generation;  // 0: no BOF found for the sheet
  int32_t visibility;
  uint32_t flags;
  int32_t listedType;  // what the sheet list says, before the sheet's BOF is read
  // The sheet BOF the stream holds at this position of the list (the repair's candidate).
  uint32_t foundOffset;
  int32_t foundType;
  int32_t foundGeneration;
};

// The generation a record announces when it is a BOF (its type, the high byte of its id and the
// version field of its data): 2, 3, 4, 5 or 8; 0 for any other record.
int32_t bofGenerationOf(uint8_t type, uint8_t idHigh, uint16_t version) noexcept {
  if (type != rec::BOF) return 0;
  switch (idHigh) {
    case rec::BOF_BIFF2:
      return 2;
    case rec::BOF_BIFF3:
      return 3;
    case rec::BOF_BIFF4:
      return 4;
    case rec::BOF_BIFF5:
      // 0x0600 for BIFF8, as the opening scans tell BIFF8 apart.
      return (version >> 8) == rec::kBiff8VersionHigh ? 8 : 5;
    default:
      return 0;
  }
}

// The same for the current record.
int32_t bofGeneration(const XlsContext* ctx) noexcept {
  return bofGenerationOf(static_cast<uint8_t>(ctx->recordType), xlsRecordIdHigh(ctx),
                         xlsRecordData(ctx).u16At(0));
}

int32_t typeFromBof(uint16_t substream) noexcept {
  switch (substream) {
    case rec::kWorksheet:
      return xlsSheetWorksheet;
    case rec::kChart:
      return xlsSheetChart;
    case rec::kMacroSheet:
      return xlsSheetMacroSheet;
    case rec::kVbModule:
      return xlsSheetModule;
    default:
      return xlsSheetOther;
  }
}

// BOUNDSHEET sheet type byte.
int32_t typeFromList(uint8_t type) noexcept {
  switch (type) {
    case 0:
      return xlsSheetWorksheet;
    case 1:
      return xlsSheetMacroSheet;
    case 2:
      return xlsSheetChart;
    case 6:
      return xlsSheetModule;
    default:
      return xlsSheetOther;
  }
}

// The sheet's own BOF decides what it is; a BOF of another kind (the globals, a workspace)
// leaves a sheet the list calls a chart or module as the list says.
int32_t decidedType(int32_t listed, int32_t fromBof) noexcept {
  if (fromBof == xlsSheetOther && (listed == xlsSheetChart || listed == xlsSheetModule)) {
    return listed;
  }
  return fromBof;
}

class SheetList {
 public:
  explicit SheetList(XlsContext* ctx) noexcept : ctx_(ctx), sheets_(ctx), names_(ctx) {}

  // Reads the list; 0, or 1 with the reason recorded.
  int32_t read() noexcept;
  // Hands each sheet to the visitor; the number visited.
  int32_t visit(XlsSheetVisitor visitor, void* context) noexcept;
  bool empty() const noexcept { return sheets_.size() == 0; }

 private:
  int32_t readGlobals() noexcept;
  int32_t readBundle() noexcept;
  int32_t readSingleSheet(int32_t generation, uint16_t substream) noexcept;
  // A new sheet at `offset`, its name started; false when memory runs out.
  bool add(uint32_t offset, int32_t listedType, int32_t visibility) noexcept;
  // Ends the name of the sheet just added: "SheetN" when the file gave none.
  void endName(NameWriter& name) noexcept;
  void checkBofs() noexcept;
  int32_t peekBof(uint32_t offset, uint16_t& substream) noexcept;
  void repairOffsets() noexcept;
  int32_t refuseEncrypted() noexcept { return xlsRefuseHere(ctx_, xlsEncryptionOf(ctx_)); }

  XlsContext* ctx_;
  HostArray<Sheet> sheets_;
  HostArray<char> names_;
  bool globalsEnded_ = false;
  uint64_t globalsEnd_ = 0;  // where the first record after the globals' EOF starts
};

bool SheetList::add(uint32_t offset, int32_t listedType, int32_t visibility) noexcept {
  Sheet s{};
  s.offset = offset;
  s.nameStart = names_.size();
  s.type = listedType;
  s.listedType = listedType;
  s.visibility = visibility;
  return sheets_.push(s);
}

void SheetList::endName(NameWriter& name) noexcept {
  Sheet& s = sheets_[sheets_.size() - 1];
  if (name.written() == 0) {
    name.text("Sheet");
    name.number(sheets_.size());
    s.flags |= xlsSheetNameMadeUp;
  }
  s.nameLength = name.written();
  names_.push('\0');
}

// BOUNDSHEET:
//   OFFSET SIZE FIELD
//        0    4 stream position of the sheet's BOF
//        4    1 visibility (0 visible, 1 hidden, 2 very hidden)
//        5    1 sheet type (0 worksheet, 1 macro sheet, 2 chart, 6 module)
//        6    1 name length in characters
//        7      BIFF8: option byte (bit 0: 16-bit characters), then the characters from 8;
//               BIFF5: 8-bit characters in the workbook's code page
// Characters past the record's end are not there: the name ends with the record.
int32_t SheetList::readGlobals() noexcept {
  xlsConsumeRecord(ctx_);
  while (xlsNextRecord(ctx_) == 0) {
    const uint32_t type = ctx_->recordType;
    if (type == rec::EOF_) {
      xlsConsumeRecord(ctx_);
      globalsEnded_ = true;
      globalsEnd_ = xlsInputPosition(ctx_);
      break;
    }
    if (type == rec::FILEPASS) return refuseEncrypted();
    Cursor in = xlsRecordData(ctx_);
    if (type == rec::CODEPAGE) ctx_->codePage = in.u16At(0);
    if (type == rec::BOUNDSHEET) {
      const uint8_t visibility = in.u8At(4) & 0x03;
      if (!add(in.u32At(0), typeFromList(in.u8At(5)),
               visibility == 0   ? xlsSheetVisible
               : visibility == 1 ? xlsSheetHidden
                                 : xlsSheetVeryHidden)) {
        return xlsRefuseHere(ctx_, xlsStatusNoMemory);
      }
      const uint32_t length = in.u8At(6);
      NameWriter name(ctx_, names_);
      if (ctx_->isBiff8) {
        name.stored(charsAt(ctx_, in, 8, length, (in.u8At(7) & 0x01) != 0));
      } else {
        name.stored(charsAt(ctx_, in, 7, length, false));
      }
      endName(name);
    }
    xlsConsumeRecord(ctx_);
  }
  checkBofs();
  repairOffsets();
  return kOk;
}

// Reads the BOF at each sheet's offset: the sheet's generation and what it is.
void SheetList::checkBofs() noexcept {
  for (uint32_t i = 0; i < sheets_.size(); ++i) {
    Sheet& s = sheets_[i];
    uint16_t substream = 0;
    s.generation = peekBof(s.offset, substream);
    if (s.generation != 0) s.type = decidedType(s.listedType, typeFromBof(substream));
  }
}

// The BOF record at `offset`: its generation (0 when the record there is no BOF, or is not whole
// in the stream, or is longer than the reader reads) and its substream type. Read without filling
// the read buffer: a list may name thousands of sheets, and each costs a few bytes, not a buffer.
//   OFFSET SIZE FIELD
//        0    2 id, 2 2 data length; data: 0 2 version, 2 2 substream type
int32_t SheetList::peekBof(uint32_t offset, uint16_t& substream) noexcept {
  uint8_t header[4];
  if (!xlsMoveInput(ctx_, offset) || xlsReadInput(ctx_, header, 4) != 4) return 0;
  const uint32_t length = Cursor::le16(header + 2);
  if (header[0] != rec::BOF || length > kMaxRecordData) return 0;
  uint8_t data[4] = {};
  const uint32_t present = length < 4 ? length : 4;
  if (xlsReadInput(ctx_, data, present) != present) return 0;
  if (length > present) {
    // The record's last byte: the record is whole when it is there.
    uint8_t last = 0;
    const uint64_t lastAt = uint64_t{offset} + 3 + length;
    if (lastAt > UINT32_MAX || !xlsMoveInput(ctx_, static_cast<uint32_t>(lastAt)) ||
        xlsReadInput(ctx_, &last, 1) != 1) {
      return 0;
    }
  }
  Cursor in(data, present);
  substream = in.u16At(2);
  return bofGenerationOf(header[0], header[1], in.u16At(0));
}

// Some writers store sheet offsets that miss the sheets' BOF records (by a few bytes). When a
// listed offset holds no BOF, the sheet is looked for as the stream holds it: the sheets follow
// the globals, each a substream from its BOF to its EOF (with any nested substreams). When the
// stream holds exactly as many sheets as the list, and the sheets the list does place are the
// ones found at their positions, each sheet without a BOF at its offset takes the BOF found at
// its position. No other guess is made, and the stream is read once at most.
void SheetList::repairOffsets() noexcept {
  bool missing = false;
  for (uint32_t i = 0; i < sheets_.size(); ++i) missing = missing || sheets_[i].generation == 0;
  if (!missing || !globalsEnded_ || globalsEnd_ > UINT32_MAX) return;
  if (!xlsMoveInput(ctx_, static_cast<uint32_t>(globalsEnd_))) return;
  uint32_t found = 0;
  while (xlsNextRecord(ctx_) == 0) {
    const int32_t generation = bofGeneration(ctx_);
    if (generation != 0) {
      if (found == sheets_.size()) return;  // more sheets than the list names
      Sheet& s = sheets_[found++];
      s.foundOffset = static_cast<uint32_t>(xlsInputPosition(ctx_));
      s.foundGeneration = generation;
      s.foundType = typeFromBof(xlsRecordData(ctx_).u16At(2));
      xlsSkipSubstream(ctx_);
      continue;
    }
    xlsConsumeRecord(ctx_);
  }
  if (found != sheets_.size()) return;
  for (uint32_t i = 0; i < found; ++i) {
    const Sheet& s = sheets_[i];
    if (s.generation != 0 && s.offset != s.foundOffset) return;  // another order than the list's
  }
  for (uint32_t i = 0; i < found; ++i) {
    Sheet& s = sheets_[i];
    if (s.generation != 0) continue;
    s.offset = s.foundOffset;
    s.generation = s.foundGeneration;
    s.type = decidedType(s.listedType, s.foundType);
    s.flags |= xlsSheetRepaired;
  }
}

// A BIFF4 workbook bundle: each sheet follows a BUNDLEHEADER record, whose offset xlsOpen takes.
//   OFFSET SIZE FIELD
//        0    4 offset to the next BUNDLEHEADER
//        4    1 sheet name length, then the name (8-bit characters in the code page)
int32_t SheetList::readBundle() noexcept {
  xlsConsumeRecord(ctx_);
  while (xlsNextRecord(ctx_) == 0) {
    if (ctx_->recordType == rec::FILEPASS) return refuseEncrypted();
    if (ctx_->recordType == rec::CODEPAGE) ctx_->codePage = xlsRecordData(ctx_).u16At(0);
    if (ctx_->recordType != rec::BUNDLEHEADER) {
      xlsConsumeRecord(ctx_);
      continue;
    }
    if (!add(static_cast<uint32_t>(xlsInputPosition(ctx_)), xlsSheetWorksheet, xlsSheetVisible)) {
      return xlsRefuseHere(ctx_, xlsStatusNoMemory);
    }
    Cursor in = xlsRecordData(ctx_);
    NameWriter name(ctx_, names_);
    name.stored(charsAt(ctx_, in, 5, in.u8At(4), false));
    endName(name);
    xlsConsumeRecord(ctx_);
    // The record after the header is the sheet's BOF, and the sheet runs to its EOF.
    if (xlsNextRecord(ctx_) != 0) break;
    Sheet& s = sheets_[sheets_.size() - 1];
    s.generation = bofGeneration(ctx_);
    const bool isBof = s.generation != 0;
    if (isBof) s.type = typeFromBof(xlsRecordData(ctx_).u16At(2));
    if (isBof) {
      xlsSkipSubstream(ctx_);
    } else {
      xlsConsumeRecord(ctx_);
    }
  }
  return kOk;
}

// A single sheet at the start of the stream (every BIFF2 to BIFF4 file, and bare BIFF5 and BIFF8
// sheets): listed when its prologue holds no FILEPASS.
int32_t SheetList::readSingleSheet(int32_t generation, uint16_t substream) noexcept {
  int32_t type = typeFromBof(substream);
  if (generation <= 4 && type == xlsSheetOther) type = xlsSheetWorksheet;
  if (!add(0, type, xlsSheetVisible)) return xlsRefuseHere(ctx_, xlsStatusNoMemory);
  Sheet& s = sheets_[0];
  s.generation = generation;
  NameWriter name(ctx_, names_);
  endName(name);
  xlsConsumeRecord(ctx_);
  while (xlsNextRecord(ctx_) == 0) {
    const uint32_t recordType = ctx_->recordType;
    if (recordType == rec::FILEPASS) return refuseEncrypted();
    const Scan step = recordRule(static_cast<uint8_t>(recordType)).prologue;
    if (recordType == rec::EOF_ || step == Scan::stop) break;
    if (step == Scan::substream) {
      xlsSkipSubstream(ctx_);  // an embedded chart's records are not the sheet's
    } else {
      xlsConsumeRecord(ctx_);
    }
  }
  return kOk;
}

int32_t SheetList::read() noexcept {
  ctx_->bufferedBytes = ctx_->streamHeadSize;  // the probe is the start of the first record
  if (xlsNextRecord(ctx_) != 0 || bofGeneration(ctx_) == 0) {
    // No complete BOF record at the start: what the stream's first bytes say it is.
    XlsStatusCode why = xlsNotAWorkbookReason(ctx_);
    if (why == xlsStatusOk) {
      why = ctx_->viaCompoundFile ? xlsStatusStreamNotAWorkbook : xlsStatusNotAWorkbook;
    }
    return xlsRefuse(ctx_, why, 0);
  }
  const int32_t generation = bofGeneration(ctx_);
  const uint16_t substream = xlsRecordData(ctx_).u16At(2);
  if (generation >= 5 && substream == rec::kGlobals) {
    ctx_->biffVersion = 8;
    ctx_->isBiff8 = generation == 8;
    return readGlobals();
  }
  if (generation == 4 && substream == rec::kWorkspace) return readBundle();
  if (substream == rec::kWorkspace) return xlsRefuse(ctx_, xlsStatusWorkspace, 0);
  if (substream == rec::kGlobals) return xlsRefuse(ctx_, xlsStatusGlobalsWithoutSheets, 0);
  return readSingleSheet(generation, substream);
}

int32_t SheetList::visit(XlsSheetVisitor visitor, void* context) noexcept {
  uint32_t visited = 0;
  for (uint32_t i = 0; i < sheets_.size() && visited < INT32_MAX; ++i) {
    const Sheet& s = sheets_[i];
    ++visited;
    if (visitor == nullptr) continue;
    XlsSheetInfo info{};
    info.size = sizeof info;
    info.index = i + 1;
    info.name = names_.data() + s.nameStart;
    info.nameLength = s.nameLength;
    info.type = s.type;
    info.generation = s.generation;
    info.visibility = s.visibility;
    info.offset = s.offset;
    info.flags = s.flags;
    if (visitor(context, &info) != 0) break;
  }
  return static_cast<int32_t>(visited);
}

}  // namespace

extern "C" int32_t xlsListSheets(HostStream* stream, HostServices* services,
                                 const XlsOptions* options, XlsSheetVisitor visit,
                                 void* visitContext, XlsStatus* status) {
  XlsOptions resolved;
  XlsStatusCode checked = xlsReadOptions(options, &resolved);
  if (stream == nullptr || services == nullptr) checked = xlsStatusBadArgument;
  if (checked != xlsStatusOk) {
    xlsReport(status, checked, 0);
    return -1;
  }
  XlsContext* ctx = xlsNewContext(stream, services, resolved);
  if (ctx == nullptr) {
    xlsReport(status, xlsStatusNoMemory, 0);
    return -1;
  }
  ctx->explainRefusal = true;
  ctx->optionFlags |= xlsOptionUtf8;  // names are listed in UTF-8 whatever the options say
  int32_t count = -1;
  {
    SheetList list(ctx);
    int32_t result = xlsOpenInput(ctx);
    if (result == kOk) result = list.read();
    // A list with a sheet or a name missing for want of memory is no list.
    if (result == kOk && ctx->allocationFailed) result = xlsRefuse(ctx, xlsStatusNoMemory, 0);
    // Nothing to list, show or convert: a host tells its user so as for any other refusal.
    if (result == kOk && list.empty()) result = xlsRefuse(ctx, xlsStatusNoSheets, 0);
    if (result == kOk) {
      count = list.visit(visit, visitContext);
      xlsReport(status, xlsStatusOk, 0);
    } else {
      const int32_t code = ctx->statusCode != xlsStatusOk ? ctx->statusCode : xlsStatusDamagedTable;
      xlsReport(status, code, ctx->statusOffset);
    }
  }
  xlsReleaseContext(ctx);
  return count;
}
