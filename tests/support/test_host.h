// An in-memory filter host for tests: logs the calls the library makes, tracks every block it
// hands out, and can fail the N-th allocation, the N-th text allocation, or any host call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xlsfilter.h"

namespace xlstest {

// The tracked heap behind memAlloc and friends. The library passes the address of the services'
// memoryContext entry; the host keeps a pointer to this heap there.
struct TestHeap {
  enum class Mode { never, once, fromThenOn };
  Mode mode = Mode::never;
  long failAt = 0;   // the failAt-th allocating call (1-based) fails
  long calls = 0;    // allocating calls so far (memAlloc, memRealloc, memAllocZeroed)
  long live = 0;     // blocks handed out and not freed
  size_t bytes = 0;  // live bytes
  size_t peak = 0;
  size_t limit = SIZE_MAX;  // allocations beyond this many live bytes fail
  bool injected = false;    // an injected failure happened
  long badFrees = 0;        // frees of blocks this heap never handed out

  bool shouldFail();
  void* alloc(size_t size);
  void release(void* block);
  void* resize(void* block, size_t size);
};

// One output record as the test saw it: the raw payload plus the texts it pointed to.
struct Rec {
  int32_t kind = 0;
  XlsOutPayload p{};
  bool hasText = false;
  std::string text;  // cell or object text
  bool hasShading = false;
  XlsShading shading{};  // what a cell's shading handle pointed to
  // A hyperlink's target, location and description ("<null>" for none).
  std::string link[3];
};

struct SheetRun {
  bool opened = false;
  std::vector<Rec> records;
  int32_t processCalls = 0;
  bool endedCleanly = false;  // xlsProcess returned 1 before the call cap
  // What xlsSheetSummary said once the sheet ended (summarized false when it refused).
  XlsSheetSummary summary{};
  bool summarized = false;
  // Convenience views.
  std::vector<const Rec*> cells() const;
  const Rec* cellAt(int32_t row, int32_t column) const;  // 1-based
};

struct TestHostOptions {
  long failAllocation = 0;  // fail the N-th allocating call (0 = never)
  bool failFromThenOn = false;
  long failTextAlloc = 0;       // fail the N-th HostTextAlloc call (0 = never)
  uint32_t readChunk = 0;       // at most this many bytes per read call (0 = as asked)
  uint32_t overlongReadAt = 0;  // the N-th read call claims one byte more than asked (0 = never)
  bool failPrepare = false;
  bool failSeek = false;
  bool nullFinish = false;
  bool failLoadModule = false;
  bool noEntryPoint = false;    // findModuleEntry returns null
  bool wrongByteOrder = false;  // unused by the library; kept for symmetry
  uint8_t recordFill = 0;       // byte the output record is filled with before the first call
  int32_t maxProcessCalls = 10'000'000;
  // Options of the extended opening (XlsOptionFlag bits, the converter for double-byte code
  // pages); all zero opens as xlsInit does.
  uint32_t optionFlags = 0;
  XlsCodePageDecoder decodeCodePage = nullptr;
  void* decodeContext = nullptr;
};

class TestHost {
 public:
  explicit TestHost(std::vector<uint8_t> data, TestHostOptions options = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // xlsInit on this host's stream; xlsOpen with the options' flags and converter when any is
  // set.
  XlsContext* open(uint32_t sheetOffset = 0);
  // xlsOpen on this host's stream.
  XlsContext* openWith(uint32_t sheetOffset, const XlsOptions* options, XlsStatus* status);
  // Opens, runs xlsProcess to the end (or the cap), calls xlsTheEnd.
  SheetRun run(uint32_t sheetOffset = 0);
  // The same through xlsOpen.
  SheetRun runWith(uint32_t sheetOffset, const XlsOptions* options, XlsStatus* status);
  // Collects the records of an already opened context, then closes it.
  SheetRun drain(XlsContext* ctx);

  TestHeap heap;
  std::vector<std::string> log;  // host calls other than memory operations, in order
  long textAllocCalls = 0;
  bool textAllocInjected = false;
  long textBlocks = 0;  // texts and shading handles the host holds
  uint32_t readCalls = 0;
  int finishCalls = 0;

  // The services table the library sees; its memoryContext entry points at the heap.
  HostServices& services() { return services_.table; }
  HostTextAlloc textAlloc;
  void* textContext() { return this; }
  HostStream* stream() { return &stream_.table; }

  const std::vector<uint8_t>& data() const { return data_; }
  TestHostOptions options;

  // Internals used by the callbacks.
  struct Stream {
    HostStream table;  // first member: the library sees this
    TestHost* host;
  };
  struct Services {
    HostServices table;  // first member: the library sees this
    TestHost* host;
  };
  uint32_t position = 0;
  std::vector<void*> hostBlocks;  // text blocks and shading handles, freed by the destructor
  TestHeap* heapPtr = &heap;

 private:
  std::vector<uint8_t> data_;
  Stream stream_{};
  Services services_{};
};

// A host's converter for the double-byte code pages (XlsCodePageDecoder), through the C
// library's iconv: -1 when iconv cannot convert the text.
int32_t iconvCodePageDecoder(void* context, uint32_t codePage, const uint8_t* text, uint32_t length,
                             char* out, uint32_t capacity);

std::vector<uint8_t> readFile(const std::string& path);
// The shared corpus folder, or "" when it is absent (tests then skip with kNoCorpus).
std::string corpusDir();
// The one skip message of a test that needs the corpus: scripts/run-ctest counts the cases
// skipped with it and tells how to enable them.
inline constexpr const char* kNoCorpus =
    "no corpus: set XLS_CORPUS_DIR or put the corpus at ../shared/corpus";

}  // namespace xlstest
