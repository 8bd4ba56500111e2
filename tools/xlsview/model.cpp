// Gathering a sheet's records into a SheetModel.
#include "model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace xlsview {

// Collects the records of one sheet and answers questions about them. SheetModel appends
// repeatable kinds to vectors and overwrites the single ones, so lookups that scan those vectors
// later let the last matching record win. Nothing is cached: each lookup walks its records again,
// and byRow returns pointers into cells, which must not change while that map is in use.
// RangeSweep works on its own list of ranges, with moveTo called for rising rows before cover is
// asked about a column. The remaining functions turn column numbers, fonts, colours and alignment
// bits into printable values.
void SheetModel::add(const xls::host::Record& r) {
  switch (r.kind) {
    case kindDocument:
      document = r.payload.document;
      break;
    case kindColumnWidths:
      columnRuns.push_back(r.payload.columnWidths);
      break;
    case kindPageSetup:
      pageSetup = r.payload.pageSetup;
      break;
    case kindWindow:
      window = r.payload.window;
      break;
    case kindRow:
      rows.push_back(r.payload.row);
      break;
    case kindObject: {
      Object o;
      o.anchor = r.payload.object;
      o.text = r.text;
      objects.push_back(std::move(o));
      break;
    }
    case kindCell: {
      Cell c;
      c.row = r.payload.cell.row;
      c.column = r.payload.cell.column;
      c.text = r.text;
      c.attr = r.payload.cell.attr;
      c.shading = r.shading;
      cells.push_back(std::move(c));
      break;
    }
    case kindMergedCells:
      merged.push_back(r.payload.mergedCells);
      break;
    default:
      break;
  }
}

void SheetModel::addLink(const XlsHyperlinkRecord& h) {
  Link link;
  link.range = h;
  // The copied record still points at the caller's texts, so the pointers are cleared and the
  // strings below hold the copies. A null pointer leaves its string empty.
  link.range.target = link.range.location = link.range.description = nullptr;
  if (h.target != nullptr) link.target = h.target;
  if (h.location != nullptr) link.location = h.location;
  if (h.description != nullptr) link.description = h.description;
  links.push_back(std::move(link));
}

// Clamps ranges to rows from 1 and columns 1 to 256, so columns 250-300 become 250-256. A range
// left empty stays in ranges_, which keeps the indexes of the others, but is never queued to
// start.
RangeSweep::RangeSweep(std::vector<Range> ranges) : ranges_(std::move(ranges)) {
  std::fill(std::begin(cover_), std::end(cover_), -1);
  for (size_t k = 0; k < ranges_.size(); ++k) {
    Range& r = ranges_[k];
    r.firstRow = std::max(r.firstRow, 1);
    r.firstColumn = std::max(r.firstColumn, 1);
    r.lastColumn = std::min(r.lastColumn, 256);
    if (r.firstRow <= r.lastRow && r.firstColumn <= r.lastColumn) {
      byFirstRow_.push_back(static_cast<int>(k));
    }
  }
  // Stable, so of two overlapping ranges with the same first row the one given earlier is met
  // first and wins.
  std::stable_sort(byFirstRow_.begin(), byFirstRow_.end(), [&](int a, int b) {
    return ranges_[static_cast<size_t>(a)].firstRow < ranges_[static_cast<size_t>(b)].firstRow;
  });
}

void RangeSweep::moveTo(int row) {
  if (row == row_ || ranges_.empty()) return;
  row_ = row;
  bool changed = false;
  const size_t before = active_.size();
  // Ended ranges leave before new ones start, so a range ending in row 4 frees its columns for one
  // starting in row 5.
  std::erase_if(active_, [&](int k) { return ranges_[static_cast<size_t>(k)].lastRow < row; });
  changed = active_.size() != before;
  // nextToStart_ only moves forward, which is why rows must rise. Several ranges may start in one
  // call when rows are skipped.
  for (; nextToStart_ < byFirstRow_.size() &&
         ranges_[static_cast<size_t>(byFirstRow_[nextToStart_])].firstRow <= row;
       ++nextToStart_) {
    const int k = byFirstRow_[nextToStart_];
    const Range& r = ranges_[static_cast<size_t>(k)];
    if (r.lastRow < row) continue;  // over before this row
    bool overlaps = false;
    for (const int a : active_) {
      const Range& o = ranges_[static_cast<size_t>(a)];
      // Comparing columns is enough, as both ranges contain the current row. Columns 2-4 and 4-6
      // overlap because 2 <= 6 and 4 <= 4.
      overlaps = overlaps || (r.firstColumn <= o.lastColumn && o.firstColumn <= r.lastColumn);
    }
    // The range is dropped for all its rows, even those after the blocking range ends.
    if (overlaps) continue;
    active_.push_back(k);
    changed = true;
  }
  if (!changed) return;
  // Rebuilt just when the active set changed. The clamping in the constructor keeps the index
  // below within cover_.
  std::fill(std::begin(cover_), std::end(cover_), -1);
  for (const int k : active_) {
    const Range& r = ranges_[static_cast<size_t>(k)];
    for (int c = r.firstColumn; c <= r.lastColumn; ++c) cover_[c] = k;
  }
}

