// Shared pieces of the robustness tests: fixtures built in code, corpus selection, a counting
// scanner independent of the filter, and a stable text form of a run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_host.h"

namespace xlstest::robust {

struct Document {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Fixtures covering every generation, both containers, multi-cell records, shared strings,
// formulas with string results, an embedded substream between cells and a truncated tail.
std::vector<Document> fixtures();

struct CorpusFile {
  std::string path;  // relative to the corpus folder
  uint64_t bytes = 0;
  std::string container;  // ole2, bare, other
  std::string biff;       // 2, 3, 4, 5, 8 or ?
  bool encrypted = false;
};
// Every manifest row; empty when the corpus is absent.
std::vector<CorpusFile> corpusManifest();
// Up to `count` small unencrypted files, spread over generations and containers.
std::vector<CorpusFile> smallCorpusSample(size_t count, uint64_t maxBytes);
std::vector<uint8_t> loadCorpusFile(const CorpusFile& f);

// The workbook stream of a document: the file itself when bare, else its "Book" (or failing
// that, "Workbook") stream read through the compound-file module. Empty when there is none.
std::vector<uint8_t> workbookStream(const std::vector<uint8_t>& file);
// Where the sheets start: the worksheet BOUNDSHEET offsets of a BIFF5/BIFF8 globals substream,
// else 0 (a single-sheet BIFF2 to BIFF4 stream).
std::vector<uint32_t> sheetOffsets(const std::vector<uint8_t>& stream);

// What the sheet at `offset` holds, counted record by record without the filter: cell records by
// their full 16-bit id, embedded substreams skipped with their nesting, up to the sheet's EOF.
struct SheetCount {
  long cells = 0;          // one per cell record, one per MULRK/MULBLANK entry
  bool truncated = false;  // the data ends inside a record
};
SheetCount countCells(const std::vector<uint8_t>& stream, uint32_t offset);

// A run as text: every record's kind and written fields, cell and object texts included,
// pointer values left out. Two runs of one document must give the same text.
std::string describe(const SheetRun& run);

}  // namespace xlstest::robust
