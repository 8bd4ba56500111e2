// The fuzz host: stream, tracked heap, text allocator, module loader and the run loop.
#include "fuzz_host.h"

#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/text.h"

namespace xlsfuzz {

namespace {

// Plays the host side of the spreadsheet filter for the fuzz targets and aborts through finding()
// as soon as the library breaks a rule. takeKnobs cuts the leading input bytes into settings, and
// a Host built from them serves the remaining bytes as a stream, with callbacks that reach the
// Host again through hostOf. listSheets and convertSheet drive the library; convertSheet passes
// each record to checkCellValue and takeRecord, which gives its blocks back, and then looks for
// texts left over. Heap blocks are counted in live and text blocks are kept in texts_, while both
// share one byte count and one bound.
constexpr size_t kHeader = 2 * sizeof(size_t);
// Two size_t words precede the pointer handed out: the requested size, then one of these marks
// telling heap blocks from text blocks. Code that has only the block pointer steps back two words
// to read them.
constexpr size_t kLiveMagic = 0x5EED0A11, kTextMagic = 0x7E47B10C;
// Only its address is used, as the module handle; no real module is loaded.
int moduleToken;

// The library knows only the table's address, so this cast needs the table to be the first member
// of Host::Stream. The same holds for Host::Services below.
Host& hostOf(HostStream* s) { return *reinterpret_cast<Host::Stream*>(s)->host; }
Host& hostOf(HostServices* s) { return *reinterpret_cast<Host::Services*>(s)->host; }
// The library passes the address of the services' memoryContext entry.
Host& hostOfMemory(void* mem) {
  // Stepping back by the entry's offset gives the start of the services table, from which hostOf
  // can go on.
  auto* services = reinterpret_cast<HostServices*>(static_cast<uint8_t*>(mem) -
                                                   offsetof(HostServices, memoryContext));
  return hostOf(services);
}

int32_t streamPrepare(HostStream*) { return 1; }
uint32_t streamRead(HostStream* s, void* buffer, uint32_t count) {
  Host& h = hostOf(s);
  // streamSeek accepts offsets past the end, so this test must come before the subtraction, which
  // would otherwise wrap to a huge count.
  if (h.position >= h.size) return 0;
  size_t n = h.size - h.position;
  if (n > count) n = count;
  // Gives short reads on purpose: with readChunk 5, a request for 512 bytes gets 5 although more
  // remain. Only a return of 0 for a non-zero request means the end.
  if (h.knobs.readChunk != 0 && n > h.knobs.readChunk) n = h.knobs.readChunk;
  std::memcpy(buffer, h.data + h.position, n);
  h.position += uint32_t(n);
  return uint32_t(n);
}
int32_t streamSeek(HostStream* s, uint32_t offset, int32_t origin) {
  Host& h = hostOf(s);
  // Only seeks from the start are supported. An offset beyond the data still succeeds, and the
  // reads after it return 0.
  if (origin != 0) return 0;
  h.position = offset;
  return 1;
}
int32_t streamFinish(HostStream*) { return 0; }

int32_t loadModule(HostServices* s, const char* fileName, void** handle) {
  Host& h = hostOf(s);
  // Without a compoundEntry the load fails, so a target that leaves it unset runs the filter with
  // no compound-file module.
  if (h.compoundEntry == nullptr || std::strcmp(fileName, "marlstor.dll") != 0) return 0;
  *handle = &moduleToken;
  return 1;
}
void* findModuleEntry(HostServices* s, void* handle, const char* entryName) {
  Host& h = hostOf(s);
  if (handle != &moduleToken) finding("findModuleEntry with a handle loadModule never gave");
  if (std::strcmp(entryName, "GetOLEInterface") != 0) return nullptr;
  return reinterpret_cast<void*>(h.compoundEntry);
}
int32_t unloadModule(HostServices*, void* handle) {
  if (handle != &moduleToken) finding("unloadModule with a handle loadModule never gave");
  return 1;
}
const char* mapFormatKeyword(HostServices*, const char* text) { return text; }

// A converter for double-byte code pages that misbehaves as the text's first byte chooses: it
// fails, claims more than its room, writes the text's bytes as they are (rarely UTF-8), or writes
// them as ASCII.
int32_t decodeCodePage(void*, uint32_t, const uint8_t* text, uint32_t length, char* out,
                       uint32_t capacity) {
  // The mode comes from the first byte, so an empty text has to leave before text[0] is read.
  if (length == 0) return 0;
  // For example, a text starting with 0x80 fails, 0x81 claims capacity + 1 bytes, 0x82 is copied
  // as it is and 0x83 is turned into ASCII.
  switch (text[0] % 4) {
    case 0:
      return -1;
    case 1:
      return int32_t(capacity + 1);
    default:
      break;
  }
  const uint32_t n = length < capacity ? length : capacity;
  for (uint32_t i = 0; i < n; ++i) {
    // Clearing the top bit and setting 0x20 keeps the result within 0x20 to 0x7F, so no NUL can
    // appear: 0xC1 becomes 0x61.
    out[i] = text[0] % 4 == 2 ? char(text[i]) : char((text[i] & 0x7F) | 0x20);
  }
  return int32_t(n);
}

// A cell's or object's face name: in UTF-8, a NUL within the field and UTF-8 before it.
void checkFaceName(const XlsCellAttr& attr) {
  if (attr.font.present == 0) return;
  const char* face = attr.font.faceName;
  // The search is bounded by the field, so a missing NUL is reported instead of being read past;
  // the length for the UTF-8 check comes from the NUL's position.
  const void* nul = std::memchr(face, 0, sizeof attr.font.faceName);
  if (nul == nullptr) finding("UTF-8 face name without a NUL in its field");
  if (!xlsIsUtf8(face, size_t(static_cast<const char*>(nul) - face))) {
    finding("face name not UTF-8");
  }
}

void* memAlloc(void* mem, size_t size) { return hostOfMemory(mem).heapAlloc(size, false); }
void memFree(void* mem, void* block) { hostOfMemory(mem).heapFree(block, false); }
void* memRealloc(void* mem, void* block, size_t size) {
  return hostOfMemory(mem).heapResize(block, size);
}
void* memAllocZeroed(void* mem, size_t count, size_t size) {
  // Refuses a product that would overflow before multiplying. This refusal bypasses heapAlloc, so
  // it does not advance the count that failAt is compared with.
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* b = hostOfMemory(mem).heapAlloc(count * size, false);
  if (b != nullptr) std::memset(b, 0, count * size);
  return b;
}

// The meaning of sizeOrData depends on kind: for 0 it is a byte count, for 3 the address of an
// XlsShading to copy. Both results are text blocks, which the host frees once a record hands them
// over.
void* textAllocFn(void* context, int32_t kind, uintptr_t sizeOrData, int32_t reserved) {
  Host& h = *static_cast<Host*>(context);
  if (reserved != 0) finding("HostTextAlloc with a non-zero last argument");
  if (kind == 0) {
    void* b = h.heapAlloc(size_t(sizeOrData), true);
    if (b != nullptr) std::memset(b, 0xBE, size_t(sizeOrData));  // never NUL by accident
    return b;
  }
  if (kind == 3) {
    void* b = h.heapAlloc(sizeof(XlsShading), true);
    if (b != nullptr) std::memcpy(b, reinterpret_cast<const void*>(sizeOrData), sizeof(XlsShading));
    return b;
  }
  finding("HostTextAlloc of an unknown kind");
}

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Aborting turns a broken rule into a crash, which the fuzzer reports together with the input.
// Callers rely on this not returning, since they go on to use what they have just checked.
void finding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

// Advances data and size past the knob bytes, so the caller is left with the file itself. Input
// shorter than the knobs is padded with zeros. For example, k[2] = 0x0E has bits 1, 2 and 3 set:
// failures hit text allocations, the extended call is used and the option flags are 1.
Knobs takeKnobs(const uint8_t*& data, size_t& size) {
  uint8_t k[kKnobBytes] = {};
  const size_t n = size < kKnobBytes ? size : kKnobBytes;
  std::memcpy(k, data, n);
  data += n;
  size -= n;
  Knobs knobs;
  knobs.failAt = uint32_t(k[0] | k[1] << 8);
  knobs.failFromThenOn = (k[2] & 1) != 0;
  knobs.failText = (k[2] & 2) != 0;
  knobs.readChunk = k[3] & 0x7F;  // 0 (as asked) or 1 to 127 bytes per read
  knobs.offsetPick = le32(k + 4);
  // Byte 2 bit 2: the extended call; bits 3 to 7 its option flags; byte 3 bit 7 an older
  // caller's options, which end after the flags.
  knobs.extended = (k[2] & 4) != 0;
  knobs.options.size = (k[3] & 0x80) != 0 ? 8 : sizeof(XlsOptions);
  knobs.options.flags = uint32_t(k[2] >> 3);
  // Full options carry a converter for double-byte code pages that misbehaves as it is told.
  if (knobs.options.size == sizeof(XlsOptions)) knobs.options.decodeCodePage = decodeCodePage;
  return knobs;
}

// The input is used in place and must outlive the Host. Both tables store this, so a Host must
// stay at its address while the library uses them.
Host::Host(const uint8_t* d, size_t s, const Knobs& k, size_t bound)
    : memoryBound(bound), knobs(k), data(d), size(s) {
  stream_.host = this;
  services_.host = this;
  stream_.table.prepare = streamPrepare;
  stream_.table.read = streamRead;
  stream_.table.seek = streamSeek;
  stream_.table.finish = streamFinish;
  services_.table.loadModule = loadModule;
  services_.table.findModuleEntry = findModuleEntry;
  services_.table.unloadModule = unloadModule;
  services_.table.memAlloc = memAlloc;
  services_.table.memFree = memFree;
  services_.table.memRealloc = memRealloc;
  services_.table.memAllocZeroed = memAllocZeroed;
  services_.table.mapFormatKeyword = mapFormatKeyword;
  // XLS_FUZZ_TRACE records where each text block was allocated. XLS_FUZZ_LENIENT_TEXTS makes
  // unclaimed texts be counted and freed instead of reported.
  trace_ = std::getenv("XLS_FUZZ_TRACE") != nullptr;
  strictTexts_ = std::getenv("XLS_FUZZ_LENIENT_TEXTS") == nullptr;
}

// Only text blocks can be released here, because texts_ remembers their addresses; heap blocks are
// merely counted.
Host::~Host() {
  for (const void* b : texts_) std::free(static_cast<size_t*>(const_cast<void*>(b)) - 2);
}

HostTextAlloc Host::textAlloc() const { return textAllocFn; }

// Text and heap calls are counted separately from 1, and only the kind chosen by failText can
// fail. With failAt 3 the third such call fails, and with failFromThenOn each later one too;
// failAt 0 turns failures off.
bool Host::failNext(bool isText) {
  const uint64_t n = isText ? ++textCalls : ++allocCalls;
  if (knobs.failAt == 0 || knobs.failText != isText) return false;
  return knobs.failFromThenOn ? n >= knobs.failAt : n == knobs.failAt;
}

void* Host::heapAlloc(size_t n, bool isText) {
  if (failNext(isText)) return nullptr;
  // Written as a subtraction so that a huge n cannot overflow the sum. With a bound of 1000 and
  // 900 bytes in use, a request for 200 is a finding, as 900 > 800. Headers are not counted.
  if (n > memoryBound || bytes > memoryBound - n) finding("memory bound exceeded");
  // At least one byte follows the header, so a request for 0 bytes still gets its own block,
  // recorded with size 0.
  auto* b = static_cast<size_t*>(std::malloc(kHeader + (n ? n : 1)));
  if (b == nullptr) return nullptr;
  b[0] = n;
  b[1] = isText ? kTextMagic : kLiveMagic;
  bytes += n;
  if (bytes > peak) peak = bytes;
  void* block = b + 2;
  if (isText) {
    texts_.insert(block);
    if (trace_) {
      std::vector<void*> frames(32);
      frames.resize(size_t(backtrace(frames.data(), int(frames.size()))));
      textOrigins_[block] = frames;
    }
  } else {
    ++live;
  }
  return block;
}

// isText must match how the block was allocated, as it selects the bookkeeping. A text block is
// looked up in texts_ before its header is used; a heap block is recognised by its mark.
void Host::heapFree(void* block, bool isText) {
  if (block == nullptr) return;
  auto* b = static_cast<size_t*>(block) - 2;
  if (isText) {
    if (texts_.erase(block) == 0) finding("text block freed twice or never handed out");
    if (trace_) textOrigins_.erase(block);
  } else {
    if (b[1] != kLiveMagic) finding("memFree of a block the heap never handed out");
    --live;
  }
  b[1] = 0;
  bytes -= b[0];
  std::free(b);
}

// Moves the block even when it shrinks, so the old address is invalid after a success. Old and new
// block count together while copying: growing 600 bytes to 800 needs room for 1400. The call also
// counts as a heap allocation for failAt.
void* Host::heapResize(void* block, size_t n) {
  if (block == nullptr) return heapAlloc(n, false);
  auto* old = static_cast<size_t*>(block) - 2;
  if (old[1] != kLiveMagic) finding("memRealloc of a block the heap never handed out");
  void* fresh = heapAlloc(n, false);
  if (fresh == nullptr) return nullptr;  // the old block stays valid
  std::memcpy(fresh, block, old[0] < n ? old[0] : n);
  heapFree(block, false);
  return fresh;
}

// A hyperlink's text: a HostTextAlloc block, terminated in it, UTF-8 when asked; given back.
void Host::takeLinkText(char*& text, bool utf8) {
  if (text == nullptr) return;
  if (!ownsText(text)) finding("link text is not a block from HostTextAlloc");
  // The size in the header is readable only once ownsText has confirmed the block. It bounds the
  // search for the NUL, and strlen may run only after that search has succeeded.
  const size_t capacity = (reinterpret_cast<size_t*>(text) - 2)[0];
  if (memchr(text, 0, capacity) == nullptr) finding("link text not terminated in its block");
  if (utf8 && !xlsIsUtf8(text, std::strlen(text))) finding("link text not UTF-8");
  heapFree(text, true);
  text = nullptr;
}

// What xlsCellValue says after every record: a value of a known type for a cell, nothing for
// any other kind.
void Host::checkCellValue(XlsContext* ctx, const XlsOutRecord& record) {
  XlsCellValue value;
  // The filler makes a field the library leaves unwritten likely to fail the checks below. The
  // size has to be set afterwards, or the filler would overwrite it.
  std::memset(&value, 0xA5, sizeof value);
  value.size = sizeof value;
  const int32_t result = xlsCellValue(ctx, &value);
  if (record.kind != kindCell) {
    if (result != 1) finding("a cell value after a record that is no cell");
    return;
  }
  if (result != 0) finding("no cell value after a cell record");
  constexpr uint32_t kFlags = xlsValueFormula | xlsValueDate | xlsValueTime | xlsValueDate1904;
  if (value.type < xlsValueBlank || value.type > xlsValueError || (value.flags & ~kFlags) != 0) {
    finding("a cell value of an unknown type or with unknown flags");
  }
  if (value.type != xlsValueNumber && (value.flags & (xlsValueDate | xlsValueTime)) != 0) {
    finding("a date or time that is no number");
  }
  const void* nul = std::memchr(value.errorText, 0, sizeof value.errorText);
  // The text must start with '#' exactly when the type is an error: a number with an error text is
  // a finding, and so is an error with an empty one.
  if (nul == nullptr || (value.type == xlsValueError) != (value.errorText[0] == '#')) {
    finding("an error text that does not fit its type");
  }
}

// Checks the blocks a record points to and gives them back, as a host that is done with them.
void Host::takeRecord(XlsOutRecord& record) {
  // Opened with UTF-8 texts, every text and face name must be UTF-8.
  const bool utf8 = knobs.extended && (knobs.options.flags & xlsOptionUtf8) != 0;
  if (record.kind == kindCell) {
    char* text = record.payload.cell.text;
    if (text != nullptr) {
      if (!ownsText(text)) finding("cell text is not a block from HostTextAlloc");
      const size_t capacity = (reinterpret_cast<size_t*>(text) - 2)[0];
      if (memchr(text, 0, capacity) == nullptr) finding("cell text not terminated in its block");
      if (utf8 && !xlsIsUtf8(text, std::strlen(text))) finding("cell text not UTF-8");
      heapFree(text, true);
    }
    // The shading is a copy made by textAllocFn for kind 3, so it is released as a text block like
    // the cell's text.
    void* shading = record.payload.cell.shadingHandle;
    if (shading != nullptr) {
      if (!ownsText(shading)) finding("shading handle not from HostTextAlloc");
      heapFree(shading, true);
    }
    if (utf8) checkFaceName(record.payload.cell.attr);
    record.payload.cell.text = nullptr;
    record.payload.cell.shadingHandle = nullptr;
  } else if (record.kind == kindObject) {
    char* text = record.payload.object.text;
    if (text != nullptr) {
      auto* b = reinterpret_cast<size_t*>(text) - 2;
      // Unlike a cell's text, an object's text comes from memAlloc, so it is checked by the heap
      // mark and freed as a heap block.
      if (b[1] != kLiveMagic) finding("object text is not a block from memAlloc");
      if (memchr(text, 0, b[0]) == nullptr) finding("object text not terminated in its block");
      if (utf8 && !xlsIsUtf8(text, std::strlen(text))) finding("object text not UTF-8");
      if (utf8) checkFaceName(record.payload.object.attr);
      heapFree(text, false);
    }
    record.payload.object.text = nullptr;
  } else if (record.kind == kindMergedCells) {
    // A document opened through xlsInit passes no options, so there this record is a finding
    // whatever the flag bits say.
    if (!knobs.extended || (knobs.options.flags & xlsOptionMergedCells) == 0) {
      finding("a merged range the host did not ask for");
    }
    const XlsMergedCellsRecord& m = record.payload.mergedCells;
    // Ranges count from 1 and include both ends, so cell A1 alone is rows 1 to 1 and columns 1 to
    // 1.
    if (m.firstRow < 1 || m.firstRow > m.lastRow || m.lastRow > 65536 || m.firstColumn < 1 ||
        m.firstColumn > m.lastColumn || m.lastColumn > 256) {
      finding("a merged range outside the sheet");
    }
  } else if (record.kind == kindHyperlink) {
    if (!knobs.extended || (knobs.options.flags & xlsOptionHyperlinks) == 0) {
      finding("a hyperlink the host did not ask for");
    }
    XlsHyperlinkRecord& h = record.payload.hyperlink;
    if (h.firstRow < 1 || h.firstRow > h.lastRow || h.lastRow > 65536 || h.firstColumn < 1 ||
        h.firstColumn > h.lastColumn || h.lastColumn > 256 || h.linkType < xlsLinkUrl ||
        h.linkType > xlsLinkOther) {
      finding("a hyperlink outside the sheet or of an unknown type");
    }
    takeLinkText(h.target, utf8);
    takeLinkText(h.location, utf8);
    takeLinkText(h.description, utf8);
  } else if (record.kind < kindDocument || record.kind > kindPageSetup || record.kind == 13 ||
             record.kind == 14) {
    // Reached for kinds outside kindDocument to kindPageSetup and for 13 and 14. Other kinds
    // within that range pass without further checks.
    finding("record of an unknown kind");
  }
}

void expectRefusal(const XlsStatus& status) {
  if (status.code <= xlsStatusOk || status.code >= xlsStatusCount) {
    finding("a refusal without a reason of this build");
  }
  if (xlsStatusText(status.code) == nullptr || status.reserved != 0) finding("a bad status");
}

// Returns false when the library refuses the sheet, which is a valid outcome for damaged input or
// an injected failure, and true after a conversion that was closed again. inputSize serves only to
// set the call budget.
bool Host::convertSheet(uint32_t offset, size_t inputSize) {
  position = 0;
  // Starts at -1 so that a status the library never filled in is not taken for a success or a
  // known refusal.
  XlsStatus status{-1, 0, 0};
  XlsContext* ctx = knobs.extended
                        ? xlsOpen(stream(), offset, textContext(), services(), textAlloc(),
                                  &knobs.options, &status)
                        : xlsInit(stream(), offset, textContext(), services(), textAlloc());
  if (ctx == nullptr) {
    if (knobs.extended) expectRefusal(status);
    expectNoLiveBlocks();
    return false;
  }
  if (knobs.extended && status.code != xlsStatusOk) finding("an open document with a reason");
  XlsOutRecord record;
  std::memset(&record, 0xA5, sizeof record);
  // The allowance grows with the input, so a sheet that keeps producing records out of proportion
  // to its size is a finding. Reaching kMaxProcessCalls within the budget just stops the loop,
  // with ended still false.
  const uint64_t budget = kCallsPerInputByte * inputSize + kCallsPerSheet;
  uint64_t cells = 0;
  bool ended = false;
  for (uint64_t calls = 1; calls <= kMaxProcessCalls; ++calls) {
    if (calls > budget) finding("xlsProcess call bound exceeded");
    // Kinds overlap in the payload: a field one kind leaves unwritten may hold another kind's
    // bytes. The pointer fields are cleared before each call, so a pointer found set afterwards
    // was written by this call.
    record.payload.cell.text = nullptr;
    record.payload.cell.shadingHandle = nullptr;
    record.payload.object.text = nullptr;
    record.payload.hyperlink.target = nullptr;
    record.payload.hyperlink.location = nullptr;
    record.payload.hyperlink.description = nullptr;
    const int32_t result = xlsProcess(ctx, &record);
    if (result == 0) {
      checkCellValue(ctx, record);
      takeRecord(record);
      if (record.kind == kindCell) ++cells;
    } else {
      XlsCellValue value{};
      value.size = sizeof value;
      if (xlsCellValue(ctx, &value) != 1) finding("a cell value after the end");
    }
    // takeRecord has already freed what the record carried, so a text still in texts_ here was
    // never handed over. This also covers the call that ended the sheet.
    releaseUnclaimedTexts();
    if (result != 0) {
      ended = true;
      break;
    }
  }
  // The summary of an ended sheet counts the cells handed over, and no more than its records
  // hold.
  XlsSheetSummary summary{};
  summary.size = sizeof summary;
  const bool summarized = xlsSheetSummary(ctx, &summary) == 0;
  // If the loop stopped at kMaxProcessCalls, the sheet has not ended and the library must refuse
  // the summary.
  if (summarized != ended) finding("a summary before the end, or none after it");
  if (summarized && (summary.cellsShown != cells || summary.cellsShown > summary.cellsHeld)) {
    finding("the summary's cell counts disagree with the cells handed over");
  }
  if (xlsTheEnd(ctx) != 0) finding("xlsTheEnd failed on a live context");
  expectNoLiveBlocks();
  return true;
}

void Host::releaseUnclaimedTexts() {
  if (texts_.empty()) return;
  if (strictTexts_) {
    // textOrigins_ is filled only while tracing, so without XLS_FUZZ_TRACE this prints nothing and
    // just the finding appears. The 2 passed below is the descriptor of stderr.
    for (const auto& [block, frames] : textOrigins_) {
      if (texts_.count(block) == 0) continue;
      std::fprintf(stderr, "text block %p allocated at:\n", block);
      backtrace_symbols_fd(frames.data(), int(frames.size()), 2);
    }
    finding("text allocated and handed to the host in no record");
  }
  // heapFree erases the block from texts_, so the loop takes the first element anew each time
  // instead of holding an iterator.
  while (!texts_.empty()) {
    ++unclaimedTexts;
    heapFree(const_cast<void*>(*texts_.begin()), true);
  }
}

void Host::expectNoLiveBlocks() const {
  if (live != 0) finding("blocks left after the document was closed");
  if (!texts_.empty()) finding("texts allocated and handed to the host in no record");
}

namespace {

// seen counts the sheets reported, including those beyond max whose offsets are not stored.
struct ListVisit {
  uint32_t* offsets;
  size_t max;
  uint32_t seen = 0;
};

// Called once per sheet. Indexes must run 1, 2, 3 without gaps, which comparing with the
// incremented seen enforces.
int32_t checkSheet(void* context, const XlsSheetInfo* sheet) {
  auto& v = *static_cast<ListVisit*>(context);
  if (sheet->size != sizeof(XlsSheetInfo) || sheet->index != ++v.seen) finding("sheet numbering");
  if (sheet->name == nullptr || sheet->name[sheet->nameLength] != 0) finding("sheet name");
  if (sheet->type < xlsSheetWorksheet || sheet->type > xlsSheetOther) finding("sheet type");
  if (sheet->visibility < xlsSheetVisible || sheet->visibility > xlsSheetVeryHidden) {
    finding("sheet visibility");
  }
  // With max 16 and 20 sheets, the first 16 offsets are kept and seen ends at 20.
  if (v.seen <= v.max) v.offsets[v.seen - 1] = sheet->offset;
  return 0;
}

}  // namespace

// Returns the library's count, which may exceed max, or a negative number on refusal. A caller
// must therefore limit the count before indexing offsets, as pickOffset does.
int32_t Host::listSheets(uint32_t* offsets, size_t max) {
  position = 0;
  XlsStatus status{-1, 0, 0};
  ListVisit visit{offsets, max};
  const int32_t count =
      xlsListSheets(stream(), services(), &knobs.options, checkSheet, &visit, &status);
  if (count < 0) {
    expectRefusal(status);
  } else if (status.code != xlsStatusOk || uint32_t(count) != visit.seen) {
    finding("a sheet list that does not add up");
  }
  expectNoLiveBlocks();
  return count;
}

// Walks the records itself, each a 4-byte header of little-endian id and length followed by its
// data, and collects sheet offsets up to the end-of-globals record. Streams that do not begin with
// the bytes 09 08 give none. Sheet types are not looked at, so charts and macro sheets are listed
// too.
size_t boundSheetOffsets(const uint8_t* s, size_t size, uint32_t* out, size_t max) {
  size_t found = 0, pos = 0;
  if (size < 4 || s[0] != 0x09 || s[1] != 0x08) return 0;
  while (found < max && size - pos >= 4) {
    const uint32_t id = uint32_t(s[pos] | s[pos + 1] << 8);
    const uint32_t length = uint32_t(s[pos + 2] | s[pos + 3] << 8);
    // Stops at a record that claims more data than remains. This keeps pos within size, so the
    // subtraction in the loop condition cannot wrap.
    if (size - pos - 4 < length) break;
    if (id == 0x000A) break;
    if (id == 0x0085 && length >= 4) out[found++] = le32(s + pos + 4);
    pos += 4 + length;
  }
  return found;
}

// With the top bit clear, offsetPick itself is the offset, however wild. With it set, the low byte
// picks a listed sheet: 0x80000005 with 3 sheets gives 5 % 3 = 2, the third. listed must hold
// min(count, 16) entries.
uint32_t pickOffset(const Knobs& knobs, const uint8_t* stream, size_t size, const uint32_t* listed,
                    int32_t count) {
  if ((knobs.offsetPick & 0x80000000u) == 0) return knobs.offsetPick;
  if (knobs.extended && count > 0) {
    return listed[(knobs.offsetPick & 0xFF) % uint32_t(count < 16 ? count : 16)];
  }
  uint32_t offsets[16];
  const size_t n = boundSheetOffsets(stream, size, offsets, 16);
  // Without any sheet found the answer is 0, which the targets take as a sign that the run at
  // offset 0 is enough.
  return n == 0 ? 0 : offsets[(knobs.offsetPick & 0xFF) % n];
}

}  // namespace xlsfuzz
