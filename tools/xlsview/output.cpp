// xlsview's output formats.
#include "output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace xlsview {

using xls::host::displayWidth;
using xls::host::escapeForTerminal;

namespace {

// Renders a sheet as JSON, as one-line record dumps, as an aligned text grid or as delimited text.
// The JSON and dump functions build strings from small pieces that nest into each other, some of
// which leave a brace for the caller to close. The grid takes two passes over the same rows in
// rising order: GridMeasure finds the widths the texts need, then GridWriter pads each line to
// them. Both passes must get the same options, since these decide how a text is escaped and so how
// wide it is. Texts pass through jsonString for JSON and escapeForTerminal for grid, dump and
// sheet list, while writeDelimited copies them and adds just the quoting.
std::string num(long long v) { return std::to_string(v); }

// Quotes are marked with a backslash after the escaping, so a quote inside the text cannot be
// taken for the end of the field: a"b gives "a\"b".
std::string quoted(std::string_view utf8) {
  std::string s = "\"";
  for (const char ch : escapeForTerminal(utf8)) {
    if (ch == '"') s += '\\';
    s += ch;
  }
  return s + "\"";
}

// colourHex returns an empty string for -1, which becomes a bare null here; a real colour gets its
// quotes.
std::string jsonColour(int32_t colour) {
  const std::string hex = colourHex(colour);
  return hex.empty() ? std::string("null") : "\"" + hex + "\"";
}

const char* horizontalName(uint8_t alignment) {
  // Reads the same two bits as horizontal(), but keeps 0 (general) apart from 3 (left), which that
  // function merges.
  switch ((alignment >> 2) & 0x03) {
    case 1:
      return "centre";
    case 2:
      return "right";
    case 3:
      return "left";
    default:
      return "general";
  }
}

const char* verticalName(uint8_t alignment) {
  // The vertical setting is in the lowest two bits, below the horizontal one.
  switch (alignment & 0x03) {
    case 1:
      return "centre";
    case 2:
      return "bottom";
    case 3:
      return "top";
    default:
      return "unset";
  }
}

}  // namespace

// ---- JSON pieces ----

std::string fontJson(const XlsFontAttr& f) {
  if (f.present == 0) return "null";
  return "{\"face\":" + jsonString(faceName(f)) + ",\"size\":" + num(f.pointSize) +
         ",\"bold\":" + (f.bold ? "true" : "false") +
         ",\"italic\":" + (f.italic ? "true" : "false") +
         ",\"underline\":" + (f.underline ? "true" : "false") +
         ",\"strikeout\":" + (f.strikeout ? "true" : "false") + ",\"charset\":" + num(f.charset) +
         ",\"family\":" + num(f.family) + "}";
}

std::string borderJson(uint8_t style, int32_t colour) {
  // num takes a long long, so the style byte is printed as digits; appending the uint8_t itself
  // would add a raw character.
  return std::string("{\"style\":\"") + borderStyleName(style) + "\",\"code\":" + num(style) +
         ",\"colour\":" + jsonColour(colour) + "}";
}

std::string alignmentJson(uint8_t bits) {
  // The raw bits go out beside their decoded form. For 0x2A, bits 2-3 hold 2 (right), bits 0-1
  // hold 2 (bottom), and 0x20 sets wrap.
  return "{\"bits\":" + num(bits) + ",\"horizontal\":\"" + horizontalName(bits) +
         "\",\"vertical\":\"" + verticalName(bits) +
         "\",\"fill\":" + ((bits & 0x10) ? "true" : "false") +
         ",\"wrap\":" + ((bits & 0x20) ? "true" : "false") +
         ",\"centreAcrossSelection\":" + ((bits & 0x40) ? "true" : "false") + "}";
}

std::string bordersJson(const XlsCellAttr& a) {
  return "{\"drawn\":" + std::string(a.hasBorder ? "true" : "false") +
         ",\"left\":" + borderJson(a.leftBorderStyle, a.leftBorderColour) +
         ",\"top\":" + borderJson(a.topBorderStyle, a.topBorderColour) +
         ",\"right\":" + borderJson(a.rightBorderStyle, a.rightBorderColour) +
         ",\"bottom\":" + borderJson(a.bottomBorderStyle, a.bottomBorderColour) + "}";
}

