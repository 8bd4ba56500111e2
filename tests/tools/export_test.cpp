// xlsview as a data export: full values, ISO dates, JSON values and types, the defaults a cell
// leaves out, and memory bounded by the output whatever the sheet holds.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "biff_builder.h"
#include "test_host.h"
#include "tool_run.h"
#include "xlsview/values.h"

namespace {

using xlstest::Biff;
using xlstest::BiffBuilder;
using xlstest::Bytes;
using xlstest::Substream;
namespace rec = xlstest::rec;
namespace body8 = xlstest::body8;
using xlstool::ToolRun;
using xlstool::writeTemp;
using xlstool::xlsview;

Bytes head(uint16_t row, uint16_t column, uint16_t xf = 0) {
  return Bytes{}.u16(row).u16(column).u16(xf);
}

// A BIFF8 workbook stream of one sheet, with an XF for each format given (and the 1904 date
// system when asked).
std::vector<uint8_t> book(const std::vector<uint16_t>& formats,
                          const std::vector<std::pair<uint16_t, Bytes>>& sheetRecords,
                          bool date1904 = false) {
  std::vector<std::pair<uint16_t, Bytes>> globals;
  if (date1904) globals.push_back({rec::DATEMODE, Bytes{}.u16(1)});
  for (const uint16_t format : formats) globals.push_back({rec::XF, body8::xf(format)});
  return xlstest::oneSheetBook8(globals, sheetRecords);
}

std::string lineWith(const std::string& text, const std::string& key) {
  const size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const size_t from = text.rfind('\n', at) + 1;
  return text.substr(from, text.find('\n', at) - from);
}

TEST(ExportValues, IsoTextsOfDatesAndTimes) {
  constexpr uint32_t D = xlsValueDate, T = xlsValueTime, Y4 = xlsValueDate1904;
  struct Case {
    double serial;
    uint32_t flags;
    const char* iso;  // "" when there is none
  } const cases[] = {
      {10432, D, "1928-07-23"},
      {10432.75, D, "1928-07-23"},  // a date alone is its serial's day
      {0.3541666666666667, T, "08:30:00"},
      {42379.354166666664, D | T, "2016-01-10T08:30:00"},
      {42379.99999999, D | T, "2016-01-11T00:00:00"},  // rounded to the second
      {1, D, "1900-01-01"},
      {59, D, "1900-02-28"},
      {60, D, ""},  // the 29 February 1900 the 1900 system counts
      {61, D, "1900-03-01"},
      {0, D, ""},
      {0, Y4 | D, "1904-01-01"},
      {8970, Y4 | D, "1928-07-23"},
      {-1, D, ""},
      {-0.5, T, ""},
      {2958465, D, "9999-12-31"},
      {2958466, D, ""},
      {1e300, D | T, ""},
      {14.5, 0, ""},  // no date or time format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.serial));
    XlsCellValue v{};
    v.size = sizeof v;
    v.type = xlsValueNumber;
    v.flags = c.flags;
    v.number = c.serial;
    char out[xlsview::kIsoCapacity];
    const size_t n = xlsview::isoText(v, out);
    EXPECT_EQ(n == 0 ? std::string() : std::string(out, n), c.iso);
  }
}

// Column B is narrow (3 characters) and column C has no width: the grid's texts are cut to B
// and empty in C, the data formats keep the full values unless --as-displayed.
TEST(ExportCsv, FullValuesByDefaultAndTheGridsTextsOnRequest) {
  const auto bytes =
      book({0, 0}, {{rec::COLINFO, Bytes{}.u16(1).u16(1).u16(3 * 256).u16(0).u16(0).u16(0)},
                    {rec::COLINFO, Bytes{}.u16(2).u16(2).u16(0).u16(0).u16(0).u16(0)},
                    {rec::NUMBER, body8::number(0, 0, 0, 14.754317602356753)},
                    {rec::NUMBER, body8::number(0, 1, 0, 0.000009999)},
                    {rec::NUMBER, body8::number(0, 2, 0, 12345678901)},
                    {rec::NUMBER, body8::number(1, 0, 0, 0.30000000000000004)}});
  const std::string path = writeTemp("fullvalues.xls", bytes);
  for (const char* format : {"csv", "tsv"}) {
    SCOPED_TRACE(format);
    const std::string sep = format == std::string("csv") ? "," : "\t";
    const ToolRun full = xlsview({"--format", format, path});
    ASSERT_EQ(full.code, 0) << full.err;
    EXPECT_EQ(full.out, "14.7543176023568" + sep + "0.000009999" + sep + "12345678901\r\n0.3" +
                            sep + sep + "\r\n");
    const ToolRun shown = xlsview({"--format", format, "--as-displayed", path});
    ASSERT_EQ(shown.code, 0) << shown.err;
    EXPECT_EQ(shown.out, "14.7543" + sep + "0\r\n0.3" + sep + "\r\n");
  }
  const ToolRun json = xlsview({"--format", "json", path});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_NE(json.out.find("\"text\":\"14.7543176023568\",\"type\":\"number\","
                          "\"value\":14.754317602356753"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"value\":0.30000000000000004"), std::string::npos);
}

// Built-in formats 14 (a date), 20 (a time) and 22 (both), in a workbook counting from 1900 and
// in one counting from 1904: the same moments.
TEST(ExportDates, IsoInCsvTsvAndJsonWhicheverTheDateSystem) {
  for (const bool date1904 : {false, true}) {
    SCOPED_TRACE(date1904 ? "1904" : "1900");
    const double shift = date1904 ? 1462 : 0;
    const auto bytes = book({0, 14, 20, 22},
                            {{rec::NUMBER, body8::number(0, 0, 1, 10432 - shift)},
                             {rec::NUMBER, body8::number(0, 1, 2, 0.3541666666666667)},
                             {rec::NUMBER, body8::number(0, 2, 3, 42379.354166666664 - shift)},
                             {rec::NUMBER, body8::number(0, 3, 0, 42379)}},
                            date1904);
    const std::string path = writeTemp(date1904 ? "dates1904.xls" : "dates1900.xls", bytes);
    const ToolRun shown = xlsview({"--format", "csv", path});
    ASSERT_EQ(shown.code, 0) << shown.err;
    EXPECT_EQ(shown.out.find("1928-07-23"), std::string::npos) << "shown as the sheet shows it";
    const ToolRun csv = xlsview({"--format", "csv", "--dates", "iso", path});
    ASSERT_EQ(csv.code, 0) << csv.err;
    EXPECT_EQ(csv.out, "1928-07-23,08:30:00,2016-01-10T08:30:00,42379\r\n");
    const ToolRun tsv = xlsview({"--format", "tsv", "--dates", "iso", path});
    EXPECT_EQ(tsv.out, "1928-07-23\t08:30:00\t2016-01-10T08:30:00\t42379\r\n");

    const ToolRun json = xlsview({"--format", "json", "--dates", "iso", path});
    ASSERT_EQ(json.code, 0) << json.err;
    const std::string date = lineWith(json.out, "\"ref\":\"A1\"");
    EXPECT_NE(date.find("\"text\":\"1928-07-23\""), std::string::npos) << date;
    EXPECT_NE(date.find("\"date\":\"date\""), std::string::npos) << date;
    EXPECT_EQ(date.find("\"date1904\":true") != std::string::npos, date1904) << date;
    const std::string both = lineWith(json.out, "\"ref\":\"C1\"");
    EXPECT_NE(both.find("\"date\":\"datetime\""), std::string::npos) << both;
    EXPECT_NE(both.find("\"iso\":\"2016-01-10T08:30:00\""), std::string::npos) << both;
    const std::string plain = lineWith(json.out, "\"ref\":\"D1\"");
    EXPECT_EQ(plain.find("\"date\""), std::string::npos) << plain;
  }
}

// Every kind of cell: its type and value; a member equal to the sheet's default left out;
// blank cells only with --blanks. Checked through a JSON parser.
TEST(ExportJson, ValuesTypesDefaultsAndBlanks) {
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 is not available";
  }
  const auto bytes = book({0, 0}, {{rec::NUMBER, body8::number(0, 0, 0, 0.1)},
                                   {rec::LABEL, head(0, 1).u16(3).u8(0).str("abc")},
                                   {rec::BOOLERR, head(0, 2).u8(1).u8(0)},
                                   {rec::BOOLERR, head(0, 3).u8(0x07).u8(1)},
                                   {rec::FORMULA, head(0, 4).f64(2.5).fill(6)},
                                   {rec::BLANK, head(1, 0, 1)},
                                   {rec::MULBLANK, head(1, 1, 1).u16(1).u16(2)}});
  const std::string path = writeTemp("kinds.xls", bytes);
  const std::string script = xlstool::scratchDir() + "/kinds.py";
  std::ofstream(script) << R"(import json, sys
doc = json.load(open(sys.argv[2]))
cells = {c['ref']: c for c in doc['cells']}
blanks = sys.argv[1] == '1'
expect = {'A1': ('number', 0.1), 'B1': ('text', 'abc'), 'C1': ('boolean', True),
          'D1': ('error', '#DIV/0!'), 'E1': ('number', 2.5)}
if blanks:
    expect.update({r: ('blank', None) for r in ('A2', 'B2', 'C2')})
assert sorted(cells) == sorted(expect), sorted(cells)
for ref, (kind, value) in expect.items():
    c = cells[ref]
    assert (c['type'], c['value']) == (kind, value), c
    assert c.get('formula', False) == (ref == 'E1'), c
    for key, default in doc['defaults'].items():
        assert c.get(key, 'absent') != default, (ref, key)
assert doc['usedRange'] == {'rows': 1, 'columns': 5}, doc['usedRange']
assert doc['mergedCells'] == [] and doc['links'] == []
)";
  for (const bool blanks : {false, true}) {
    SCOPED_TRACE(blanks ? "--blanks" : "default");
    std::vector<std::string> args = {"--format", "json", path};
    if (blanks) args.insert(args.begin(), "--blanks");
    const ToolRun json = xlsview(args);
    ASSERT_EQ(json.code, 0) << json.err;
    const std::string doc = writeTemp("kinds.json", {json.out.begin(), json.out.end()});
    const ToolRun check =
        xlstool::runCommand("python3 " + xlstool::shellQuote(script) + " " + (blanks ? "1" : "0") +
                            " " + xlstool::shellQuote(doc));
    EXPECT_EQ(check.code, 0) << check.err << json.out;
  }
}

}  // namespace

