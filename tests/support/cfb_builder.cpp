// In-memory writer of OLE2 compound documents for the tests.
#include "cfb_builder.h"

#include <algorithm>
#include <cctype>
#include <numeric>
#include <random>
#include <stdexcept>

namespace xlstest {

namespace {

// Lays out the added streams as a compound document in memory. build() first counts the sectors of
// each region, then numbers them in file order (FAT, DIFAT, directory, mini FAT, mini stream,
// regular streams), and only then fills the tables and writes bytes, because headers and tables
// need the final numbers. Overrides change the FAT tables before they are written, patches edit
// the finished image, and truncation comes last. layout() and bytes() each run a whole build and
// agree because the shuffle is seeded.
constexpr uint32_t kFatSect = 0xFFFFFFFDu, kDifSect = 0xFFFFFFFCu, kNoStream = 0xFFFFFFFFu;
constexpr uint32_t kCutoff = 4096, kMini = 64;  // mini stream cutoff, mini sector size

uint32_t ceilDiv(uint64_t a, uint64_t b) { return uint32_t((a + b - 1) / b); }

// Writes the low byte first. at() throws std::out_of_range for a position past the end, so a patch
// with a bad offset fails instead of writing outside the file.
void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f.at(at) = uint8_t(v);
  f.at(at + 1) = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  put16(f, at, uint16_t(v));
  put16(f, at + 2, uint16_t(v >> 16));
}

// The cast matters: toupper is undefined for a negative char, which bytes from 0x80 up can be.
std::string upper(const std::string& s) {
  std::string u = s;
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

}  // namespace

// The layout describes the file as first laid out; overrides, patches and truncation are not
// reflected in it.
struct CfbBuilder::Built {
  CfbLayout layout;
  std::vector<uint8_t> file;
};

CfbBuilder::Built CfbBuilder::build() const {
  if (sectorSize_ != 512 && sectorSize_ != 4096) throw std::invalid_argument("sector size");
  const uint32_t ss = sectorSize_;
  const uint32_t perSector = ss / 4;
  Built b;
  CfbLayout& L = b.layout;
  L.sectorSize = ss;
  const size_t n = streams_.size();

  // Mini stream: small streams back to back in 64-byte mini sectors.
  std::vector<uint32_t> miniStart(n, kCfbEndOfChain), miniLength(n, 0);
  uint32_t miniSectors = 0;
  std::vector<uint32_t> bigLength(n, 0);
  uint32_t bigTotal = 0;
  L.inMiniStream.assign(n, false);
  for (size_t i = 0; i < n; ++i) {
    const size_t size = streams_[i].bytes.size();
    // An empty stream takes no sector of either kind, and its start stays at end-of-chain.
    if (size == 0) continue;
    // A stream of 4095 bytes goes to the mini stream, one of exactly 4096 to regular sectors.
    if (size < kCutoff) {
      L.inMiniStream[i] = true;
      miniStart[i] = miniSectors;
      miniLength[i] = ceilDiv(size, kMini);
      miniSectors += miniLength[i];
    } else {
      bigLength[i] = ceilDiv(size, ss);
      bigTotal += bigLength[i];
    }
  }
  const uint32_t miniStreamBytes = miniSectors * kMini;
  const uint32_t miniStreamSectors = ceilDiv(miniStreamBytes, ss);
  const uint32_t miniFatSectors = ceilDiv(uint64_t{miniSectors} * 4, ss);
  // One 128-byte entry per stream plus the root: with 512-byte sectors, 4 streams need 5 entries
  // and so 2 sectors.
  const uint32_t dirSectors = ceilDiv((n + 1) * 128, ss);
  const uint32_t data = dirSectors + miniFatSectors + miniStreamSectors + bigTotal;

  // FAT and DIFAT sectors describe themselves too: grow until they cover everything.
  uint32_t fat = std::max<uint32_t>(1, ceilDiv(data, perSector));
  uint32_t difat = 0;
  // Example with 512-byte sectors (128 ids each): 128 data sectors start with fat = 1, but 129
  // sectors need 2; with fat = 2 the total is 130, which still fits. The header lists 109 FAT
  // sectors, and each DIFAT sector lists 127 more. fat only grows, so the loop ends.
  for (;;) {
    difat = fat > 109 ? ceilDiv(fat - 109, perSector - 1) : 0;
    const uint32_t need = ceilDiv(uint64_t{data} + fat + difat, perSector);
    if (need <= fat) break;
    fat = need;
  }
  const uint32_t total = fat + difat + data;
  L.sectorCount = total;
  uint32_t next = 0;
  for (uint32_t i = 0; i < fat; ++i) L.fatSectors.push_back(next++);
  for (uint32_t i = 0; i < difat; ++i) L.difatSectors.push_back(next++);
  L.directoryStart = next;
  next += dirSectors;
  if (miniFatSectors) L.miniFatStart = next;
  next += miniFatSectors;
  if (miniStreamSectors) L.miniStreamStart = next;
  next += miniStreamSectors;
  const uint32_t bigBase = next;

  // Regular stream sectors, in order or shuffled.
  std::vector<uint32_t> slot(bigTotal);
  std::iota(slot.begin(), slot.end(), bigBase);
  // Only regular streams are scattered. The directory, mini FAT and mini stream must stay
  // contiguous, since the code below addresses them as start + index.
  if (scatterSeed_ != 0) std::shuffle(slot.begin(), slot.end(), std::mt19937(scatterSeed_));
  std::vector<std::vector<uint32_t>> bigSectors(n);
  uint32_t used = 0;
  for (size_t i = 0; i < n; ++i)
    for (uint32_t k = 0; k < bigLength[i]; ++k) bigSectors[i].push_back(slot[used++]);

  L.streamStart.assign(n, kCfbEndOfChain);
  for (size_t i = 0; i < n; ++i) {
    // For a small stream the start is a mini sector number, for a large one a regular sector
    // number.
    if (L.inMiniStream[i]) L.streamStart[i] = miniStart[i];
    if (!bigSectors[i].empty()) L.streamStart[i] = bigSectors[i][0];
  }

  // FAT.
  std::vector<uint32_t> fatTable(size_t{fat} * perSector, kCfbFreeSect);
  for (uint32_t s : L.fatSectors) fatTable[s] = kFatSect;
  for (uint32_t s : L.difatSectors) fatTable[s] = kDifSect;
  const auto chainRun = [&](uint32_t first, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k)
      fatTable[first + k] = k + 1 < count ? first + k + 1 : kCfbEndOfChain;
  };
  chainRun(L.directoryStart, dirSectors);
  if (miniFatSectors) chainRun(L.miniFatStart, miniFatSectors);
  if (miniStreamSectors) chainRun(L.miniStreamStart, miniStreamSectors);
  for (const auto& list : bigSectors)
    for (size_t k = 0; k < list.size(); ++k)
      fatTable[list[k]] = k + 1 < list.size() ? list[k + 1] : kCfbEndOfChain;
  // Applied after the chains so that they win. Stream data is still placed by bigSectors, so an
  // override changes the table but moves no bytes.
  for (const Override& o : fatOverrides_) fatTable.at(o.index) = o.value;

