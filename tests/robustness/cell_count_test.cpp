// Nothing lost: every cell a sheet's records hold reaches the host, or the sheet is refused at
// open. The count comes from a scanner that walks the records without the filter.
#include <gtest/gtest.h>

#include "robust_support.h"

using namespace xlstest;
using namespace xlstest::robust;

namespace {

// Checks every worksheet of one document; returns the number of sheets the filter opened.
// Fixtures hold no record that only shares a cell record's low byte, so their counts must match
// exactly; in real files such records may add cells, never remove them.
int checkDocument(const std::string& name, const std::vector<uint8_t>& bytes, bool exact) {
  const std::vector<uint8_t> stream = workbookStream(bytes);
  int opened = 0;
  for (uint32_t offset : sheetOffsets(stream)) {
    const SheetCount expected = countCells(stream, offset);
    TestHost host(bytes);
    const SheetRun run = host.run(offset);
    EXPECT_EQ(host.heap.live, 0) << name << " @" << offset;
    if (!run.opened) continue;
    ++opened;
    EXPECT_TRUE(run.endedCleanly) << name << " @" << offset;
    if (exact) {
      EXPECT_EQ(long(run.cells().size()), expected.cells) << name << " sheet @" << offset;
    }
    EXPECT_GE(long(run.cells().size()), expected.cells)
        << "cells lost: " << name << " sheet @" << offset
        << (expected.truncated ? " (data ends inside a record)" : "");
    // The library's own count, which a host sets against what it received, agrees with the
    // scanner's (in real files it may count more: records that share a cell record's low byte).
    EXPECT_TRUE(run.summarized) << name << " @" << offset;
    EXPECT_EQ(run.summary.cellsShown, run.cells().size()) << name << " @" << offset;
    EXPECT_GE(long(run.summary.cellsHeld), expected.cells) << name << " @" << offset;
    if (exact) {
      EXPECT_EQ(long(run.summary.cellsHeld), expected.cells) << name << " @" << offset;
    }
    EXPECT_EQ(run.summary.end == xlsSheetEndCutShort, expected.truncated) << name << " @" << offset;
  }
  return opened;
}

}  // namespace

TEST(CellCount, FixturesLoseNoCell) {
  for (const Document& d : fixtures()) {
    EXPECT_GT(checkDocument(d.name, d.bytes, true), 0) << d.name << " was refused";
  }
}

TEST(CellCount, ScannerCountsMultiCellEntriesAndSkipsEmbeddedSubstreams) {
  const std::vector<uint8_t> stream = workbookStream(fixtures()[3].bytes);  // biff5-bare
  const std::vector<uint32_t> offsets = sheetOffsets(stream);
  ASSERT_EQ(offsets.size(), 1u);
  // RK, 4 MULRK entries, 3 MULBLANK entries, LABEL, RSTRING, NUMBER, BOOLERR; the chart's
  // records are not cells.
  EXPECT_EQ(countCells(stream, offsets[0]).cells, 12);
}

TEST(CellCount, CorpusLosesNoCell) {
  const std::vector<CorpusFile> files = corpusManifest();
  if (files.empty()) GTEST_SKIP() << kNoCorpus;
  for (const CorpusFile& f : files) {
    if (f.encrypted) continue;
    checkDocument(f.path, loadCorpusFile(f), false);
  }
}
