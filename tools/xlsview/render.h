// One sheet run through the filter and written in one of xlsview's formats, piece by piece, to
// any sink: standard output for a single sheet, a file in batch mode.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace xlsview {

enum class Format { text, csv, tsv, json, jsonl, html, records };

// What an html run writes: the sheet's style rules and its markup, or one of them. A page's
// style rules come before every sheet's markup, so a page written as it comes runs each sheet
// twice: first for the rules, then for the markup.
enum class HtmlPart { both, styles, markup };

// Format names as the command line takes them, and back.
bool parseFormat(const std::string& name, Format& format);
// The file name extension of a format in batch mode (without the dot).
const char* formatExtension(Format format);

struct RenderOptions {
  Format format = Format::text;
  bool colour = false;             // ANSI styles in the text grid
  bool terminal = false;           // text grid printed to a terminal: format characters escaped
  std::string heading;             // html: shown above the sheet ("" for none)
  int htmlSheetNumber = 1;         // html: distinct for each sheet of one page
  std::string* htmlCss = nullptr;  // html: where the sheet's style rules go (required)
  HtmlPart htmlPart = HtmlPart::both;
  // csv, tsv, json, jsonl: numbers under General with full precision unless asDisplayed (the
  // texts fitted to their columns, as the grid shows them); dates and times in ISO 8601 with
  // isoDates. json: blank cells kept with blanks.
  bool asDisplayed = false;
  bool isoDates = false;
  bool blanks = false;
};

struct SheetOutcome {
  xls::host::SheetRun run;            // run.problem says whether the sheet was shown
  long cells = 0;                     // cell records the filter handed over
  std::vector<std::string> warnings;  // what the "nothing lost" check found (of the library's
                                      // sheet summary)
};

using Emit = std::function<void(std::string_view)>;

// Runs the sheet and writes it. Streaming formats (records, jsonl) are written record by
// record as they come; the others once the sheet is complete, and not at all when the filter
// refuses it. A worksheet without content is written as an empty sheet. For html the sheet's
// markup is written and its style rules added to *htmlCss (writeHtmlPage frames them); for json
// one document.
SheetOutcome renderSheet(const xls::host::Workbook& book, const xls::host::SheetInfo& sheet,
                         const RenderOptions& options, const Emit& emit);

}  // namespace xlsview