std::string colourJson(int32_t colour) { return jsonColour(colour); }

// Every attribute of a cell or object; objects carry no shading.
std::string attrJson(const XlsCellAttr& a) {
  // Returns bare members without surrounding braces, so that cellJson and recordJson can place
  // them among their own. The caller supplies the braces and the comma before them.
  std::string s = "\"alignment\":" + alignmentJson(a.alignment);
  s += ",\"background\":" + jsonColour(a.backgroundColour);
  s += ",\"textColour\":" + jsonColour(a.textColour);
  s += ",\"borders\":" + bordersJson(a);
  s += ",\"font\":" + fontJson(a.font);
  return s;
}

std::string shadingJson(const std::optional<XlsShading>& sh) {
  if (!sh) return "null";
  return "{\"pattern\":" + num(sh->pattern) + ",\"percent\":" + num(sh->percent) +
         ",\"foreground\":" + jsonColour(sh->foreColour) +
         ",\"background\":" + jsonColour(sh->backColour) + "}";
}

std::string textJson(const std::optional<std::string>& utf8) {
  // Keeps a missing text (null) apart from an empty one ("").
  return utf8 ? jsonString(*utf8) : std::string("null");
}

std::string documentJson(const XlsDocumentRecord& d) {
  return "{\"documentClass\":" + num(d.documentClass) + ",\"rowCount\":" + num(d.rowCount) +
         ",\"columnCount\":" + num(d.columnCount) +
         ",\"printHeadings\":" + (d.printHeadings ? "true" : "false") +
         ",\"printGridlines\":" + (d.printGridlines ? "true" : "false") +
         ",\"defaultColumnWidth\":" + num(d.defaultColumnWidth) +
         ",\"defaultRowHeight\":" + num(d.defaultRowHeight) +
         ",\"margins\":{\"left\":" + num(d.leftMargin) + ",\"right\":" + num(d.rightMargin) +
         ",\"top\":" + num(d.topMargin) + ",\"bottom\":" + num(d.bottomMargin) +
         "},\"defaultFont\":" + fontJson(d.defaultFont) +
         ",\"columnBackground\":" + jsonColour(d.columnBackground) +
         ",\"isBiff8\":" + (d.isBiff8 ? "true" : "false") + "}";
}

std::string pageSetupJson(const XlsPageSetupRecord& p) {
  return "{\"scale\":" + num(p.pageScale) + ",\"fitWidth\":" + num(p.fitWidth) +
         ",\"fitHeight\":" + num(p.fitHeight) +
         ",\"fitToPage\":" + (p.fitToPage ? "true" : "false") + "}";
}

std::string windowJson(const XlsWindowRecord& w) {
  return std::string("{\"showGridlines\":") + (w.showGridlines ? "true" : "false") +
         ",\"showHeaders\":" + (w.showHeaders ? "true" : "false") + "}";
}

std::string anchorJson(const XlsObjectRecord& o) {
  // Leaves the outermost brace open: the last one written closes "to". The caller adds further
  // members and then closes the object.
  return "{\"objectClass\":" + num(o.objectClass) + ",\"from\":{\"column\":" + num(o.leftColumn) +
         ",\"row\":" + num(o.topRow) + ",\"columnOffset\":" + num(o.leftOffset) +
         ",\"rowOffset\":" + num(o.topOffset) + "},\"to\":{\"column\":" + num(o.rightColumn) +
         ",\"row\":" + num(o.bottomRow) + ",\"columnOffset\":" + num(o.rightOffset) +
         ",\"rowOffset\":" + num(o.bottomOffset) + "}";
}

