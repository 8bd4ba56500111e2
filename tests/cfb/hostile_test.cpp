// Damaged and lying compound documents: each gives a refused open, a stream that is not found,
// or a read that ends early at a known length; never a crash, a hang, a leak or an allocation
// sized by a claimed count.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "cfb_fixture.h"

namespace xlstest {
namespace {

using B = CfbBuilder;

// refused means the storage itself does not open; notFound means it opens but the stream does not;
// reads means the stream opens and yields exactly the expected length. With any, the result is
// left open and just the heap checks apply.
enum class Outcome { refused, notFound, reads, any };

// One way of damaging the base file. corrupt receives the builder and the layout of the undamaged
// file, so it can aim at real sector numbers. stream is null for refused cases, and bytes is null
// unless the outcome is reads, the one branch that calls it.
struct Hostile {
  const char* name;
  std::function<void(CfbBuilder&, const CfbLayout&)> corrupt;
  Outcome outcome;
  const char* stream;
  std::function<size_t(const CfbLayout&)> bytes;  // what reads: the readable length
};

// The sizes put one stream on each storage path. Workbook fills 98 sectors of 512 bytes or 13 of
// 4096, so links up to its tenth sector exist in both layouts. Small fills 16 mini sectors of 64
// bytes.
constexpr size_t kWorkbookSize = 50000, kSmallSize = 1000;
const auto kWorkbook = pattern(kWorkbookSize, 21);
// A different seed from Workbook's, so data served from the wrong stream fails the comparison.
const auto kSmall = pattern(kSmallSize, 22);

// Entries: 1 Workbook (regular sectors, last in the file), 2 Small (mini stream). The root's
// child is Workbook, whose left sibling is Small.
CfbBuilder baseFile(uint32_t sectorSize) {
  CfbBuilder b;
  b.sectorSize(sectorSize).stream("Workbook", kWorkbook).stream("Small", kSmall);
  return b;
}

uint32_t ws(const CfbLayout& L) { return L.streamStart[0]; }
// This is a mini sector number, so it goes with miniFatEntry and not with fatEntry.
uint32_t ms(const CfbLayout& L) { return L.streamStart[1]; }
size_t sectors(const CfbLayout& L, size_t n) { return n * L.sectorSize; }
// The stream length rounded up to whole sectors, which is what a reader can deliver when the
// directory claims too large a size. For 50000 bytes that is 50176 with 512-byte sectors and 53248
// with 4096-byte ones.
size_t wholeChain(const CfbLayout& L) {
  return (kWorkbookSize + L.sectorSize - 1) / L.sectorSize * L.sectorSize;
}
// The header occupies the first sector-sized block of the file, so sector n starts at (n + 1) *
// sectorSize.
size_t streamOffset(const CfbLayout& L) { return size_t{ws(L) + 1} * L.sectorSize; }

// Expected lengths follow one rule: a sector whose outgoing link is bad is still read, and the
// stream ends after it. Sending the link of sector ws + 3 back to ws + 1 therefore yields sectors
// 0 to 3 of the stream, four in total, while a bad start sector yields nothing. Mini chains behave
// the same in 64-byte units, so a loop at the third mini sector gives 192 bytes. Lengths that
// depend on the sector size are computed from the layout, which lets one table serve both sizes.
const Hostile kCases[] = {
    // FAT chains.
    {"chain loops back", [](B& b, auto& L) { b.fatEntry(ws(L) + 3, ws(L) + 1); }, Outcome::reads,
     "Workbook", [](auto& L) { return sectors(L, 4); }},
    {"sector links to itself", [](B& b, auto& L) { b.fatEntry(ws(L), ws(L)); }, Outcome::reads,
     "Workbook", [](auto& L) { return sectors(L, 1); }},
    {"link past the file", [](B& b, auto& L) { b.fatEntry(ws(L) + 1, 0x00100000); }, Outcome::reads,
     "Workbook", [](auto& L) { return sectors(L, 2); }},
    {"link to a free sector", [](B& b, auto& L) { b.fatEntry(ws(L) + 1, kCfbFreeSect); },
     Outcome::reads, "Workbook", [](auto& L) { return sectors(L, 2); }},
    {"link to a FAT marker", [](B& b, auto& L) { b.fatEntry(ws(L) + 2, 0xFFFFFFFDu); },
     Outcome::reads, "Workbook", [](auto& L) { return sectors(L, 3); }},
    {"chain ends early", [](B& b, auto& L) { b.fatEntry(ws(L) + 9, kCfbEndOfChain); },
     Outcome::reads, "Workbook", [](auto& L) { return sectors(L, 10); }},
    {"start sector past the file", [](B& b, auto&) { b.dir32(1, B::kStart, 0x00FFFFFF); },
     Outcome::reads, "Workbook", [](auto&) { return size_t{0}; }},
    // Stream sizes.
    {"size beyond the file", [](B& b, auto&) { b.dir32(1, B::kSize, 0x7FFFFFF0); }, Outcome::reads,
     "Workbook", wholeChain},
    {"size beyond 2 GB", [](B& b, auto&) { b.dir32(1, B::kSize, 0xFFFFFFF0); }, Outcome::reads,
     "Workbook", wholeChain},
    {"upper size word set", [](B& b, auto&) { b.dir32(1, B::kSizeHigh, 0xDEADBEEF); },
     Outcome::reads, "Workbook",
     // Ignored with 512-byte sectors; with 4096-byte ones the size is clamped to the chain.
     [](auto& L) { return L.sectorSize == 512 ? kWorkbookSize : wholeChain(L); }},
    {"mini stream's size made regular", [](B& b, auto&) { b.dir32(2, B::kSize, 5000); },
     Outcome::any, "Small", nullptr},
    {"regular stream's size made small", [](B& b, auto&) { b.dir32(1, B::kSize, 100); },
     Outcome::any, "Workbook", nullptr},
    // Mini FAT and mini stream.
    {"mini chain loops", [](B& b, auto& L) { b.miniFatEntry(ms(L) + 2, ms(L)); }, Outcome::reads,
     "Small", [](auto&) { return size_t{3 * 64}; }},
    {"mini link past the mini stream", [](B& b, auto& L) { b.miniFatEntry(ms(L), 5000); },
     Outcome::reads, "Small", [](auto&) { return size_t{64}; }},
    {"mini start past the mini stream", [](B& b, auto&) { b.dir32(2, B::kStart, 0x00FFFFFF); },
     Outcome::reads, "Small", [](auto&) { return size_t{0}; }},
    {"mini stream start past the file", [](B& b, auto&) { b.dir32(0, B::kStart, 0x00FFFFFF); },
     Outcome::reads, "Small", [](auto&) { return size_t{0}; }},
    {"mini stream shorter than its streams", [](B& b, auto&) { b.dir32(0, B::kSize, 64); },
     Outcome::reads, "Small", [](auto&) { return size_t{64}; }},
    {"mini FAT past the file", [](B& b, auto&) { b.header32(B::kMiniFatStart, 0x00FFFFFF); },
     Outcome::reads, "Small", [](auto&) { return size_t{0}; }},
    {"no mini FAT", [](B& b, auto&) { b.header32(B::kMiniFatStart, kCfbEndOfChain); },
     Outcome::reads, "Small", [](auto&) { return size_t{0}; }},
    // Header fields that lie.
    {"bad signature", [](B& b, auto&) { b.header32(0, 0); }, Outcome::refused, nullptr, nullptr},
    {"sector shift 10", [](B& b, auto&) { b.header16(B::kSectorShift, 10); }, Outcome::refused,
     nullptr, nullptr},
    {"sector shift 0", [](B& b, auto&) { b.header16(B::kSectorShift, 0); }, Outcome::refused,
     nullptr, nullptr},
    {"sector shift 65535", [](B& b, auto&) { b.header16(B::kSectorShift, 0xFFFF); },
     Outcome::refused, nullptr, nullptr},
    {"the other sector size",
     [](B& b, auto& L) { b.header16(B::kSectorShift, L.sectorSize == 512 ? 12 : 9); }, Outcome::any,
     "Workbook", nullptr},
    {"mini cutoff 0", [](B& b, auto&) { b.header32(B::kMiniCutoff, 0); }, Outcome::reads, "Small",
     [](auto&) { return kSmallSize; }},
    {"mini cutoff huge", [](B& b, auto&) { b.header32(B::kMiniCutoff, 0xFFFFFFFF); },
     Outcome::reads, "Workbook", [](auto&) { return kWorkbookSize; }},
    {"mini sector shift 12", [](B& b, auto&) { b.header16(B::kMiniSectorShift, 12); },
     Outcome::reads, "Small", [](auto&) { return kSmallSize; }},
    {"FAT sector count huge", [](B& b, auto&) { b.header32(B::kFatSectorCount, 0xFFFFFFFF); },
     Outcome::reads, "Workbook", [](auto&) { return kWorkbookSize; }},
    // Without its FAT every chain is one sector long.
    {"FAT sector count 0", [](B& b, auto&) { b.header32(B::kFatSectorCount, 0); }, Outcome::reads,
     "Workbook", [](auto& L) { return sectors(L, 1); }},
    {"FAT sector past the file", [](B& b, auto&) { b.header32(B::kDifat, 0x00FFFFFF); },
     Outcome::reads, "Workbook", [](auto& L) { return sectors(L, 1); }},
    {"DIFAT count huge, chain into the directory",
     [](B& b, auto& L) {
       // The header still lists the FAT sector that maps the base file, so Workbook reads whole
       // whatever the directory's bytes name as further FAT sectors. Both counts are raised so
       // that neither gives the reader a realistic limit on the walk.
       b.header32(B::kDifatCount, 0xFFFFFFFF).header32(B::kDifatStart, L.directoryStart);
       b.header32(B::kFatSectorCount, 0xFFFFFFFF);
     },
     Outcome::reads, "Workbook", [](auto&) { return kWorkbookSize; }},
    // Directory.
    {"directory past the file", [](B& b, auto&) { b.header32(B::kDirectoryStart, 0x00FFFFFF); },
     Outcome::refused, nullptr, nullptr},
    {"no directory", [](B& b, auto&) { b.header32(B::kDirectoryStart, kCfbEndOfChain); },
     Outcome::refused, nullptr, nullptr},
    {"directory in the FAT sector", [](B& b, auto&) { b.header32(B::kDirectoryStart, 0); },
     Outcome::any, "Workbook", nullptr},
    {"directory chain loops", [](B& b, auto& L) { b.fatEntry(L.directoryStart, L.directoryStart); },
     Outcome::reads, "Workbook", [](auto&) { return kWorkbookSize; }},
    {"sibling links cycle, missing name",
     [](B& b, auto&) { b.dir32(2, B::kLeft, 1).dir32(2, B::kRight, 2); }, Outcome::notFound,
     "Missing", nullptr},
    {"sibling links cycle, present name",
     [](B& b, auto&) { b.dir32(2, B::kLeft, 1).dir32(2, B::kRight, 2); }, Outcome::reads, "Small",
     [](auto&) { return kSmallSize; }},
    {"child points at the root", [](B& b, auto&) { b.dir32(0, B::kChild, 0); }, Outcome::notFound,
     "Workbook", nullptr},
    {"sibling link past the directory", [](B& b, auto&) { b.dir32(1, B::kLeft, 0x7FFFFFFF); },
     Outcome::notFound, "Small", nullptr},
    {"storage with the stream's name", [](B& b, auto&) { b.dir16(1, B::kType, 0x0101); },
     Outcome::notFound, "Workbook", nullptr},
    {"name length field lies", [](B& b, auto&) { b.dir16(1, B::kNameLength, 0xFFFF); },
     Outcome::reads, "Workbook", [](auto&) { return kWorkbookSize; }},
    // Files cut short.
    {"empty file", [](B& b, auto&) { b.truncate(0); }, Outcome::refused, nullptr, nullptr},
    {"shorter than a header", [](B& b, auto&) { b.truncate(511); }, Outcome::refused, nullptr,
     nullptr},
    {"header only", [](B& b, auto& L) { b.truncate(L.sectorSize); }, Outcome::refused, nullptr,
     nullptr},
    {"cut inside the directory",
     [](B& b, auto& L) { b.truncate(size_t{L.directoryStart + 1} * L.sectorSize + 100); },
     Outcome::notFound, "Workbook", nullptr},
    {"last sector not padded",
     [](B& b, auto& L) { b.truncate(L.fileSize - (wholeChain(L) - kWorkbookSize)); },
     Outcome::reads, "Workbook", [](auto&) { return kWorkbookSize; }},
    {"cut inside a sector", [](B& b, auto& L) { b.truncate(streamOffset(L) + 20005); },
     Outcome::reads, "Workbook", [](auto&) { return size_t{20005}; }},
    {"cut at a sector boundary", [](B& b, auto& L) { b.truncate(streamOffset(L) + sectors(L, 3)); },
     Outcome::reads, "Workbook", [](auto& L) { return sectors(L, 3); }},
};

// The parameter is the sector size in bytes used to build the base file.
class HostileFile : public ::testing::TestWithParam<uint32_t> {};

TEST_P(HostileFile, FailsCleanly) {
  // The undamaged contents by stream name, held as pointers to the namespace constants to avoid
  // copying them. A case with the outcome reads must name one of these two, or at() throws.
  const std::map<std::string, const std::vector<uint8_t>*> original = {{"Workbook", &kWorkbook},
                                                                       {"Small", &kSmall}};
  for (const Hostile& c : kCases) {
    SCOPED_TRACE(c.name);
    CfbBuilder b = baseFile(GetParam());
    // Taken before the damage is applied, because the expected lengths are worked out from the
    // original sector positions.
    const CfbLayout layout = b.layout();
    c.corrupt(b, layout);
    // Kept in a variable because the memory bound at the end of the loop is computed from the
    // damaged file's size, which truncation may have changed.
    const auto file = b.bytes();
    OpenedStorage s(file);
    if (c.outcome == Outcome::refused) {
      EXPECT_EQ(s.storage, nullptr);
    } else if (c.outcome == Outcome::any) {
      // open() returns false for a null storage, so a refused container passes through here as
      // well. Reading in 512-byte pieces makes the reader resume its chain walk between calls.
      if (s.open(c.stream)) s.readAll(512);
    } else {
      // Without this check a refused container would pass as notFound, since open() also returns
      // false when there is no storage.
      ASSERT_NE(s.storage, nullptr);
      ASSERT_EQ(s.open(c.stream), c.outcome == Outcome::reads);
      if (c.outcome == Outcome::reads) {
        const auto got = s.readAll(512);
        EXPECT_EQ(got.size(), c.bytes(layout));
        const auto& want = *original.at(c.stream);
        // The result can be longer than the original: an oversized claim with 512-byte sectors
        // reads 50176 bytes, and the 176 bytes after the content are sector padding. Just the
        // shared part is compared; the length was checked separately above.
        const size_t common = std::min(got.size(), want.size());
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + common, want.begin()));
      }
    }
    s.close();
    // The tracked heap must be back to zero live blocks after each case, including those where the
    // open was refused halfway and there is no storage to close.
    EXPECT_EQ(s.host.heap.live, 0);
    EXPECT_EQ(s.host.heap.badFrees, 0);
    // Memory follows the file, never a count from it.
    EXPECT_LE(s.host.heap.peak, 2 * file.size() + 16384);
  }
}

