// The compound-file module alone: open the storage, open each stream name the filter or a
// workbook uses, read it to the end in chunks, seek and read at positions the input chooses.
#include <cstring>

#include "cfb/cfb.h"
#include "fuzz_host.h"

namespace {

constexpr const char* kNames[] = {"Book",        "Workbook", "WORKBOOK", "\x05SummaryInformation",
                                  "\x01CompObj", "Ole",      "",         "Root Entry"};
constexpr uint32_t kChunks[] = {1, 7, 512, 20480};
constexpr size_t kSeekBytes = 12;  // three 32-bit seek positions after the knobs

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const xlsfuzz::Knobs knobs = xlsfuzz::takeKnobs(data, size);
  uint8_t seeks[kSeekBytes] = {};
  const size_t n = size < kSeekBytes ? size : kSeekBytes;
  std::memcpy(seeks, data, n);
  data += n;
  size -= n;

  const size_t bound = xlsfuzz::kMemoryBase + xlsfuzz::kMemoryPerInputByte * size;
  xlsfuzz::Host host(data, size, knobs, bound);
  CompoundFileApi api{};
  if (GetOLEInterface(&api) != 0 && api.openStorage == nullptr) return 0;
  void* storage = api.openStorage(host.stream(), host.memoryContext());
  if (storage == nullptr) {
    host.expectNoLiveBlocks();
    return 0;
  }
  static uint8_t buffer[20480];  // scratch only: never read before it is written
  for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
    if (api.openStream(storage, kNames[i]) == 0) continue;
    // A stream's chain visits each sector once, so it cannot hold more than the file.
    const uint32_t chunk = kChunks[(knobs.offsetPick + i) % 4];
    uint64_t total = 0;
    for (uint32_t got; (got = api.readStream(storage, buffer, chunk)) != 0;) {
      if (got > chunk) xlsfuzz::finding("readStream returned more than asked");
      total += got;
      if (total > size) xlsfuzz::finding("stream longer than the file");
    }
    for (size_t k = 0; k < 3; ++k) {
      const uint32_t target = le32(seeks + 4 * k);
      const int32_t origin = int32_t((knobs.offsetPick >> (8 + 2 * k)) & 3) % 3;
      const int32_t at = api.seekStream(storage, target, origin);
      const uint32_t got = api.readStream(storage, buffer, 512);
      if (got > 512) xlsfuzz::finding("readStream returned more than asked");
      if (at >= 0 && uint64_t(at) > total) xlsfuzz::finding("seek past the stream's end");
    }
    api.closeStream(storage, kNames[i]);
  }
  api.closeStorage(storage);
  host.expectNoLiveBlocks();
  return 0;
}