std::string cellJson(int row, int column, const std::optional<std::string>& text,
                     const XlsCellAttr& attr, const std::optional<XlsShading>& shading,
                     const std::string& valueMembers) {
  // valueMembers is inserted directly after the text, so it must be empty or start with a comma
  // and hold complete members.
  return "{\"row\":" + num(row) + ",\"column\":" + num(column) + ",\"ref\":\"" +
         columnName(column) + num(row) + "\",\"text\":" + textJson(text) + valueMembers + "," +
         attrJson(attr) + ",\"shading\":" + shadingJson(shading) + "}";
}

namespace {

// ---- record dump pieces ----

std::string fontLine(const XlsFontAttr& f) {
  if (f.present == 0) return "font=none";
  std::string s = "font=" + quoted(faceName(f)) + " " + num(f.pointSize) + "pt";
  if (f.bold) s += " bold";
  if (f.italic) s += " italic";
  if (f.underline) s += " underline";
  if (f.strikeout) s += " strikeout";
  char buf[48];
  // Even full 32-bit values need at most 37 characters and a terminator, which fits buf.
  std::snprintf(buf, sizeof buf, " charset=%u family=0x%02X", f.charset, f.family);
  return s + buf;
}

std::string colourWord(int32_t colour) {
  const std::string hex = colourHex(colour);
  return hex.empty() ? std::string("none") : hex;
}

std::string attrLine(const XlsCellAttr& a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "align=0x%02X", a.alignment);
  std::string s = buf;
  s += " bg=" + colourWord(a.backgroundColour) + " fg=" + colourWord(a.textColour);
  s += " border=" + num(a.hasBorder);
  auto side = [&](const char* name, uint8_t style, int32_t colour) {
    // A side with style 0 is left out, even if it has a colour. The border flag above is printed
    // in any case.
    if (style != 0)
      s += std::string(" ") + name + "=" + borderStyleName(style) + "/" + colourWord(colour);
  };
  side("left", a.leftBorderStyle, a.leftBorderColour);
  side("top", a.topBorderStyle, a.topBorderColour);
  side("right", a.rightBorderStyle, a.rightBorderColour);
  side("bottom", a.bottomBorderStyle, a.bottomBorderColour);
  return s + " " + fontLine(a.font);
}

// ---- grid pieces ----

std::string styled(const std::string& padded, const Cell& c) {
  // Takes text that is already padded, so a background colour fills the whole field and the escape
  // codes do not count towards its width. Every code is added with a leading semicolon, and the
  // first of these is cut off at the end.
  std::string codes;
  const XlsFontAttr& f = c.attr.font;
  if (f.present) {
    if (f.bold) codes += ";1";
    if (f.italic) codes += ";3";
    if (f.underline) codes += ";4";
    if (f.strikeout) codes += ";9";
  }
  auto rgb = [](int32_t colour) {
    const auto v = static_cast<uint32_t>(colour);
    return num(v & 0xFF) + ";" + num((v >> 8) & 0xFF) + ";" + num((v >> 16) & 0xFF);
  };
  // Black and "no colour" both leave the terminal's own text colour in place, so default text
  // stays readable on a dark background.
  if (c.attr.textColour != -1 && c.attr.textColour != 0) codes += ";38;2;" + rgb(c.attr.textColour);
  // White is left to the terminal in the same way; the mask ignores the top byte.
  if (c.attr.backgroundColour != -1 && (c.attr.backgroundColour & 0xFFFFFF) != 0xFFFFFF) {
    codes += ";48;2;" + rgb(c.attr.backgroundColour);
  }
  if (codes.empty()) return padded;
  // Bold text in colour 0x0000FF collects ";1;38;2;255;0;0" and is sent as ESC[1;38;2;255;0;0m.
  // The reset at the end keeps the style from running into the next column.
  return "\x1b[" + codes.substr(1) + "m" + padded + "\x1b[0m";
}