// Output order matches input order, so index k in a sweep is also record k of the merged list.
std::vector<RangeSweep::Range> mergedRanges(const std::vector<XlsMergedCellsRecord>& merged) {
  std::vector<RangeSweep::Range> out;
  for (const XlsMergedCellsRecord& m : merged) {
    out.push_back({m.firstRow, m.lastRow, m.firstColumn, m.lastColumn});
  }
  return out;
}

std::vector<RangeSweep::Range> linkRanges(const std::vector<Link>& links) {
  std::vector<RangeSweep::Range> out;
  for (const Link& l : links) {
    out.push_back({l.range.firstRow, l.range.lastRow, l.range.firstColumn, l.range.lastColumn});
  }
  return out;
}

int SheetModel::columnWidth(int column) const {
  int standard = document ? document->defaultColumnWidth : 960;
  // -1 means no run matched, so a run of width 0 still counts as the column's own width. With runs
  // 0-0 at 1200 and 2-3 at 600, column 2 gives 600 and column 5 gives 1200.
  int width = -1;
  for (const XlsColumnWidthsRecord& run : columnRuns) {
    if (run.firstColumn == 0 && run.lastColumn == 0) {
      standard = run.width;  // a new standard width for the columns without their own
    } else if (column >= run.firstColumn && column <= run.lastColumn) {
      width = run.width;
    }
  }
  return width >= 0 ? width : standard;
}

int SheetModel::rowHeight(int row) const {
  int height = document ? document->defaultRowHeight : 255;
  for (const XlsRowRecord& r : rows) {
    if (row >= r.firstRow && row <= r.lastRow) height = r.height;
  }
  return height;
}

int SheetModel::usedRows() const {
  int last = 0;
  for (const Cell& c : cells) {
    // Cells that carry formatting but no text do not extend the used range, so byRow can hold rows
    // beyond it.
    if (c.text && !c.text->empty()) last = std::max(last, c.row);
  }
  return last;
}

int SheetModel::usedColumns() const {
  int last = 0;
  for (const Cell& c : cells) {
    if (c.text && !c.text->empty()) last = std::max(last, c.column);
  }
  return last;
}

std::map<int, SheetModel::Row> SheetModel::byRow() const {
  std::map<int, Row> rowsOut;
  for (const Cell& c : cells) {
    if (c.row >= 1 && c.column >= 1) rowsOut[c.row][c.column] = &c;
  }
  return rowsOut;
}

std::string columnName(int column) {
  std::string s;
  // Letters run from 1 to 26 with no zero, hence the c - 1. For 28, 27 % 26 gives B, then 27 / 26
  // = 1 gives A: "AB".
  for (int c = column; c > 0; c = (c - 1) / 26)
    s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s.empty() ? std::string("?") : s;
}

std::string faceName(const XlsFontAttr& font) {
  if (font.present == 0) return {};
  // The length is bounded by the array, so a name that fills it without a terminator is still read
  // correctly.
  return std::string(font.faceName, strnlen(font.faceName, sizeof font.faceName));
}

std::string colourHex(int32_t colour) {
  if (colour == -1) return {};
  const auto v = static_cast<uint32_t>(colour);
  char buf[8];
  // Red sits in the low byte: 0x00FF8040 becomes "#4080FF". The seven characters and the
  // terminator fill buf exactly.
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  return buf;
}

char horizontal(uint8_t alignment) {
  switch ((alignment >> 2) & 0x03) {
    case 1:
      return 'c';
    case 2:
      return 'r';
    default:
      return 'l';
  }
}

}  // namespace xlsview
