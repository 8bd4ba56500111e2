// The "nothing lost" check.
#include "check.h"

#include <algorithm>
#include <memory>

#include "host/records.h"

namespace xlsview {

namespace {

// The filter keeps one record at a time in a 20480-byte buffer with its 4-byte header.
constexpr uint32_t kLongestRecord = 20476;

}  // namespace

SheetCensus takeCensus(const xls::host::Workbook& book, const xls::host::SheetInfo& sheet,
                       bool withBounds) {
  SheetCensus census;
  // Cells are placed as the filter places them: row from the u16 at 0, column from the byte at
  // 2, both plus one; a multi-cell record runs over its entries, never past column 256.
  constexpr size_t kRows = 65536;
  if (withBounds) census.columnBound.assign(kRows + 2, 0);
  uint32_t lastRow = 0;
  auto place = [&](const xls::host::BiffRecord& rec, uint32_t entries) {
    if (!withBounds) return;
    const uint32_t row = uint32_t{rec.data.u16(0)} + 1;
    if (row < lastRow) census.rowsInOrder = false;
    lastRow = row;
    const uint32_t first = uint32_t{rec.data.u8(2)} + 1;
    uint32_t last = entries == 0 ? first : first + entries - 1;
    if (last > 256) last = 256;
    uint16_t& bound = census.columnBound[row];
    if (last > bound) bound = static_cast<uint16_t>(last);
  };
  auto finishBounds = [&]() {
    if (!withBounds) return;
    for (size_t r = kRows; r >= 1; --r) {
      census.columnBound[r] = std::max(census.columnBound[r], census.columnBound[r + 1]);
    }
  };
  // The stream is read in pieces, never held whole.
  const std::unique_ptr<xls::host::StreamSource> source = book.openStream();
  xls::host::RecordWalker walker(source.get(), sheet.offset);
  xls::host::BiffRecord r;
  bool started = false;
  bool nested = false;  // inside an embedded substream, up to its first EOF
  auto tooLong = [&](const xls::host::BiffRecord& rec) {
    if (rec.data.size() <= kLongestRecord) return false;
    census.oversized = true;
    census.stopOffset = rec.offset;
    census.stopLength = rec.data.size();
    return true;
  };
  for (;;) {
    if (!walker.next(r)) {
      if (walker.bytesLeft()) {
        census.cutShort = true;
        census.stopOffset = static_cast<uint32_t>(walker.position());
      }
      break;
    }
    if (tooLong(r)) break;
    const uint8_t type = static_cast<uint8_t>(r.id & 0xFF);
    if (!started) {
      if (r.id == 0x008F) continue;  // the bundle header before a BIFF4 sheet
      if (type != 0x09) break;
      started = true;
      continue;
    }
    if (nested) {
      // Only the EOF id itself ends an embedded substream: chart records such as 0x100A
      // share its low byte.
      if (r.id == 0x000A) nested = false;
      continue;
    }
    switch (type) {
      case 0x0A:
        finishBounds();
        return census;
      case 0x09:
        nested = true;
        break;
      case 0x01:  // BLANK
      case 0x02:  // INTEGER
      case 0x03:  // NUMBER
      case 0x04:  // LABEL
      case 0x05:  // BOOLERR
      case 0x06:  // FORMULA
      case 0x7E:  // RK
      case 0xD6:  // RSTRING
        ++census.cells;
        place(r, 0);
        break;
      case 0xFD:  // LABELSST: BIFF4 and later hold shared strings
        if (sheet.biff >= 4) ++census.cells;
        place(r, 0);
        break;
      case 0xBD:  // MULRK: row, first column, 6-byte entries, last column
        if (r.data.size() >= 6) census.cells += (r.data.size() - 6) / 6;
        place(r, r.data.size() >= 6 ? (r.data.size() - 6) / 6 : 0);
        break;
      case 0xBE:  // MULBLANK: row, first column, 2-byte entries, last column
        if (r.data.size() >= 6) census.cells += (r.data.size() - 6) / 2;
        place(r, r.data.size() >= 6 ? (r.data.size() - 6) / 2 : 0);
        break;
      default:
        break;
    }
  }
  finishBounds();
  return census;
}

std::vector<std::string> lossWarnings(const SheetCensus& census, long cellsShown) {
  std::vector<std::string> out;
  if (census.cutShort) {
    out.push_back("the data ends inside a record at offset " + std::to_string(census.stopOffset) +
                  " of the workbook stream; the sheet is cut short");
  }
  if (census.oversized) {
    out.push_back("the record at offset " + std::to_string(census.stopOffset) + " is " +
                  std::to_string(census.stopLength) +
                  " bytes long, more than the filter reads; the sheet ends there");
  }
  if (cellsShown < census.cells) {
    out.push_back(std::to_string(census.cells - cellsShown) + " of the sheet's " +
                  std::to_string(census.cells) + " cells were dropped");
  } else if (cellsShown > census.cells) {
    out.push_back("the filter showed " + std::to_string(cellsShown) +
                  " cells, but the sheet's records hold " + std::to_string(census.cells));
  }
  return out;
}

}  // namespace xlsview
