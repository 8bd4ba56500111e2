// One sheet as xlsview holds it: the records of a run, gathered by kind, with texts in UTF-8.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace xlsview {

struct Cell {
  int row = 0;                      // 1-based
  int column = 0;                   // 1-based
  std::optional<std::string> text;  // UTF-8
  XlsCellAttr attr{};
  std::optional<XlsShading> shading;
};

struct Object {
  XlsObjectRecord anchor{};         // text pointer cleared
  std::optional<std::string> text;  // UTF-8
};

// A link over a range of cells, its texts copied (UTF-8; empty when the link has none).
struct Link {
  XlsHyperlinkRecord range{};  // text pointers cleared
  std::string target, location, description;
};

struct SheetModel {
  std::optional<XlsDocumentRecord> document;
  std::vector<XlsColumnWidthsRecord> columnRuns;  // in arrival order, standard widths included
  std::optional<XlsPageSetupRecord> pageSetup;
  std::optional<XlsWindowRecord> window;
  std::vector<XlsRowRecord> rows;
  std::vector<Object> objects;
  std::vector<Cell> cells;                   // in arrival order
  std::vector<XlsMergedCellsRecord> merged;  // with xlsOptionMergedCells
  std::vector<Link> links;                   // with xlsOptionHyperlinks
  bool empty = false;  // a worksheet without content (refused by the filter as such)

  void add(const xls::host::Record& r);
  void addLink(const XlsHyperlinkRecord& link);

  // Width of a 1-based column in twips: its run, else the standard width in force.
  int columnWidth(int column) const;
  // Height of a 1-based row in twips: its row record, else the default height.
  int rowHeight(int row) const;
  // The used range: the last row and column that hold a cell with text (0 when none).
  int usedRows() const;
  int usedColumns() const;
  // The cell shown at each position (a later record for the same position wins), by row and
  // column; sparse, so a sheet with one far-away cell costs nothing.
  using Row = std::map<int, const Cell*>;
  std::map<int, Row> byRow() const;
};

// Ranges of cells (merged ranges, links) met row by row: after moveTo(row), in rising rows,
// cover(column) is the index of the range covering that cell of the row, or -1. Where ranges
// overlap the one met first keeps the cells (a range overlapping one in force is dropped), so
// that at most one range covers a cell and at most 256 are in force at once.
class RangeSweep {
 public:
  struct Range {
    int firstRow, lastRow, firstColumn, lastColumn;
  };
  explicit RangeSweep(std::vector<Range> ranges);
  bool empty() const { return ranges_.empty(); }
  void moveTo(int row);
  int cover(int column) const {
    return column >= 1 && column <= 256 ? cover_[static_cast<size_t>(column)] : -1;
  }
  const Range& range(int index) const { return ranges_[static_cast<size_t>(index)]; }

 private:
  std::vector<Range> ranges_;    // as given (indexes are theirs)
  std::vector<int> byFirstRow_;  // indexes sorted by first row
  size_t nextToStart_ = 0;
  std::vector<int> active_;
  int row_ = 0;
  int cover_[257];
};
std::vector<RangeSweep::Range> mergedRanges(const std::vector<XlsMergedCellsRecord>& merged);
std::vector<RangeSweep::Range> linkRanges(const std::vector<Link>& links);

// "A".."IV" style column name of a 1-based column.
std::string columnName(int column);
// The font face name of a font attribute block (UTF-8; "" when absent).
std::string faceName(const XlsFontAttr& font);
// "#RRGGBB" of a 0x00BBGGRR colour; "" for -1 (no colour).
std::string colourHex(int32_t colour);
// Horizontal alignment of the alignment bits: 'l', 'c', 'r' (general counts as left).
char horizontal(uint8_t alignment);

}  // namespace xlsview
