// The module's entry point and the CompoundFileApi operations over a Storage.
#include <cstring>

#include "biff/cursor.h"
#include "cfb/cfb.h"
#include "cfb/storage.h"

namespace xls::cfb {

namespace {

constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

int32_t closeStorage(void* storage) noexcept {
  if (storage == nullptr) return -1;
  auto* st = static_cast<Storage*>(storage);
  closeOpenStream(*st);
  freeUnits(*st, st->miniStream);
  release(st->memory, st->miniFat);
  release(st->memory, st->directory);
  release(st->memory, st->fat);
  const Memory memory = st->memory;
  release(memory, st);
  return 0;
}

// Header, the first 512 bytes:
//   OFFSET SIZE FIELD
//        0    8 signature D0 CF 11 E0 A1 B1 1A E1
//       30    2 sector shift: 9 (512-byte sectors, version 3) or 12 (4096, version 4)
//       48    4 first directory sector
//       60    4 first mini FAT sector
// plus the FAT index fields read by loadFat. Sector n starts at (n + 1) << shift: the header
// fills sector -1 (padded to 4096 bytes in version 4).
//
// Leniency: only the signature and the sector shift are checked. The version and byte-order
// fields add nothing once the shift is known; the mini sector size (64) and the mini stream
// cutoff (4096) are the only values the format allows, so a header claiming others is read with
// those; and the sector counts (FAT, directory, mini FAT, DIFAT) are replaced by what the chains
// and the file hold.
void* openStorage(HostStream* stream, void* mem) noexcept {
  if (stream == nullptr || stream->read == nullptr || stream->seek == nullptr) return nullptr;
  const Memory memory = memoryFromContext(mem);
  if (memory.services == nullptr || memory.services->memAlloc == nullptr ||
      memory.services->memFree == nullptr)
    return nullptr;
  auto* st = static_cast<Storage*>(allocate(memory, sizeof(Storage)));
  if (st == nullptr) return nullptr;
  Storage fresh;
  fresh.memory = memory;
  fresh.host = stream;
  std::memcpy(st, &fresh, sizeof fresh);

  uint8_t header[kHeaderSize] = {};
  Cursor head(header, kHeaderSize);
  bool ok = readAt(*st, 0, header, kHeaderSize) == kHeaderSize &&
            std::memcmp(head.bytesAt(0, 8), kSignature, 8) == 0;
  const uint32_t shift = head.u16At(30);
  ok = ok && (shift == 9 || shift == 12);
  if (ok) {
    st->sectorShift = shift;
    st->fileSize = measureFile(*st, kHeaderSize);
    const uint32_t sectorSize = uint32_t{1} << shift;
    // Sectors that start inside the file; the last may be cut short (many writers do not pad).
    if (st->fileSize > sectorSize)
      st->sectorCount = static_cast<uint32_t>((uint64_t{st->fileSize} - 1) >> shift);
    st->firstMiniFatSector = head.u32At(60);
    ok = st->sectorCount > 0 && loadFat(*st, header) && loadDirectory(*st, head.u32At(48));
  }
  if (!ok) {
    closeStorage(st);
    return nullptr;
  }
  return st;
}

int32_t openStream(void* storage, const char* name) noexcept {
  if (storage == nullptr) return 0;
  auto* st = static_cast<Storage*>(storage);
  closeOpenStream(*st);  // one stream at a time
  const uint32_t entry = findStream(*st, name);
  if (entry == kNoStream) return 0;
  return openStreamEntry(*st, entry) ? 1 : 0;
}

// Origin 0 counts from the start, 1 from the current position and 2 from the end (the offset
// then read as signed). A target before the start or past the end fails and moves nothing.
int32_t seekStream(void* storage, uint32_t offset, int32_t origin) noexcept {
  if (storage == nullptr) return -1;
  auto* st = static_cast<Storage*>(storage);
  if (!st->streamOpen) return -1;
  int64_t target = 0;
  if (origin == 0) {
    target = offset;
  } else if (origin == 1 || origin == 2) {
    const int64_t base = origin == 1 ? st->position : st->stream.size;
    target = base + static_cast<int32_t>(offset);
  } else {
    return -1;
  }
  if (target < 0 || target > st->stream.size) return -1;
  st->position = static_cast<uint32_t>(target);
  return static_cast<int32_t>(target);  // the size never exceeds INT32_MAX
}

uint32_t readStream(void* storage, void* buffer, uint32_t count) noexcept {
  if (storage == nullptr || buffer == nullptr) return 0;
  return readOpenStream(*static_cast<Storage*>(storage), static_cast<uint8_t*>(buffer), count);
}

// One stream is open at a time, so the name only confirms the call; whatever is open closes.
int32_t closeStream(void* storage, const char* /*name*/) noexcept {
  if (storage == nullptr) return -1;
  auto* st = static_cast<Storage*>(storage);
  if (!st->streamOpen) return -1;
  closeOpenStream(*st);
  return 0;
}

}  // namespace

}  // namespace xls::cfb

extern "C" int32_t GetOLEInterface(CompoundFileApi* table) {
  if (table == nullptr) return 0;
  *table = CompoundFileApi{};
  table->openStorage = xls::cfb::openStorage;
  table->openStream = xls::cfb::openStream;
  table->seekStream = xls::cfb::seekStream;
  table->readStream = xls::cfb::readStream;
  table->closeStorage = xls::cfb::closeStorage;
  table->closeStream = xls::cfb::closeStream;
  return 0;
}
