// The "nothing lost" check.
#include "check.h"

#include "host/records.h"

namespace xlsview {

namespace {

// The filter keeps one record at a time in a 20480-byte buffer with its 4-byte header.
constexpr uint32_t kLongestRecord = 20476;

}  // namespace

SheetCensus takeCensus(const xls::host::Workbook& book, const xls::host::SheetInfo& sheet) {
  SheetCensus census;
  const std::vector<uint8_t>& stream = book.streamBytes();
  xls::host::RecordWalker walker(stream, sheet.offset);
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
      if (walker.position() < stream.size()) {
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
        break;
      case 0xFD:  // LABELSST: BIFF4 and later hold shared strings
        if (sheet.biff >= 4) ++census.cells;
        break;
      case 0xBD:  // MULRK: row, first column, 6-byte entries, last column
        if (r.data.size() >= 6) census.cells += (r.data.size() - 6) / 6;
        break;
      case 0xBE:  // MULBLANK: row, first column, 2-byte entries, last column
        if (r.data.size() >= 6) census.cells += (r.data.size() - 6) / 2;
        break;
      default:
        break;
    }
  }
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
