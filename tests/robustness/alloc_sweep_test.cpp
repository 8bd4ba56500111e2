// Allocation-failure sweeps: failing the N-th host allocation (once, or from then on) or the
// N-th text allocation, through xlsInit and through xlsOpen. A failure while the document opens
// gives a refusal (no memory) or exactly the records of the run without failures; a failure
// after that gives a complete run whose only loss is the affected texts. No block is left behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "robust_support.h"

using namespace xlstest;
using namespace xlstest::robust;

namespace {

// Sweeps past this many points take evenly spread points (first and last included).
constexpr long kMaxSweepPoints = 200;

std::vector<long> sweepPoints(long total) {
  std::vector<long> out;
  if (total <= kMaxSweepPoints) {
    for (long n = 1; n <= total; ++n) out.push_back(n);
  } else {
    for (long i = 0; i < kMaxSweepPoints; ++i)
      out.push_back(1 + i * (total - 1) / (kMaxSweepPoints - 1));
  }
  return out;
}

// A run under a failure after the opening matches the clean run record for record; only the
// affected text may be missing.
void expectCompleteRun(const SheetRun& clean, const SheetRun& got, const std::string& what) {
  ASSERT_TRUE(got.endedCleanly) << what;
  ASSERT_EQ(got.records.size(), clean.records.size()) << what;
  for (size_t i = 0; i < clean.records.size(); ++i) {
    const Rec& a = clean.records[i];
    const Rec& b = got.records[i];
    ASSERT_EQ(b.kind, a.kind) << what << ", record " << i;
    if (a.kind == kindCell) {
      EXPECT_EQ(b.p.cell.row, a.p.cell.row) << what << ", record " << i;
      EXPECT_EQ(b.p.cell.column, a.p.cell.column) << what << ", record " << i;
    }
    if (b.hasText) {
      EXPECT_EQ(b.text, a.text) << what << ", record " << i
                                << " (a text may go missing, not change)";
    }
    for (int k = 0; k < 3; ++k) {
      if (b.link[k] != "<null>") {
        EXPECT_EQ(b.link[k], a.link[k]) << what << ", record " << i << ", link text " << k;
      }
    }
  }
}

struct Outcome {
  SheetRun run;
  bool failedWhileOpening = false;
  XlsStatus status{};
  long live = 0;
  long badFrees = 0;
};

Outcome convert(const std::vector<uint8_t>& bytes, uint32_t offset, const TestHostOptions& o,
                bool extended) {
  TestHost host(bytes, o);
  Outcome out;
  const XlsOptions options{sizeof(XlsOptions), o.optionFlags, o.decodeCodePage, o.decodeContext};
  XlsContext* ctx = extended ? host.openWith(offset, &options, &out.status) : host.open(offset);
  out.failedWhileOpening = host.heap.injected || host.textAllocInjected;
  out.run = host.drain(ctx);
  out.live = host.heap.live;
  out.badFrees = host.heap.badFrees;
  return out;
}

bool isCompound(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 4 && bytes[0] == 0xD0 && bytes[1] == 0xCF && bytes[2] == 0x11 &&
         bytes[3] == 0xE0;
}

// The reason xlsOpen gives when an allocation failed while the document opened: no memory. The
// compound-file module allocates from the host too, and what it cannot do for want of memory
// looks like a document it cannot read (it cannot say why).
bool isAllocationReason(const XlsStatus& status, bool compound) {
  if (status.code == xlsStatusNoMemory) return true;
  return compound &&
         (status.code == xlsStatusCompoundDamaged || status.code == xlsStatusNoWorkbookStream);
}

// `base`: the opening options (UTF-8 texts, a code page converter) every run of the sweep uses,
// through xlsOpen; `sheet`: the worksheet swept, by its position.
void sweep(const std::string& name, const std::vector<uint8_t>& bytes,
           const TestHostOptions& base = {}, size_t sheet = 0) {
  const std::vector<uint32_t> offsets = sheetOffsets(workbookStream(bytes));
  if (offsets.size() <= sheet) return;
  const uint32_t offset = offsets[sheet];
  TestHost cleanHost(bytes, base);
  const SheetRun clean = cleanHost.run(offset);
  ASSERT_EQ(cleanHost.heap.live, 0) << name;
  const std::string cleanRecords = describe(clean);
  const long allocations = cleanHost.heap.calls;
  const long texts = cleanHost.textAllocCalls;

  for (bool extended : {false, true}) {
    // Options are the extended call's.
    if (!extended && base.optionFlags != 0) continue;
    const std::string call = extended ? " (xlsOpen)" : " (xlsInit)";
    for (bool fromThenOn : {false, true}) {
      for (long n : sweepPoints(allocations)) {
        TestHostOptions o = base;
        o.failAllocation = n;
        o.failFromThenOn = fromThenOn;
        const Outcome r = convert(bytes, offset, o, extended);
        const std::string what = name + call +
                                 (fromThenOn ? ": allocations from " : ": allocation ") +
                                 std::to_string(n) + " failing";
        EXPECT_EQ(r.live, 0) << what;
        EXPECT_EQ(r.badFrees, 0) << what;
        if (r.run.opened && !clean.opened) ADD_FAILURE() << what << ": opened only under failure";
        if (!r.run.opened && clean.opened && extended) {
          EXPECT_TRUE(isAllocationReason(r.status, isCompound(bytes)))
              << what << ": " << xlsStatusText(r.status.code);
        }
        if (!r.run.opened || !clean.opened) continue;
        if (r.failedWhileOpening) {
          // The document opened in spite of the failure: nothing of it may be missing.
          EXPECT_EQ(describe(r.run), cleanRecords) << what;
        } else {
          expectCompleteRun(clean, r.run, what);
        }
      }
    }
    // The library opens no text for the host while the document opens: every text failure lands
    // on one output record.
    for (long n : sweepPoints(texts)) {
      TestHostOptions o = base;
      o.failTextAlloc = n;
      const Outcome r = convert(bytes, offset, o, extended);
      const std::string what = name + call + ": text allocation " + std::to_string(n) + " failing";
      EXPECT_EQ(r.live, 0) << what;
      EXPECT_EQ(r.run.opened, clean.opened) << what;
      if (r.run.opened && clean.opened) expectCompleteRun(clean, r.run, what);
    }
  }
}

}  // namespace

