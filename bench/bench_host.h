// A lean filter host for the benchmarks: a stream over bytes in memory, heap services on the C
// heap, the compound-file module linked in, and a text allocator that is a bump arena (each
// display text is taken from one block and the arena starts over when the block is full: the
// benchmarks look at each record before they ask for the next, as a streaming host does).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "xlsfilter.h"

namespace xlsbench {

class BenchHost {
 public:
  explicit BenchHost(size_t arenaBytes = 1 << 20);
  ~BenchHost();
  BenchHost(const BenchHost&) = delete;
  BenchHost& operator=(const BenchHost&) = delete;

  // Points the stream at `data` (kept alive by the caller) and rewinds it.
  void setInput(const uint8_t* data, size_t size);
  void setInput(const std::vector<uint8_t>& bytes) { setInput(bytes.data(), bytes.size()); }

  HostStream* stream() { return &stream_.table; }
  HostServices* services() { return &services_.table; }
  HostTextAlloc textAlloc() const { return &BenchHost::textAllocFn; }
  void* textContext() { return this; }

  // xlsInit on the current input; with optionFlags set, xlsOpen with those flags.
  XlsContext* open(uint32_t sheetOffset);
  uint32_t optionFlags = 0;  // XlsOptionFlag bits
  // Asks xlsCellValue for every cell, as a host writing data does.
  bool askValues = false;
  uint64_t valueSum = 0;  // of what the values said, so that no call is optimised away

  // Runs a whole sheet: xlsInit, xlsProcess until 1, xlsTheEnd. Returns the number of cell
  // records (0 when the document did not open); `textBytes` receives the sum of text lengths.
  uint64_t runSheet(uint32_t sheetOffset, uint64_t* textBytes = nullptr);

  void resetArena() { arenaUsed_ = 0; }
  uint64_t textAllocCalls() const { return textAllocCalls_; }

 private:
  struct Stream {
    HostStream table;  // first member: the library sees this
    BenchHost* host;
  };
  struct Services {
    HostServices table;  // first member: the library sees this
    BenchHost* host;
  };
  static uint32_t readFn(HostStream* s, void* buffer, uint32_t count);
  static int32_t seekFn(HostStream* s, uint32_t offset, int32_t origin);
  static void* textAllocFn(void* context, int32_t kind, uintptr_t sizeOrData, int32_t reserved);

  Stream stream_{};
  Services services_{};
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
  std::vector<uint8_t> arena_;
  size_t arenaUsed_ = 0;
  uint64_t textAllocCalls_ = 0;
};

// A document context with the default locale texts, built by hand, for driving the formatter
// without opening a document (as the unit tests do). Custom formats are added with addCustom.
class FormatterContext {
 public:
  FormatterContext();
  ~FormatterContext();
  FormatterContext(const FormatterContext&) = delete;
  FormatterContext& operator=(const FormatterContext&) = delete;

  // Appends a custom format and returns its code (164 and up).
  int32_t addCustom(const char* text);

  XlsContext* ctx = nullptr;
  BenchHost host;

 private:
  std::vector<char*> texts_;
  char am_[3] = "AM";
  char pm_[3] = "PM";
};

}  // namespace xlsbench
