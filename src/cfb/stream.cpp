// Opening and reading one stream: its sector list, the mini stream, and sequential reads.
#include <cstring>

#include "biff/cursor.h"
#include "cfb/storage.h"

namespace xls::cfb {

namespace {

constexpr uint32_t kStartSector = 116, kSizeLow = 120, kSizeHigh = 124;

// The 8-byte stream size. Files with 512-byte sectors keep only 32 bits of it, and some
// writers leave garbage in the upper half, so there it is ignored.
uint64_t entrySize(const Storage& st, uint32_t entry) noexcept {
  const uint64_t low = entryU32(st, entry, kSizeLow);
  if (st.sectorShift == 9) return low;
  return low | uint64_t{entryU32(st, entry, kSizeHigh)} << 32;
}

uint32_t clampSize(uint64_t claimed) noexcept {
  return claimed > kMaxStreamSize ? kMaxStreamSize : static_cast<uint32_t>(claimed);
}

// The sectors of a stream stored in the file's own sectors. A stream whose size claims more
// than its chain holds (a chain that ends early, loops, leaves the file or runs into the file's
// cut-short last sector) is clamped to what the chain holds: it opens, and reads come up short.
bool buildSectorUnits(Storage& st, uint32_t start, uint64_t claimed, UnitList& out) noexcept {
  const uint32_t size = clampSize(claimed);
  out = UnitList{};
  out.unitShift = st.sectorShift;
  uint64_t limit = (uint64_t{size} + (uint32_t{1} << st.sectorShift) - 1) >> st.sectorShift;
  if (limit > st.sectorCount) limit = st.sectorCount;
  if (limit == 0) return true;
  auto* ids = static_cast<uint32_t*>(allocateArray(st.memory, limit, 4));
  if (ids == nullptr) return false;
  const int64_t n = walkChain(st, st.fat, st.sectorCount, start, static_cast<uint32_t>(limit), ids);
  if (n < 0) {
    release(st.memory, ids);
    return false;
  }
  const uint32_t full = uint32_t{1} << st.sectorShift;
  uint64_t present = 0;
  uint32_t count = 0;
  while (count < n) {
    const uint32_t bytes = sectorBytes(st, ids[count]);
    ids[count] = static_cast<uint32_t>(sectorOffset(st, ids[count]));
    present += bytes;
    ++count;
    if (bytes < full) break;  // the file's last, partly present sector ends the stream
  }
  out.offsets = ids;
  out.count = count;
  out.size = present < size ? static_cast<uint32_t>(present) : size;
  return true;
}

// Finds the mini stream (the root entry's stream) and the mini FAT, once per storage. False only
// when memory ran out; a missing or broken mini stream just leaves no mini sectors to read.
bool loadMini(Storage& st) noexcept {
  if (st.miniLoaded) return true;
  freeUnits(st, st.miniStream);  // what an earlier attempt that ran out of memory left
  if (!buildSectorUnits(st, entryU32(st, 0, kStartSector), entrySize(st, 0), st.miniStream))
    return false;
  uint32_t length = 0;
  uint32_t* ids = sectorChain(st, st.firstMiniFatSector, &length);
  if (length == UINT32_MAX) return false;
  const uint32_t perSector = uint32_t{1} << (st.sectorShift - 2);
  const uint64_t entries = uint64_t{length} * perSector;
  if (ids != nullptr) {
    st.miniFat = static_cast<uint32_t*>(allocateArray(st.memory, entries, 4));
    if (st.miniFat == nullptr) {
      release(st.memory, ids);
      return false;
    }
    std::memset(st.miniFat, 0xFF, static_cast<size_t>(entries) * 4);
    auto* bytes = reinterpret_cast<uint8_t*>(st.miniFat);
    const uint32_t sectorSize = uint32_t{1} << st.sectorShift;
    for (uint32_t i = 0; i < length; ++i)
      readAt(st, static_cast<uint32_t>(sectorOffset(st, ids[i])), bytes + size_t{i} * sectorSize,
             sectorBytes(st, ids[i]));
    // Decoded in place, one entry at a time: each entry's bytes are read before it is written.
    for (size_t i = 0; i < entries; ++i) st.miniFat[i] = Cursor::le32(bytes + i * 4);
    st.miniFatCount = static_cast<uint32_t>(entries);
    release(st.memory, ids);
  }
  st.miniLoaded = true;
  return true;
}

// The mini sectors of a stream below the cutoff, as file offsets inside the mini stream's
// sectors. Clamped like buildSectorUnits.
bool buildMiniUnits(Storage& st, uint32_t start, uint64_t claimed, UnitList& out) noexcept {
  out = UnitList{};
  out.unitShift = kMiniSectorShift;
  const uint32_t size = clampSize(claimed);
  if (size == 0) return true;
  if (!loadMini(st)) return false;
  const UnitList& mini = st.miniStream;
  const uint32_t miniSectors = (mini.size >> kMiniSectorShift) + ((mini.size & 63) != 0 ? 1 : 0);
  const uint32_t tableCount = st.miniFatCount < miniSectors ? st.miniFatCount : miniSectors;
  uint32_t limit = (size >> kMiniSectorShift) + ((size & 63) != 0 ? 1 : 0);
  if (limit > tableCount) limit = tableCount;
  if (limit == 0) return true;
  auto* ids = static_cast<uint32_t*>(allocateArray(st.memory, limit, 4));
  if (ids == nullptr) return false;
  const int64_t n = walkChain(st, st.miniFat, tableCount, start, limit, ids);
  if (n < 0) {
    release(st.memory, ids);
    return false;
  }
  const uint32_t sectorMask = (uint32_t{1} << st.sectorShift) - 1;
  uint64_t present = 0;
  uint32_t count = 0;
  while (count < n) {
    // ids are below tableCount, so every byte offset lies inside the mini stream.
    const uint32_t at = ids[count] << kMiniSectorShift;
    const uint32_t left = mini.size - at;
    const uint32_t bytes = left < 64 ? left : 64;
    ids[count] = mini.offsets[at >> st.sectorShift] + (at & sectorMask);
    present += bytes;
    ++count;
    if (bytes < 64) break;
  }
  out.offsets = ids;
  out.count = count;
  out.size = present < size ? static_cast<uint32_t>(present) : size;
  return true;
}

}  // namespace

void freeUnits(Storage& st, UnitList& units) noexcept {
  release(st.memory, units.offsets);
  units = UnitList{};
}

void closeOpenStream(Storage& st) noexcept {
  freeUnits(st, st.stream);
  st.streamOpen = false;
  st.position = 0;
}

bool openStreamEntry(Storage& st, uint32_t entry) noexcept {
  closeOpenStream(st);
  const uint32_t start = entryU32(st, entry, kStartSector);
  const uint64_t size = entrySize(st, entry);
  const bool built = size < kMiniStreamCutoff ? buildMiniUnits(st, start, size, st.stream)
                                              : buildSectorUnits(st, start, size, st.stream);
  if (!built) return false;
  st.streamOpen = true;
  return true;
}

// Reads from the current position, joining units that lie back to back in the file into one
// host read, so a sequential reader costs one host read per contiguous run.
uint32_t readOpenStream(Storage& st, uint8_t* buffer, uint32_t count) noexcept {
  if (!st.streamOpen) return 0;
  const UnitList& u = st.stream;
  const uint32_t unit = uint32_t{1} << u.unitShift;
  uint32_t total = 0;
  while (total < count && st.position < u.size) {
    const uint32_t first = st.position >> u.unitShift;
    const uint32_t within = st.position & (unit - 1);
    uint32_t want = count - total;
    if (want > u.size - st.position) want = u.size - st.position;
    uint32_t run = unit - within;
    for (uint32_t i = first; run < want && i + 1 < u.count &&
                             uint64_t{u.offsets[i + 1]} == uint64_t{u.offsets[i]} + unit;
         ++i)
      run += unit;
    if (run > want) run = want;
    const uint32_t got = readAt(st, u.offsets[first] + within, buffer + total, run);
    total += got;
    st.position += got;
    if (got < run) break;  // the host failed or the file shrank: return what arrived
  }
  return total;
}

}  // namespace xls::cfb
