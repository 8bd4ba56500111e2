// The benchmark host.
#include "bench_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cfb/cfb.h"
#include "entry/context.h"
#include "numfmt/numfmt.h"

namespace xlsbench {

namespace {

// A request for 0 bytes becomes 1, because malloc(0) may return null, which a caller would take
// for a failure.
void* memAlloc(void*, size_t size) { return std::malloc(size ? size : 1); }
void memFree(void*, void* block) { std::free(block); }
// Size 0 becomes 1 here too, since realloc to 0 bytes may free the block the caller still holds.
void* memRealloc(void*, void* block, size_t size) { return std::realloc(block, size ? size : 1); }
void* memAllocZeroed(void*, size_t count, size_t size) {
  return std::calloc(count ? count : 1, size ? size : 1);
}

// The input is already in memory, so there is nothing to prepare or finish. Rewinding is left to
// setInput and open.
int32_t prepareFn(HostStream*) { return 1; }
int32_t finishFn(HostStream*) { return 0; }

// Its address serves as the module handle; the value is not used.
int moduleToken;
// Knows one module, matched by its exact name including case. For another name it returns 0 and
// leaves *handle as it was.
int32_t loadModule(HostServices*, const char* fileName, void** handle) {
  if (std::strcmp(fileName, "marlstor.dll") != 0) return 0;
  *handle = &moduleToken;
  return 1;
}
// Answers for the handle loadModule gave out and for one entry name, with the address of the
// function linked into the program; otherwise null.
void* findModuleEntry(HostServices*, void* handle, const char* entryName) {
  if (handle != &moduleToken || std::strcmp(entryName, "GetOLEInterface") != 0) return nullptr;
  return reinterpret_cast<void*>(&GetOLEInterface);
}
int32_t unloadModule(HostServices*, void*) { return 1; }
const char* mapFormatKeyword(HostServices*, const char* text) { return text; }

}  // namespace

// Raises a smaller arena to 4096 bytes. Each table is paired with a pointer back to this object,
// which is why a host must not be copied: the copy's callbacks would work on the old one.
BenchHost::BenchHost(size_t arenaBytes) : arena_(std::max<size_t>(arenaBytes, 4096)) {
  stream_.host = this;
  services_.host = this;
  stream_.table.prepare = prepareFn;
  stream_.table.read = readFn;
  stream_.table.seek = seekFn;
  stream_.table.finish = finishFn;
  services_.table.loadModule = loadModule;
  services_.table.findModuleEntry = findModuleEntry;
  services_.table.unloadModule = unloadModule;
  services_.table.memAlloc = memAlloc;
  services_.table.memFree = memFree;
  services_.table.memRealloc = memRealloc;
  services_.table.memAllocZeroed = memAllocZeroed;
  services_.table.mapFormatKeyword = mapFormatKeyword;
}

BenchHost::~BenchHost() = default;

void BenchHost::setInput(const uint8_t* data, size_t size) {
  data_ = data;
  size_ = size;
  position_ = 0;
}

// The cast from table to Stream holds because the table is the first member. At the end of the
// input the read comes up short: with 100 bytes and position 90, a request for 20 returns 10, and
// the next returns 0.
uint32_t BenchHost::readFn(HostStream* s, void* buffer, uint32_t count) {
  BenchHost& h = *reinterpret_cast<Stream*>(s)->host;
  const size_t left = h.position_ < h.size_ ? h.size_ - h.position_ : 0;
  const auto n = static_cast<uint32_t>(std::min<size_t>(count, left));
  if (n != 0) std::memcpy(buffer, h.data_ + h.position_, n);
  h.position_ += n;
  return n;
}

// Takes offsets from the start of the input alone. The offset may equal the size, after which
// reads return 0; a refused seek leaves the position unchanged.
int32_t BenchHost::seekFn(HostStream* s, uint32_t offset, int32_t origin) {
  BenchHost& h = *reinterpret_cast<Stream*>(s)->host;
  if (origin != 0 || offset > h.size_) return 0;
  h.position_ = offset;
  return 1;
}

// The meaning of `sizeOrData` depends on `kind`: for 0 it is a byte count, for 3 the address of an
// XlsShading that is copied into the arena. Other kinds get null, though the call is still
// counted.
void* BenchHost::textAllocFn(void* context, int32_t kind, uintptr_t sizeOrData, int32_t) {
  BenchHost& h = *static_cast<BenchHost*>(context);
  ++h.textAllocCalls_;
  size_t size;
  if (kind == 0) {
    size = sizeOrData ? static_cast<size_t>(sizeOrData) : 1;
  } else if (kind == 3) {
    size = sizeof(XlsShading);
  } else {
    return nullptr;
  }
  // Rounds up to a multiple of 8 so that the next block stays aligned: 13 becomes 16.
  size = (size + 7) & ~size_t{7};
  if (size > h.arena_.size()) return nullptr;
  // With 4088 of 4096 bytes used, a request for 16 goes back to offset 0 and overwrites the oldest
  // blocks. A text is therefore good only until the arena wraps.
  if (h.arenaUsed_ + size > h.arena_.size()) h.arenaUsed_ = 0;  // start over
  void* block = h.arena_.data() + h.arenaUsed_;
  h.arenaUsed_ += size;
  if (kind == 3) std::memcpy(block, reinterpret_cast<const void*>(sizeOrData), sizeof(XlsShading));
  return block;
}

// Rewinds input and arena first, so one host can run the same sheet repeatedly; texts from an
// earlier run may then be overwritten.
XlsContext* BenchHost::open(uint32_t sheetOffset) {
  position_ = 0;
  arenaUsed_ = 0;
  if (optionFlags != 0) {
    const XlsOptions options{sizeof(XlsOptions), optionFlags, nullptr, nullptr};
    return xlsOpen(stream(), sheetOffset, textContext(), services(), textAlloc(), &options,
                   nullptr);
  }
  return xlsInit(stream(), sheetOffset, textContext(), services(), textAlloc());
}

uint64_t BenchHost::runSheet(uint32_t sheetOffset, uint64_t* textBytes) {
  XlsContext* ctx = open(sheetOffset);
  if (ctx == nullptr) return 0;
  XlsOutRecord record;
  std::memset(&record, 0, sizeof record);
  uint64_t cells = 0, bytes = 0;
  while (xlsProcess(ctx, &record) == 0) {
    if (record.kind == kindCell) {
      ++cells;
      if (askValues) {
        XlsCellValue value;
        // The size is filled in before the call, so that xlsCellValue can see which structure it
        // was given.
        value.size = sizeof value;
        xlsCellValue(ctx, &value);
        valueSum += static_cast<uint64_t>(value.type) + value.flags;
      }
      // Measured before the next xlsProcess call, which may reuse the arena. Runs that pass no
      // `textBytes` skip the cost of strlen.
      if (textBytes != nullptr && record.payload.cell.text != nullptr) {
        bytes += std::strlen(record.payload.cell.text);
      }
    }
  }
  xlsTheEnd(ctx);
  if (textBytes != nullptr) *textBytes = bytes;
  return cells;
}

// ---- Formatter context ----

namespace {
// Index 0 is an empty placeholder, so months are looked up by their numbers 1 to 12.
constexpr const char* kShortMonths[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kLongMonths[13] = {"",        "January",  "February", "March",  "April",
                                         "May",     "June",     "July",     "August", "September",
                                         "October", "November", "December"};
}  // namespace

// Starts from a zeroed block and sets just the fields below. amText and pmText point into this
// object, so it must outlive the context's use.
FormatterContext::FormatterContext() {
  ctx = static_cast<XlsContext*>(std::calloc(1, sizeof(XlsContext)));
  ctx->services = host.services();
  ctx->textAlloc = host.textAlloc();
  ctx->textAllocContext = host.textContext();
  ctx->bufferStart = ctx->recordPtr = ctx->buffer;
  ctx->biffVersion = 8;
  ctx->isBiff8 = true;
  ctx->nextCustomCode = 164;
  ctx->sectionColour = -1;
  ctx->currencySymbol = '$';
  ctx->thousandsSeparator = ',';
  ctx->decimalSeparator = '.';
  ctx->amText = am_;
  ctx->pmText = pm_;
  for (int i = 0; i < 13; ++i) {
    ctx->shortMonthNames[i] = kShortMonths[i];
    ctx->longMonthNames[i] = kLongMonths[i];
  }
}

// The cache goes first, while the context it is reached through is still whole; the context block
// itself goes last.
FormatterContext::~FormatterContext() {
  xlsFreeNumfmtCache(ctx);
  std::free(ctx->customFormats);
  for (char* t : texts_) std::free(t);
  std::free(ctx);
}

// Copies the text, so the caller's buffer can be reused at once, as the filler loop in the format
// benchmark does. The length is stored in 16 bits, so a text must be shorter than 65,536
// characters.
int32_t FormatterContext::addCustom(const char* text) {
  const size_t n = std::strlen(text);
  char* copy = static_cast<char*>(std::malloc(n + 1));
  std::memcpy(copy, text, n + 1);
  texts_.push_back(copy);
  const uint16_t count = ctx->customFormatCount;
  // realloc may move the table, so the new address is stored back in the context before returning.
  auto* table = static_cast<XlsCustomFormat*>(
      std::realloc(ctx->customFormats, sizeof(XlsCustomFormat) * (count + 1u)));
  table[count].formatText = copy;
  table[count].formatLength = static_cast<uint16_t>(n);
  table[count].formatCode = ctx->nextCustomCode++;
  ctx->customFormats = table;
  ctx->customFormatCount = static_cast<uint16_t>(count + 1);
  return table[count].formatCode;
}

}  // namespace xlsbench
