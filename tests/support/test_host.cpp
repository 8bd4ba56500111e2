// The in-memory test host.
#include "test_host.h"

#include <iconv.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "cfb/cfb.h"

namespace xlstest {

// ---- Tracked heap ----

namespace {
// Two size_t words sit in front of each block: the requested size, then the mark that release
// checks. On a 64-bit build that is 16 bytes, so the pointer handed out keeps malloc's alignment.
constexpr size_t kHeader = 2 * sizeof(size_t);
constexpr size_t kMagic = 0x5E1FB10C;
}  // namespace

// The memory callbacks ask this once per request before touching the heap, so the alloc inside a
// resize is not counted again. With failAt 3, once refuses only the third call, while fromThenOn
// refuses the third and all later ones.
bool TestHeap::shouldFail() {
  ++calls;
  const bool fail =
      (mode == Mode::once && calls == failAt) || (mode == Mode::fromThenOn && calls >= failAt);
  if (fail) injected = true;
  return fail;
}

void* TestHeap::alloc(size_t size) {
  // The inner min keeps the unsigned subtraction from wrapping when the limit has been set below
  // the live bytes. With limit 100 and 60 bytes live, a request for 40 passes and one for 41 is
  // refused.
  if (size > limit - std::min(limit, bytes)) return nullptr;
  auto* b = static_cast<size_t*>(std::malloc(kHeader + (size ? size : 1)));
  if (b == nullptr) return nullptr;
  b[0] = size;
  b[1] = kMagic;
  ++live;
  bytes += size;
  peak = std::max(peak, bytes);
  return reinterpret_cast<uint8_t*>(b) + kHeader;
}

void TestHeap::release(void* block) {
  if (block == nullptr) return;
  auto* b = reinterpret_cast<size_t*>(static_cast<uint8_t*>(block) - kHeader);
  // A block without the mark is only counted; it is not freed, and live and bytes stay as they
  // were.
  if (b[1] != kMagic) {
    ++badFrees;
    return;
  }
  b[1] = 0;
  --live;
  bytes -= b[0];
  std::free(b);
}

// Always moves the block, so a pointer kept across a resize goes stale even when the block
// shrinks. Old and new block are live together for a moment: both count towards peak and the
// limit, so under a limit of 100, growing a block of 60 to 70 fails.
void* TestHeap::resize(void* block, size_t size) {
  if (block == nullptr) return alloc(size);
  auto* old = reinterpret_cast<size_t*>(static_cast<uint8_t*>(block) - kHeader);
  void* fresh = alloc(size);
  if (fresh == nullptr) return nullptr;  // the old block stays valid
  std::memcpy(fresh, block, std::min(old[0], size));
  release(block);
  return fresh;
}

namespace {

// The library passes the address of the memoryContext entry, which itself holds a TestHeap
// pointer, hence the double dereference.
TestHeap& heapOf(void* mem) { return **static_cast<TestHeap**>(mem); }
// The cast from table to enclosing struct holds only while table stays the first member of Stream
// and Services.
TestHost& hostOf(HostStream* s) { return *reinterpret_cast<TestHost::Stream*>(s)->host; }
TestHost& hostOf(HostServices* s) { return *reinterpret_cast<TestHost::Services*>(s)->host; }

void* memAlloc(void* mem, size_t size) {
  TestHeap& h = heapOf(mem);
  return h.shouldFail() ? nullptr : h.alloc(size);
}
void memFree(void* mem, void* block) { heapOf(mem).release(block); }
void* memRealloc(void* mem, void* block, size_t size) {
  TestHeap& h = heapOf(mem);
  return h.shouldFail() ? nullptr : h.resize(block, size);
}
void* memAllocZeroed(void* mem, size_t count, size_t size) {
  TestHeap& h = heapOf(mem);
  if (h.shouldFail()) return nullptr;
  // Refuses a product that would wrap around, which would otherwise yield a block far smaller than
  // asked for. The call has already been counted by then.
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* b = h.alloc(count * size);
  if (b != nullptr) std::memset(b, 0, count * size);
  return b;
}

// ---- Stream ----

int32_t streamPrepare(HostStream* s) {
  TestHost& h = hostOf(s);
  h.log.push_back("prepare");
  return h.options.failPrepare ? 0 : 1;
}
uint32_t streamRead(HostStream* s, void* buffer, uint32_t count) {
  TestHost& h = hostOf(s);
  // Shared with wrapReadStream, so overlongReadAt numbers raw stream reads and storage stream
  // reads in one sequence.
  ++h.readCalls;
  // A broken host: it claims more than it was asked for (and writes nothing).
  if (h.readCalls == h.options.overlongReadAt) return count + 1;
  const auto size = uint32_t(h.data().size());
  // A seek may leave the position beyond the end; testing that first yields 0 instead of a wrapped
  // difference. With 10 bytes of data, position 8 and count 4, n is 2, and a readChunk of 1 cuts
  // it to 1.
  uint32_t n = h.position >= size ? 0 : std::min(count, size - h.position);
  if (h.options.readChunk != 0) n = std::min(n, h.options.readChunk);
  if (n) std::memcpy(buffer, h.data().data() + h.position, n);
  h.position += n;
  return n;
}
// Only origin 0, an absolute offset, is accepted. Success is 1 and failure 0, and a refused seek
// is logged too but leaves the position alone.
int32_t streamSeek(HostStream* s, uint32_t offset, int32_t origin) {
  TestHost& h = hostOf(s);
  h.log.push_back("seek " + std::to_string(offset));
  if (h.options.failSeek || origin != 0) return 0;
  h.position = offset;
  return 1;
}
int32_t streamFinish(HostStream* s) {
  TestHost& h = hostOf(s);
  h.log.push_back("finish");
  ++h.finishCalls;
  return 0;
}

// ---- Compound-file module, wrapped so that every call is logged ----

struct WrappedStorage {
  TestHost* host;
  // The module's own storage handle. The library holds the WrappedStorage instead, so each wrapper
  // must pass this one on to api.
  void* real;
  CompoundFileApi api;
};

void* wrapOpenStorage(HostStream* s, void* mem) {
  TestHost& h = hostOf(s);
  h.log.push_back("openStorage");
  CompoundFileApi api{};
  GetOLEInterface(&api);
  void* real = api.openStorage(s, mem);
  if (real == nullptr) return nullptr;
  // Comes from plain new rather than the tracked heap, so the wrapper disturbs neither the live
  // count nor the numbering of injected failures. wrapCloseStorage deletes it.
  auto* w = new WrappedStorage{&h, real, api};
  return w;
}
int32_t wrapOpenStream(void* st, const char* name) {
  auto* w = static_cast<WrappedStorage*>(st);
  w->host->log.push_back(std::string("openStream ") + name);
  return w->api.openStream(w->real, name);
}
int32_t wrapSeekStream(void* st, uint32_t offset, int32_t origin) {
  auto* w = static_cast<WrappedStorage*>(st);
  w->host->log.push_back("seekStream " + std::to_string(offset));
  // Failure is -1 here, unlike the 0 of streamSeek.
  if (w->host->options.failSeek) return -1;
  return w->api.seekStream(w->real, offset, origin);
}
uint32_t wrapReadStream(void* st, void* buffer, uint32_t count) {
  auto* w = static_cast<WrappedStorage*>(st);
  ++w->host->readCalls;
  if (w->host->readCalls == w->host->options.overlongReadAt) return count + 1;
  // The count is cut before the real read, so the module is never asked for bytes that the caller
  // would not receive.
  if (w->host->options.readChunk != 0) count = std::min(count, w->host->options.readChunk);
  return w->api.readStream(w->real, buffer, count);
}
int32_t wrapCloseStorage(void* st) {
  auto* w = static_cast<WrappedStorage*>(st);
  w->host->log.push_back("closeStorage");
  // The real storage is closed while the wrapper still holds its handle and table; after the
  // delete the library's handle is dead.
  const int32_t r = w->api.closeStorage(w->real);
  delete w;
  return r;
}
int32_t wrapCloseStream(void* st, const char* name) {
  auto* w = static_cast<WrappedStorage*>(st);
  w->host->log.push_back(std::string("closeStream ") + name);
  return w->api.closeStream(w->real, name);
}

int32_t testGetOLEInterface(CompoundFileApi* table) {
  *table = CompoundFileApi{};
  table->openStorage = wrapOpenStorage;
  table->openStream = wrapOpenStream;
  table->seekStream = wrapSeekStream;
  table->readStream = wrapReadStream;
  table->closeStorage = wrapCloseStorage;
  table->closeStream = wrapCloseStream;
  return 0;
}

// Only its address matters: loadModule hands it out as the module handle and findModuleEntry
// accepts no other.
int moduleToken;

int32_t loadModule(HostServices* s, const char* fileName, void** handle) {
  TestHost& h = hostOf(s);
  h.log.push_back(std::string("loadModule ") + fileName);
  if (h.options.failLoadModule || std::strcmp(fileName, "marlstor.dll") != 0) return 0;
  *handle = &moduleToken;
  return 1;
}
void* findModuleEntry(HostServices* s, void* handle, const char* entryName) {
  TestHost& h = hostOf(s);
  h.log.push_back(std::string("findModuleEntry ") + entryName);
  if (h.options.noEntryPoint || handle != &moduleToken ||
      std::strcmp(entryName, "GetOLEInterface") != 0)
    return nullptr;
  return reinterpret_cast<void*>(&testGetOLEInterface);
}
int32_t unloadModule(HostServices* s, void*) {
  hostOf(s).log.push_back("unloadModule");
  return 1;
}
const char* mapFormatKeyword(HostServices*, const char* text) { return text; }

// For kind 0 sizeOrData is a byte count, for kind 3 the address of an XlsShading to copy; other
// kinds get null. Blocks come from plain malloc, outside TestHeap's accounts, and live until the
// host is destroyed.
void* textAllocFn(void* context, int32_t kind, uintptr_t sizeOrData, int32_t) {
  auto& h = *static_cast<TestHost*>(context);
  ++h.textAllocCalls;
  if (h.options.failTextAlloc != 0 && h.textAllocCalls == h.options.failTextAlloc) {
    h.textAllocInjected = true;
    return nullptr;
  }
  void* block = nullptr;
  if (kind == 0) {
    block = std::malloc(sizeOrData ? sizeOrData : 1);
    // A non-zero fill makes text that the library forgot to write or terminate show up in a test.
    if (block) std::memset(block, 0xAB, sizeOrData ? sizeOrData : 1);
  } else if (kind == 3) {
    block = std::malloc(sizeof(XlsShading));
    if (block) std::memcpy(block, reinterpret_cast<const void*>(sizeOrData), sizeof(XlsShading));
  } else {
    return nullptr;
  }
  if (block) {
    h.hostBlocks.push_back(block);
    ++h.textBlocks;
  }
  return block;
}

}  // namespace

TestHost::TestHost(std::vector<uint8_t> data, TestHostOptions opts)
    : options(opts), data_(std::move(data)) {
  // The callbacks find their host through these back pointers, so they must be set before the
  // library sees either table.
  stream_.host = this;
  services_.host = this;
  stream_.table.prepare = streamPrepare;
  stream_.table.read = streamRead;
  stream_.table.seek = streamSeek;
  stream_.table.finish = options.nullFinish ? nullptr : streamFinish;
  services_.table.loadModule = loadModule;
  services_.table.findModuleEntry = findModuleEntry;
  services_.table.unloadModule = unloadModule;
  services_.table.memoryContext = heapPtr;  // memory calls get &memoryContext: a TestHeap**
  services_.table.memAlloc = memAlloc;
  services_.table.memFree = memFree;
  services_.table.memRealloc = memRealloc;
  services_.table.memAllocZeroed = memAllocZeroed;
  services_.table.mapFormatKeyword = mapFormatKeyword;
  textAlloc = textAllocFn;
  if (options.failAllocation != 0) {
    heap.mode = options.failFromThenOn ? TestHeap::Mode::fromThenOn : TestHeap::Mode::once;
    heap.failAt = options.failAllocation;
  }
}

TestHost::~TestHost() {
  for (void* b : hostBlocks) std::free(b);
}

XlsContext* TestHost::open(uint32_t sheetOffset) {
  position = 0;
  // A decodeContext alone does not select the extended opening; it takes a flag or a converter.
  if (options.optionFlags == 0 && options.decodeCodePage == nullptr) {
    return xlsInit(stream(), sheetOffset, textContext(), &services_.table, textAlloc);
  }
  const XlsOptions opening{sizeof(XlsOptions), options.optionFlags, options.decodeCodePage,
                           options.decodeContext};
  return openWith(sheetOffset, &opening, nullptr);
}

// A null context gives an empty run with opened false, so run and runWith can pass on a failed
// opening unchecked. The call that reports the end counts but adds no record: three records and a
// clean end make four processCalls.
SheetRun TestHost::drain(XlsContext* ctx) {
  SheetRun run;
  run.opened = ctx != nullptr;
  if (ctx == nullptr) return run;
  XlsOutRecord record;
  std::memset(&record, options.recordFill, sizeof record);
  while (run.processCalls < options.maxProcessCalls) {
    ++run.processCalls;
    if (xlsProcess(ctx, &record) != 0) {
      run.endedCleanly = true;
      break;
    }
    Rec r;
    r.kind = record.kind;
    // The payload keeps raw pointers, and an object's text is released below. Tests should read
    // the copies in text, shading and link.
    r.p = record.payload;
    if (record.kind == kindCell) {
      if (record.payload.cell.text != nullptr) {
        r.hasText = true;
        r.text = record.payload.cell.text;
      }
      // The shading handle is written only for BIFF8 cells with a fill; a handle this host
      // gave out points at a copy of the shading.
      void* handle = record.payload.cell.shadingHandle;
      if (handle != nullptr &&
          std::find(hostBlocks.begin(), hostBlocks.end(), handle) != hostBlocks.end()) {
        r.hasShading = true;
        std::memcpy(&r.shading, handle, sizeof r.shading);
      }
    } else if (record.kind == kindHyperlink) {
      const XlsHyperlinkRecord& h = record.payload.hyperlink;
      const char* texts[3] = {h.target, h.location, h.description};
      for (int i = 0; i < 3; ++i) r.link[i] = texts[i] != nullptr ? texts[i] : "<null>";
    } else if (record.kind == kindObject && record.payload.object.text != nullptr) {
      r.hasText = true;
      r.text = record.payload.object.text;
      heap.release(record.payload.object.text);  // the host owns object texts
    }
    run.records.push_back(r);
    // A host clears nothing between calls; pointer fields are reset so that a stale pointer
    // is never mistaken for a fresh one.
    if (record.kind == kindCell) {
      record.payload.cell.text = nullptr;
      record.payload.cell.shadingHandle = nullptr;
    }
    if (record.kind == kindObject) record.payload.object.text = nullptr;
    if (record.kind == kindHyperlink) {
      record.payload.hyperlink.target = nullptr;
      record.payload.hyperlink.location = nullptr;
      record.payload.hyperlink.description = nullptr;
    }
  }
  // The size is filled in before the call, and the summary is taken before xlsTheEnd closes the
  // context. Both steps also run when the call cap stopped the loop.
  run.summary.size = sizeof run.summary;
  run.summarized = xlsSheetSummary(ctx, &run.summary) == 0;
  xlsTheEnd(ctx);
  return run;
}

// The options parameter hides the member of the same name, so the host's own flags and converter
// play no part here.
XlsContext* TestHost::openWith(uint32_t sheetOffset, const XlsOptions* options, XlsStatus* status) {
  position = 0;
  return xlsOpen(stream(), sheetOffset, textContext(), &services_.table, textAlloc, options,
                 status);
}

SheetRun TestHost::run(uint32_t sheetOffset) { return drain(open(sheetOffset)); }

SheetRun TestHost::runWith(uint32_t sheetOffset, const XlsOptions* options, XlsStatus* status) {
  return drain(openWith(sheetOffset, options, status));
}

// The pointers lead into records, so the SheetRun must outlive them and its records must not
// change meanwhile.
std::vector<const Rec*> SheetRun::cells() const {
  std::vector<const Rec*> out;
  for (const Rec& r : records)
    if (r.kind == kindCell) out.push_back(&r);
  return out;
}

// The first match wins if a cell was emitted twice; null means there was none.
const Rec* SheetRun::cellAt(int32_t row, int32_t column) const {
  for (const Rec& r : records)
    if (r.kind == kindCell && r.p.cell.row == row && r.p.cell.column == column) return &r;
  return nullptr;
}

int32_t iconvCodePageDecoder(void*, uint32_t codePage, const uint8_t* text, uint32_t length,
                             char* out, uint32_t capacity) {
  // Code page 932, for example, becomes the iconv name CP932.
  const std::string from = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
  auto* in = reinterpret_cast<char*>(const_cast<uint8_t*>(text));
  size_t inLeft = length, outLeft = capacity;
  char* to = out;
  const size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  // iconv moves the output pointer along, so the difference is the number of bytes written, with
  // no terminator added. An unknown code page, malformed text or too small a buffer all give -1.
  return done == static_cast<size_t>(-1) ? -1 : static_cast<int32_t>(to - out);
}

std::vector<uint8_t> readFile(const std::string& path) {
  // Opening at the end lets tellg report the size. A file that cannot be opened gives the same
  // empty vector as an empty one.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const auto size = static_cast<size_t>(in.tellg());
  std::vector<uint8_t> bytes(size);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  return bytes;
}

std::string corpusDir() {
  const char* env = std::getenv("XLS_CORPUS_DIR");
  // When the variable is set it is the only place tried; a folder without MANIFEST.tsv then counts
  // as absent, with no fallback to the default path.
  std::string dir = env ? env : std::string(XLS_SOURCE_DIR) + "/../shared/corpus";
  struct stat st {};
  if (stat((dir + "/MANIFEST.tsv").c_str(), &st) != 0) return "";
  return dir;
}

}  // namespace xlstest
