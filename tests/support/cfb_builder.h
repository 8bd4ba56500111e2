// Builds OLE2 compound documents in memory for tests: named streams in the root storage, 512- or
// 4096-byte sectors, the mini stream for small streams, DIFAT sectors when the FAT outgrows the
// header, and hooks that corrupt the result (FAT entries, header and directory fields, cuts).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "biff_builder.h"

namespace xlstest {

inline constexpr uint32_t kCfbFreeSect = 0xFFFFFFFFu;
inline constexpr uint32_t kCfbEndOfChain = 0xFFFFFFFEu;

// Where the pieces of a built file landed (sector ids; mini sector ids for mini streams).
struct CfbLayout {
  uint32_t sectorSize = 512;
  std::vector<uint32_t> fatSectors;
  std::vector<uint32_t> difatSectors;
  uint32_t directoryStart = kCfbEndOfChain;
  uint32_t miniFatStart = kCfbEndOfChain;
  uint32_t miniStreamStart = kCfbEndOfChain;
  std::vector<uint32_t> streamStart;  // per stream, in the order added
  std::vector<bool> inMiniStream;     // per stream
  uint32_t sectorCount = 0;           // sectors after the header
  size_t fileSize = 0;                // before any truncate()
  // Directory entry index of the i-th stream added (the root is entry 0).
  static uint32_t entryOf(size_t stream) { return uint32_t(stream + 1); }
};

class CfbBuilder {
 public:
  CfbBuilder& sectorSize(uint32_t size) {  // 512 (version 3) or 4096 (version 4)
    sectorSize_ = size;
    return *this;
  }
  // A stream of the root storage; below 4096 bytes it goes into the mini stream.
  CfbBuilder& stream(std::string name, std::vector<uint8_t> bytes) {
    streams_.push_back({std::move(name), std::move(bytes)});
    return *this;
  }
  CfbBuilder& stream(std::string name, const Bytes& bytes) {
    return stream(std::move(name), bytes.v);
  }
  // Lays the sectors of regular streams out in a shuffled order (a fragmented file).
  CfbBuilder& scatter(uint32_t seed) {
    scatterSeed_ = seed;
    return *this;
  }
  // Corruption hooks, applied after the file is laid out.
  CfbBuilder& fatEntry(uint32_t sector, uint32_t value) {
    fatOverrides_.push_back({sector, value});
    return *this;
  }
  CfbBuilder& miniFatEntry(uint32_t sector, uint32_t value) {
    miniFatOverrides_.push_back({sector, value});
    return *this;
  }
  CfbBuilder& header16(uint32_t offset, uint16_t value) {
    patches_.push_back({Patch::header, 0, offset, 2, value});
    return *this;
  }
  CfbBuilder& header32(uint32_t offset, uint32_t value) {
    patches_.push_back({Patch::header, 0, offset, 4, value});
    return *this;
  }
  // A field of directory entry `entry` (0 = root; see CfbLayout::entryOf).
  CfbBuilder& dir16(uint32_t entry, uint32_t offset, uint16_t value) {
    patches_.push_back({Patch::directory, entry, offset, 2, value});
    return *this;
  }
  CfbBuilder& dir32(uint32_t entry, uint32_t offset, uint32_t value) {
    patches_.push_back({Patch::directory, entry, offset, 4, value});
    return *this;
  }
  // A 32-bit value at a byte offset inside a sector (e.g. a DIFAT sector's next link).
  CfbBuilder& sector32(uint32_t sector, uint32_t offset, uint32_t value) {
    patches_.push_back({Patch::sector, sector, offset, 4, value});
    return *this;
  }
  CfbBuilder& truncate(size_t size) {
    truncate_ = size;
    return *this;
  }

  CfbLayout layout() const;
  std::vector<uint8_t> bytes() const;

  // Header field offsets.
  static constexpr uint32_t kMajorVersion = 26, kSectorShift = 30, kMiniSectorShift = 32,
                            kFatSectorCount = 44, kDirectoryStart = 48, kMiniCutoff = 56,
                            kMiniFatStart = 60, kMiniFatCount = 64, kDifatStart = 68,
                            kDifatCount = 72, kDifat = 76;
  // Directory entry field offsets.
  static constexpr uint32_t kNameLength = 64, kType = 66, kLeft = 68, kRight = 72, kChild = 76,
                            kStart = 116, kSize = 120, kSizeHigh = 124;

 private:
  struct Stream {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  struct Override {
    uint32_t index, value;
  };
  struct Patch {
    enum Where { header, directory, sector } where;
    uint32_t entry, offset, width, value;
  };
  struct Built;
  Built build() const;

  uint32_t sectorSize_ = 512;
  std::vector<Stream> streams_;
  uint32_t scatterSeed_ = 0;
  std::vector<Override> fatOverrides_, miniFatOverrides_;
  std::vector<Patch> patches_;
  size_t truncate_ = SIZE_MAX;
};

}  // namespace xlstest