  // Mini FAT.
  std::vector<uint32_t> miniFat(size_t{miniFatSectors} * perSector, kCfbFreeSect);
  for (size_t i = 0; i < n; ++i)
    for (uint32_t k = 0; k < miniLength[i]; ++k)
      miniFat[miniStart[i] + k] = k + 1 < miniLength[i] ? miniStart[i] + k + 1 : kCfbEndOfChain;
  for (const Override& o : miniFatOverrides_) miniFat.at(o.index) = o.value;

  std::vector<uint8_t>& f = b.file;
  // The header fills one whole sector-sized block, so sector 0 begins at offset ss.
  f.assign((size_t{total} + 1) * ss, 0);
  L.fileSize = f.size();
  const auto at = [&](uint32_t sector) { return (size_t{sector} + 1) * ss; };

  // Header.
  static constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(std::begin(kSignature), std::end(kSignature), f.begin());
  put16(f, 24, 0x003E);
  put16(f, kMajorVersion, ss == 4096 ? 4 : 3);
  put16(f, 28, 0xFFFE);
  put16(f, kSectorShift, ss == 4096 ? 12 : 9);
  put16(f, kMiniSectorShift, 6);
  put32(f, 40, ss == 4096 ? dirSectors : 0);
  put32(f, kFatSectorCount, fat);
  put32(f, kDirectoryStart, L.directoryStart);
  put32(f, kMiniCutoff, kCutoff);
  put32(f, kMiniFatStart, L.miniFatStart);
  put32(f, kMiniFatCount, miniFatSectors);
  put32(f, kDifatStart, difat ? L.difatSectors[0] : kCfbEndOfChain);
  put32(f, kDifatCount, difat);
  for (uint32_t i = 0; i < 109; ++i)
    put32(f, kDifat + 4 * i, i < fat ? L.fatSectors[i] : kCfbFreeSect);

  // DIFAT sectors: perSector - 1 FAT ids each, then the next DIFAT sector.
  for (uint32_t d = 0; d < difat; ++d) {
    const size_t base = at(L.difatSectors[d]);
    for (uint32_t i = 0; i + 1 < perSector; ++i) {
      // With 512-byte sectors, the first DIFAT sector starts at FAT sector 109 of the list and the
      // second at 109 + 127 = 236.
      const size_t k = 109 + size_t{d} * (perSector - 1) + i;
      put32(f, base + 4 * i, k < fat ? L.fatSectors[k] : kCfbFreeSect);
    }
    put32(f, base + 4 * (perSector - 1), d + 1 < difat ? L.difatSectors[d + 1] : kCfbEndOfChain);
  }
  for (uint32_t i = 0; i < fat; ++i)
    for (uint32_t k = 0; k < perSector; ++k)
      put32(f, at(L.fatSectors[i]) + 4 * k, fatTable[size_t{i} * perSector + k]);
  for (uint32_t i = 0; i < miniFatSectors; ++i)
    for (uint32_t k = 0; k < perSector; ++k)
      put32(f, at(L.miniFatStart + i) + 4 * k, miniFat[size_t{i} * perSector + k]);

