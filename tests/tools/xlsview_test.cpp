// xlsview end to end: the program run on the bundled sample, on built fixtures and on corpus
// files, checking what a user sees: the grid, CSV cells, JSON, the sheet list and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "biff_builder.h"
#include "test_host.h"
#include "tool_run.h"

namespace {

using xlstest::Biff;
using xlstest::BiffBuilder;
using xlstest::Bytes;
using xlstest::Substream;
namespace rec = xlstest::rec;
using xlstool::shellQuote;
using xlstool::ToolRun;
using xlstool::writeTemp;
using xlstool::xlsview;

using xlstool::kSample;

// RFC 4180 reader: rows of fields.
std::vector<std::vector<std::string>> parseCsv(const std::string& text, char sep = ',') {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false, inField = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = inField = true;
    } else if (c == sep) {
      rows.back().push_back(field);
      field.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
      ++i;
    } else {
      field += c;
      inField = true;
    }
  }
  if (!rows.back().empty() || !field.empty()) {
    rows.back().push_back(field);
  } else {
    rows.pop_back();
  }
  return rows;
}

struct CellCase {
  int row, column;  // 1-based
  const char* text;
};

void expectCells(const std::vector<std::vector<std::string>>& rows, const CellCase* begin,
                 const CellCase* end) {
  for (const CellCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->text) + " at row " + std::to_string(c->row) + " column " +
                 std::to_string(c->column));
    ASSERT_GE(rows.size(), size_t(c->row));
    ASSERT_GE(rows[size_t(c->row - 1)].size(), size_t(c->column));
    EXPECT_EQ(rows[size_t(c->row - 1)][size_t(c->column - 1)], c->text);
  }
}

TEST(XlsviewUsage, HelpVersionAndBadArguments) {
  const ToolRun help = xlsview({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage"), std::string::npos);
  const ToolRun version = xlsview({"--version"});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.out.rfind("xlsview ", 0), 0u) << version.out;
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--format", "pdf", kSample},
                                               {"--no-such-option", kSample},
                                               {"--sheet", "1", "--all-sheets", kSample},
                                               {kSample, "second-file"}}) {
    const ToolRun r = xlsview(args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("xlsview: ", 0), 0u) << r.err;
  }
}

// --help fits 80 columns and says what each option takes, without the option parser's notes;
// the man page made from it carries the description and the exit status once each.
TEST(XlsviewUsage, HelpFitsATerminalAndTheManPageSaysEachThingOnce) {
  const ToolRun help = xlsview({"--help"});
  ASSERT_EQ(help.code, 0);
  for (const std::string& line : help.lines()) EXPECT_LE(line.size(), 80u) << line;
  for (const char* noise : {"Excludes", "Needs", "UINT", "TEXT", "[0 - 256]"}) {
    EXPECT_EQ(help.out.find(noise), std::string::npos) << noise;
  }
  for (const char* shown : {"Usage: xlsview [OPTIONS] FILE\n", "  --sheet N|NAME ",
                            "  -j, --jobs N ", "1 to 256", "\nExamples:\n", "\nExit status:\n"}) {
    EXPECT_NE(help.out.find(shown), std::string::npos) << shown;
  }
  const std::string man = xlstool::slurp(XLSVIEW_MAN_PATH);
  if (man.empty()) GTEST_SKIP() << "no man page (help2man is not installed)";
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = man.find(what); at != std::string::npos; at = man.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(".SH DESCRIPTION"), 1u);
  EXPECT_EQ(count(".SH \"EXIT STATUS\""), 1u);
  EXPECT_EQ(count(".SH EXAMPLES"), 1u);
  EXPECT_EQ(count("sheets of legacy binary"), 1u) << "the description, once";
  EXPECT_EQ(count("no such sheet"), 0u) << "the exit codes of --help, replaced";
  EXPECT_EQ(count("No such sheet."), 1u);
}

TEST(XlsviewSample, ListsItsSheets) {
  const ToolRun r = xlsview({"--sheets", kSample});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 5u) << r.out;
  const char* names[] = {"Summary", "Formats", "Empty", "Hidden"};
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(names[k]);
    EXPECT_NE(lines[k + 1].find(names[k]), std::string::npos);
    EXPECT_NE(lines[k + 1].find("worksheet"), std::string::npos);
    EXPECT_NE(lines[k + 1].find("BIFF8"), std::string::npos);
    EXPECT_NE(lines[k + 1].find(k == 3 ? "hidden" : "visible"), std::string::npos);
  }
  const ToolRun json = xlsview({"--sheets", "--format", "json", kSample});
  ASSERT_EQ(json.code, 0);
  EXPECT_NE(json.out.find("{\"index\":4,\"name\":\"Hidden\",\"type\":\"worksheet\",\"biff\":8,"),
            std::string::npos)
      << json.out;
}

