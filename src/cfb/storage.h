// Internal state of an open compound document and the pieces that read it. Private to src/cfb/.
//
// Trust model: every number in the file may lie. The reader first measures the file through the
// host stream, then bounds everything by what is really there: a sector id must name a sector
// present in the file, a chain ends at the first sector it revisits, and the tables it allocates
// (FAT, directory, mini FAT, sector lists) are sized by the file, never by a count from the header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xlsfilter.h"

namespace xls::cfb {

inline constexpr uint32_t kFreeSect = 0xFFFFFFFFu;
inline constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
inline constexpr uint32_t kNoStream = 0xFFFFFFFFu;

inline constexpr uint32_t kHeaderSize = 512;
inline constexpr uint32_t kHeaderFatEntries = 109;  // FAT sector ids held by the header itself
inline constexpr uint32_t kDirEntrySize = 128;
inline constexpr uint32_t kMiniSectorShift = 6;  // 64-byte mini sectors
inline constexpr uint32_t kMiniStreamCutoff = 4096;
// Stream positions travel back to the caller as int32_t; a longer stream is read up to here.
inline constexpr uint32_t kMaxStreamSize = 0x7FFFFFFFu;

enum EntryType : uint8_t { entryStorage = 1, entryStream = 2, entryRoot = 5 };

// The host's allocator, recovered from the memory context address (see host_io.cpp).
struct Memory {
  HostServices* services = nullptr;
  void* mem = nullptr;
};

// The units (sectors or mini sectors) of one stream, as file offsets, in stream order. Units are
// 1 << unitShift bytes; the stream's readable bytes (`size`) may end inside the last unit.
struct UnitList {
  uint32_t* offsets = nullptr;
  uint32_t count = 0;
  uint32_t unitShift = 0;
  uint32_t size = 0;
};

struct Storage {
  Memory memory;
  HostStream* host = nullptr;
  uint32_t hostPosition = 0;  // where the host stream stands, when hostPositionKnown
  bool hostPositionKnown = false;

  uint32_t fileSize = 0;
  uint32_t sectorShift = 0;  // 9 or 12
  uint32_t sectorCount = 0;  // sectors that start inside the file (the last may be partial)

  uint32_t* fat = nullptr;  // sectorCount entries; what could not be loaded reads as free
  uint8_t* directory = nullptr;
  uint32_t entryCount = 0;

  uint32_t firstMiniFatSector = kEndOfChain;
  bool miniLoaded = false;  // the mini FAT and mini stream were looked up (once)
  uint32_t* miniFat = nullptr;
  uint32_t miniFatCount = 0;
  UnitList miniStream;  // the mini stream's big sectors

  bool streamOpen = false;
  UnitList stream;  // the open stream
  uint32_t position = 0;
};

// ---- host_io.cpp ----
Memory memoryFromContext(void* mem) noexcept;
void* allocate(const Memory& memory, size_t size) noexcept;
void release(const Memory& memory, void* block) noexcept;
// An array of count elements of elementSize bytes, or null (also when the size would wrap).
void* allocateArray(const Memory& memory, uint64_t count, size_t elementSize) noexcept;

// Reads up to n bytes at a file offset; returns how many arrived (fewer only at the end of the
// data or when the host fails).
uint32_t readAt(Storage& st, uint32_t offset, void* buffer, uint32_t n) noexcept;
// The length of the host stream, found by probing single bytes; 0 when nothing can be read.
uint32_t measureFile(Storage& st, uint32_t known) noexcept;

// ---- fat.cpp ----
// File offset of a sector, and how many of its bytes lie inside the file.
uint64_t sectorOffset(const Storage& st, uint32_t sector) noexcept;
uint32_t sectorBytes(const Storage& st, uint32_t sector) noexcept;
// Loads the FAT through the header's DIFAT entries and the DIFAT sector chain.
bool loadFat(Storage& st, const uint8_t* header) noexcept;
// Follows a chain through `table` (tableCount entries) from start, for at most limit links,
// stopping at an id outside the table (end of chain, free or special ids included) or at the
// first id seen before. Writes the ids to out when out is not null; returns the length, or
// -1 when the bookkeeping could not be allocated.
int64_t walkChain(const Storage& st, const uint32_t* table, uint32_t tableCount, uint32_t start,
                  uint32_t limit, uint32_t* out) noexcept;
// The sector chain from start as a freshly allocated id list (count in *length), or null when it
// is empty or memory ran out (*length 0 then, or 0xFFFFFFFF for no memory).
uint32_t* sectorChain(const Storage& st, uint32_t start, uint32_t* length) noexcept;

// ---- directory.cpp ----
bool loadDirectory(Storage& st, uint32_t firstSector) noexcept;
// The index of the stream entry called name among the root storage's children, compared
// without regard to ASCII case; kNoStream when there is none (or no memory to look).
uint32_t findStream(const Storage& st, const char* name) noexcept;
uint32_t entryU32(const Storage& st, uint32_t entry, uint32_t fieldOffset) noexcept;

// ---- stream.cpp ----
bool openStreamEntry(Storage& st, uint32_t entry) noexcept;
void closeOpenStream(Storage& st) noexcept;
uint32_t readOpenStream(Storage& st, uint8_t* buffer, uint32_t count) noexcept;
void freeUnits(Storage& st, UnitList& units) noexcept;

}  // namespace xls::cfb