// The text of a cell as it sits in a column of width w.
std::string place(const std::string& text, size_t textWidth, size_t w, const XlsCellAttr& a) {
  // The test for a width above 0 matters: text without width would never advance the loop below.
  if ((a.alignment & 0x10) && textWidth > 0 && textWidth < w) {
    // Fill alignment repeats the text across the cell.
    std::string s;
    size_t used = 0;
    while (used + textWidth <= w) {
      s += text;
      used += textWidth;
    }
    // Only whole copies are written and the rest is blank: "ab" in a width of 5 gives "abab" and
    // one space.
    return s + std::string(w - used, ' ');
  }
  // Both widths are unsigned, so a plain subtraction would wrap for a text wider than its field.
  // Such a text gets no padding and is returned uncut.
  const size_t room = w > textWidth ? w - textWidth : 0;
  switch (horizontal(a.alignment)) {
    case 'r':
      return std::string(room, ' ') + text;
    case 'c':
      // An odd blank goes to the right: a room of 3 is split into 1 before and 2 after.
      return std::string(room / 2, ' ') + text + std::string(room - room / 2, ' ');
    default:
      return text + std::string(room, ' ');
  }
}

// A field needs quotes if it holds the separator, a quote or a line break; other text can stand as
// it is.
bool needsQuotes(std::string_view field, char separator) {
  for (const char ch : field) {
    if (ch == separator || ch == '"' || ch == '\r' || ch == '\n') return true;
  }
  return false;
}

}  // namespace

const char* borderStyleName(uint8_t code) {
  static constexpr const char* kNames[] = {"none", "dotted", "hair",  "dashed", "dash-dot-dot",
                                           "thin", "medium", "thick", "double"};
  // The code is the index into the table, so the order of the names matters: 5 gives "thin". Codes
  // of 9 and above fall outside it and give "unknown".
  return code < std::size(kNames) ? kNames[code] : "unknown";
}

std::string jsonString(std::string_view utf8) {
  std::string s = "\"";
  size_t i = 0;
  // The text is decoded to choose the escape, but ordinary characters are copied as their original
  // bytes, so they stay UTF-8 in the output. nextCodePoint moves i past what it read, and start to
  // i is that piece.
  while (i < utf8.size()) {
    const size_t start = i;
    const char32_t c = xls::host::nextCodePoint(utf8, i);
    if (c == '"') {
      s += "\\\"";
    } else if (c == '\\') {
      s += "\\\\";
    } else if (c == '\n') {
      s += "\\n";
    } else if (c == '\r') {
      s += "\\r";
    } else if (c == '\t') {
      s += "\\t";
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      s += buf;
    } else if (c == 0xFFFD && !(i - start == 3)) {
      // A genuine U+FFFD takes three bytes in UTF-8 and is copied by the last branch. The same
      // value from a step of another length stands for bad input, and is written as a proper
      // replacement character to keep the JSON valid UTF-8.
      s += "\xEF\xBF\xBD";  // a malformed byte
    } else {
      s.append(utf8.substr(start, i - start));
    }
  }
  return s + "\"";
}

GridMeasure::GridMeasure(const std::vector<XlsMergedCellsRecord>& merged,
                         const GridOptions& options)
    : options_(options), sweep_(mergedRanges(merged)) {
  // One slot for each merged record, including those the sweep never activates, so that slot k
  // belongs to range k.
  widths.anchor.assign(merged.size(), 0);
}

// Rows must come in rising order, as the sweep cannot go back. Texts outside merged ranges count
// towards their column and the text of a range's first cell towards that range. Other cells under
// a range are ignored because they are not shown.
void GridMeasure::row(int r, const SheetModel::Row& cells) {
  sweep_.moveTo(r);
  for (const auto& [c, cell] : cells) {
    if (!cell->text) continue;
    const int k = sweep_.cover(c);
    if (k < 0) {
      const auto at = static_cast<size_t>(c);
      // Grows as columns turn up, so it may end before the last column; GridWriter checks its size
      // before reading. Slot 0 stays unused because columns count from 1.
      if (widths.text.size() <= at) widths.text.resize(at + 1, 0);
      // Measures the escaped text, since that is what is printed and its width can differ from the
      // raw text's.
      widths.text[at] = std::max(widths.text[at],
                                 displayWidth(escapeForTerminal(*cell->text, !options_.terminal)));
    } else if (sweep_.range(k).firstRow == r && sweep_.range(k).firstColumn == c) {
      // The range's text may spread over several columns, so its width is kept apart and shared
      // out later by GridWriter's constructor.
      auto& w = widths.anchor[static_cast<size_t>(k)];
      w = std::max(w, displayWidth(escapeForTerminal(*cell->text, !options_.terminal)));
    }
  }
}

