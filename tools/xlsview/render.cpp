// Running one sheet and writing it in a format.
#include "render.h"

#include "check.h"
#include "model.h"
#include "output.h"

namespace xlsview {

namespace {

struct FormatName {
  const char* name;
  Format format;
  const char* extension;
};
constexpr FormatName kFormats[] = {
    {"text", Format::text, "txt"},
    {"csv", Format::csv, "csv"},
    {"tsv", Format::tsv, "tsv"},
    {"json", Format::json, "json"},
    {"jsonl", Format::jsonl, "jsonl"},
    {"html", Format::html, "html"},
    {"records", Format::records, "records.txt"},
};

}  // namespace

bool parseFormat(const std::string& name, Format& format) {
  for (const FormatName& f : kFormats) {
    if (name == f.name) {
      format = f.format;
      return true;
    }
  }
  return false;
}

const char* formatExtension(Format format) {
  for (const FormatName& f : kFormats) {
    if (f.format == format) return f.extension;
  }
  return "txt";
}

SheetOutcome renderSheet(const xls::host::Workbook& book, const xls::host::SheetInfo& sheet,
                         const RenderOptions& o, const Emit& emit) {
  SheetOutcome outcome;
  const bool streaming = o.format == Format::records || o.format == Format::jsonl;
  SheetModel model;
  std::string line;
  outcome.run = book.run(sheet, [&](const xls::host::Record& r) {
    if (r.kind == kindCell) ++outcome.cells;
    if (!streaming) {
      model.add(r);
      return true;
    }
    line = o.format == Format::records ? recordLine(r) : recordJson(r, sheet.index);
    line += '\n';
    emit(line);
    return true;
  });
  if (outcome.run.problem != xls::host::Problem::none) return outcome;
  model.empty = outcome.run.empty;
  if (!outcome.run.empty) outcome.warnings = lossWarnings(takeCensus(book, sheet), outcome.cells);

  std::string out;
  switch (o.format) {
    case Format::text: {
      GridOptions grid;
      grid.colour = o.colour;
      writeGrid(out, model, grid);
      break;
    }
    case Format::csv:
      writeDelimited(out, model, ',');
      break;
    case Format::tsv:
      writeDelimited(out, model, '\t');
      break;
    case Format::json:
      writeJsonSheet(out, sheet, model);
      break;
    case Format::html: {
      std::string ignored;
      writeHtmlSheet(o.htmlCss != nullptr ? *o.htmlCss : ignored, out, o.heading, o.htmlSheetNumber,
                     model);
      break;
    }
    case Format::records:
      if (outcome.run.empty) out += "(empty sheet)\n";
      break;
    case Format::jsonl:
      break;
  }
  if (!out.empty()) emit(out);
  return outcome;
}

}  // namespace xlsview