  // Directory: the root, then the streams as a balanced tree ordered by (length, upper case).
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  // Length decides before spelling, so "Z" sorts ahead of "AA".
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t c) {
    const auto& x = streams_[a].name;
    const auto& y = streams_[c].name;
    return x.size() != y.size() ? x.size() < y.size() : upper(x) < upper(y);
  });
  std::vector<uint32_t> left(n + 1, kNoStream), right(n + 1, kNoStream);
  // Takes the middle of the range as the subtree's root. Entry numbers are one above stream
  // indexes because entry 0 is the root; an empty range yields no link.
  const auto tree = [&](auto&& self, size_t lo, size_t hi) -> uint32_t {
    if (lo >= hi) return kNoStream;
    const size_t mid = lo + (hi - lo) / 2;
    const uint32_t entry = order[mid] + 1;
    left[entry] = self(self, lo, mid);
    right[entry] = self(self, mid + 1, hi);
    return entry;
  };
  const uint32_t top = tree(tree, 0, n);
  const size_t entriesPerSector = ss / 128;
  const auto writeEntry = [&](uint32_t e, const std::string& name, uint8_t type, uint32_t child,
                              uint32_t start, uint32_t size) {
    if (name.size() > 31) throw std::invalid_argument("stream name too long");
    const size_t base =
        at(L.directoryStart + uint32_t(e / entriesPerSector)) + (e % entriesPerSector) * 128;
    for (size_t i = 0; i < name.size(); ++i) put16(f, base + 2 * i, uint8_t(name[i]));
    // Counts bytes including the terminator: "Book" gives 10. The limit of 31 characters keeps
    // name and terminator within 64 bytes.
    put16(f, base + kNameLength, uint16_t((name.size() + 1) * 2));
    f[base + kType] = type;
    f[base + 67] = 1;  // black
    put32(f, base + kLeft, e == 0 ? kNoStream : left[e]);
    put32(f, base + kRight, e == 0 ? kNoStream : right[e]);
    put32(f, base + kChild, child);
    put32(f, base + kStart, start);
    put32(f, base + kSize, size);
  };
  // The root entry's start and size locate the mini stream, counted in whole mini sectors.
  writeEntry(0, "Root Entry", 5, top, L.miniStreamStart, miniStreamBytes);
  for (size_t i = 0; i < n; ++i)
    writeEntry(uint32_t(i + 1), streams_[i].name, 2, kNoStream, L.streamStart[i],
               uint32_t(streams_[i].bytes.size()));
  // The links must be set because a zero would point to entry 0, the root.
  for (size_t e = n + 1; e < dirSectors * entriesPerSector; ++e) {  // unused entries
    const size_t base =
        at(L.directoryStart + uint32_t(e / entriesPerSector)) + (e % entriesPerSector) * 128;
    put32(f, base + kLeft, kNoStream);
    put32(f, base + kRight, kNoStream);
    put32(f, base + kChild, kNoStream);
  }

  // Stream data.
  for (size_t i = 0; i < n; ++i) {
    const auto& bytes = streams_[i].bytes;
    if (L.inMiniStream[i]) {
      for (size_t k = 0; k < bytes.size(); ++k) {
        // With 512-byte sectors, byte 10 of a stream at mini sector 9 has offset 586: sector 1 of
        // the mini stream, position 74.
        const size_t offset = size_t{miniStart[i]} * kMini + k;
        f[at(L.miniStreamStart + uint32_t(offset / ss)) + offset % ss] = bytes[k];
      }
    } else {
      for (size_t k = 0; k < bytes.size(); k += ss) {
        // The last sector may be partly filled: 5000 bytes in 512-byte sectors leave 392 for the
        // tenth, and the rest stays zero.
        const size_t count = std::min<size_t>(ss, bytes.size() - k);
        std::copy_n(bytes.begin() + std::ptrdiff_t(k), count,
                    f.begin() + std::ptrdiff_t(at(bigSectors[i][k / ss])));
      }
    }
  }

  // The offset counts from a sector, a directory entry or, otherwise, the start of the file.
  // Patches run in list order, so a later one overwrites an earlier one.
  for (const Patch& p : patches_) {
    size_t base = 0;
    if (p.where == Patch::sector) base = at(p.entry);
    if (p.where == Patch::directory)
      base = at(L.directoryStart + uint32_t(p.entry / entriesPerSector)) +
             (p.entry % entriesPerSector) * 128;
    if (p.width == 2)
      put16(f, base + p.offset, uint16_t(p.value));
    else
      put32(f, base + p.offset, p.value);
  }
  // Can only shorten the file; L.fileSize keeps the full length.
  if (truncate_ < f.size()) f.resize(truncate_);
  return b;
}

CfbLayout CfbBuilder::layout() const { return build().layout; }
std::vector<uint8_t> CfbBuilder::bytes() const { return build().file; }

}  // namespace xlstest