namespace {

// Runs a command line and returns the largest resident size of its processes in KiB (-1 when it
// cannot run, or fails).
long peakKiB(const std::string& commandLine) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

#if defined(__SANITIZE_ADDRESS__)
#define XLS_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XLS_TEST_SANITIZED 1
#endif
#endif
#ifndef XLS_TEST_SANITIZED
#define XLS_TEST_SANITIZED 0
#endif
constexpr bool kSanitized = XLS_TEST_SANITIZED != 0;

// A 10 MB workbook of formatted blank cells: 20,000 rows of a MULBLANK over all 256 columns, a
// text in the first and the last row. Whatever the format, memory follows what is written, not
// the five million cells skipped; and it stays flat however many cells are written.
TEST(ExportMemory, FormattedBlankCellsCostNothingInAnyFormat) {
  std::vector<std::pair<uint16_t, Bytes>> records;
  records.push_back({rec::LABEL, head(0, 0).u16(5).u8(0).str("first")});
  // Sanitized builds run many times slower: a tenth of the rows shows the same.
  const uint16_t kRows = kSanitized ? 2000 : 20000;
  for (uint16_t row = 0; row < kRows; ++row) {
    Bytes body = head(row, 0, 1);
    for (int column = 1; column < 256; ++column) body.u16(1);
    records.push_back({rec::MULBLANK, body.u16(255)});
  }
  records.push_back({rec::LABEL, head(kRows - 1, 0).u16(4).u8(0).str("last")});
  const std::string blanks = writeTemp("blanks.xls", book({0, 0}, records));
  // And a quarter of a million cells with texts, each written (the grid, the page and JSON held
  // about 1 KB a cell).
  records.clear();
  for (uint16_t row = 0; row < (kSanitized ? 2048 : 16384); ++row) {
    for (uint16_t column = 0; column < 16; ++column) {
      records.push_back(
          {rec::LABEL,
           head(row, column).u16(6).u8(0).str("text" + std::to_string(column % 10) + "x")});
    }
  }
  const std::string texts = writeTemp("texts.xls", book({0}, records));
  // A child starts as large as this process: give the fixtures' memory back first.
  records.clear();
  records.shrink_to_fit();
  malloc_trim(0);
  // Sanitizers shadow every byte and keep freed memory in quarantine (kept small here): the
  // bound is wider there, still below what a model holding every cell takes.
  const long limitKiB = kSanitized ? 96 * 1024 : 32 * 1024;
  const std::string run = kSanitized ? "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                                       "quarantine_size_mb=16\" "
                                     : "";
  for (const std::string& path : {blanks, texts}) {
    for (const char* format : {"text", "csv", "tsv", "json", "html"}) {
      SCOPED_TRACE(path + " " + format);
      const long kib = peakKiB(run + xlstool::shellQuote(XLSVIEW_PATH) + " --format " + format +
                               " " + xlstool::shellQuote(path) + " >/dev/null");
      ASSERT_GT(kib, 0) << "xlsview failed";
      EXPECT_LT(kib, limitKiB);
    }
  }
}

// A sheet whose rows go back is gathered whole: under a small address-space limit the
// allocation fails, which is said as such, exit 3. (A sanitizer reserves more address space than
// any such limit and ends the program itself on a failed allocation: not built there.)
#if !XLS_TEST_SANITIZED
TEST(ExportMemory, AFailedAllocationSaysNotEnoughMemory) {
  std::vector<std::pair<uint16_t, Bytes>> records;
  for (int row = 16383; row >= 0; --row) {
    for (uint16_t column = 0; column < 64; ++column) {
      records.push_back({rec::LABEL, head(uint16_t(row), column).u16(8).u8(0).str("abcdefgh")});
    }
  }
  const std::string path = writeTemp("backwards.xls", book({0}, records));
  const ToolRun r =
      xlstool::runCommand("ulimit -v 262144; " + xlstool::shellQuote(XLSVIEW_PATH) +
                          " --format html " + xlstool::shellQuote(path) + " >/dev/null");
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.err, "xlsview: " + path + ": not enough memory\n");
}
#endif

}  // namespace