// These are the sizes for sector shifts 9 and 12, the two values the case with the other sector
// size swaps between.
INSTANTIATE_TEST_SUITE_P(SectorSizes, HostileFile, ::testing::Values(512u, 4096u));

// FAT sectors beyond the header's 109 come from the DIFAT chain; a broken chain loses the FAT
// sectors it would have listed, and a stream then ends at the first sector they map.
TEST(HostileFile, BrokenDifatChainShortensTheStream) {
  // The size is chosen to need two DIFAT sectors. The content takes 30665 sectors of 512 bytes,
  // and so at least 240 FAT sectors of 128 entries. The header lists 109 and one DIFAT sector adds
  // 127, which makes 236 and falls short.
  const auto content = pattern(15'700'000, 5);
  CfbBuilder base;
  base.stream("Workbook", content);
  const CfbLayout L = base.layout();
  // The cases below damage the link from the first DIFAT sector to the second, so they mean
  // nothing unless there are exactly two.
  ASSERT_EQ(L.difatSectors.size(), 2u);
  const uint32_t perFat = 512 / 4;
  const uint32_t link = 512 - 4;  // the next-DIFAT link at the end of a DIFAT sector
  struct Case {
    const char* name;
    std::function<void(CfbBuilder&)> corrupt;
    // How many FAT sectors remain reachable: 109 from the header plus 127 from an intact first
    // DIFAT sector, 236 in total. The last of its 128 slots is the link, hence the - 1. Zero means
    // the readable length is not predicted.
    uint32_t fatSectorsLoaded;
  };
  const Case cases[] = {
      {"link loops", [&](B& b) { b.sector32(L.difatSectors[0], link, L.difatSectors[0]); },
       109 + perFat - 1},
      {"link past the file", [&](B& b) { b.sector32(L.difatSectors[0], link, 0x00FFFFFF); },
       109 + perFat - 1},
      {"first DIFAT sector past the file", [&](B& b) { b.header32(B::kDifatStart, 0x00FFFFFF); },
       109},
      // Sector 0 read as a DIFAT sector lists garbage FAT sectors: bounded, nothing to compare.
      {"DIFAT start at its own FAT", [&](B& b) { b.header32(B::kDifatStart, L.fatSectors[0]); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A copy for each case keeps the damage from adding up. The sector numbers in L hold for it,
    // as the copy has the same contents as the base.
    CfbBuilder b = base;
    c.corrupt(b);
    OpenedStorage s(b.bytes());
    ASSERT_NE(s.storage, nullptr);
    ASSERT_TRUE(s.open("Workbook"));
    const auto got = s.readAll();
    // The chain runs through the last mapped sector and stops at the first unmapped one, which
    // it still includes (its own link is the one that is missing).
    if (c.fatSectorsLoaded != 0) {
      // With 236 FAT sectors, sectors 0 to 30207 are mapped and 30208 is the first without an
      // entry. A stream starting at sector s and stored in consecutive sectors thus gives 30208 -
      // s + 1 sectors, the + 1 being the unmapped one.
      const size_t mapped = size_t{c.fatSectorsLoaded} * perFat;
      EXPECT_EQ(got.size(), (mapped - L.streamStart[0] + 1) * 512);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin()));
    }
    // This holds for the garbage case too: whatever the FAT claims, the stream may exceed its
    // content by no more than one sector of padding.
    EXPECT_LE(got.size(), content.size() + 512);
    s.close();
    EXPECT_EQ(s.host.heap.live, 0);
  }
}

