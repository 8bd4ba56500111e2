// xlsview's output formats: text grid, CSV/TSV, JSON documents, JSON lines, HTML, the record
// dump and the sheet list.
#pragma once

#include <string>
#include <string_view>

#include "host/host.h"
#include "model.h"

namespace xlsview {

struct GridOptions {
  bool colour = false;  // ANSI styles for fonts and colours (terminals only)
  // Printed to a terminal: invisible format characters are escaped too.
  bool terminal = false;
};

void writeGrid(std::string& out, const SheetModel& sheet, const GridOptions& options);
// RFC 4180: fields quoted when they hold the separator, a quote, CR or LF; lines end in CRLF;
// every row has the same number of fields, up to the used range.
void writeDelimited(std::string& out, const SheetModel& sheet, char separator);
// One JSON document for a sheet: header, column widths, rows, page setup, window, objects, cells.
void writeJsonSheet(std::string& out, const xls::host::SheetInfo& info, const SheetModel& sheet);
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

// HTML: writeHtmlSheet adds a sheet's style rules to css and its markup to body (sheetNumber
// distinct within one page; heading shown above the sheet when not empty); writeHtmlPage frames
// them as one self-contained page: no scripts, no outside resources, every text escaped.
void writeHtmlSheet(std::string& css, std::string& body, const std::string& heading,
                    int sheetNumber, const SheetModel& sheet);
void writeHtmlPage(std::string& out, const std::string& title, const std::string& css,
                   const std::string& body);

}  // namespace xlsview
