// The directory: loading its sectors and finding a stream of the root storage by name.
#include <cstring>

#include "biff/cursor.h"
#include "cfb/storage.h"

namespace xls::cfb {

// Directory entry, 128 bytes:
//   OFFSET SIZE FIELD
//        0   64 name, UTF-16LE, NUL-terminated
//       64    2 name length in bytes, terminator included
//       66    1 type (1 storage, 2 stream, 5 root)
//       68    4 left sibling
//       72    4 right sibling
//       76    4 child (first entry of a storage's sibling tree)
//      116    4 first sector (of the stream, or of the mini stream for the root)
//      120    8 stream size
namespace {

constexpr uint32_t kNameLength = 64, kType = 66, kLeft = 68, kRight = 72, kChild = 76;

Cursor entryCursor(const Storage& st, uint32_t entry) noexcept {
  if (entry >= st.entryCount) return Cursor();
  return Cursor(st.directory + size_t{entry} * kDirEntrySize, kDirEntrySize);
}

uint8_t foldAscii(uint32_t c) noexcept {
  return static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
}

// Names compare without regard to case; ASCII folding covers every name this module is asked
// for. A name length that cannot be right (odd, zero, or past the 64-byte field) is replaced by
// the position of the terminator, so a careless writer's entry is still found.
bool nameMatches(Cursor e, const char* name) noexcept {
  uint32_t units = e.u16At(kNameLength);
  if (units >= 2 && units <= 64 && units % 2 == 0) {
    units = units / 2 - 1;
  } else {
    units = 0;
    while (units < 32 && e.u16At(units * 2) != 0) ++units;
  }
  for (uint32_t i = 0; i < units; ++i) {
    const uint32_t c = e.u16At(i * 2);
    const auto want = static_cast<unsigned char>(name[i]);
    if (want == 0 || c >= 0x80 || foldAscii(c) != foldAscii(want)) return false;
  }
  return name[units] == 0 && e.ok();
}

}  // namespace

uint32_t entryU32(const Storage& st, uint32_t entry, uint32_t fieldOffset) noexcept {
  if (entry >= st.entryCount) return kNoStream;
  return entryCursor(st, entry).u32At(fieldOffset);
}

bool loadDirectory(Storage& st, uint32_t firstSector) noexcept {
  uint32_t length = 0;
  uint32_t* ids = sectorChain(st, firstSector, &length);
  if (ids == nullptr) return false;
  const uint32_t sectorSize = uint32_t{1} << st.sectorShift;
  st.directory = static_cast<uint8_t*>(allocateArray(st.memory, length, sectorSize));
  if (st.directory != nullptr) {
    std::memset(st.directory, 0, size_t{length} * sectorSize);
    // A sector cut short by the end of the file leaves the rest of its entries empty.
    for (uint32_t i = 0; i < length; ++i)
      readAt(st, static_cast<uint32_t>(sectorOffset(st, ids[i])),
             st.directory + size_t{i} * sectorSize, sectorBytes(st, ids[i]));
    st.entryCount = static_cast<uint32_t>(uint64_t{length} * sectorSize / kDirEntrySize);
  }
  release(st.memory, ids);
  return st.directory != nullptr;
}

// Walks the root's sibling tree through every left and right link. The tree is meant to be a
// red-black tree ordered by name, but writers get the order wrong, so the walk does not rely on
// it; a visited mark on each entry makes links that cycle, or that point back up, harmless.
uint32_t findStream(const Storage& st, const char* name) noexcept {
  if (st.entryCount == 0 || name == nullptr) return kNoStream;
  auto* stack = static_cast<uint32_t*>(allocateArray(st.memory, st.entryCount, 4));
  auto* seen =
      static_cast<uint8_t*>(allocateArray(st.memory, (uint64_t{st.entryCount} + 7) / 8, 1));
  uint32_t found = kNoStream;
  if (stack != nullptr && seen != nullptr) {
    std::memset(seen, 0, (size_t{st.entryCount} + 7) / 8);
    seen[0] = 1;  // the root itself
    uint32_t depth = 0;
    const auto push = [&](uint32_t entry) {
      if (entry >= st.entryCount) return;
      const uint8_t bit = static_cast<uint8_t>(1u << (entry & 7));
      if ((seen[entry >> 3] & bit) != 0) return;
      seen[entry >> 3] = static_cast<uint8_t>(seen[entry >> 3] | bit);
      stack[depth++] = entry;  // each entry is pushed at most once
    };
    push(entryU32(st, 0, kChild));
    while (depth > 0 && found == kNoStream) {
      const uint32_t entry = stack[--depth];
      Cursor e = entryCursor(st, entry);
      if (e.u8At(kType) == entryStream && nameMatches(e, name)) found = entry;
      push(entryU32(st, entry, kLeft));
      push(entryU32(st, entry, kRight));
    }
  }
  release(st.memory, seen);
  release(st.memory, stack);
  return found;
}

}  // namespace xls::cfb
