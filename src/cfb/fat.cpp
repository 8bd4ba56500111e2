// The sector allocation table (FAT), its index (the DIFAT) and bounded chain walks.
#include <cstring>

#include "biff/cursor.h"
#include "cfb/storage.h"

namespace xls::cfb {

uint64_t sectorOffset(const Storage& st, uint32_t sector) noexcept {
  return (uint64_t{sector} + 1) << st.sectorShift;
}

uint32_t sectorBytes(const Storage& st, uint32_t sector) noexcept {
  if (sector >= st.sectorCount) return 0;
  const uint64_t offset = sectorOffset(st, sector);  // below fileSize for every present sector
  const uint64_t left = st.fileSize - offset;
  const uint32_t size = uint32_t{1} << st.sectorShift;
  return left < size ? static_cast<uint32_t>(left) : size;
}

int64_t walkChain(const Storage& st, const uint32_t* table, uint32_t tableCount, uint32_t start,
                  uint32_t limit, uint32_t* out) noexcept {
  if (limit == 0 || start >= tableCount) return 0;
  auto* seen = static_cast<uint8_t*>(allocateArray(st.memory, (uint64_t{tableCount} + 7) / 8, 1));
  if (seen == nullptr) return -1;
  std::memset(seen, 0, (size_t{tableCount} + 7) / 8);
  uint32_t length = 0;
  uint32_t at = start;
  // Every id is checked against the table before use, and a chain that comes back to a sector
  // it already went through ends there: a looping chain reads as a short one.
  while (length < limit && at < tableCount) {
    const uint8_t bit = static_cast<uint8_t>(1u << (at & 7));
    if ((seen[at >> 3] & bit) != 0) break;
    seen[at >> 3] = static_cast<uint8_t>(seen[at >> 3] | bit);
    if (out != nullptr) out[length] = at;
    ++length;
    at = table[at];
  }
  release(st.memory, seen);
  return length;
}

uint32_t* sectorChain(const Storage& st, uint32_t start, uint32_t* length) noexcept {
  *length = 0;
  const int64_t n = walkChain(st, st.fat, st.sectorCount, start, st.sectorCount, nullptr);
  if (n <= 0) {
    if (n < 0) *length = UINT32_MAX;
    return nullptr;
  }
  auto* ids = static_cast<uint32_t*>(allocateArray(st.memory, static_cast<uint64_t>(n), 4));
  if (ids == nullptr ||
      walkChain(st, st.fat, st.sectorCount, start, static_cast<uint32_t>(n), ids) != n) {
    release(st.memory, ids);
    *length = UINT32_MAX;
    return nullptr;
  }
  *length = static_cast<uint32_t>(n);
  return ids;
}

namespace {

// Copies FAT sector number `index` (the index-th sector of the FAT), stored in file sector `id`,
// into the table. A missing or out-of-range sector leaves its entries free.
void loadFatSector(Storage& st, uint8_t* scratch, uint32_t index, uint32_t id) noexcept {
  if (id >= st.sectorCount) return;
  const uint32_t perSector = uint32_t{1} << (st.sectorShift - 2);
  const uint64_t first = uint64_t{index} * perSector;
  if (first >= st.sectorCount) return;
  const uint32_t got =
      readAt(st, static_cast<uint32_t>(sectorOffset(st, id)), scratch, sectorBytes(st, id));
  const auto firstEntry = static_cast<uint32_t>(first);
  uint32_t entries = got / 4;
  if (entries > st.sectorCount - firstEntry) entries = st.sectorCount - firstEntry;
  Cursor in(scratch, got);
  for (uint32_t i = 0; i < entries; ++i) st.fat[firstEntry + i] = in.u32At(i * 4);
}

}  // namespace

// Header fields used here:
//   OFFSET SIZE FIELD
//       44    4 number of FAT sectors
//       68    4 first DIFAT sector
//       76  436 the first 109 FAT sector ids
// Each DIFAT sector holds (sector size / 4 - 1) further FAT sector ids, then the next DIFAT
// sector. Only as many FAT sectors are read as the file's sectors need, so a huge count in the
// header (or in a looping DIFAT chain) costs nothing; the DIFAT sector count is not needed.
bool loadFat(Storage& st, const uint8_t* header) noexcept {
  Cursor head(header, kHeaderSize);
  const uint32_t perSector = uint32_t{1} << (st.sectorShift - 2);
  const uint32_t needed = (st.sectorCount + perSector - 1) / perSector;
  uint32_t toLoad = head.u32At(44);
  if (toLoad > needed) toLoad = needed;

  st.fat = static_cast<uint32_t*>(allocateArray(st.memory, st.sectorCount, 4));
  if (st.fat == nullptr) return false;
  std::memset(st.fat, 0xFF, size_t{st.sectorCount} * 4);  // every entry free
  const uint32_t sectorSize = uint32_t{1} << st.sectorShift;
  auto* scratch = static_cast<uint8_t*>(allocate(st.memory, sectorSize));
  if (scratch == nullptr) return false;

  uint32_t index = 0;
  for (; index < toLoad && index < kHeaderFatEntries; ++index)
    loadFatSector(st, scratch, index, head.u32At(76 + index * 4));

  bool ok = true;
  if (index < toLoad) {
    auto* difat = static_cast<uint8_t*>(allocate(st.memory, sectorSize));
    auto* seen =
        static_cast<uint8_t*>(allocateArray(st.memory, (uint64_t{st.sectorCount} + 7) / 8, 1));
    ok = difat != nullptr && seen != nullptr;
    if (ok) std::memset(seen, 0, (size_t{st.sectorCount} + 7) / 8);
    uint32_t at = head.u32At(68);
    while (ok && index < toLoad && at < st.sectorCount) {
      const uint8_t bit = static_cast<uint8_t>(1u << (at & 7));
      if ((seen[at >> 3] & bit) != 0) break;  // the DIFAT chain loops
      seen[at >> 3] = static_cast<uint8_t>(seen[at >> 3] | bit);
      std::memset(difat, 0xFF, sectorSize);  // a partly present sector: the rest reads as free
      readAt(st, static_cast<uint32_t>(sectorOffset(st, at)), difat, sectorBytes(st, at));
      Cursor in(difat, sectorSize);
      for (uint32_t i = 0; i + 1 < perSector && index < toLoad; ++i, ++index)
        loadFatSector(st, scratch, index, in.u32At(i * 4));
      at = in.u32At((perSector - 1) * 4);
    }
    release(st.memory, seen);
    release(st.memory, difat);
  }
  release(st.memory, scratch);
  return ok;
}

}  // namespace xls::cfb