TEST(XlsviewSample, CsvHoldsTheDisplayedTexts) {
  const ToolRun summary = xlsview({"--format", "csv", kSample});
  ASSERT_EQ(summary.code, 0) << summary.err;
  const auto rows = parseCsv(summary.out);
  ASSERT_EQ(rows.size(), 9u) << summary.out;
  for (const auto& row : rows) EXPECT_EQ(row.size(), 6u) << "rectangular up to the used range";
  EXPECT_EQ(rows[5], std::vector<std::string>(6, "")) << "the empty row 6 is kept";
  const CellCase summaryCells[] = {
      {1, 1, "Item"},       {1, 6, "Note"},  {2, 1, "Apples"}, {2, 2, "120"},
      {2, 4, "2024-03-01"}, {2, 5, "25.0%"}, {2, 6, "fresh"},  {4, 2, "1250"},
      {7, 1, "Total"},      {7, 2, "1448"},  {8, 2, "TRUE"},   {9, 6, "right"},
  };
  expectCells(rows, std::begin(summaryCells), std::end(summaryCells));
  EXPECT_EQ(rows[1][2].rfind("$0.50", 0), 0u) << rows[1][2];
  EXPECT_EQ(rows[6][2].rfind("$5,402.25", 0), 0u) << rows[6][2];

  const ToolRun formats = xlsview({"--format", "csv", "--sheet", "Formats", kSample});
  ASSERT_EQ(formats.code, 0) << formats.err;
  const CellCase formatCells[] = {
      {1, 3, "Shown"},         {2, 3, "1234.5"},   {3, 3, "3.14"},    {4, 3, "1,234,567"},
      {5, 3, "26%"},           {6, 3, "1.23E+04"}, {7, 3, "1 1/4"},   {8, 3, "15-Mar-23"},
      {9, 3, "6:00 PM"},       {10, 3, "98.8 K"},  {11, 3, "-42.50"}, {12, 3, "Total: 7"},
      {13, 3, "text as text"}, {4, 1, "#,##0"},
  };
  expectCells(parseCsv(formats.out), std::begin(formatCells), std::end(formatCells));

  const ToolRun tsv = xlsview({"--format", "tsv", "--sheet", "2", kSample});
  ASSERT_EQ(tsv.code, 0) << tsv.err;
  expectCells(parseCsv(tsv.out, '\t'), std::begin(formatCells), std::end(formatCells));
}

TEST(XlsviewSample, GridPlacesTextsByWidthAndAlignment) {
  const ToolRun r = xlsview({kSample});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), 9u) << r.out;
  // Column A is 14 characters wide (1680 twips), B 10: B spans columns 15 to 24 of a line.
  EXPECT_EQ(lines[0].find("Quantity"), 16u) << "centred header:\n" << r.out;
  EXPECT_EQ(lines[1].find("Apples"), 0u) << "left-aligned text";
  EXPECT_EQ(lines[1].find("120") + 3, 25u) << "right-aligned number:\n" << r.out;
  EXPECT_EQ(lines[5], "") << "an empty row inside the used range";
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << "no colour when not a terminal";
  const ToolRun coloured = xlsview({"--color", "always", kSample});
  EXPECT_NE(coloured.out.find("\x1b[1;38;2;255;255;255"), std::string::npos)
      << "bold white header text";
}

TEST(XlsviewSample, EmptyAndAllSheets) {
  const ToolRun empty = xlsview({"--sheet", "Empty", kSample});
  EXPECT_EQ(empty.code, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
  const ToolRun emptyJson = xlsview({"--sheet", "3", "--format", "json", kSample});
  EXPECT_EQ(emptyJson.code, 0) << emptyJson.err;
  EXPECT_NE(emptyJson.out.find("\"empty\":true"), std::string::npos);
  EXPECT_NE(emptyJson.out.find("\"cells\":[]"), std::string::npos);

  const ToolRun all = xlsview({"--all-sheets", kSample});
  ASSERT_EQ(all.code, 0) << all.err;
  size_t at = 0;
  for (const char* header : {"--- 1: Summary (worksheet) ---", "--- 2: Formats (worksheet) ---",
                             "--- 3: Empty (worksheet) ---", "--- 4: Hidden (worksheet) ---"}) {
    const size_t found = all.out.find(header, at);
    ASSERT_NE(found, std::string::npos) << header;
    at = found;
  }
  EXPECT_NE(all.out.find("not shown by default", at), std::string::npos);
}

TEST(XlsviewSample, RecordDumpAndJsonLines) {
  const ToolRun records = xlsview({"--format", "records", kSample});
  ASSERT_EQ(records.code, 0) << records.err;
  const auto lines = records.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("document class=2 ", 0), 0u) << lines[0];
  EXPECT_NE(records.out.find("cell A1 \"Item\""), std::string::npos);
  EXPECT_NE(records.out.find("page-setup scale=100"), std::string::npos);

  const ToolRun jsonl = xlsview({"--format", "jsonl", kSample});
  ASSERT_EQ(jsonl.code, 0) << jsonl.err;
  const auto objects = jsonl.lines();
  EXPECT_EQ(objects.size(), lines.size()) << "one object per record";
  for (const auto& o : objects) EXPECT_EQ(o.rfind("{\"sheet\":1,\"kind\":", 0), 0u) << o;
  EXPECT_NE(jsonl.out.find("\"ref\":\"F2\",\"text\":\"fresh\""), std::string::npos);
  EXPECT_NE(jsonl.out.find("\"textColour\":\"#0000FF\""), std::string::npos) << "blue note text";
}

