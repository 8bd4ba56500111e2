// The whole filter over a compound document, read through our compound-file module: the
// library's sheet list, then the sheet at offset 0 and at an offset the input chooses (a raw
// offset into the workbook stream, or one of its BOUNDSHEET entries), each opened through xlsInit
// or xlsOpen as the input chooses.
#include <cstdlib>
#include <vector>

#include "cfb/cfb.h"
#include "fuzz_host.h"

namespace {

// The workbook stream, read with a heap that never fails, to find the sheets it lists.
std::vector<uint8_t> workbookStream(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  xlsfuzz::Host host(data, size, xlsfuzz::Knobs{}, SIZE_MAX / 2);
  CompoundFileApi api{};
  GetOLEInterface(&api);
  void* storage = api.openStorage(host.stream(), host.memoryContext());
  if (storage == nullptr) return out;
  const char* name = api.openStream(storage, "Book") != 0       ? "Book"
                     : api.openStream(storage, "Workbook") != 0 ? "Workbook"
                                                                : nullptr;
  if (name != nullptr) {
    uint8_t chunk[4096];
    // Enough for the globals substream; the module target checks whole streams.
    while (out.size() < (1u << 20)) {
      const uint32_t n = api.readStream(storage, chunk, sizeof chunk);
      if (n == 0 || n > sizeof chunk) break;
      out.insert(out.end(), chunk, chunk + n);
    }
    api.closeStream(storage, name);
  }
  api.closeStorage(storage);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const xlsfuzz::Knobs knobs = xlsfuzz::takeKnobs(data, size);
  const size_t bound = xlsfuzz::kMemoryBase + xlsfuzz::kMemoryPerInputByte * size;
  uint32_t listed[16];
  int32_t count = 0;
  {
    xlsfuzz::Host host(data, size, knobs, bound);
    host.compoundEntry = GetOLEInterface;
    count = host.listSheets(listed, 16);
  }
  uint32_t second = knobs.offsetPick;
  if ((second & 0x80000000u) != 0) {
    const std::vector<uint8_t> stream = workbookStream(data, size);
    second = xlsfuzz::pickOffset(knobs, stream.data(), stream.size(), listed, count);
  }
  for (uint32_t offset : {0u, second}) {
    xlsfuzz::Host host(data, size, knobs, bound);
    host.compoundEntry = GetOLEInterface;
    host.convertSheet(offset, size);
    if (second == 0) break;
  }
  return 0;
}
