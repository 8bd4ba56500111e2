// xlsview: lists, views and converts the sheets of legacy binary workbooks through the filter.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host.h"
#include "model.h"
#include "output.h"

namespace {

using xls::host::Problem;
using xls::host::Record;
using xls::host::SheetInfo;
using xls::host::Workbook;

enum class Format { text, csv, tsv, json, jsonl, records };

struct Options {
  std::string file;
  bool listSheets = false;
  std::string sheet;
  bool allSheets = false;
  Format format = Format::text;
  std::string colour = "auto";
};

void emit(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

int fail(const std::string& file, Problem problem, const std::string& message) {
  std::fprintf(stderr, "xlsview: %s: %s\n", xls::host::escapeForTerminal(file).c_str(),
               message.c_str());
  return static_cast<int>(problem);
}

bool useColour(const Options& o) {
  if (o.format != Format::text || o.colour == "never") return false;
  if (o.colour == "always") return true;
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) && std::getenv("NO_COLOR") == nullptr &&
         !(term != nullptr && std::string(term) == "dumb");
}

std::string headerLine(const SheetInfo& s) {
  return "--- " + std::to_string(s.index) + ": " + xls::host::escapeForTerminal(s.name) + " (" +
         xls::host::sheetTypeName(s.type) + ") ---\n";
}

// Shows one sheet in the chosen format; returns 0 or an exit code.
int showSheet(const Options& o, const Workbook& book, const SheetInfo& sheet, bool withHeader,
              bool& firstJson) {
  const bool streaming = o.format == Format::records || o.format == Format::jsonl;
  const bool json = o.format == Format::json;
  if (withHeader && !json && o.format != Format::jsonl) emit(headerLine(sheet));
  if (!sheet.convertible() && withHeader) {
    // Under --all-sheets a chart or module is named, not converted.
    if (json) {
      emit(std::string(firstJson ? "" : ",\n") + "{\"sheet\":" + xlsview::sheetInfoJson(sheet) +
           ",\"skipped\":true}\n");
      firstJson = false;
    } else if (o.format == Format::text || o.format == Format::records) {
      emit(std::string("(") + xls::host::sheetTypeName(sheet.type) + ": not shown)\n");
    }
    return 0;
  }

  xlsview::SheetModel model;
  std::string line;
  const xls::host::SheetRun run = book.run(sheet, [&](const Record& r) {
    if (!streaming) {
      model.add(r);
      return true;
    }
    line =
        o.format == Format::records ? xlsview::recordLine(r) : xlsview::recordJson(r, sheet.index);
    line += '\n';
    emit(line);
    return true;
  });
  if (run.problem != Problem::none) return fail(book.path(), run.problem, run.message);
  model.empty = run.empty;

  std::string out;
  switch (o.format) {
    case Format::text: {
      xlsview::GridOptions grid;
      grid.colour = useColour(o);
      xlsview::writeGrid(out, model, grid);
      break;
    }
    case Format::csv:
      xlsview::writeDelimited(out, model, ',');
      break;
    case Format::tsv:
      xlsview::writeDelimited(out, model, '\t');
      break;
    case Format::json:
      if (withHeader && !firstJson) out += ",\n";
      firstJson = false;
      xlsview::writeJsonSheet(out, sheet, model);
      break;
    case Format::records:
      if (run.empty) out += "(empty sheet)\n";
      break;
    case Format::jsonl:
      break;
  }
  emit(out);
  return 0;
}

int runOptions(const Options& o) {
  const Workbook book = Workbook::open(o.file);
  if (book.problem() != Problem::none) return fail(o.file, book.problem(), book.message());

  if (o.listSheets) {
    std::string out;
    xlsview::writeSheetList(out, book, o.format == Format::json || o.format == Format::jsonl);
    emit(out);
    return 0;
  }

  bool firstJson = true;
  if (o.allSheets) {
    int status = 0;
    if (o.format == Format::json) emit("[\n");
    for (const SheetInfo& s : book.sheets()) {
      const int rc = showSheet(o, book, s, true, firstJson);
      if (rc != 0 && status == 0) status = rc;
    }
    if (o.format == Format::json) emit("]\n");
    return status;
  }

  const SheetInfo* sheet = nullptr;
  if (!o.sheet.empty()) {
    sheet = book.findSheet(o.sheet);
    if (sheet == nullptr) {
      return fail(o.file, Problem::noSuchSheet,
                  "no sheet \"" + xls::host::escapeForTerminal(o.sheet) + "\" (the workbook has " +
                      std::to_string(book.sheets().size()) + "; see --sheets)");
    }
  } else {
    sheet = book.defaultSheet();
    if (sheet == nullptr) {
      // No sheet at all, or none whose BOF is where the list says: a damaged workbook. Only
      // charts and modules: a workbook without a worksheet.
      bool anyFound = false;
      for (const SheetInfo& s : book.sheets()) anyFound = anyFound || s.biff != 0;
      if (!anyFound) {
        return fail(o.file, Problem::notWorkbook,
                    book.sheets().empty()
                        ? "not a workbook: it lists no sheets"
                        : "damaged workbook: no sheet starts where the sheet list says");
      }
      return fail(o.file, Problem::noSuchSheet,
                  "the workbook has no worksheet to show (see --sheets)");
    }
  }
  return showSheet(o, book, *sheet, false, firstJson);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{
      "View and convert the sheets of legacy binary workbooks (BIFF2 to BIFF8, bare or in an OLE2 "
      "compound document).\n"
      "Exit codes: 0 ok, 2 usage, 3 cannot read the file, 4 not a workbook or unsupported,\n"
      "5 encrypted workbook, 6 no such sheet.",
      "xlsview"};
  app.set_version_flag("--version", std::string("xlsview ") + XLSVIEW_VERSION);
  app.add_option("FILE", o.file, "the workbook to read")->required();
  auto* sheets = app.add_flag("--sheets", o.listSheets,
                              "list the sheets: index, name, type, BIFF generation, stream "
                              "offset, visibility");
  auto* sheet = app.add_option("--sheet", o.sheet,
                               "the sheet to show: its 1-based position (as --sheets numbers "
                               "it) or its name; default: the first visible worksheet");
  auto* all =
      app.add_flag("--all-sheets", o.allSheets, "show every sheet, each under a header line");
  sheet->excludes(all);
  sheets->excludes(sheet)->excludes(all);
  const std::map<std::string, Format> formats{
      {"text", Format::text}, {"csv", Format::csv},     {"tsv", Format::tsv},
      {"json", Format::json}, {"jsonl", Format::jsonl}, {"records", Format::records}};
  std::string format = "text";
  app.add_option("-f,--format", format,
                 "output format: text (a grid), csv, tsv, json, jsonl (one object per record), "
                 "records (one line per record)")
      ->check(CLI::IsMember({"text", "csv", "tsv", "json", "jsonl", "records"}));
  app.add_option("--color,--colour", o.colour, "ANSI styles in the text grid: auto, always, never")
      ->check(CLI::IsMember({"auto", "always", "never"}));

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "xlsview: %s (see --help)\n", e.what());
    return static_cast<int>(Problem::usage);
  }
  o.format = formats.at(format);
  int rc = 0;
  try {
    rc = runOptions(o);
  } catch (const std::exception& e) {
    // Out of memory on a huge file, or a fault of ours: still one line and a refusal code.
    std::fflush(stdout);
    return fail(o.file, Problem::notWorkbook, std::string("cannot show the workbook: ") + e.what());
  }
  if (std::fflush(stdout) != 0 && rc == 0) {
    std::fprintf(stderr, "xlsview: cannot write the output\n");
    return static_cast<int>(Problem::cannotRead);
  }
  return rc;
}