// Failing each allocation in turn: every failure is a refused open or a failed stream open,
// with nothing leaked; past the last allocation the whole file reads.
TEST(HostileFile, EachAllocationFailureIsClean) {
  const auto file = baseFile(512).bytes();
  // The loop has no upper limit because the number of allocations is not known here; it ends at
  // the first n that is never reached. If a full run made five allocations, n = 1 to 5 would each
  // fail one and n = 6 would finish the test.
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    OpenedStorage s(file, {.failAllocation = n});
    // Stays true only if the storage opens and both streams return their exact contents. After a
    // refused open, both open() calls below return false, so no separate exit is needed.
    bool complete = s.storage != nullptr;
    if (s.open("Workbook")) {
      complete = complete && s.readAll() == kWorkbook;
    } else {
      complete = false;
    }
    // Tried even when Workbook failed, so that the storage is used again after a failed allocation
    // and must still close without leaks.
    if (s.open("Small")) {
      complete = complete && s.readAll() == kSmall;
    } else {
      complete = false;
    }
    // Tells whether the nth allocation was reached during this run, which separates a run with a
    // failure from a normal one.
    const bool injected = s.host.heap.injected;
    s.close();
    EXPECT_EQ(s.host.heap.live, 0);
    // No failure took place, so an incomplete result here would be a genuine reading error and not
    // an effect of the injection.
    if (!injected) {
      EXPECT_TRUE(complete);
      break;
    }
    // A run with a failed allocation must show it in the result; delivering both streams in full
    // would mean the injected failure had no visible effect.
    EXPECT_FALSE(complete);
  }
}

}  // namespace
}  // namespace xlstest
