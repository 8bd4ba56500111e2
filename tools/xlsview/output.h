// xlsview's output formats: text grid, CSV/TSV, JSON documents, JSON lines, HTML, the record
// dump and the sheet list.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "model.h"

namespace xlsview {

struct GridOptions {
  bool colour = false;  // ANSI styles for fonts and colours (terminals only)
  // Printed to a terminal: invisible format characters are escaped too.
  bool terminal = false;
};

void writeGrid(std::string& out, const SheetModel& sheet, const GridOptions& options);
// The widths the texts of a grid need: of each 1-based column (text), and of the first cell of
// each merged range of the sheet (anchor, by the range's index), whose text spans its range.
struct GridWidths {
  std::vector<size_t> text;
  std::vector<size_t> anchor;
};
// Measures a sheet's texts row by row (rising rows; a cell covered by a merged range other than
// its first one shows nothing and needs nothing).
class GridMeasure {
 public:
  GridMeasure(const std::vector<XlsMergedCellsRecord>& merged, const GridOptions& options);
  void row(int row, const SheetModel::Row& cells);
  GridWidths widths;

 private:
  GridOptions options_;
  RangeSweep sweep_;
};
// The grid written row by row: the used range (rows, columns) and the widths its texts need
// known beforehand; the column widths and merged ranges of sheet. Rows come in rising order,
// each with its cells by column; a merged range is shown as one field over its columns, its first
// cell's text placed in it.
class GridWriter {
 public:
  GridWriter(const SheetModel& sheet, int rows, int columns, const GridWidths& widths,
             const GridOptions& options);
  void row(std::string& out, int row, const SheetModel::Row& cells);

 private:
  int rows_, columns_;
  GridOptions options_;
  std::vector<size_t> width_;  // by 1-based column
  RangeSweep merged_;
  int nextRow_ = 1;
};
// RFC 4180: fields quoted when they hold the separator, a quote, CR or LF; lines end in CRLF;
// every row has the same number of fields, up to the used range.
void writeDelimited(std::string& out, const SheetModel& sheet, char separator);
// One JSON object (no newline) for one output record, tagged with the sheet's position.
std::string recordJson(const xls::host::Record& record, int sheetIndex);
// One readable line (no newline) for one output record.
std::string recordLine(const xls::host::Record& record);
// The sheet list as an aligned table (format characters escaped unless keepFormatCharacters)
// or as JSON.
void writeSheetList(std::string& out, const xls::host::Workbook& book, bool json,
                    bool keepFormatCharacters = false);
// The sheet's description as a JSON object.
std::string sheetInfoJson(const xls::host::SheetInfo& info);
// A JSON string literal for UTF-8 text (malformed bytes become U+FFFD).
std::string jsonString(std::string_view utf8);
// The name of a border line code ("none", "thin", ...).
const char* borderStyleName(uint8_t code);

// JSON pieces of the records, shared by the sheet documents and the JSON lines.
std::string fontJson(const XlsFontAttr& font);
std::string borderJson(uint8_t style, int32_t colour);
std::string alignmentJson(uint8_t bits);
std::string bordersJson(const XlsCellAttr& attr);
std::string colourJson(int32_t colour);         // "#RRGGBB" or null
std::string attrJson(const XlsCellAttr& attr);  // every attribute, as members
std::string shadingJson(const std::optional<XlsShading>& shading);
std::string textJson(const std::optional<std::string>& utf8);
std::string documentJson(const XlsDocumentRecord& document);
std::string pageSetupJson(const XlsPageSetupRecord& pageSetup);
std::string windowJson(const XlsWindowRecord& window);
std::string anchorJson(const XlsObjectRecord& object);  // an object's members, left open
// A cell with every attribute; valueMembers (",\"type\":...") go after its text.
std::string cellJson(int row, int column, const std::optional<std::string>& text,
                     const XlsCellAttr& attr, const std::optional<XlsShading>& shading,
                     const std::string& valueMembers = {});

// HTML: writeHtmlSheet adds a sheet's style rules to css and its markup to body (sheetNumber
// distinct within one page; heading shown above the sheet when not empty); writeHtmlPage frames
// them as one self-contained page: no scripts, no outside resources, every text escaped.
void writeHtmlSheet(std::string& css, std::string& body, const std::string& heading,
                    int sheetNumber, const SheetModel& sheet);
void writeHtmlPage(std::string& out, const std::string& title, const std::string& css,
                   const std::string& body);
// The page in pieces, for markup written as it comes: the head (with every sheet's style
// rules), then the sheets' markup, then the tail.
void writeHtmlPageHead(std::string& out, const std::string& title, const std::string& css);
void writeHtmlPageTail(std::string& out);

// What the page's grid covers: the used range (cells with text) and the cells with a fill or a
// border; noteHtmlCell widens it by one cell.
struct HtmlExtent {
  int usedRows = 0, usedColumns = 0;
  int wideRows = 0, wideColumns = 0;
};
HtmlExtent htmlExtent(const SheetModel& sheet);
void noteHtmlCell(HtmlExtent& extent, const Cell& cell);

// A sheet's markup written row by row: begin, then row for each row from 1 to rows() in order
// (with the cells of the rows above and below, whose borders meet it), then end. The sheet's
// parts (document, column widths, rows, window, objects) come from sheet, its cells not used.
class HtmlSheetWriter {
 public:
  HtmlSheetWriter(const SheetModel& sheet, const HtmlExtent& extent, int sheetNumber);
  ~HtmlSheetWriter();
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  void begin(std::string& css, std::string& body, const std::string& heading);
  void row(std::string& body, int row, const SheetModel::Row* above, const SheetModel::Row& cells,
           const SheetModel::Row* below);
  void end(std::string& css, std::string& body);

 private:
  struct Styles;
  int heightOf(int row) const;
  const SheetModel& sheet_;
  int sheetNumber_;
  std::unique_ptr<Styles> styles_;
  bool gridlines_ = true, headers_ = true;
  int rows_ = 0, columns_ = 0;
  std::string note_;
  std::vector<int> colPx_;
  int defaultRowPx_ = 0;
  std::map<int, int> rowPx_;  // rows whose height differs from the default
  RangeSweep merged_, links_;
};

}  // namespace xlsview
