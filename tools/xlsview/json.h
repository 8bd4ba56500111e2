// JSON written as a sheet streams: one document per sheet (--format json) and one object per
// record (--format jsonl), cells with their values and types.
#pragma once

#include <string>

#include "host/host.h"
#include "render.h"

namespace xlsview {

struct JsonOptions {
  bool blanks = false;    // json: keep blank cells (no text) that carry only formatting
  bool isoDates = false;  // a date or time cell's text is its ISO 8601 form
};

// The members a cell's value adds after its text: ,"type":...,"value":... and, when they
// apply, "formula", "date", "date1904" and "iso". text is the cell's text (null for none).
void appendValueMembers(std::string& out, const XlsCellValue& value, const char* text);

// The sheet as one JSON document (see the README's JSON format), written as the records come:
// the head, each cell as it arrives, then the sheet's other parts, gathered meanwhile (column
// widths, rows, objects, merged ranges and links: small beside the cells). Memory stays flat
// whatever the number of cells.
class JsonSheetStream : public xls::host::RecordVisitor {
 public:
  JsonSheetStream(const xls::host::SheetInfo& info, const JsonOptions& options, const Emit& emit);
  bool visit(const XlsOutRecord& record) override;
  // After the run: the rest of the document. rowCount and columnCount of a header that gives
  // none come from the range the cell records reach (lastRow, lastColumn).
  void finish(bool empty, int lastRow, int lastColumn);
  long cells = 0;  // cell records seen

 private:
  void writeHead();
  void flush(bool always);
  const xls::host::SheetInfo& info_;
  const JsonOptions options_;
  const Emit& emit_;
  bool headWritten_ = false;
  bool anyCell_ = false;
  bool hasDocument_ = false;
  XlsDocumentRecord document_{};
  // The attributes a cell leaves out, as their JSON texts.
  std::string defaultAlignment_, defaultColour_, defaultBorders_, defaultFont_;
  std::string columnWidths_, rows_, pageSetup_ = "null", window_ = "null", objects_, merged_,
                                    links_;
  int usedRows_ = 0, usedColumns_ = 0;
  std::string out_;
};

// One object per record (--format jsonl), cells with their values; every attribute written.
class JsonLinesStream : public xls::host::RecordVisitor {
 public:
  JsonLinesStream(int sheetIndex, const JsonOptions& options, const Emit& emit);
  bool visit(const XlsOutRecord& record) override;
  void finish();
  long cells = 0;

 private:
  const int sheetIndex_;
  const JsonOptions options_;
  const Emit& emit_;
  std::string out_;
};

}  // namespace xlsview
