// The four-entry path and the extended call over the corpus: every sheet the library lists opens
// through xlsInit and through xlsOpen without options with the same records, except in documents
// holding both a "Book" and a "Workbook" stream, which xlsOpen reads from "Workbook".
#include <gtest/gtest.h>

#include <vector>

#include "cfb/cfb.h"
#include "robust_support.h"

using namespace xlstest;
using namespace xlstest::robust;

namespace {

struct Sheet {
  uint32_t offset;
  bool convertible;
};

int32_t keep(void* context, const XlsSheetInfo* s) {
  const bool convertible =
      s->generation != 0 && (s->type == xlsSheetWorksheet || s->type == xlsSheetMacroSheet);
  static_cast<std::vector<Sheet>*>(context)->push_back({s->offset, convertible});
  return 0;
}

std::vector<Sheet> sheetsOf(const std::vector<uint8_t>& bytes, const XlsOptions* options) {
  TestHost host(bytes);
  std::vector<Sheet> sheets;
  xlsListSheets(host.stream(), &host.services(), options, keep, &sheets, nullptr);
  EXPECT_EQ(host.heap.live, 0);
  return sheets;
}

bool holdsBothStreams(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 8 || bytes[0] != 0xD0 || bytes[1] != 0xCF) return false;
  TestHost host(bytes);
  CompoundFileApi api{};
  GetOLEInterface(&api);
  void* storage = api.openStorage(host.stream(), &host.services().memoryContext);
  if (storage == nullptr) return false;
  bool both = true;
  for (const char* name : {"Book", "Workbook"}) {
    const bool found = api.openStream(storage, name) != 0;
    if (found) api.closeStream(storage, name);
    both = both && found;
  }
  api.closeStorage(storage);
  return both;
}

}  // namespace

TEST(ExtendedCorpus, SameRecordsThroughBothCalls) {
  const std::vector<CorpusFile> files = corpusManifest();
  if (files.empty()) GTEST_SKIP() << "corpus not found";
  const XlsOptions bookFirst{sizeof(XlsOptions), xlsOptionBookStreamFirst, nullptr, nullptr};
  long compared = 0, dual = 0;
  for (const CorpusFile& f : files) {
    SCOPED_TRACE(f.path);
    const std::vector<uint8_t> bytes = loadCorpusFile(f);
    const bool both = holdsBothStreams(bytes);
    dual += both ? 1 : 0;
    // Offsets in "Book" for xlsInit; in the stream xlsOpen reads for xlsOpen.
    const std::vector<Sheet> fourEntry = sheetsOf(bytes, &bookFirst);
    const std::vector<Sheet> extended = both ? sheetsOf(bytes, nullptr) : fourEntry;
    for (size_t i = 0; i < fourEntry.size(); ++i) {
      if (!fourEntry[i].convertible) continue;
      SCOPED_TRACE(fourEntry[i].offset);
      TestHost four(bytes);
      const SheetRun expected = four.run(fourEntry[i].offset);
      TestHost opened(bytes);
      XlsStatus status{};
      const SheetRun got = opened.runWith(extended[i].offset, nullptr, &status);
      EXPECT_EQ(got.opened, status.code == xlsStatusOk);
      EXPECT_EQ(opened.heap.live, 0);
      if (both) continue;
      EXPECT_EQ(describe(got), describe(expected));
      // The compound-file module's calls differ: xlsOpen asks for "Workbook" first.
      if (f.container != "ole2") {
        EXPECT_EQ(opened.log, four.log);
      }
      ++compared;
    }
  }
  EXPECT_GT(compared, 500);
  EXPECT_GT(dual, 0);
}
