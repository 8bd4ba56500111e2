// JSON written as a sheet streams.
#include "json.h"

#include <algorithm>
#include <cstring>

#include "model.h"
#include "output.h"
#include "values.h"

namespace xlsview {

namespace {

// Output held before it is emitted.
constexpr size_t kFlushAt = 65536;

std::string num(long long v) { return std::to_string(v); }

// The value of the cell the last xlsProcess call returned; a text or a blank when the context
// cannot tell.
XlsCellValue valueOf(XlsContext* context, const XlsCellRecord& cell) {
  // Size is set before the call and again after a refusal, because the reset to zeros wipes it.
  // The reset also drops whatever a refused call left behind, so the fallback carries no flags and
  // no number.
  XlsCellValue v{};
  v.size = sizeof v;
  if (context == nullptr || xlsCellValue(context, &v) != 0) {
    v = XlsCellValue{};
    v.size = sizeof v;
    v.type = cell.text != nullptr && cell.text[0] != '\0' ? xlsValueText : xlsValueBlank;
  }
  return v;
}

// Rows are written as given. Equal corners give a single reference; if either the row or the
// column differs, the second corner follows a colon, so a range within one row still gets both
// ends.
std::string rangeRef(int firstRow, int lastRow, int firstColumn, int lastColumn) {
  std::string s = columnName(firstColumn);
  s += num(firstRow);
  if (firstRow != lastRow || firstColumn != lastColumn) {
    s += ':';
    s += columnName(lastColumn);
    s += num(lastRow);
  }
  return s;
}

// Gives bare members without braces, so mergedJson can close the object at once while linkJson
// adds more members first.
std::string rangeMembers(int firstRow, int lastRow, int firstColumn, int lastColumn) {
  return "\"ref\":\"" + rangeRef(firstRow, lastRow, firstColumn, lastColumn) +
         "\",\"firstRow\":" + num(firstRow) + ",\"lastRow\":" + num(lastRow) +
         ",\"firstColumn\":" + num(firstColumn) + ",\"lastColumn\":" + num(lastColumn);
}

// Keeps a missing text apart from an empty one: a null pointer becomes a bare null, an empty
// string still goes through jsonString.
std::string optionalText(const char* text) {
  return text != nullptr ? jsonString(text) : std::string("null");
}

const char* linkTypeName(int32_t type) {
  switch (type) {
    case xlsLinkUrl:
      return "url";
    case xlsLinkFile:
      return "file";
    case xlsLinkPlace:
      return "place";
    default:
      return "other";
  }
}

std::string mergedJson(const XlsMergedCellsRecord& m) {
  std::string s = "{";
  s += rangeMembers(m.firstRow, m.lastRow, m.firstColumn, m.lastColumn);
  return s += '}';
}

std::string linkJson(const XlsHyperlinkRecord& h) {
  std::string s = "{";
  s += rangeMembers(h.firstRow, h.lastRow, h.firstColumn, h.lastColumn);
  return s + ",\"type\":\"" + linkTypeName(h.linkType) + "\",\"target\":" + optionalText(h.target) +
         ",\"location\":" + optionalText(h.location) +
         ",\"description\":" + optionalText(h.description) + "}";
}

// The handle is read as a pointer to an XlsShading and the struct is copied, so the result does
// not depend on the record afterwards. A null handle gives no shading.
std::optional<XlsShading> shadingOf(const XlsCellRecord& cell) {
  if (cell.shadingHandle == nullptr) return std::nullopt;
  return *static_cast<const XlsShading*>(cell.shadingHandle);
}

// The text a cell is written with: its ISO form when asked for and it has one, else its own.
const char* shownText(const XlsCellValue& v, const char* text, bool isoDates, char* iso) {
  if (isoDates && isoText(v, iso) > 0) return iso;
  return text;
}

// The lists hold bare items; finish puts the brackets around them. An item must not be empty, or
// the next one would follow without a comma.
void appendSeparated(std::string& list, const std::string& item) {
  if (!list.empty()) list += ',';
  list += item;
}

}  // namespace

// Each member starts with a comma, so the caller must place the result after another member of an
// open object.
void appendValueMembers(std::string& out, const XlsCellValue& v, const char* text) {
  out += ",\"type\":\"";
  out += valueTypeName(v.type);
  out += "\",\"value\":";
  switch (v.type) {
    case xlsValueNumber:
      appendShortest(out, v.number);
      break;
    case xlsValueText:
      out += text != nullptr ? jsonString(text) : std::string("null");
      break;
    case xlsValueBoolean:
      out += v.code != 0 ? "true" : "false";
      break;
    case xlsValueError:
      // strnlen bounds the read to the array, so an error text that fills it without a closing
      // zero is still read correctly.
      out += jsonString(std::string_view(v.errorText, strnlen(v.errorText, sizeof v.errorText)));
      break;
    default:
      out += "null";
      break;
  }
  if (v.flags & xlsValueFormula) out += ",\"formula\":true";
  // Date flags count for numbers alone. Both flags give "datetime", the date flag alone "date",
  // the time flag alone "time".
  if (v.type == xlsValueNumber && (v.flags & (xlsValueDate | xlsValueTime))) {
    const bool date = (v.flags & xlsValueDate) != 0, time = (v.flags & xlsValueTime) != 0;
    out += date && time ? ",\"date\":\"datetime\""
           : date       ? ",\"date\":\"date\""
                        : ",\"date\":\"time\"";
    if (v.flags & xlsValueDate1904) out += ",\"date1904\":true";
    char iso[kIsoCapacity];
    // The buffer is read when isoText reports a length above zero; otherwise the "iso" member is
    // left out and the number still stands.
    if (isoText(v, iso) > 0) {
      out += ",\"iso\":\"";
      out += iso;
      out += '"';
    }
  }
}

JsonSheetStream::JsonSheetStream(const xls::host::SheetInfo& info, const JsonOptions& options,
                                 const Emit& emit)
    : info_(info), options_(options), emit_(emit) {
  // info and emit are kept as references, so the caller's objects must outlive this stream.
  extraFlags = xlsOptionMergedCells | xlsOptionHyperlinks;
  // The defaults are built by the same functions as the cells' attributes, so visit can detect a
  // default by comparing strings. The font waits for writeHead, since it comes from the document
  // record.
  defaultAlignment_ = alignmentJson(2);
  defaultColour_ = colourJson(0);
  defaultBorders_ = bordersJson(XlsCellAttr{});
}

void JsonSheetStream::writeHead() {
  headWritten_ = true;
  // Without a document record the default is the text null, so any cell whose font JSON differs
  // from that writes its font out.
  defaultFont_ = hasDocument_ ? fontJson(document_.defaultFont) : std::string("null");
  out_ +=
      "{\"sheet\":" + sheetInfoJson(info_) + ",\"defaults\":{\"alignment\":" + defaultAlignment_ +
      ",\"background\":null,\"textColour\":" + defaultColour_ + ",\"borders\":" + defaultBorders_ +
      ",\"font\":" + defaultFont_ + ",\"shading\":null},\"cells\":[";
}

// With always false, 65535 bytes stay held and 65536 are emitted. The test runs after a whole cell
// is appended, so a chunk can exceed the limit but does not end inside a cell.
void JsonSheetStream::flush(bool always) {
  if (out_.empty() || (!always && out_.size() < kFlushAt)) return;
  emit_(out_);
  out_.clear();
}

bool JsonSheetStream::visit(const XlsOutRecord& r) {
  const XlsOutPayload& p = r.payload;
  // The header is held rather than written: writeHead needs its font and finish needs its counts.
  if (r.kind == kindDocument && !headWritten_) {
    document_ = p.document;
    hasDocument_ = true;
    return true;
  }
  // Any other kind of record opens the document, which fixes the default font for all cells that
  // follow.
  if (!headWritten_) writeHead();
  switch (r.kind) {
    case kindCell: {
      ++cells;
      const XlsCellRecord& c = p.cell;
      const XlsCellValue v = valueOf(context, c);
      const bool hasText = c.text != nullptr && c.text[0] != '\0';
      // The used range counts cells with text, before blanks are skipped. Texts at row 4, column 2
      // and at row 2, column 7 give 4 rows and 7 columns.
      if (hasText) {
        usedRows_ = std::max(usedRows_, c.row);
        usedColumns_ = std::max(usedColumns_, c.column);
      }
      // Both tests matter: a cell with no text but a number or an error is still written. Leaving
      // before anyCell_ is set keeps the separators right.
      if (!options_.blanks && !hasText && v.type == xlsValueBlank) return true;
      char iso[kIsoCapacity];
      const char* text = shownText(v, c.text, options_.isoDates, iso);
      out_ += anyCell_ ? ",\n" : "\n";
      anyCell_ = true;
      out_ += "{\"row\":" + num(c.row) + ",\"column\":" + num(c.column) + ",\"ref\":\"" +
              columnName(c.column) + num(c.row) + "\",\"text\":" + optionalText(text);
      // Takes the cell's own text, not the ISO form, so isoDates changes the "text" member and
      // leaves "value" alone.
      appendValueMembers(out_, v, c.text);
      const XlsCellAttr& a = c.attr;
      // An attribute equal to its default is left out; a reader takes it from "defaults" in the
      // head.
      if (std::string s = alignmentJson(a.alignment); s != defaultAlignment_) {
        out_ += ",\"alignment\":" + s;
      }
      if (a.backgroundColour != -1) out_ += ",\"background\":" + colourJson(a.backgroundColour);
      if (std::string s = colourJson(a.textColour); s != defaultColour_) {
        out_ += ",\"textColour\":" + s;
      }
      if (std::string s = bordersJson(a); s != defaultBorders_) out_ += ",\"borders\":" + s;
      if (std::string s = fontJson(a.font); s != defaultFont_) out_ += ",\"font\":" + s;
      if (c.shadingHandle != nullptr) out_ += ",\"shading\":" + shadingJson(shadingOf(c));
      out_ += '}';
      flush(false);
      break;
    }
    case kindDocument:  // a second header: the first one stands
      break;
    case kindColumnWidths:
      // A record with both columns 0 carries the standard width instead of a column range.
      if (p.columnWidths.firstColumn == 0 && p.columnWidths.lastColumn == 0) {
        appendSeparated(columnWidths_, "{\"standardWidth\":" + num(p.columnWidths.width) + "}");
      } else {
        appendSeparated(columnWidths_, "{\"first\":" + num(p.columnWidths.firstColumn) +
                                           ",\"last\":" + num(p.columnWidths.lastColumn) +
                                           ",\"width\":" + num(p.columnWidths.width) + "}");
      }
      break;
    case kindRow:
      appendSeparated(rows_,
                      "{\"row\":" + num(p.row.firstRow) + ",\"height\":" + num(p.row.height) + "}");
      break;
    case kindPageSetup:
      // A later page setup replaces an earlier one, unlike the lists, which grow.
      pageSetup_ = pageSetupJson(p.pageSetup);
      break;
    case kindWindow:
      window_ = windowJson(p.window);
      break;
    case kindObject: {
      std::optional<std::string> text;
      if (p.object.text != nullptr) text = std::string(p.object.text);
      // anchorJson leaves its object open; the brace added here closes it.
      appendSeparated(objects_, anchorJson(p.object) + ",\"text\":" + textJson(text) + "," +
                                    attrJson(p.object.attr) + "}");
      break;
    }
    case kindMergedCells:
      appendSeparated(merged_, mergedJson(p.mergedCells));
      break;
    case kindHyperlink:
      appendSeparated(links_, linkJson(p.hyperlink));
      break;
    default:
      break;
  }
  return true;
}

void JsonSheetStream::finish(bool empty, int lastRow, int lastColumn) {
  // A sheet that delivered no cells or other parts still needs the head, or the closing text below
  // would have nothing to close.
  if (!headWritten_) writeHead();
  std::string document = "null";
  if (hasDocument_) {
    // Works on a copy. A rowCount of 0 with lastRow 12 becomes 12; a count other than 0 stays as
    // the header gave it.
    XlsDocumentRecord d = document_;
    if (d.rowCount == 0) d.rowCount = lastRow;
    if (d.columnCount == 0) d.columnCount = lastColumn;
    document = documentJson(d);
  }
  // The first bracket closes the cells array that writeHead opened. pageSetup_ and window_ are
  // complete values, null if no such record came, so they get no brackets.
  out_ += "],\"empty\":" + std::string(empty ? "true" : "false") + ",\"document\":" + document +
          ",\"columnWidths\":[" + columnWidths_ + "],\"rows\":[" + rows_ +
          "],\"pageSetup\":" + pageSetup_ + ",\"window\":" + window_ + ",\"objects\":[" + objects_ +
          "],\"usedRange\":{\"rows\":" + num(usedRows_) + ",\"columns\":" + num(usedColumns_) +
          "},\"mergedCells\":[" + merged_ + "],\"links\":[" + links_ + "]}\n";
  flush(true);
}

JsonLinesStream::JsonLinesStream(int sheetIndex, const JsonOptions& options, const Emit& emit)
    : sheetIndex_(sheetIndex), options_(options), emit_(emit) {
  extraFlags = xlsOptionMergedCells | xlsOptionHyperlinks;
}

bool JsonLinesStream::visit(const XlsOutRecord& out) {
  const XlsOutPayload& p = out.payload;
  const std::string head = "{\"sheet\":" + num(sheetIndex_) + ",\"kind\":";
  if (out.kind == kindCell) {
    ++cells;
    const XlsCellRecord& c = p.cell;
    const XlsCellValue v = valueOf(context, c);
    char iso[kIsoCapacity];
    const char* text = shownText(v, c.text, options_.isoDates, iso);
    std::string members;
    // Built apart because cellJson places these members inside the cell's object itself.
    appendValueMembers(members, v, c.text);
    std::optional<std::string> shown;
    if (text != nullptr) shown = std::string(text);
    out_ += head +
            "\"cell\",\"cell\":" + cellJson(c.row, c.column, shown, c.attr, shadingOf(c), members) +
            "}\n";
  } else if (out.kind == kindMergedCells) {
    out_ += head + "\"mergedCells\",\"mergedCells\":" + mergedJson(p.mergedCells) + "}\n";
  } else if (out.kind == kindHyperlink) {
    out_ += head + "\"link\",\"link\":" + linkJson(p.hyperlink) + "}\n";
  } else {
    // The remaining kinds go through recordJson, which takes a host Record, so the payload is
    // copied into one.
    xls::host::Record r;
    r.kind = out.kind;
    r.payload = out.payload;
    if (out.kind == kindObject) {
      if (p.object.text != nullptr) r.text = std::string(p.object.text);
      // The copied payload still points at the incoming record's text; clearing it leaves r.text
      // as the one source.
      r.payload.object.text = nullptr;
    }
    out_ += recordJson(r, sheetIndex_) + "\n";
  }
  // finish doubles as the flush during the run and leaves the stream ready for more records.
  if (out_.size() >= kFlushAt) finish();
  return true;
}

// Must also be called after the last record, or lines below the threshold stay unwritten. A
// repeated call finds nothing held and emits nothing.
void JsonLinesStream::finish() {
  if (out_.empty()) return;
  emit_(out_);
  out_.clear();
}

}  // namespace xlsview
