// The whole filter over a bare record stream: the library's sheet list, then the sheet at offset
// 0 and at an offset the input chooses, each opened (through xlsInit or xlsOpen, as the input
// chooses), converted to the end and closed.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const xlsfuzz::Knobs knobs = xlsfuzz::takeKnobs(data, size);
  const size_t bound = xlsfuzz::kMemoryBase + xlsfuzz::kMemoryPerInputByte * size;
  uint32_t listed[16];
  int32_t count = 0;
  {
    xlsfuzz::Host host(data, size, knobs, bound);
    count = host.listSheets(listed, 16);
  }
  const uint32_t second = xlsfuzz::pickOffset(knobs, data, size, listed, count);
  for (uint32_t offset : {0u, second}) {
    xlsfuzz::Host host(data, size, knobs, bound);
    host.convertSheet(offset, size);
    if (second == 0) break;
  }
  return 0;
}