TEST(XlsviewSample, JsonRoundTripsThroughAParser) {
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not available";
  }
  const std::string path = xlstool::scratchDir() + "/sample_all.json";
  const ToolRun r = xlsview({"--all-sheets", "--format", "json", kSample});
  ASSERT_EQ(r.code, 0) << r.err;
  std::ofstream(path) << r.out;
  const std::string check =
      "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
      "assert [len(s['cells']) for s in d] == [36, 39, 0, 1], [len(s['cells']) for s in d]; "
      "c = d[0]['cells'][0]; assert c['text'] == 'Item' and c['font']['bold'], c\" " +
      shellQuote(path);
  EXPECT_EQ(std::system(check.c_str()), 0) << r.out.substr(0, 2000);
}

// The JSON document's used range: the header's where it has one, else the range the cell
// records reach. The record dump keeps the header as the filter gives it.
TEST(XlsviewJson, UsedRangeIsTheHeadersOrTheCellsReach) {
  // A BIFF8 workbook stream: the globals with one sheet entry, then that sheet.
  auto book = [](const std::vector<std::pair<uint16_t, Bytes>>& records) {
    return xlstest::oneSheetBook8({}, records);
  };
  auto number = [](uint16_t row, uint16_t column) {
    return std::pair{rec::NUMBER, Bytes{}.u16(row).u16(column).u16(15).f64(1.5)};
  };
  auto dimensions = [](uint32_t rows, uint16_t columns) {
    return std::pair{rec::DIMENSIONS, Bytes{}.u32(0).u32(rows).u16(0).u16(columns).u16(0)};
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    const char* header;  // in the record dump
    const char* json;
  };
  const Case cases[] = {
      {"nodims.xls", book({number(0, 0), number(6, 2)}), "rows=0 columns=0",
       "\"rowCount\":7,\"columnCount\":3"},
      {"zerodims.xls", book({dimensions(0, 0), number(1, 1)}), "rows=0 columns=0",
       "\"rowCount\":2,\"columnCount\":2"},
      // A range down to the last row: 65536, which needs the field's 32 bits.
      {"lastrow.xls", book({dimensions(65536, 1), number(65535, 0)}), "rows=65536 columns=1",
       "\"rowCount\":65536,\"columnCount\":1"},
      // A header wider than the cells is kept.
      {"wider.xls", book({dimensions(10, 4), number(0, 0)}), "rows=10 columns=4",
       "\"rowCount\":10,\"columnCount\":4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = writeTemp(c.name, c.stream);
    const ToolRun records = xlsview({"--format", "records", path});
    ASSERT_EQ(records.code, 0) << records.err;
    EXPECT_NE(records.out.find(std::string("document class=2 ") + c.header + " "),
              std::string::npos)
        << records.out;
    const ToolRun json = xlsview({"--format", "json", path});
    ASSERT_EQ(json.code, 0) << json.err;
    EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
  }
}

struct ExitCase {
  const char* what;
  std::vector<std::string> args;
  int code;
};

TEST(XlsviewErrors, EachReasonHasItsExitCodeAndOneLine) {
  const std::string dir = xlstool::scratchDir();
  const std::string empty = writeTemp("empty.xls", {});
  const std::string text = writeTemp("notes.xls", {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'});
  BiffBuilder encrypted;
  encrypted.bof(Biff::v8, Substream::globals)
      .record(rec::FILEPASS, Bytes{}.u16(0).u16(1).u16(2))
      .eof();
  const std::string locked = writeTemp("locked.xls", encrypted.bytes());
  const ExitCase cases[] = {
      {"missing file", {dir + "/does-not-exist.xls"}, 3},
      {"a directory", {dir}, 3},
      {"empty file", {empty}, 4},
      {"text file", {text}, 4},
      {"encrypted", {locked}, 5},
      {"encrypted, listing", {"--sheets", locked}, 5},
      {"sheet number too high", {"--sheet", "9", kSample}, 6},
      {"unknown sheet name", {"--sheet", "Nope", kSample}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun r = xlsview(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("xlsview: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

// A BIFF8 workbook stream: globals listing the sheets, then each sheet's stream at the offset
// its BOUNDSHEET gives (or, for a null stream, an offset past the end).
std::vector<uint8_t> workbookOf(
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& sheets) {
  BiffBuilder globals;
  globals.bof(Biff::v8, Substream::globals);
  std::vector<uint32_t> at;
  for (size_t k = 0; k < sheets.size(); ++k) {
    at.push_back(globals.offset());
    const std::string name = "S" + std::to_string(k + 1);
    globals.record(
        rec::BOUNDSHEET,
        Bytes{}.u32(0).u8(0).u8(sheets[k].first).u8(uint8_t(name.size())).u8(0).str(name));
  }
  globals.eof();
  std::vector<uint8_t> out = globals.bytes();
  for (size_t k = 0; k < sheets.size(); ++k) {
    const auto offset = uint32_t(sheets[k].second.empty() ? 0x10000 : out.size());
    for (int b = 0; b < 4; ++b) out[at[k] + 4 + size_t(b)] = uint8_t(offset >> (8 * b));
    out.insert(out.end(), sheets[k].second.begin(), sheets[k].second.end());
  }
  return out;
}

// Every sheet under --all-sheets: a chart is named "not shown" without an error; a sheet that
// cannot be read is marked refused, its reason goes to stderr and the exit code says so (it was
// shown as "not shown" with exit 0). A workbook listing no sheets is refused alike by every view.
TEST(XlsviewAllSheets, RefusedSheetsAreReportedAndChartsOnlyNamed) {
  const auto worksheet = BiffBuilder{}
                             .bof(Biff::v8)
                             .record(rec::NUMBER, Bytes{}.u16(0).u16(0).u16(0).f64(5))
                             .eof()
                             .bytes();
  const auto chart = BiffBuilder{}.bof(Biff::v8, Substream::chart).eof().bytes();
  const std::string mixed =
      writeTemp("mixed.xls", workbookOf({{0, worksheet}, {2, chart}, {0, {}}}));
  const std::string chartOnly =
      writeTemp("chart_only.xls", workbookOf({{0, worksheet}, {2, chart}}));
  const std::string none = writeTemp("no_sheets.xls", workbookOf({}));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> out;  // texts the output holds, in order
    const char* err;               // the one line on stderr, after "xlsview: FILE: "; "" none
  } cases[] = {
      {{"--all-sheets", mixed},
       7,
       {"--- 1: S1 (worksheet) ---\n", "5\n", "--- 2: S2 (chart) ---\n(chart: not shown)\n",
        "--- 3: S3 (worksheet) ---\n(worksheet: refused)\n"},
       "sheet 3 (S3): damaged workbook: no sheet starts at the offset given (at offset 65536)"},
      {{"--all-sheets", "--format", "json", mixed},
       7,
       {"\"text\":\"5\"", "\"name\":\"S2\",\"type\":\"chart\"", "\"skipped\":true",
        "\"name\":\"S3\"", "\"refused\":true,\"reason\":\"damaged workbook: no sheet starts"},
       "sheet 3 (S3): damaged workbook: no sheet starts at the offset given (at offset 65536)"},
      {{"--all-sheets", "--format", "html", mixed},
       7,
       {"3: S3 (worksheet): refused"},
       "sheet 3 (S3): "},
      {{"--all-sheets", chartOnly}, 0, {"(chart: not shown)"}, ""},
      {{"--sheet", "3", mixed},
       4,
       {},
       "damaged workbook: no sheet starts at the offset given (at offset 65536)"},
      {{none}, 4, {}, "not a workbook: it lists no sheets"},
      {{"--sheets", none}, 4, {}, "not a workbook: it lists no sheets"},
      {{"--sheets", "--format", "json", none}, 4, {}, "not a workbook: it lists no sheets"},
      {{"--all-sheets", none}, 4, {}, "not a workbook: it lists no sheets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun r = xlsview(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    size_t at = 0;
    for (const std::string& piece : c.out) {
      const size_t found = r.out.find(piece, at);
      EXPECT_NE(found, std::string::npos) << piece << "\nin:\n" << r.out;
      if (found != std::string::npos) at = found + piece.size();
    }
    if (*c.err == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.errLines().size(), 1u) << r.err;
      EXPECT_NE(r.err.find(": " + std::string(c.err)), std::string::npos) << r.err;
    }
  }
}

// A sheet list whose offsets miss the sheets' BOF records is repaired by the library: the sheets
// are shown, and xlsview says once per workbook that it repaired the list; the exit code stays.
TEST(XlsviewRepair, ARepairedSheetListIsSaidOnceOnStandardError) {
  const auto sheetOf = [](double value) {
    return BiffBuilder{}
        .bof(Biff::v8)
        .record(rec::NUMBER, Bytes{}.u16(0).u16(0).u16(0).f64(value))
        .eof()
        .bytes();
  };
  std::vector<uint8_t> bytes = workbookOf({{0, sheetOf(1)}, {0, sheetOf(2)}});
  // Each BOUNDSHEET offset (at 4 of the record) points two bytes into its sheet's BOF.
  for (size_t at = 0; at + 4 <= bytes.size();) {
    const uint16_t id = uint16_t(bytes[at] | bytes[at + 1] << 8);
    const size_t length = size_t(bytes[at + 2] | bytes[at + 3] << 8);
    if (id == rec::BOUNDSHEET) bytes[at + 4] = uint8_t(bytes[at + 4] + 2);
    if (id == rec::EOF_) break;
    at += 4 + length;
  }
  const std::string path = writeTemp("repaired.xls", bytes);
  const std::string warning =
      "xlsview: " + path + ": warning: the sheet list's offsets were repaired\n";
  const std::string out = xlstool::scratchDir() + "/repaired_out";
  struct Case {
    std::vector<std::string> args;
    const char* shown;  // in standard output
  } cases[] = {
      {{path}, "1"},
      {{"--sheets", path}, "2  S2    worksheet  BIFF8      94"},
      {{"--all-sheets", "--format", "csv", path}, "--- 2: S2 (worksheet) ---\n2\r\n"},
      {{"--batch", "--out", out, path}, "2 written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun r = xlsview(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, warning);
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
  }
  std::filesystem::remove_all(out);
}

// A bare workbook whose last sheet has no EOF and runs on into gigabytes of zeros (empty
// records), cut inside a record past 4 GiB: the sheet is read to the end once, and the warning
// names where the data ends in 64 bits (it wrapped at 4 GiB). The file is sparse: its zeros take
// no disk.
TEST(XlsviewLongStreams, GigabytesOfZerosAfterTheLastSheet) {
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
  // A billion records take seconds optimised and a minute under the sanitizers; the release
  // suites run it, the 32-bit one (scripts/ci-robustness.sh) too.
  GTEST_SKIP() << "a long scan, run by optimised builds only";
#endif
  const auto sheetOf = [](bool withEof) {
    BiffBuilder b;
    b.bof(Biff::v8).record(rec::NUMBER, Bytes{}.u16(0).u16(0).u16(0).f64(7));
    b.record(rec::NUMBER, Bytes{}.u16(1).u16(1).u16(0).f64(8));
    if (withEof) b.eof();
    return b.bytes();
  };
  const std::vector<uint8_t> bytes = workbookOf({{0, sheetOf(true)}, {0, sheetOf(false)}});
  const std::string path = writeTemp("zeros.xls", bytes);
  // Zeros up to a multiple of four bytes past 4 GiB, then a NUMBER record cut short.
  const uint64_t cutAt = bytes.size() + 4 * ((uint64_t{4'300'000'000} - bytes.size()) / 4);
  std::filesystem::resize_file(path, cutAt);
  {
    std::ofstream tail(path, std::ios::binary | std::ios::app);
    const auto cut = BiffBuilder{}.header(rec::NUMBER, 14, Bytes{}.fill(10)).bytes();
    tail.write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
  }
  const std::string warning = "xlsview: " + path + ": sheet 2 (S2): warning: the data ends " +
                              "inside a record at offset " + std::to_string(cutAt) +
                              " of the workbook stream; the sheet is cut short\n";
  struct Case {
    const char* format;
    const char* shown;
  } cases[] = {
      {"json", "\"ref\":\"B2\",\"text\":\"8\""},
      {"csv", "--- 2: S2 (worksheet) ---\n7,\r\n,8\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const ToolRun r = xlsview({"--all-sheets", "--format", c.format, path});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, warning);
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
  }
  std::remove(path.c_str());
}

// Inputs that cannot be read at positions are read once, whole: standard input as "-" or as
// /dev/stdin, from a pipe or a file, and a FIFO with a writer (which used to hang: it was opened
// again after its head was read). Each shows what the file shows.
TEST(XlsviewInput, PipesFifosAndStandardInputReadLikeTheFile) {
  const std::string viewer = shellQuote(XLSVIEW_PATH) + " --all-sheets --format csv ";
  const std::string sample = shellQuote(kSample);
  const ToolRun direct = xlsview({"--all-sheets", "--format", "csv", kSample});
  ASSERT_EQ(direct.code, 0) << direct.err;
  const std::string fifo = testing::TempDir() + "/xlsview_fifo_" + std::to_string(getpid());
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string commandLine;
  } cases[] = {
      {"- from a pipe", "cat " + sample + " | " + viewer + "-"},
      {"- from a file", viewer + "- <" + sample},
      {"/dev/stdin from a pipe", "cat " + sample + " | " + viewer + "/dev/stdin"},
      {"/dev/stdin from a file", viewer + "/dev/stdin <" + sample},
      // The timeout keeps a regression from hanging the suite.
      {"a FIFO", "{ timeout 20 dd status=none if=" + sample + " of=" + shellQuote(fifo) +
                     " & } ; timeout 20 " + viewer + shellQuote(fifo)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The commands read their own standard input: the group's is redirected, not theirs.
    const ToolRun r = xlstool::runCommand("{ " + c.commandLine + " ; }");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, direct.out);
  }
  std::remove(fifo.c_str());
  const ToolRun empty = xlstool::runCommand(viewer + "-");  // from /dev/null
  EXPECT_EQ(empty.code, 4);
  EXPECT_EQ(empty.err, "xlsview: stdin: not a workbook: the file is empty\n");
  const ToolRun batch = xlsview({"--batch", "--out", testing::TempDir(), "-"});
  EXPECT_EQ(batch.code, 2);
  EXPECT_NE(batch.err.find("not standard input"), std::string::npos) << batch.err;
}

// A BIFF8 LABEL whose text is stored with 16-bit characters.
Bytes label16(uint16_t row, uint16_t column, std::u16string_view text) {
  Bytes b = Bytes{}.u16(row).u16(column).u16(0).u16(uint16_t(text.size())).u8(1);
  for (const char16_t unit : text) b.u16(unit);
  return b;
}

// Every format hands over the library's UTF-8 texts as they are: 16-bit texts of a BIFF8
// workbook (Greek, Japanese, a character outside the BMP) used to arrive as their non-zero bytes.
TEST(XlsviewUnicode, EveryFormatCarriesTheTextsInUtf8) {
  const auto sheet = BiffBuilder{}
                         .bof(Biff::v8)
                         .record(rec::LABEL, label16(0, 0, u"Ελληνικά"))
                         .record(rec::LABEL, label16(0, 1, u"日本語, 한국어"))
                         .record(rec::LABEL, label16(1, 0, u"emoji 😀"))
                         .eof()
                         .bytes();
  const std::string path = writeTemp("unicode.xls", workbookOf({{0, sheet}}));
  const char* const greek = "Ελληνικά";
  const char* const cjk = "日本語, 한국어";
  const char* const emoji = "emoji 😀";
  struct Case {
    const char* format;
    std::vector<std::string> shown;  // in the output, in order
  } cases[] = {
      {"text", {greek, cjk, emoji}},
      {"csv", {greek + std::string(",\"") + cjk + "\"\r\n", emoji + std::string(",\r\n")}},
      {"tsv", {greek + std::string("\t") + cjk + "\r\n", emoji}},
      {"json", {"\"text\":\"" + std::string(greek), "\"text\":\"" + std::string(cjk), emoji}},
      {"jsonl", {"\"text\":\"" + std::string(greek), "\"text\":\"" + std::string(cjk), emoji}},
      {"html", {greek, cjk, emoji}},
      {"records", {"cell A1 \"" + std::string(greek), "cell B1 \"" + std::string(cjk), emoji}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const ToolRun r = xlsview({"--format", c.format, path});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    size_t at = 0;
    for (const std::string& piece : c.shown) {
      const size_t found = r.out.find(piece, at);
      EXPECT_NE(found, std::string::npos) << piece << "\nin:\n" << r.out.substr(0, 3000);
      if (found != std::string::npos) at = found + piece.size();
    }
  }
}

// The grid measures texts in terminal columns: an East Asian wide or fullwidth character takes
// two, a combining mark none, so the next column starts where the eye expects it.
TEST(XlsviewUnicode, GridColumnsCountDisplayColumns) {
  struct Row {
    std::u16string a;
    const char* shown;  // column A as the grid shows it, padded to its 14 columns
  };
  const Row rows[] = {
      {u"日本語テキスト", "\u65E5\u672C\u8A9E\u30C6\u30AD\u30B9\u30C8"},  // 7 wide: 14
      {u"ＡＢ", "\uFF21\uFF22          "},                                // fullwidth: 4
      {u"ที่นี่", "\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48            "},        // marks take none: 2
      {u"e\u0301", "e\u0301             "},                               // a combining accent: 1
  };
  BiffBuilder b;
  b.bof(Biff::v8);
  for (uint16_t r = 0; r < std::size(rows); ++r) {
    b.record(rec::LABEL, label16(r, 0, rows[r].a)).record(rec::LABEL, label16(r, 1, u"x"));
  }
  const std::string path = writeTemp("widths.xls", workbookOf({{0, b.eof().bytes()}}));
  const ToolRun r = xlsview({path});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto lines = r.lines();
  ASSERT_EQ(lines.size(), std::size(rows)) << r.out;
  for (size_t k = 0; k < std::size(rows); ++k) {
    EXPECT_EQ(lines[k], std::string(rows[k].shown) + " x") << k;
  }
}

// Controls are escaped in the grid and the sheet list wherever they go; invisible format
// characters (a right-to-left override, a zero-width space) only on a terminal, where they would
// reorder or hide what the line shows: a grid saved to a file keeps the text as it is.
TEST(XlsviewUnicode, FormatCharactersAreEscapedOnATerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
  const auto sheet = BiffBuilder{}
                         .bof(Biff::v8)
                         .record(rec::LABEL, label16(0, 0, u"ab\u202Ecd\u200Bef\u0085g\x1B"))
                         .eof()
                         .bytes();
  const std::string path = writeTemp("invisible.xls", workbookOf({{0, sheet}}));
  const ToolRun file = xlsview({path});
  ASSERT_EQ(file.code, 0) << file.err;
  EXPECT_EQ(file.out, "ab\u202Ecd\u200Bef\\x85g\\x1B\n");
  // script(1) runs the program on a terminal of its own; its output ends lines in CRLF.
  const ToolRun terminal = xlstool::runCommand(
      "script -qec " + shellQuote(shellQuote(XLSVIEW_PATH) + " " + shellQuote(path)) +
      " /dev/null");
  ASSERT_EQ(terminal.code, 0) << terminal.err;
  EXPECT_EQ(terminal.out, "ab\\u202Ecd\\u200Bef\\x85g\\x1B\r\n");
}

// Output to a full device is an error in every mode and format, standard output's final flush
// and close included (JSON and HTML, written in one piece, used to exit 0 with nothing written).
TEST(XlsviewErrors, AnOutputThatCannotBeWrittenIsReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string out = testing::TempDir() + "/xlsview_full_" + std::to_string(getpid());
  std::vector<std::vector<std::string>> cases = {
      {"--sheets", kSample},
      {"--sheets", "--format", "json", kSample},
      {"--batch", "--out", out, kSample},  // the summary
      {"--help"},
  };
  for (const char* format : {"text", "csv", "tsv", "json", "jsonl", "html", "records"}) {
    cases.push_back({"--format", format, kSample});
    cases.push_back({"--all-sheets", "--format", format, kSample});
  }
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    std::string commandLine = shellQuote(XLSVIEW_PATH);
    for (const std::string& a : args) {
      commandLine += ' ';
      commandLine += shellQuote(a);
    }
    const ToolRun r = xlstool::runCommand("{ " + commandLine + " >/dev/full ; }");
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err, "xlsview: cannot write the output: No space left on device\n");
  }
  std::filesystem::remove_all(out);
}

TEST(XlsviewErrors, SheetNamesFromTheFileCannotDriveTheTerminal) {
  BiffBuilder b;
  b.bof(Biff::v8, Substream::globals);
  const std::string evil = "x\x1b]0;owned\x07\x1b[31m";
  b.record(rec::BOUNDSHEET, Bytes{}.u32(0).u8(0).u8(0).u8(uint8_t(evil.size())).u8(0).str(evil));
  b.eof();
  const std::string path = writeTemp("evil.xls", b.bytes());
  const ToolRun r = xlsview({"--sheets", path});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("x\\x1B]0;owned\\x07"), std::string::npos) << r.out;
}

// Corpus files whose cells every peer shows the same way.
struct CorpusCells {
  const char* path;
  std::vector<CellCase> cells;
};

TEST(XlsviewCorpus, CsvHoldsKnownTextsOfRealWorkbooks) {
  const std::string corpus = xlstest::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << xlstest::kNoCorpus;
  const CorpusCells files[] = {
      {"generated/sheetjs/numfmt.biff2.xls",  // BIFF2, bare stream
       {{1, 1, "family"}, {1, 4, "expected"}, {2, 1, "General"}, {3, 2, "1"}}},
      {"generated/sheetjs/numfmt.biff4.xls",  // BIFF4, bare stream
       {{1, 1, "family"}, {1, 3, "format"}, {2, 3, "General"}}},
      {"public/SheetJS-test_files/biff5__cell_style_simple.xls",  // BIFF5 in a Book stream
       {{1, 1, "1"}, {1, 10, "10"}, {3, 10, "12"}}},
      {"generated/libreoffice/features.xls",  // BIFF8
       {{1, 1, "commented cell"},
        {1, 2, "yellow box"},
        {1, 3, "merged C1:D2"},
        {3, 1, "TRUE"},
        {3, 2, "#DIV/0!"}}},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    const ToolRun r = xlsview({"--format", "csv", corpus + "/" + f.path});
    ASSERT_EQ(r.code, 0) << r.err;
    expectCells(parseCsv(r.out), f.cells.data(), f.cells.data() + f.cells.size());
  }
}

// Real workbooks in other scripts, with texts as the other readers show them (LibreOffice,
// Gnumeric and SheetJS in the corpus oracle; LibreOffice and Gnumeric run on the Korean and Thai
// workbooks): BIFF8 16-bit texts, a BIFF5 workbook in code page 932 (through the host's
// converter), in CSV and in the grid.
TEST(XlsviewCorpus, TextsInOtherScriptsAsOtherReadersShowThem) {
  const std::string corpus = xlstest::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << xlstest::kNoCorpus;
  struct Script {
    const char* what;
    const char* path;
    const char* sheet;
    std::vector<CellCase> cells;
  };
  const Script scripts[] = {
      {"Greek, Japanese and Cyrillic",
       "generated/libreoffice/features.xls",
       "1",
       {{5, 3, "Ελληνικά 日本語 Русский"}, {4, 3, "-€ 1,234.50"}}},
      {"Japanese (BIFF8)",
       "public/apache-poi/12561-1.xls",
       "1",
       {{3, 1, "作業NO"}, {3, 5, "作業グループ"}, {4, 2, "完了"}, {4, 4, "ログイン(画面)"}}},
      {"Japanese (BIFF5, code page 932)",
       "public/jmcnamara-spreadsheet-parseexcel/Test95J.xls",
       "2",
       {{2, 1, "漢字も入る"}, {2, 2, "漢字のデータ"}}},
      {"Chinese, Korean, Hebrew and Arabic",
       "generated/xlwt/unicode.xls",
       "1",
       {{2, 1, "Ελληνικά"}, {5, 1, "中文测试"}, {6, 1, "עברית"}, {8, 1, "한국어"}}},
      {"Korean",
       "public/apache-poi/15556.xls",
       "1",
       {{1, 36, "체결(TIGHTENING)"},
        {2, 5, "조 립 작 업 표 준 서"},
        {2, 73, "청소/세척(CLEANING)"}}},
      {"Thai",
       "public/apache-poi/25695.xls",
       "1",
       {{1, 1, "สห"}, {3, 1, "สหXYZ"}, {4, 2, "XYZสห"}}},
  };
  for (const Script& s : scripts) {
    SCOPED_TRACE(s.what);
    const std::string path = corpus + "/" + s.path;
    const ToolRun csv = xlsview({"--format", "csv", "--sheet", s.sheet, path});
    ASSERT_EQ(csv.code, 0) << csv.err;
    expectCells(parseCsv(csv.out), s.cells.data(), s.cells.data() + s.cells.size());
    const ToolRun grid = xlsview({"--sheet", s.sheet, path});
    ASSERT_EQ(grid.code, 0) << grid.err;
    const auto lines = grid.lines();
    for (const CellCase& c : s.cells) {
      ASSERT_GE(lines.size(), size_t(c.row)) << grid.out.substr(0, 2000);
      EXPECT_NE(lines[size_t(c.row - 1)].find(c.text), std::string::npos)
          << c.text << " in the grid's row " << c.row;
    }
  }
}

TEST(XlsviewCorpus, EncryptedWorkbooksAreRefusedAsSuch) {
  const std::string corpus = xlstest::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << xlstest::kNoCorpus;
  std::ifstream manifest(corpus + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);
  int checked = 0;
  while (std::getline(manifest, line)) {
    std::vector<std::string> col;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, '\t');) col.push_back(f);
    if (col.size() < 8 || col[7] != "yes") continue;
    SCOPED_TRACE(col[0]);
    const ToolRun r = xlsview({corpus + "/" + col[0]});
    EXPECT_EQ(r.code, 5) << r.err;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no encrypted workbook in the corpus";
}

}  // namespace
