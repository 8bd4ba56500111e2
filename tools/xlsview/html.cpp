// The HTML page: a sheet laid out as a table with the sheet's column widths and row heights,
// gridlines as the window options say, each cell's font, colours, fill, borders and alignment,
// and text objects as boxes placed over the grid. Every text from the file is escaped, and the
// page forbids scripts and outside resources, so a workbook cannot inject anything.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "output.h"

namespace xlsview {

namespace {

// 96 pixels per inch, 1440 twips per inch.
constexpr int kTwipsPerPixel = 15;
// The header sizes are used both to lay out the table and, in end(), to place objects over it; the
// two uses must agree or the boxes shift against the grid.
constexpr int kHeaderColumnPx = 40;
constexpr int kHeaderRowPx = 20;
// Beyond this many grid positions a page is no longer useful (and would be hundreds of MB):
// the grid then shrinks to the range that holds text, and failing that, the first rows.
constexpr long long kMaxGridCells = 2'000'000;
const char* const kGridlineColour = "#D4D4D4";

// Rounds to the nearest pixel: 22 twips give 29 / 15 = 1, 23 give 30 / 15 = 2. Sizes up to 7 twips
// become 0, which row() treats as a hidden row.
int pixels(int twips) { return twips <= 0 ? 0 : (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

std::string num(long long v) { return std::to_string(v); }

// Appends text fit for both element content and a double-quoted attribute. nextCodePoint moves i
// past the character it decodes, and the loop ends only because it does; start remembers where the
// character's bytes began so they can be copied unchanged.
void appendEscaped(std::string& out, std::string_view utf8, bool keepNewlines) {
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    const char32_t c = xls::host::nextCodePoint(utf8, i);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\n':
        out += keepNewlines ? "\n" : " ";
        break;
      case '\r':
        break;
      case '\t':
        out += ' ';
        break;
      default:
        // Tab, newline and carriage return have their own cases above, so they do not end up here
        // as replacement characters.
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0xFFFD) {
          out += "\xEF\xBF\xBD";  // a control character or a malformed byte
        } else {
          out.append(utf8.substr(start, i - start));
        }
    }
  }
}

// "#RRGGBB" of a colour, or "" for none.
std::string hexColour(int32_t colour) { return colourHex(colour); }

// A face name reduced to characters that cannot leave a CSS string: letters, digits, space and
// a few punctuation marks.
std::string safeFace(const std::string& face) {
  // Quotes, backslashes, semicolons and non-ASCII bytes are dropped. A name made only of such
  // bytes comes back empty, and fontCss then writes the generic family alone.
  std::string s;
  for (const char ch : face) {
    const auto u = static_cast<unsigned char>(ch);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ' ' ||
        u == '-' || u == '_' || u == '.') {
      s += ch;
    }
  }
  return s;
}

// The generic family a pitch-and-family byte names (bits 4-7).
const char* genericFamily(uint8_t family) {
  // Only the high four bits count: 0x12 gives 1, serif. Values without a case fall back to
  // sans-serif.
  switch (family >> 4) {
    case 1:
      return "serif";
    case 3:
      return "monospace";
    case 4:
      return "cursive";
    case 5:
      return "fantasy";
    default:
      return "sans-serif";
  }
}

// An absent font gives no CSS, so the sheet's default font from begin() shows through. A present
// one writes even the normal weight and style, because it has to override a default font that may
// be bold or italic.
std::string fontCss(const XlsFontAttr& f) {
  if (f.present == 0) return {};
  std::string s;
  const std::string face = safeFace(faceName(f));
  s += "font-family:";
  if (!face.empty()) s += "'" + face + "',";
  s += genericFamily(f.family);
  s += ';';
  // A size outside 1 to 409 is left out and the inherited size applies.
  if (f.pointSize > 0 && f.pointSize <= 409) s += "font-size:" + num(f.pointSize) + "pt;";
  s += f.bold ? "font-weight:bold;" : "font-weight:normal;";
  s += f.italic ? "font-style:italic;" : "font-style:normal;";
  if (f.underline && f.strikeout) {
    s += "text-decoration:underline line-through;";
  } else if (f.underline) {
    s += "text-decoration:underline;";
  } else if (f.strikeout) {
    s += "text-decoration:line-through;";
  }
  return s;
}

