// Deterministic benchmark workbooks: one worksheet of mixed cells (integers as RK and MULRK,
// decimals, dates, percentages, currency, grouped numbers, shared strings, booleans, formulas
// with cached number and string results, custom formats with sections and colours) with several
// fonts and fills, written as BIFF8 and BIFF5 compound documents or a bare BIFF2 stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xlsbench {

enum class Generation { biff2, biff5, biff8 };

// Cells per row: every cell of the sheet holds a value (no blanks).
inline constexpr uint32_t kColumns = 16;
// BIFF2 to BIFF7 sheets hold at most 16,384 rows (readers refuse more); BIFF8 sheets 65,536.
inline constexpr uint32_t kMaxRowsBiff2To7 = 16384;
inline constexpr uint32_t kMaxRows = 65536;

struct WorkbookSpec {
  Generation generation = Generation::biff8;
  uint32_t rows = kMaxRows;  // capped by the generation's limit
  uint64_t seed = 0x5EED2026;
};

struct Workbook {
  std::vector<uint8_t> file;    // what goes on disk: compound document, or the bare stream
  std::vector<uint8_t> stream;  // the workbook stream (equals file for BIFF2)
  uint32_t sheetOffset = 0;     // position of the worksheet BOF in the stream
  uint32_t rows = 0;
  uint64_t cells = 0;          // cells in the sheet (rows × kColumns)
  uint32_t sharedStrings = 0;  // unique strings in the SST (BIFF8)
};

Workbook generateWorkbook(const WorkbookSpec& spec);

// A bare BIFF8 stream whose globals hold only an SST of `count` unique strings (split over
// CONTINUE records as real files do), followed by a one-cell worksheet. For the string table
// benchmark. `sheetOffset` receives the worksheet's position.
std::vector<uint8_t> sharedStringWorkbook(uint32_t count, uint32_t* sheetOffset);

const char* generationName(Generation g);
// "bench-biff8-65536.xls" and the like.
std::string workbookFileName(Generation g, uint32_t rows);

}  // namespace xlsbench
