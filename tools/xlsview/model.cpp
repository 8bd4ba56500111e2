// Gathering a sheet's records into a SheetModel.
#include "model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace xlsview {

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
    default:
      break;
  }
}

int SheetModel::columnWidth(int column) const {
  int standard = document ? document->defaultColumnWidth : 960;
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
  for (int c = column; c > 0; c = (c - 1) / 26)
    s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s.empty() ? std::string("?") : s;
}

std::string faceName(const XlsFontAttr& font) {
  if (font.present == 0) return {};
  return std::string(font.faceName, strnlen(font.faceName, sizeof font.faceName));
}

std::string colourHex(int32_t colour) {
  if (colour == -1) return {};
  const auto v = static_cast<uint32_t>(colour);
  char buf[8];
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
