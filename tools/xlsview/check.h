// The "nothing lost" check, from what the library counted of a sheet, and the bounds the CSV
// writer needs to write a sheet as it streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace xlsview {

// Said once per workbook whose sheet list the library repaired (its offsets missed the sheets'
// BOF records); the output and the exit code stay as they are.
inline constexpr const char* kRepairedListWarning = "the sheet list's offsets were repaired";

// One sentence per loss: cells the records hold that were not shown, data that ends inside a
// record or at one longer than the filter reads. None when nothing was lost.
std::vector<std::string> lossWarnings(const XlsSheetSummary& summary);

// Where the cells of a sheet can go, known before the sheet is converted.
struct SheetBounds {
  // Whether the cell records come in rows that never go back.
  bool rowsInOrder = true;
  // For each 1-based row the largest column any cell record could give a cell at that row or
  // below (1..256; 0 when no cell follows). Index 65537 is past the last row.
  std::vector<uint16_t> columnBound;
};

// Walks the sheet's records in the workbook stream as the filter reads them, looking at little
// more than each record's header: the sheet's BOF (after a bundle header), embedded substreams
// skipped to their first EOF, up to the sheet's EOF. rowsInOrder is false when the stream cannot
// be read.
SheetBounds takeBounds(const xls::host::Workbook& book, const xls::host::SheetInfo& sheet);

}  // namespace xlsview
