// xlsview: lists, views and converts the sheets of legacy binary workbooks through the filter.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "batch.h"
#include "check.h"
#include "help.h"
#include "host/host.h"
#include "model.h"
#include "output.h"
#include "render.h"

namespace {

using xls::host::Problem;
using xls::host::SheetInfo;
using xls::host::Workbook;
using xlsview::Format;

struct Options {
  std::vector<std::string> files;
  bool listSheets = false;
  std::string sheet;
  bool allSheets = false;
  Format format = Format::text;
  std::string colour = "auto";
  bool asDisplayed = false;
  std::string dates = "as-shown";
  bool blanks = false;
};

// The exit code of --all-sheets when some sheets could not be shown (as in batch mode).
constexpr int kSheetsRefused = 7;

// Standard output with every write checked: after a write fails nothing more is written, and
// close() gives that error, or the error of the final flush or close.
class StandardOutput {
 public:
  void write(std::string_view s) {
    if (error_ != 0 || s.empty()) return;
    errno = 0;
    if (std::fwrite(s.data(), 1, s.size(), stdout) != s.size()) error_ = errno != 0 ? errno : EIO;
  }
  bool failed() const { return error_ != 0; }
  // Flushes and closes standard output; 0 when everything written reached it.
  int close() {
    errno = 0;
    if (std::fflush(stdout) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    if (std::ferror(stdout) != 0 && error_ == 0) error_ = EIO;
    if (std::fclose(stdout) != 0 && error_ == 0) error_ = errno != 0 ? errno : EIO;
    return error_;
  }

 private:
  int error_ = 0;
};

int fail(const std::string& file, Problem problem, const std::string& message) {
  std::fprintf(stderr, "xlsview: %s: %s\n", xls::host::escapeForTerminal(file).c_str(),
               message.c_str());
  return static_cast<int>(problem);
}

// A line on standard error after what standard output holds so far.
void warn(const std::string& file, const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "xlsview: %s: warning: %s\n", xls::host::escapeForTerminal(file).c_str(),
               what.c_str());
}

bool useColour(const Options& o) {
  if (o.format != Format::text || o.colour == "never") return false;
  if (o.colour == "always") return true;
  const char* term = std::getenv("TERM");
  return isatty(STDOUT_FILENO) && std::getenv("NO_COLOR") == nullptr &&
         !(term != nullptr && std::string(term) == "dumb");
}

std::string sheetTitle(const SheetInfo& s) {
  return std::to_string(s.index) + ": " + xls::host::escapeForTerminal(s.name) + " (" +
         xls::host::sheetTypeName(s.type) + ")";
}

// Under --all-sheets, a sheet that is not shown gets a mark in the output where the sheet would
// be: "not shown" for a chart, module or dialog, "refused" (with the reason, which also goes to
// standard error) for a sheet that cannot be read.
void markSheet(const Options& o, StandardOutput& out, const SheetInfo& sheet,
               const std::string& refusal, bool& firstJson, std::string& css,
               xlsview::HtmlPart part) {
  const bool refused = !refusal.empty();
  if (o.format == Format::json) {
    out.write(std::string(firstJson ? "" : ",\n") + "{\"sheet\":" + xlsview::sheetInfoJson(sheet) +
              (refused ? ",\"refused\":true,\"reason\":" + xlsview::jsonString(refusal)
                       : std::string(",\"skipped\":true")) +
              "}\n");
    firstJson = false;
  } else if (o.format == Format::html) {
    std::string rules, markup;
    xlsview::writeHtmlSheet(rules, markup,
                            sheetTitle(sheet) + (refused ? ": refused" : ": not shown"),
                            sheet.index, xlsview::SheetModel{});
    if (part != xlsview::HtmlPart::markup) css += rules;
    if (part != xlsview::HtmlPart::styles) out.write(markup);
  } else if (o.format == Format::text || o.format == Format::records) {
    out.write(std::string("(") + xls::host::sheetTypeName(sheet.type) +
              (refused ? ": refused)\n" : ": not shown)\n"));
  }
}

// Shows one sheet in the chosen format; returns 0 or an exit code. HTML is written in two runs
// (see HtmlPart): the first adds the sheet's style rules to css and writes nothing (under
// --all-sheets it says nothing either; the second run reports), the second writes the markup.
int showSheet(const Options& o, StandardOutput& out, const Workbook& book, const SheetInfo& sheet,
              bool withHeader, bool& firstJson, std::string& css,
              xlsview::HtmlPart part = xlsview::HtmlPart::markup) {
  const bool styles = part == xlsview::HtmlPart::styles;
  const bool json = o.format == Format::json;
  const bool html = o.format == Format::html;
  if (withHeader && !json && !html && o.format != Format::jsonl) {
    out.write("--- " + sheetTitle(sheet) + " ---\n");
  }
  if (!sheet.convertible() && sheet.biff != 0 && withHeader) {
    // Under --all-sheets a chart or module is named, not converted. A sheet whose BOF is not
    // where the list says is refused below, as the filter would refuse it.
    markSheet(o, out, sheet, "", firstJson, css, part);
    return 0;
  }

  xlsview::RenderOptions ro;
  ro.format = o.format;
  ro.colour = useColour(o);
  ro.terminal = isatty(STDOUT_FILENO) != 0;
  ro.heading = withHeader ? sheetTitle(sheet) : std::string();
  ro.htmlSheetNumber = sheet.index;
  ro.htmlCss = &css;
  ro.htmlPart = part;
  ro.asDisplayed = o.asDisplayed;
  ro.isoDates = o.dates == "iso";
  ro.blanks = o.blanks;
  bool first = true;
  const xlsview::SheetOutcome outcome =
      xlsview::renderSheet(book, sheet, ro, [&](std::string_view chunk) {
        if (html) {
          out.write(chunk);
          return;
        }
        if (first && json && withHeader && !firstJson) out.write(",\n");
        first = false;
        out.write(chunk);
      });
  if (json && !first) firstJson = false;
  const std::string label = std::string("sheet ") + std::to_string(sheet.index) + " (" +
                            xls::host::escapeForTerminal(sheet.name) + "): ";
  if (outcome.run.problem != Problem::none) {
    if (!withHeader) return fail(book.path(), outcome.run.problem, outcome.run.message);
    markSheet(o, out, sheet, outcome.run.message, firstJson, css, part);
    if (!styles) fail(book.path(), outcome.run.problem, label + outcome.run.message);
    return kSheetsRefused;
  }
  if (styles) return 0;
  for (const std::string& w : outcome.warnings) {
    std::fflush(stdout);
    std::fprintf(stderr, "xlsview: %s: %swarning: %s\n",
                 xls::host::escapeForTerminal(book.path()).c_str(), label.c_str(), w.c_str());
  }
  return 0;
}

int runOptions(const Options& o, StandardOutput& out) {
  // "-" is standard input, read whole when it is a pipe.
  const Workbook book =
      o.files.front() == "-" ? Workbook::openStandardInput() : Workbook::open(o.files.front());
  const std::string& file = book.path();
  if (book.problem() != Problem::none) return fail(file, book.problem(), book.message());
  if (book.repaired()) warn(file, xlsview::kRepairedListWarning);

  if (o.listSheets) {
    std::string list;
    xlsview::writeSheetList(list, book, o.format == Format::json || o.format == Format::jsonl,
                            isatty(STDOUT_FILENO) == 0);
    out.write(list);
    return 0;
  }

  const std::string baseName = file.substr(file.find_last_of('/') + 1);
  bool firstJson = true;
  std::string css;
  const bool html = o.format == Format::html;
  if (o.allSheets) {
    int status = 0;
    if (o.format == Format::json) out.write("[\n");
    if (html) {
      // Every sheet's style rules go in the page's head, before any sheet's markup.
      for (const SheetInfo& s : book.sheets()) {
        showSheet(o, out, book, s, true, firstJson, css, xlsview::HtmlPart::styles);
      }
      std::string head;
      xlsview::writeHtmlPageHead(head, baseName, css);
      out.write(head);
    }
    for (const SheetInfo& s : book.sheets()) {
      if (out.failed()) break;  // nothing more can be written: the error is reported at the end
      const int rc = showSheet(o, out, book, s, true, firstJson, css);
      if (rc != 0 && status == 0) status = rc;
    }
    if (o.format == Format::json) out.write("]\n");
    if (html) {
      std::string tail;
      xlsview::writeHtmlPageTail(tail);
      out.write(tail);
    }
    return status;
  }

  const SheetInfo* sheet = nullptr;
  if (!o.sheet.empty()) {
    sheet = book.findSheet(o.sheet);
    if (sheet == nullptr) {
      return fail(file, Problem::noSuchSheet,
                  "no sheet \"" + xls::host::escapeForTerminal(o.sheet) + "\" (the workbook has " +
                      std::to_string(book.sheets().size()) + "; see --sheets)");
    }
  } else {
    sheet = book.defaultSheet();
    if (sheet == nullptr) {
      // No sheet found where the list says (the library lists at least one, or refuses the
      // workbook): the first one's refusal says why. Only charts and modules: a workbook
      // without a worksheet.
      bool anyFound = false;
      for (const SheetInfo& s : book.sheets()) anyFound = anyFound || s.biff != 0;
      if (!anyFound) sheet = &book.sheets().front();
      if (anyFound) {
        return fail(file, Problem::noSuchSheet,
                    "the workbook has no worksheet to show (see --sheets)");
      }
    }
  }
  if (!html) return showSheet(o, out, book, *sheet, false, firstJson, css);
  // The page is written as it comes: its head with the sheet's style rules, then the markup.
  if (const int rc =
          showSheet(o, out, book, *sheet, false, firstJson, css, xlsview::HtmlPart::styles);
      rc != 0) {
    return rc;
  }
  std::string piece;
  xlsview::writeHtmlPageHead(piece, baseName + ": " + sheet->name, css);
  out.write(piece);
  const int rc = showSheet(o, out, book, *sheet, false, firstJson, css);
  piece.clear();
  xlsview::writeHtmlPageTail(piece);
  out.write(piece);
  return rc;
}

int usage(const std::string& what) {
  std::fprintf(stderr, "xlsview: %s (see --help)\n", what.c_str());
  return static_cast<int>(Problem::usage);
}

int run(int argc, char** argv, StandardOutput& out) {
  Options o;
  xlsview::BatchOptions batch;
  bool batchMode = false;
  CLI::App app{
      "View and convert the sheets of legacy binary spreadsheet workbooks (BIFF2 to BIFF8, bare "
      "or inside an OLE2 compound document). Shows the first visible worksheet of FILE as a "
      "text grid unless told otherwise; FILE - is standard input. With --batch, converts every "
      "sheet of many workbooks into a folder, one file per sheet.",
      "xlsview"};
  xlsview::useHelpLayout(app,
                         "Usage: xlsview [OPTIONS] FILE\n"
                         "  or:  xlsview --batch --out DIR [OPTIONS] FILE_OR_FOLDER...\n");
  app.footer(
      "Examples:\n"
      "  xlsview --sheet Sales --format csv book.xls > sales.csv\n"
      "  xlsview --format json --dates iso book.xls > data.json\n"
      "  curl -s https://example.org/book.xls | xlsview --all-sheets --format json -\n"
      "  xlsview --batch --format html --out pages/ archive/ more.xls\n"
      "\n"
      "Exit status:\n"
      "  0 done, 2 usage error, 3 the file cannot be read, the output cannot be\n"
      "  written or there is not enough memory, 4 not a workbook (or damaged, or\n"
      "  unsupported), 5 encrypted, 6 no such sheet, 7 some sheets (in batch mode:\n"
      "  files or sheets) were refused.");
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("--version", std::string("xlsview ") + XLSVIEW_VERSION,
                       "show the version and exit");
  app.add_option("FILE", o.files, "the workbook; in batch mode workbooks and folders");
  auto* sheets = app.add_flag("--sheets", o.listSheets,
                              "list the sheets: position, name, type, BIFF generation, stream "
                              "offset, visibility");
  auto* sheet = app.add_option("--sheet", o.sheet,
                               "the sheet to show, by its position in --sheets or by its name "
                               "(default: the first visible worksheet)")
                    ->option_text("N|NAME");
  auto* all = app.add_flag("--all-sheets", o.allSheets, "show every sheet, each under a heading");
  sheet->excludes(all);
  sheets->excludes(sheet)->excludes(all);
  std::string format;
  app.add_option("-f,--format", format,
                 "text (a grid; the default), csv, tsv, json, jsonl (an object per record), "
                 "html (a page that looks like the sheet) or records (a line per record); "
                 "csv by default in batch mode")
      ->check(CLI::IsMember({"text", "csv", "tsv", "json", "jsonl", "html", "records"}))
      ->option_text("FORMAT");
  app.add_option("--color,--colour", o.colour,
                 "fonts and colours in the text grid: auto (on a terminal; the default), "
                 "always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->option_text("WHEN");
  app.add_flag("--as-displayed", o.asDisplayed,
               "csv, tsv, json, jsonl: numbers as the grid shows them, fitted to their column "
               "(default: General numbers with up to 15 significant digits)");
  app.add_option("--dates", o.dates,
                 "csv, tsv, json, jsonl: date and time cells as-shown (the default) or iso "
                 "(1928-07-23, 08:30:00, 2016-01-10T08:30:00)")
      ->check(CLI::IsMember({"as-shown", "iso"}))
      ->option_text("as-shown|iso");
  app.add_flag("--blanks", o.blanks,
               "json: keep blank cells that carry only formatting (left out by default)");
  auto* batchFlag = app.add_flag("--batch", batchMode,
                                 "convert every worksheet of every workbook given (folders are "
                                 "searched recursively) into DIR/WORKBOOK/SHEET.EXT");
  auto* outDir =
      app.add_option("--out", batch.outDir, "batch mode: the output folder")->option_text("DIR");
  auto* jobs = app.add_option("-j,--jobs", batch.jobs,
                              "batch mode: threads, 1 to 256 (default: one per core)")
                   ->check(CLI::Range(1u, 256u))
                   ->option_text("N");
  auto* force = app.add_flag("--force", batch.force, "batch mode: replace existing files");
  batchFlag->excludes(sheets)->excludes(sheet)->excludes(all);
  outDir->needs(batchFlag);
  jobs->needs(batchFlag);
  force->needs(batchFlag);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return usage(e.what());
  }
  if (!format.empty()) xlsview::parseFormat(format, o.format);

  if (batchMode) {
    if (batch.outDir.empty()) return usage("--batch needs --out DIR");
    if (o.files.empty()) return usage("--batch needs at least one file or folder");
    for (const std::string& f : o.files) {
      if (f == "-") return usage("--batch reads files and folders, not standard input (-)");
    }
    batch.inputs = o.files;
    batch.asDisplayed = o.asDisplayed;
    batch.isoDates = o.dates == "iso";
    batch.blanks = o.blanks;
    batch.format = format.empty() ? Format::csv : o.format;
    batch.progress = isatty(STDERR_FILENO) != 0;
    try {
      return xlsview::runBatch(batch);
    } catch (const std::bad_alloc&) {
      std::fprintf(stderr, "xlsview: batch stopped: not enough memory\n");
      return static_cast<int>(Problem::cannotRead);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "xlsview: batch stopped: %s\n", e.what());
      return static_cast<int>(Problem::cannotRead);
    }
  }
  if (o.files.empty()) return usage("FILE is required");
  if (o.files.size() > 1) return usage("one FILE at a time (use --batch for several)");

  int rc = 0;
  try {
    rc = runOptions(o, out);
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    return fail(o.files.front() == "-" ? "stdin" : o.files.front(), Problem::cannotRead,
                "not enough memory");
  } catch (const std::exception& e) {
    // Out of memory on a huge file, or a fault of ours: still one line and a refusal code.
    std::fflush(stdout);
    return fail(o.files.front() == "-" ? "stdin" : o.files.front(), Problem::notWorkbook,
                std::string("cannot show the workbook: ") + e.what());
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  StandardOutput out;
  const int rc = run(argc, argv, out);
  // Every mode and format: a write, the final flush or the close that failed is reported.
  if (const int error = out.close(); error != 0) {
    std::fprintf(stderr, "xlsview: cannot write the output: %s\n", std::strerror(error));
    return rc != 0 ? rc : static_cast<int>(Problem::cannotRead);
  }
  return rc;
}