namespace {

// Every number cell of the corpus whose text is a plain decimal (General, integer and
// fixed-decimal formats; a section without a minus sign shows the magnitude, a scaling comma
// thousands) holds the value its text shows, rounded to the text's last digit.
TEST(ExportCorpus, ValuesReadBackAsTheirTexts) {
  const std::string corpus = xlstest::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << xlstest::kNoCorpus;
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(xlstool::scratchDir()) / "corpus_json";
  fs::create_directories(dir);
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    if (entry.path().extension() != ".xls") continue;
    const std::string out = (dir / (std::to_string(++files) + ".json")).string();
    // Within braces: the output goes to the file, not where runCommand sends it.
    xlstool::runCommand("{ timeout 20 " + xlstool::shellQuote(XLSVIEW_PATH) +
                        " --all-sheets --format json " + xlstool::shellQuote(entry.path()) + " >" +
                        xlstool::shellQuote(out) + "; }");
  }
  ASSERT_GT(files, 0);
  const std::string script = (dir / "check.py").string();
  std::ofstream(script) << R"(import glob, json, re, sys
plain = re.compile(r'^-?\d+(\.(\d+))?$')
checked, bad = 0, []
for path in glob.glob(sys.argv[1] + '/*.json'):
    try:
        docs = json.load(open(path, encoding='utf-8'))
    except ValueError:
        continue  # a refused workbook writes nothing
    for doc in docs:
        for c in doc.get('cells', []):
            m = plain.match(c['text'] or '')
            if c['type'] != 'number' or 'date' in c or not m:
                continue
            checked += 1
            shown, value = abs(float(c['text'])), abs(c['value'])
            half = 0.5 * 10 ** -len(m.group(2) or '') * (1 + 1e-9)
            if not any(abs(shown - value / 1000 ** n) <= half + 1e-14 * value for n in range(4)):
                bad.append((path, doc['sheet']['name'], c['ref'], c['text'], c['value']))
assert checked > 1000, checked
assert not bad, bad[:10]
)";
  const ToolRun check = xlstool::runCommand("python3 " + xlstool::shellQuote(script) + " " +
                                            xlstool::shellQuote(dir.string()));
  EXPECT_EQ(check.code, 0) << check.err;
}

}  // namespace