// The colour a cell's fill shows: a BIFF8 shading (solid: its foreground; any other pattern:
// the mix of its two colours), else the background colour (BIFF2 to BIFF7); -1 for none.
int32_t fillColour(const Cell& c) {
  // The order of the tests matters: a solid fill returns its foreground even when that is -1, and
  // a pattern with one colour missing shows the other, so the mixing below works on two real
  // colours.
  if (c.shading) {
    const XlsShading& sh = *c.shading;
    if (sh.pattern == 0 || sh.backColour == -1) return sh.foreColour;
    if (sh.foreColour == -1) return sh.backColour;
    const auto f = static_cast<uint32_t>(sh.foreColour);
    const auto b = static_cast<uint32_t>(sh.backColour);
    uint32_t mixed = 0;
    // Averages channel by channel so that no carry runs into the next one: 0x0000FF with 0xFFFFFF
    // gives 0x7F7FFF, each half rounded down.
    for (int shift = 0; shift < 24; shift += 8) {
      mixed |= ((((f >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
    }
    return static_cast<int32_t>(mixed);
  }
  return c.attr.backgroundColour;
}

// One edge of the grid: a border line code and its colour.
struct Edge {
  uint8_t code = 0;
  int32_t colour = 0;
};

// Ranks line codes for setEdge, by the pixel width borderCss gives them. 0 means no line, for code
// 0 and unknown codes alike; a code added to borderCss needs a weight here or setEdge will drop
// it.
int edgeWeight(uint8_t code) {
  switch (code) {
    case 6:
      return 2;
    case 7:
    case 8:
      return 3;
    default:
      return code >= 1 && code <= 5 ? 1 : 0;
  }
}

// CSS for a border line code; "" for none or an unknown code.
std::string borderCss(const Edge& e) {
  const char* line = nullptr;
  switch (e.code) {
    case 1:  // dotted
    case 2:  // hair
      line = "1px dotted";
      break;
    case 3:  // dashed
    case 4:  // dash-dot-dot
      line = "1px dashed";
      break;
    case 5:
      line = "1px solid";
      break;
    case 6:
      line = "2px solid";
      break;
    case 7:
      line = "3px solid";
      break;
    case 8:
      line = "3px double";
      break;
    default:
      return {};
  }
  // A line without a colour of its own is drawn black.
  const std::string colour = hexColour(e.colour);
  return std::string(line) + " " + (colour.empty() ? std::string("#000000") : colour);
}

bool hasText(const Cell* c) { return c != nullptr && c->text && !c->text->empty(); }

// Shared styles become classes: s0, s1, ...
class StyleTable {
 public:
  // Equal style strings get the same class, numbered in order of first use from s0. An empty style
  // takes no number and gives no class name.
  std::string classOf(const std::string& style) {
    if (style.empty()) return {};
    const auto [it, added] = ids_.emplace(style, static_cast<int>(ids_.size()));
    // order_ points at the map's own keys, which stay in place as std::map grows. A container that
    // moves its keys would leave these pointers dangling.
    if (added) order_.push_back(&it->first);
    std::string name = "s";
    name += num(it->second);
    return name;
  }
  // Call this after the last classOf, since later styles would have no rule. The scope in front
  // keeps one sheet's s0 apart from another's on the same page.
  void write(std::string& out, const std::string& scope) const {
    for (size_t k = 0; k < order_.size(); ++k) {
      out += scope + " .s" + num(static_cast<long long>(k)) + "{" + *order_[k] + "}\n";
    }
  }

 private:
  std::map<std::string, int> ids_;
  std::vector<const std::string*> order_;
};

// Bits 0-1 hold the vertical and bits 2-3 the horizontal alignment; 0x20 wraps and 0x40 centres.
// For example 0x29 gives right (2), middle (1) and wrapping.
std::string alignCss(uint8_t alignment) {
  std::string s;
  switch ((alignment >> 2) & 0x03) {
    case 1:
      s += "text-align:center;";
      break;
    case 2:
      s += "text-align:right;";
      break;
    default:
      break;  // left and general
  }
  // Assigns rather than appends, to replace the horizontal choice above. It must stay before the
  // vertical part, which it would otherwise wipe out.
  if (alignment & 0x40) s = "text-align:center;";
  switch (alignment & 0x03) {
    case 1:
      s += "vertical-align:middle;";
      break;
    case 3:
      s += "vertical-align:top;";
      break;
    default:
      break;  // bottom, the page default
  }
  if (alignment & 0x20) s += "white-space:pre-wrap;overflow-wrap:anywhere;";
  return s;
}

}  // namespace

// The css goes into the head, so it must be complete before the body is written; HtmlSheetWriter
// adds its class rules only in end().
void writeHtmlPage(std::string& out, const std::string& title, const std::string& css,
                   const std::string& body) {
  writeHtmlPageHead(out, title, css);
  out += body;
  writeHtmlPageTail(out);
}

void writeHtmlPageTail(std::string& out) { out += "</body>\n</html>\n"; }

// The policy blocks every load by default and allows only inline styles, which the style element
// and the style attributes need. Only the title is escaped here; css is copied as it stands, so
// its builders must keep file text from breaking out of it.
void writeHtmlPageHead(std::string& out, const std::string& title, const std::string& css) {
  out +=
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n<title>";
  appendEscaped(out, title, false);
  out +=
      "</title>\n<style>\n"
      "body{margin:8px;background:#FFFFFF;color:#000000;font-family:sans-serif}\n"
      "h2{font:bold 12pt sans-serif;margin:16px 0 6px 0}\n"
      ".sheet{position:relative}\n"
      ".sheet table{border-collapse:collapse;table-layout:fixed;border-spacing:0}\n"
      ".sheet td{padding:0 2px;overflow:hidden;white-space:pre;vertical-align:bottom;"
      "box-sizing:border-box}\n"
      ".sheet td.o{overflow:visible}\n"
      ".sheet th{padding:0;background:#F0F0F0;color:#404040;border:1px solid #C0C0C0;"
      "font:9pt sans-serif;text-align:center;overflow:hidden}\n"
      ".sheet tr.z{display:none}\n"
      ".sheet .obj{position:absolute;box-sizing:border-box;overflow:hidden;padding:2px;"
      "white-space:pre-wrap;overflow-wrap:anywhere}\n"
      ".note{font:9pt sans-serif;color:#606060}\n";
  out += css;
  out += "</style>\n</head>\n<body>\n";
}

HtmlExtent htmlExtent(const SheetModel& sheet) {
  HtmlExtent e;
  e.usedRows = sheet.usedRows();
  e.usedColumns = sheet.usedColumns();
  for (const Cell& c : sheet.cells) noteHtmlCell(e, c);
  return e;
}

// Widens the extent by one cell that has a fill or a border; text alone does not count here. It
// only takes maxima, so cells may come in any order, and positions below 1 are ignored.
void noteHtmlCell(HtmlExtent& e, const Cell& c) {
  if (c.row < 1 || c.column < 1) return;
  if (fillColour(c) != -1 || c.attr.hasBorder) {
    e.wideRows = std::max(e.wideRows, c.row);
    e.wideColumns = std::max(e.wideColumns, c.column);
  }
}

// Defined here, which is why the destructor is also defined in this file: unique_ptr can delete
// Styles only where the type is complete.
struct HtmlSheetWriter::Styles {
  StyleTable table;
};

// Fixes the grid size and pixel geometry that begin(), row() and end() share. The used range comes
// first and is widened for fills, borders and objects only if the result stays within
// kMaxGridCells; a fill at row 65536, column 256 would make 16,777,216 positions, so the used
// range is kept.
HtmlSheetWriter::HtmlSheetWriter(const SheetModel& sheet, const HtmlExtent& extent, int sheetNumber)
    : sheet_(sheet),
      sheetNumber_(sheetNumber),
      styles_(std::make_unique<Styles>()),
      merged_(mergedRanges(sheet.merged)),
      links_(linkRanges(sheet.links)) {
  // A sheet without window options shows both gridlines and headers.
  gridlines_ = sheet.window ? sheet.window->showGridlines != 0 : true;
  headers_ = sheet.window ? sheet.window->showHeaders != 0 : true;
  // The grid covers every cell that shows something (text, fill or border) and every object.
  rows_ = extent.usedRows;
  columns_ = extent.usedColumns;
  int wideRows = std::max(rows_, extent.wideRows),
      wideColumns = std::max(columns_, extent.wideColumns);
  for (const Object& o : sheet.objects) {
    // The caps keep an odd anchor from stretching the grid beyond 65536 rows by 256 columns.
    wideRows = std::max(wideRows, std::min(o.anchor.bottomRow, 65536));
    wideColumns = std::max(wideColumns, std::min(o.anchor.rightColumn, 256));
  }
  if (static_cast<long long>(wideRows) * wideColumns <= kMaxGridCells) {
    rows_ = wideRows;
    columns_ = wideColumns;
  }
  // Even the used range may be too large: 65536 rows by 100 columns are cut to 2,000,000 / 100 =
  // 20,000 rows. The test for columns also guards the division. end() writes the note.
  if (columns_ > 0 && static_cast<long long>(rows_) * columns_ > kMaxGridCells) {
    rows_ = static_cast<int>(kMaxGridCells / columns_);
    note_ = "Only the first " + num(rows_) + " rows are shown.";
  }
  // Geometry in pixels.
  colPx_.assign(static_cast<size_t>(std::max(columns_, 256)) + 2, 0);
  // Index 0 is unused, as columns count from 1. At least 256 widths are filled even for a narrower
  // grid, because an object's anchor may lie to the right of it.
  for (int c = 1; c <= static_cast<int>(colPx_.size()) - 1; ++c) {
    colPx_[static_cast<size_t>(c)] = pixels(sheet.columnWidth(c));
  }
  defaultRowPx_ = pixels(sheet.rowHeight(0));
  // A record covers a range of rows, and a later record replaces an earlier one for the same row.
  // Clamping to 1..65536 bounds the loop whatever the record says.
  for (const XlsRowRecord& rr : sheet.rows) {
    for (int r = std::max(1, rr.firstRow); r <= rr.lastRow && r <= 65536; ++r) {
      rowPx_[r] = pixels(rr.height);
    }
  }
}

HtmlSheetWriter::~HtmlSheetWriter() = default;

int HtmlSheetWriter::heightOf(int r) const {
  const auto it = rowPx_.find(r);
  return it == rowPx_.end() ? defaultRowPx_ : it->second;
}

// Opens the sheet's div and table, which end() closes, so it must run once before the first row().
void HtmlSheetWriter::begin(std::string& css, std::string& body, const std::string& heading) {
  const std::string scope = "#sheet" + num(sheetNumber_);
  if (!heading.empty()) {
    body += "<h2>";
    appendEscaped(body, heading, false);
    body += "</h2>\n";
  }
  // The default font is set on the sheet's td elements. A cell's class rule, scoped by the same
  // id, is more specific and so overrides it.
  const std::string base = sheet_.document ? fontCss(sheet_.document->defaultFont) : std::string();
  // Gridlines are plain td borders; the inline borders row() writes replace them side by side.
  css += scope + " td{" + base +
         (gridlines_ ? std::string("border:1px solid ") + kGridlineColour : std::string()) + "}\n";

  // The fixed table layout takes its width from this sum: three columns of 64 pixels and the
  // header column give 40 + 192 = 232.
  long long tableWidth = headers_ ? kHeaderColumnPx : 0;
  for (int c = 1; c <= columns_; ++c) tableWidth += colPx_[static_cast<size_t>(c)];

  body += "<div class=\"sheet\" id=\"sheet" + num(sheetNumber_) + "\">\n";
  // end() tests the same condition before closing the table; keep the two alike.
  if (columns_ > 0 && rows_ > 0) {
    body += "<table style=\"width:" + num(tableWidth) + "px\">\n<colgroup>";
    if (headers_) body += "<col style=\"width:" + num(kHeaderColumnPx) + "px\">";
    for (int c = 1; c <= columns_; ++c) {
      body += "<col style=\"width:" + num(colPx_[static_cast<size_t>(c)]) + "px\">";
    }
    body += "</colgroup>\n";
    if (headers_) {
      body += "<tr style=\"height:" + num(kHeaderRowPx) + "px\"><th></th>";
      for (int c = 1; c <= columns_; ++c) body += "<th>" + columnName(c) + "</th>";
      body += "</tr>\n";
    }
  }
}

namespace {

// The explicit border on one edge of the grid: a later one of at least the same weight wins.
void setEdge(std::optional<Edge>& e, uint8_t code, int32_t colour) {
  // A code that draws nothing leaves the edge as it was, so a set edge has a code borderCss can
  // draw.
  if (edgeWeight(code) == 0) return;
  // Dashed (3) followed by thin solid (5) becomes solid, as both weigh 1; a 2-pixel line (6) stays
  // when a thin one follows. The order of calls in row() therefore matters.
  if (!e || edgeWeight(code) >= edgeWeight(e->code)) e = Edge{code, colour};
}

// The address a link opens, when it is one a page may open: http, https and mailto URLs only
// (any other scheme, javascript: among them, and files and places are shown as text).
bool liveHref(const Link& link, std::string& href) {
  if (link.range.linkType != xlsLinkUrl) return false;
  static constexpr std::string_view kSchemes[] = {"http://", "https://", "mailto:"};
  const std::string& t = link.target;
  for (const std::string_view scheme : kSchemes) {
    // A bare scheme with nothing after it is no link.
    if (t.size() <= scheme.size()) continue;
    bool same = true;
    for (size_t k = 0; k < scheme.size() && same; ++k) {
      // Only the target is lowered, so the schemes in the list must be written in lower case.
      same = std::tolower(static_cast<unsigned char>(t[k])) == scheme[k];
    }
    if (!same) continue;
    // The address is returned unescaped; row() escapes it when writing the attribute.
    href = t;
    if (!link.location.empty()) href += "#" + link.location;
    return true;
  }
  return false;
}

const Cell* cellAt(const SheetModel::Row* cells, int c) {
  if (cells == nullptr) return nullptr;
  const auto it = cells->find(c);
  return it == cells->end() ? nullptr : it->second;
}

}  // namespace

void HtmlSheetWriter::row(std::string& body, int r, const SheetModel::Row* above,
                          const SheetModel::Row& cells, const SheetModel::Row* below) {
  // HTML rows have no position but their order, so the caller must pass rows 1 to rows() in turn
  // without gaps, including those without cells.
  if (r < 1 || r > rows_ || columns_ <= 0) return;
  const int height = heightOf(r);
  body +=
      height == 0 ? std::string("<tr class=\"z\">") : "<tr style=\"height:" + num(height) + "px\">";
  if (headers_) body += "<th>" + num(r) + "</th>";
  // Only the cells of the grid's range draw borders: the edge above a cell is the bottom of the
  // one above it, then its own top; its left side the right of its left neighbour, then its own.
  auto bordered = [&](const SheetModel::Row* row, int c) -> const Cell* {
    // Asking for a neighbour beyond the last grid column gives null, so cells cut off with the
    // grid leave no border behind.
    const Cell* cell = c <= columns_ ? cellAt(row, c) : nullptr;
    return cell != nullptr && cell->attr.hasBorder ? cell : nullptr;
  };
  if (below != nullptr && r + 1 > rows_) below = nullptr;
  // The neighbouring rows count too, since an empty row still shares edges with them. When nothing
  // has a border, the edge work for the whole row is skipped.
  const bool anyBorder = [&] {
    for (const SheetModel::Row* row : {above, &cells, below}) {
      if (row == nullptr) continue;
      for (const auto& [c, cell] : *row) {
        if (c <= columns_ && cell->attr.hasBorder) return true;
      }
    }
    return false;
  }();
  merged_.moveTo(r);
  links_.moveTo(r);
  // The short way writes one td per column, which would be wrong in a row that a merged range
  // reaches: its covered cells must have no td.
  if (cells.empty() && !anyBorder && merged_.empty()) {
    for (int c = 1; c <= columns_; ++c) body += "<td></td>";
    body += "</tr>\n";
    return;
  }
  for (int c = 1; c <= columns_; ++c) {
    // A merged range is one cell over its columns and rows, written at its first cell.
    int columnSpan = 1, rowSpan = 1;
    if (const int k = merged_.cover(c); k >= 0) {
      const RangeSweep::Range& m = merged_.range(k);
      // The range is clipped to the grid so that the spans do not reach past the last column or
      // row.
      const int last = std::min(m.lastColumn, columns_);
      // Covered cells are jumped over, as the first cell's spans already fill their places. For
      // B2:D3, row 2 writes one cell with colspan 3 and rowspan 2; in row 3, c goes from 2 to 4
      // and the loop carries on at 5.
      if (r != m.firstRow || c != m.firstColumn) {
        c = last;
        continue;
      }
      columnSpan = last - c + 1;
      rowSpan = std::min(m.lastRow, rows_) - r + 1;
    }
    const Cell* cell = cellAt(&cells, c);
    std::string style;
    if (cell != nullptr) {
      style += fontCss(cell->attr.font);
      const std::string text = hexColour(cell->attr.textColour);
      if (!text.empty()) style += "color:" + text + ";";
      const std::string fill = hexColour(fillColour(*cell));
      if (!fill.empty()) style += "background:" + fill + ";";
      style += alignCss(cell->attr.alignment);
    }
    std::string klass = styles_->table.classOf(style);
    // Left-aligned text runs on over empty neighbours, as in a spreadsheet.
    if (columnSpan == 1 && rowSpan == 1 && hasText(cell) &&
        ((cell->attr.alignment >> 2) & 0x03) != 1 && ((cell->attr.alignment >> 2) & 0x03) != 2 &&
        !(cell->attr.alignment & 0x60) && c < columns_ && !hasText(cellAt(&cells, c + 1))) {
      // Class o lifts the clipping of overflowing text. Wrapped or centred text does not get it,
      // nor does text beside a filled neighbour, which it would run into.
      klass += klass.empty() ? "o" : " o";
    }
    // An edge between two cells is worked out once from either side, and both must agree. The
    // upper or left cell is therefore applied first and the lower or right one last: if A1 has a
    // dashed right side and B1 a thin solid left side, both cells end up with solid.
    std::optional<Edge> top, right, bottom, left;
    if (anyBorder) {
      if (const Cell* up = bordered(above, c))
        setEdge(top, up->attr.bottomBorderStyle, up->attr.bottomBorderColour);
      if (const Cell* me = bordered(&cells, c)) {
        setEdge(top, me->attr.topBorderStyle, me->attr.topBorderColour);
        setEdge(bottom, me->attr.bottomBorderStyle, me->attr.bottomBorderColour);
        setEdge(right, me->attr.rightBorderStyle, me->attr.rightBorderColour);
      }
      if (const Cell* down = bordered(below, c))
        setEdge(bottom, down->attr.topBorderStyle, down->attr.topBorderColour);
      if (const Cell* next = bordered(&cells, c + 1))
        setEdge(right, next->attr.leftBorderStyle, next->attr.leftBorderColour);
      if (const Cell* prev = bordered(&cells, c - 1))
        setEdge(left, prev->attr.rightBorderStyle, prev->attr.rightBorderColour);
      if (const Cell* me = bordered(&cells, c))
        setEdge(left, me->attr.leftBorderStyle, me->attr.leftBorderColour);
    }
    // Borders depend on the neighbours as well as the cell, so they are written inline and stay
    // out of the shared classes.
    std::string inlineStyle;
    const std::optional<Edge>* sides[4] = {&top, &right, &bottom, &left};
    const char* names[4] = {"top", "right", "bottom", "left"};
    for (int k = 0; k < 4; ++k) {
      if (*sides[k]) {
        inlineStyle += std::string("border-") + names[k] + ":" + borderCss(**sides[k]) + ";";
      }
    }
    body += "<td";
    if (columnSpan > 1) body += " colspan=\"" + num(columnSpan) + "\"";
    if (rowSpan > 1) body += " rowspan=\"" + num(rowSpan) + "\"";
    if (!klass.empty()) body += " class=\"" + klass + "\"";
    if (!inlineStyle.empty()) body += " style=\"" + inlineStyle + "\"";
    body += ">";
    if (cell != nullptr && cell->text) {
      std::string href;
      // A cell with empty text gets no link, as there would be nothing to click. The number from
      // cover() is used as an index into sheet_.links, from which links_ was built.
      const int link = cell->text->empty() ? -1 : links_.cover(c);
      const bool live = link >= 0 && liveHref(sheet_.links[static_cast<size_t>(link)], href);
      if (live) {
        body += "<a href=\"";
        appendEscaped(body, href, false);
        body += "\">";
      }
      // Newlines are kept only with the wrap bit, the same one that makes alignCss ask for
      // pre-wrap; otherwise they become spaces and the text stays on one line.
      appendEscaped(body, *cell->text, (cell->attr.alignment & 0x20) != 0);
      if (live) body += "</a>";
    }
    body += "</td>";
    // Skips the columns the colspan covers; the loop's own step adds the last one.
    c += columnSpan - 1;
  }
  body += "</tr>\n";
}

// Closes the table, then adds objects and notes inside the same div, which is the origin their
// absolute positions count from. It must follow the last row().
void HtmlSheetWriter::end(std::string& css, std::string& body) {
  const std::string scope = "#sheet" + num(sheetNumber_);
  if (columns_ > 0 && rows_ > 0) body += "</table>\n";

  // Text objects: boxes placed by their anchors (offsets in 1/1024 of the column's width and
  // 1/256 of the row's height).
  auto columnLeft = [&](int column, int offset) {
    long long x = headers_ ? kHeaderColumnPx : 0;
    const int c0 = std::clamp(column, 1, 256);
    for (int c = 1; c < c0; ++c) x += colPx_[static_cast<size_t>(c)];
    // Column 3 at offset 512, with 64-pixel columns and headers, lies at 40 + 128 + 64 * 512 /
    // 1024 = 200.
    return x + colPx_[static_cast<size_t>(c0)] * std::clamp(offset, 0, 1024) / 1024;
  };
  auto rowTop = [&](int row, int offset) {
    long long y = headers_ ? kHeaderRowPx : 0;
    const int r0 = std::clamp(row, 1, 65536);
    // Counts the rows above as if they had the default height, then corrects for those with their
    // own, which avoids a walk over up to 65535 rows per object. With 20-pixel rows, headers and
    // row 2 at 50 pixels, row 5 starts at 20 + 80 + 30 = 130.
    y += static_cast<long long>(r0 - 1) * defaultRowPx_;
    for (const auto& [r, px] : rowPx_) {
      // Stopping here needs rowPx_ to be walked in ascending row order.
      if (r >= r0) break;
      y += px - defaultRowPx_;
    }
    return y + heightOf(r0) * std::clamp(offset, 0, 256) / 256;
  };
  for (const Object& o : sheet_.objects) {
    const XlsObjectRecord& a = o.anchor;
    const long long left = columnLeft(a.leftColumn, a.leftOffset);
    const long long top = rowTop(a.topRow, a.topOffset);
    // The minimum of 8 pixels keeps a box visible when its anchor is empty or runs backwards, and
    // keeps negative sizes out of the CSS.
    const long long width = std::max(8LL, columnLeft(a.rightColumn, a.rightOffset) - left);
    const long long height = std::max(8LL, rowTop(a.bottomRow, a.bottomOffset) - top);
    std::string style = "left:" + num(left) + "px;top:" + num(top) + "px;width:" + num(width) +
                        "px;height:" + num(height) + "px;";
    style += fontCss(a.attr.font);
    const std::string text = hexColour(a.attr.textColour);
    if (!text.empty()) style += "color:" + text + ";";
    const std::string fill = hexColour(a.attr.backgroundColour);
    style += "background:" + (fill.empty() ? std::string("transparent") : fill) + ";";
    if (a.attr.hasBorder) {
      const Edge sides[4] = {{a.attr.topBorderStyle, a.attr.topBorderColour},
                             {a.attr.rightBorderStyle, a.attr.rightBorderColour},
                             {a.attr.bottomBorderStyle, a.attr.bottomBorderColour},
                             {a.attr.leftBorderStyle, a.attr.leftBorderColour}};
      const char* names[4] = {"top", "right", "bottom", "left"};
      for (int k = 0; k < 4; ++k) {
        // These codes come straight from the record without setEdge, so borderCss may return
        // nothing and the side is left out.
        const std::string b = borderCss(sides[k]);
        if (!b.empty()) style += std::string("border-") + names[k] + ":" + b + ";";
      }
    }
    std::string align = alignCss(a.attr.alignment);
    // vertical-align does nothing in a block; place the text with flex instead.
    if ((a.attr.alignment & 0x03) == 1 || (a.attr.alignment & 0x03) == 2) {
      style += std::string("display:flex;flex-direction:column;justify-content:") +
               ((a.attr.alignment & 0x03) == 1 ? "center;" : "flex-end;");
    }
    body += "<div class=\"obj " + styles_->table.classOf(align) + "\" style=\"" + style + "\">";
    // Newlines are kept whatever the wrap bit says, because the obj class itself uses pre-wrap.
    if (o.text) appendEscaped(body, *o.text, true);
    body += "</div>\n";
  }
  if (!note_.empty()) body += "<p class=\"note\">" + note_ + "</p>\n";
  if (sheet_.empty || (rows_ == 0 && sheet_.objects.empty())) {
    body += "<p class=\"note\">(empty sheet)</p>\n";
  }
  body += "</div>\n";

  // Comes last because rows and objects register their classes while they are written.
  styles_->table.write(css, scope);
}

// Writes a sheet held whole in memory. css and body grow separately because the page head needs
// the styles first.
void writeHtmlSheet(std::string& css, std::string& body, const std::string& heading,
                    int sheetNumber, const SheetModel& sheet) {
  HtmlSheetWriter writer(sheet, htmlExtent(sheet), sheetNumber);
  writer.begin(css, body, heading);
  const auto byRow = sheet.byRow();
  static const SheetModel::Row kNoCells;
  const SheetModel::Row* above = nullptr;
  // Rows without cells are passed too, with kNoCells in their place. The neighbours are null when
  // they hold no cells; above points into byRow, which does not change during the loop.
  for (int r = 1; r <= writer.rows(); ++r) {
    const auto it = byRow.find(r);
    const SheetModel::Row& cells = it == byRow.end() ? kNoCells : it->second;
    const auto next = byRow.find(r + 1);
    writer.row(body, r, above, cells, next == byRow.end() ? nullptr : &next->second);
    above = it == byRow.end() ? nullptr : &it->second;
  }
  writer.end(css, body);
}

}  // namespace xlsview