// Settles the column widths once, before the first line is written. Single columns come first,
// because the merged ranges then need to know how much space their columns already give.
GridWriter::GridWriter(const SheetModel& sheet, int rows, int columns, const GridWidths& widths,
                       const GridOptions& options)
    : rows_(rows), columns_(columns), options_(options), merged_(mergedRanges(sheet.merged)) {
  // Column widths: 120 twips per character, rounded, and never narrower than a text.
  width_.assign(static_cast<size_t>(std::max(columns, 0)) + 1, 0);
  for (int c = 1; c <= columns; ++c) {
    const auto at = static_cast<size_t>(c);
    // Adding 60 rounds to the nearest character: 960 twips give 1020 / 120 = 8. Below 60 twips the
    // result is 0, which hides a column unless a text widens it. The maximum with 0 stops a
    // negative width from becoming huge in the cast.
    width_[at] = static_cast<size_t>(std::max(0, (sheet.columnWidth(c) + 60) / 120));
    if (at < widths.text.size()) width_[at] = std::max(width_[at], widths.text[at]);
  }
  // A merged range's text too wide for its columns widens the last of them.
  for (size_t k = 0; k < widths.anchor.size(); ++k) {
    const RangeSweep::Range& m = merged_.range(static_cast<int>(k));
    const int last = std::min(m.lastColumn, columns);
    // Skips ranges without a measured text and those that start beyond the columns shown.
    if (widths.anchor[k] == 0 || m.firstColumn < 1 || m.firstColumn > last) continue;
    size_t span = 0;
    int shown = 0;
    for (int c = m.firstColumn; c <= last; ++c) {
      // Counts one blank between visible columns, as the printed line has them. Widths 3, 0 and 4
      // span 3 + 4 + 1 = 8, so a text 10 wide adds 2 to the last column.
      if (width_[static_cast<size_t>(c)] > 0)
        span += width_[static_cast<size_t>(c)] + (shown++ > 0);
    }
    // The change is made in width_ itself, so a later range over the same column counts the extra
    // space.
    if (span < widths.anchor[k]) width_[static_cast<size_t>(last)] += widths.anchor[k] - span;
  }
}

