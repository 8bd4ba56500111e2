// The "nothing lost" check: an independent count of the cells a sheet's records hold, set
// against the cells the filter handed over, and a look at where the sheet's data ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace xlsview {

struct SheetCensus {
  long cells = 0;           // cell records, MULRK and MULBLANK entries counted one by one
  bool cutShort = false;    // the data ends inside a record
  bool oversized = false;   // a record longer than the filter's read buffer ends the sheet
  uint32_t stopOffset = 0;  // where the cut or the oversized record starts
  uint32_t stopLength = 0;  // the oversized record's length
  // The used range the cell records reach: the last 1-based row and column (0 when no cell).
  int32_t usedRows = 0;
  int32_t usedColumns = 0;
  // With bounds: whether the cell records come in rows that never go back, and for each 1-based
  // row the largest column any cell record could give a cell at that row or below (1..256; 0
  // when no cell follows). Index 65537 is past the last row.
  bool rowsInOrder = true;
  std::vector<uint16_t> columnBound;
};

// Walks the sheet's records in the workbook stream as the filter does: the sheet's BOF (after
// a bundle header), embedded substreams skipped to their first EOF, up to the sheet's EOF.
// With bounds, also the row order and column bounds (for writing a sheet as it streams).
SheetCensus takeCensus(const xls::host::Workbook& book, const xls::host::SheetInfo& sheet,
                       bool withBounds = false);

// One sentence per loss; none when the filter showed every cell and the data ends cleanly.
std::vector<std::string> lossWarnings(const SheetCensus& census, long cellsShown);

}  // namespace xlsview
