// The host every fuzz target runs the library in: an in-memory stream, a tracked heap that can
// fail the N-th allocation, a text allocator, and the bounds a run must stay within. A bound that
// is crossed aborts, so that libFuzzer records the input as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "numfmt/engine.h"
#include "xlsfilter.h"

namespace xlsfuzz {

// Peak live bytes may not exceed kMemoryBase + kMemoryPerInputByte * input size. The document
// context alone is about 24 KiB; tables grow with the records that hold them. The custom format
// cache holds up to kXlsFormatCacheSlots prepared plans of a fixed size whatever the input (a
// bounded cache, not growth), so its largest size is part of the base.
inline constexpr size_t kFormatCacheBound = kXlsFormatCacheSlots * sizeof(XlsFormatPlan) + 4096;
inline constexpr size_t kMemoryBase = 64 * 1024 + kFormatCacheBound;
inline constexpr size_t kMemoryPerInputByte = 16;
// xlsProcess calls per sheet may not exceed kCallsPerInputByte * input size + kCallsPerSheet.
inline constexpr uint64_t kCallsPerInputByte = 4;
inline constexpr uint64_t kCallsPerSheet = 1000;
// A run stops (without a finding) after this many calls.
inline constexpr uint64_t kMaxProcessCalls = 1'000'000;

[[noreturn]] void finding(const char* what);

// Parameters the fuzzer chooses, taken from the first bytes of the input.
struct Knobs {
  uint32_t failAt = 0;  // fail the failAt-th allocation (0: never)
  bool failFromThenOn = false;
  bool failText = false;    // failAt counts HostTextAlloc calls instead of heap calls
  uint32_t readChunk = 0;   // at most this many bytes per host read (0: as asked)
  uint32_t offsetPick = 0;  // the second sheet offset: raw, or (high bit) a BOUNDSHEET index
  bool extended = false;    // open through xlsOpen with the options below, not xlsInit
  XlsOptions options{};     // the flags the input chooses; a size of 8 (an older caller) or all
};
inline constexpr size_t kKnobBytes = 8;
// Reads kKnobBytes from the front of the input (zeros when shorter) and moves past them.
Knobs takeKnobs(const uint8_t*& data, size_t& size);

class Host {
 public:
  Host(const uint8_t* data, size_t size, const Knobs& knobs, size_t memoryBound);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  HostStream* stream() { return &stream_.table; }
  HostServices* services() { return &services_.table; }
  void* memoryContext() { return &services_.table.memoryContext; }
  HostTextAlloc textAlloc() const;
  void* textContext() { return this; }
  // The compound-file module's entry point that findModuleEntry hands out (null: none).
  GetOLEInterfaceFn compoundEntry = nullptr;

  // Opens the sheet at `offset` (through xlsOpen when the knobs say so), runs xlsProcess to the
  // end within the call bound, checking and releasing every record as a host would, and closes
  // the document. Returns true when opened.
  bool convertSheet(uint32_t offset, size_t inputSize);
  // xlsListSheets with the knobs' options, checking every sheet it hands over; the offsets of
  // the first `max` sheets go to `offsets`. Returns the count, or -1 for a refusal.
  int32_t listSheets(uint32_t* offsets, size_t max);
  // Aborts unless every block of the heap has been given back.
  void expectNoLiveBlocks() const;
  // Texts allocated during a call but handed over in no record: a finding, or with
  // XLS_FUZZ_LENIENT_TEXTS set released by the host (which owns every text block) and counted.
  void releaseUnclaimedTexts();
  uint64_t unclaimedTexts = 0;

  // Heap bookkeeping, public for the targets.
  uint64_t allocCalls = 0;
  uint64_t textCalls = 0;
  long live = 0;
  size_t bytes = 0;
  size_t peak = 0;
  size_t memoryBound;
  Knobs knobs;

  void* heapAlloc(size_t size, bool isText);
  void heapFree(void* block, bool isText);
  void* heapResize(void* block, size_t size);
  bool failNext(bool isText);
  bool ownsText(const void* block) const { return texts_.count(block) != 0; }

  // Stream state.
  const uint8_t* data;
  size_t size;
  uint32_t position = 0;

  // The tables the library sees, each followed by its host.
  struct Stream {
    HostStream table;
    Host* host;
  };
  struct Services {
    HostServices table;
    Host* host;
  };

 private:
  void takeRecord(XlsOutRecord& record);
  void takeLinkText(char*& text, bool utf8);
  void checkCellValue(XlsContext* ctx, const XlsOutRecord& record);
  Stream stream_{};
  Services services_{};
  std::unordered_set<const void*> texts_;  // text and shading blocks the host holds
  // With XLS_FUZZ_TRACE set: where each live text block was allocated, printed with a finding.
  bool trace_ = false;
  bool strictTexts_ = false;
  std::unordered_map<const void*, std::vector<void*>> textOrigins_;
};

// Aborts unless a refusal's status is a code of this build with a text.
void expectRefusal(const XlsStatus& status);

// Sheet offsets a BIFF5/BIFF8 globals substream names in BOUNDSHEET records (at most `max`).
size_t boundSheetOffsets(const uint8_t* stream, size_t size, uint32_t* out, size_t max);
// The second offset to open: knobs.offsetPick raw, or the sheet it names: for the extended call
// one of the `count` offsets the library's sheet list gave (`listed`), else a BOUNDSHEET entry.
uint32_t pickOffset(const Knobs& knobs, const uint8_t* stream, size_t size, const uint32_t* listed,
                    int32_t count);

}  // namespace xlsfuzz