// Appends the line for row r and must be called with rising rows. cells is sorted by column, and
// its iterator advances together with c so that each cell is met once.
void GridWriter::row(std::string& out, int r, const SheetModel::Row& cells) {
  if (r > rows_ || columns_ == 0) return;
  for (; nextRow_ < r; ++nextRow_) out += '\n';  // empty rows inside the used range
  // Remembers the next row due, so that the following call can fill a gap with blank lines.
  nextRow_ = r + 1;
  merged_.moveTo(r);
  std::string line;
  bool first = true;
  auto it = cells.begin();
  for (int c = 1; c <= columns_; ++c) {
    size_t w = width_[static_cast<size_t>(c)];
    const Cell* cell = nullptr;
    if (const int k = merged_.cover(c); k >= 0) {
      // One field over the range's columns: its first cell's text in its first row, else blank.
      const RangeSweep::Range& m = merged_.range(k);
      const int last = std::min(m.lastColumn, columns_);
      w = 0;
      int shown = 0;
      for (int s = c; s <= last; ++s) {
        // Adds up the widths as the constructor does, separators included, so the columns after
        // the range line up with those in other rows.
        if (width_[static_cast<size_t>(s)] > 0) w += width_[static_cast<size_t>(s)] + (shown++ > 0);
      }
      // Text appears just at the range's top left cell. In its later rows cell stays null and the
      // field is blank.
      if (r == m.firstRow && c == m.firstColumn && it != cells.end() && it->first == c) {
        cell = it->second;
      }
      while (it != cells.end() && it->first <= last) ++it;
      // Jumps to the range's last column, so the loop goes on with the first column after it. The
      // cells under the range have already been passed over above.
      c = last;
    } else if (it != cells.end() && it->first == c) {
      cell = (it++)->second;
    }
    // Leaves before the separator is added, so a hidden column does not cause a double gap.
    if (w == 0) continue;  // a hidden column without text
    if (!first) line += ' ';
    first = false;
    if (cell == nullptr) {
      // An empty field still needs its blanks, or the columns after it would move left.
      line.append(w, ' ');
      continue;
    }
    const std::string text =
        cell->text ? escapeForTerminal(*cell->text, !options_.terminal) : std::string();
    // Takes the width of the escaped text, the same measure that sized the column.
    const std::string placed = place(text, displayWidth(text), w, cell->attr);
    // Styling comes after placing, because displayWidth and the padding must see the text without
    // escape codes.
    line += options_.colour ? styled(placed, *cell) : placed;
    if (it == cells.end() || it->first > columns_) {
      if (!options_.colour) break;  // nothing more on this line; trailing blanks go anyway
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // A field with colour codes ends in its reset code rather than a blank, so the trimming above
  // leaves its coloured padding whole.
  out += line;
  out += '\n';
}

// Measures all rows before writing the first, since a wide text near the bottom also sets the
// column width at the top.
void writeGrid(std::string& out, const SheetModel& sheet, const GridOptions& options) {
  const int rows = sheet.usedRows();
  const int columns = sheet.usedColumns();
  // Without a text there is no used range, and nothing is written, not even a line break.
  if (rows == 0 || columns == 0) return;
  const auto byRow = sheet.byRow();
  GridMeasure measure(sheet.merged, options);
  for (const auto& [r, cells] : byRow) {
    // The map is sorted by row, so the first row past the used range ends the pass. Rows there
    // hold cells without text.
    if (r > rows) break;
    // Limits the row to the used columns, so that formatted cells without text far to the right do
    // not enlarge the width table.
    SheetModel::Row within;
    for (const auto& [c, cell] : cells) {
      // Columns arrive in rising order, so the end is the right hint and each insert avoids a
      // search.
      if (c <= columns) within.emplace_hint(within.end(), c, cell);
    }
    measure.row(r, within);
  }
  GridWriter writer(sheet, rows, columns, measure.widths, options);
  for (const auto& [r, cells] : byRow) {
    if (r > rows) break;
    writer.row(out, r, cells);
  }
}

// Writes a full rectangle: each row has as many fields as there are used columns, whether or not
// cells exist. Merged ranges play no part, so a text under a range is written too, unlike in the
// grid.
void writeDelimited(std::string& out, const SheetModel& sheet, char separator) {
  const int rows = sheet.usedRows();
  const int columns = sheet.usedColumns();
  const auto byRow = sheet.byRow();
  // A row without cells still needs its separators: three columns with a comma give ",,". The
  // maximum with 0 covers a sheet without text, where columns - 1 would be negative.
  const std::string emptyRow =
      std::string(static_cast<size_t>(std::max(0, columns - 1)), separator) + "\r\n";
  int nextRow = 1;
  for (const auto& [r, cells] : byRow) {
    if (r > rows) break;
    for (; nextRow < r; ++nextRow) out += emptyRow;
    nextRow = r + 1;
    auto it = cells.begin();
    for (int c = 1; c <= columns; ++c) {
      if (c > 1) out += separator;
      const Cell* cell = nullptr;
      if (it != cells.end() && it->first == c) cell = (it++)->second;
      // The separator is already out, so skipping the text leaves an empty field in the right
      // place.
      if (cell == nullptr || !cell->text) continue;
      const std::string& t = *cell->text;
      if (needsQuotes(t, separator)) {
        out += '"';
        for (const char ch : t) {
          // A quote inside a quoted field is doubled, so say "hi" is written as "say ""hi""".
          if (ch == '"') out += '"';
          out += ch;
        }
        out += '"';
      } else {
        out += t;
      }
    }
    out += "\r\n";
  }
  // usedRows counts a text in a column below 1 while byRow leaves it out, so rows can remain after
  // the last one in the map.
  for (; nextRow <= rows; ++nextRow) out += emptyRow;
}

std::string sheetInfoJson(const xls::host::SheetInfo& info) {
  return "{\"index\":" + num(info.index) + ",\"name\":" + jsonString(info.name) + ",\"type\":\"" +
         xls::host::sheetTypeName(info.type) +
         "\",\"biff\":" + (info.biff ? num(info.biff) : std::string("null")) +
         ",\"offset\":" + num(info.offset) + ",\"visibility\":\"" +
         xls::host::visibilityName(info.visibility) + "\"}";
}

// The kind decides which payload member is read. head opens the outer object, and each case must
// close it.
std::string recordJson(const xls::host::Record& r, int sheetIndex) {
  const std::string head = "{\"sheet\":" + num(sheetIndex) + ",\"kind\":";
  const XlsOutPayload& p = r.payload;
  const std::optional<std::string>& text = r.text;
  switch (r.kind) {
    case kindDocument:
      return head + "\"document\",\"document\":" + documentJson(p.document) + "}";
    case kindColumnWidths:
      return head + "\"columnWidths\",\"first\":" + num(p.columnWidths.firstColumn) +
             ",\"last\":" + num(p.columnWidths.lastColumn) +
             ",\"width\":" + num(p.columnWidths.width) + "}";
    case kindPageSetup:
      return head + "\"pageSetup\",\"pageSetup\":" + pageSetupJson(p.pageSetup) + "}";
    case kindWindow:
      return head + "\"window\",\"window\":" + windowJson(p.window) + "}";
    case kindRow:
      return head + "\"row\",\"first\":" + num(p.row.firstRow) + ",\"last\":" + num(p.row.lastRow) +
             ",\"height\":" + num(p.row.height) + "}";
    case kindCell:
      return head + "\"cell\",\"cell\":" +
             cellJson(p.cell.row, p.cell.column, text, p.cell.attr, r.shading) + "}";
    case kindObject:
      // Closes two objects: the one anchorJson left open and the outer one from head.
      return head + "\"object\",\"object\":" + anchorJson(p.object) +
             ",\"text\":" + textJson(text) + "," + attrJson(p.object.attr) + "}}";
    default:
      // A kind without a case here keeps its number in place of a name, so the record still shows
      // up in the output.
      return head + num(r.kind) + "}";
  }
}

// Gives one record as a single line without a line break, with raw numbers where recordJson has
// true or false.
std::string recordLine(const xls::host::Record& r) {
  const XlsOutPayload& p = r.payload;
  switch (r.kind) {
    case kindDocument: {
      const XlsDocumentRecord& d = p.document;
      return "document class=" + num(d.documentClass) + " rows=" + num(d.rowCount) +
             " columns=" + num(d.columnCount) + " headings=" + num(d.printHeadings) +
             " gridlines=" + num(d.printGridlines) + " default-width=" + num(d.defaultColumnWidth) +
             " default-height=" + num(d.defaultRowHeight) + " margins=" + num(d.leftMargin) + "," +
             num(d.rightMargin) + "," + num(d.topMargin) + "," + num(d.bottomMargin) + " " +
             fontLine(d.defaultFont) + " column-background=" + colourWord(d.columnBackground) +
             " biff8=" + num(d.isBiff8);
    }
    case kindColumnWidths:
      // A run from 0 to 0 sets the standard width, by the same rule as SheetModel::columnWidth. As
      // columns they would print as "?-?".
      if (p.columnWidths.firstColumn == 0 && p.columnWidths.lastColumn == 0) {
        return "standard-width width=" + num(p.columnWidths.width);
      }
      return "columns " + columnName(p.columnWidths.firstColumn) + "-" +
             columnName(p.columnWidths.lastColumn) + " (" + num(p.columnWidths.firstColumn) + "-" +
             num(p.columnWidths.lastColumn) + ") width=" + num(p.columnWidths.width);
    case kindPageSetup:
      return "page-setup scale=" + num(p.pageSetup.pageScale) +
             " fit=" + num(p.pageSetup.fitWidth) + "x" + num(p.pageSetup.fitHeight) +
             " fit-to-page=" + num(p.pageSetup.fitToPage);
    case kindWindow:
      return "window gridlines=" + num(p.window.showGridlines) +
             " headers=" + num(p.window.showHeaders);
    case kindRow:
      return "row " + num(p.row.firstRow) + " height=" + num(p.row.height);
    case kindCell: {
      std::string s = "cell " + columnName(p.cell.column) + num(p.cell.row) + " ";
      // The missing text is marked without quotes, so it differs from a cell that really holds
      // "(no text)".
      s += r.text ? quoted(*r.text) : std::string("(no text)");
      s += " " + attrLine(p.cell.attr);
      if (r.shading) {
        // The parts are pattern, percent, foreground and background, as in "1/50%/#FF0000/none".
        s += " shading=" + num(r.shading->pattern) + "/" + num(r.shading->percent) + "%/" +
             colourWord(r.shading->foreColour) + "/" + colourWord(r.shading->backColour);
      }
      return s;
    }
    case kindObject: {
      const XlsObjectRecord& o = p.object;
      // Both corners are a cell plus offsets, the column offset first: "B2+10,20:D5+0,0" starts 10
      // across and 20 down inside B2.
      std::string s = "object class=" + num(o.objectClass) + " " + columnName(o.leftColumn) +
                      num(o.topRow) + "+" + num(o.leftOffset) + "," + num(o.topOffset) + ":" +
                      columnName(o.rightColumn) + num(o.bottomRow) + "+" + num(o.rightOffset) +
                      "," + num(o.bottomOffset) + " ";
      s += r.text ? quoted(*r.text) : std::string("(no text)");
      return s + " " + attrLine(o.attr);
    }
    default:
      return "kind " + num(r.kind);
  }
}

// Lists the sheets as a JSON array with one object on each line, or as a table for reading.
// keepFormatCharacters affects the table alone, as the JSON branch returns before it.
void writeSheetList(std::string& out, const xls::host::Workbook& book, bool json,
                    bool keepFormatCharacters) {
  if (json) {
    out += "[";
    bool first = true;
    for (const auto& s : book.sheets()) {
      if (!first) out += ",";
      first = false;
      out += "\n" + sheetInfoJson(s);
    }
    out += "\n]\n";
    return;
  }
  struct Row {
    std::string cells[6];
  };
  std::vector<Row> rows;
  // The headings are an ordinary row, so they take part in the widths and a column is never
  // narrower than its title.
  rows.push_back({{"#", "Name", "Type", "BIFF", "Offset", "State"}});
  for (const auto& s : book.sheets()) {
    rows.push_back(
        {{num(s.index), escapeForTerminal(s.name, keepFormatCharacters),
          xls::host::sheetTypeName(s.type), s.biff ? "BIFF" + num(s.biff) : std::string("?"),
          num(s.offset), xls::host::visibilityName(s.visibility)}});
  }
  size_t width[6] = {};
  for (const Row& r : rows) {
    // Uses the width on screen rather than the byte count, so names outside ASCII still line up.
    for (int k = 0; k < 6; ++k) width[k] = std::max(width[k], displayWidth(r.cells[k]));
  }
  for (const Row& r : rows) {
    std::string line;
    for (int k = 0; k < 6; ++k) {
      // Cannot fall below zero, since width[k] is the largest width in that column.
      const size_t pad = width[k] - displayWidth(r.cells[k]);
      const bool right = k == 0 || k == 4;  // numbers line up on the right
      if (k > 0) line += "  ";
      line += right ? std::string(pad, ' ') + r.cells[k] : r.cells[k] + std::string(pad, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
}

}  // namespace xlsview