TEST(AllocationSweep, Fixtures) {
  for (const Document& d : fixtures()) sweep(d.name, d.bytes);
}

TEST(AllocationSweep, SmallCorpusFiles) {
  const std::vector<CorpusFile> files = smallCorpusSample(12, 24 * 1024);
  if (files.empty()) GTEST_SKIP() << kNoCorpus;
  for (const CorpusFile& f : files) sweep(f.path, loadCorpusFile(f));
}

// Merged ranges and links (their texts from HostTextAlloc) and full values, as a data export
// opens a sheet.
TEST(AllocationSweep, MergedCellsHyperlinksAndFullValues) {
  TestHostOptions data;
  data.optionFlags = xlsOptionMergedCells | xlsOptionHyperlinks | xlsOptionFullValues;
  {
    // The BIFF8 fixture holds both kinds.
    TestHost host(fixtures()[5].bytes, data);
    const SheetRun run = host.run(sheetOffsets(fixtures()[5].bytes)[0]);
    const auto count = [&](int32_t kind) {
      return std::count_if(run.records.begin(), run.records.end(),
                           [kind](const Rec& r) { return r.kind == kind; });
    };
    EXPECT_EQ(count(kindMergedCells), 2);
    ASSERT_EQ(count(kindHyperlink), 1);
    const Rec& link = run.records.back();
    EXPECT_EQ(link.link[0] + "|" + link.link[1] + "|" + link.link[2], "http://a.test/|top|link");
  }
  for (const Document& d : fixtures()) sweep(d.name + " as data", d.bytes, data);
  if (corpusDir().empty()) GTEST_SKIP() << kNoCorpus;
  data.optionFlags |= xlsOptionUtf8;
  for (const char* path : {"generated/libreoffice/features.xls",
                           "public/SheetJS-test_files/hyperlink_stress_test_2011.xls",
                           "public/SheetJS-test_files/merge_cells.xls"}) {
    sweep(path, readFile(corpusDir() + "/" + path), data);
  }
}

TEST(AllocationSweep, Utf8Texts) {
  TestHostOptions utf8;
  utf8.optionFlags = xlsOptionUtf8;
  utf8.decodeCodePage = iconvCodePageDecoder;
  for (const Document& d : fixtures()) sweep(d.name + " in UTF-8", d.bytes, utf8);
  if (corpusDir().empty()) GTEST_SKIP() << kNoCorpus;
  // Shared strings in several scripts over CONTINUE records, custom formats with literals above
  // 0x7F, code page 1200 texts before BIFF8, and a double-byte code page the host converts.
  const std::pair<const char*, size_t> sheets[] = {
      {"generated/libreoffice/features.xls", 0},
      {"generated/gnumeric/features.from-libreoffice.biff7.xls", 0},
      {"public/SheetJS-test_files/biff5__numfmt_1_russian.xls", 0},
      {"public/jmcnamara-spreadsheet-parseexcel/Test95J.xls", 1},
  };
  for (const auto& [path, sheet] : sheets) {
    sweep(path, readFile(corpusDir() + "/" + path), utf8, sheet);
  }
}
