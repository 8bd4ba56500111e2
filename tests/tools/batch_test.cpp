// xlsview --batch: safe output names, a folder of fixtures converted on several threads, no
// overwriting without --force, the corpus converted or every refusal named; and the "nothing
// lost" warnings of a single run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "biff_builder.h"
#include "test_host.h"
#include "tool_run.h"
#include "xlsview/names.h"

namespace {

namespace fs = std::filesystem;
using xlstest::Biff;
using xlstest::BiffBuilder;
using xlstest::Bytes;
using xlstest::Substream;
namespace rec = xlstest::rec;
using xlstool::ToolRun;
using xlstool::xlsview;

using xlstool::kSample;

TEST(BatchNames, EveryNameIsOneHarmlessPathComponent) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Summary", "Summary"},
      {"../x", "___x"},  // never a step up
      {"..", "Sheet"},
      {".", "Sheet"},
      {".hidden", "_hidden"},
      {"a/b", "a_b"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Nul", "_Nul"},
      {"COM1", "_COM1"},
      {"LPT9", "_LPT9"},
      {"COM10", "COM10"},  // only one digit makes a device
      {"CONSOLE", "CONSOLE"},
      {"", "Sheet"},
      {"   ", "Sheet"},
      {"name. ", "name"},
      {"tab\there\nand\x1b[31m", "tab_here_and_[31m"},
      {"Blätt3 – Größe", "Blätt3 – Größe"},  // any other character stays
      {"\xC2\x85next line", "_next line"},   // C1 control
      // Invisible format characters: right-to-left override, zero-width space and joiner, byte
      // order mark, left-to-right isolate, soft hyphen, line separator, a tag character.
      {"abc\u202Efdp.exe", "abc_fdp.exe"},
      {"a\u200Bb\u200Dc", "a_b_c"},
      {"\uFEFFname", "_name"},
      {"x\u2066y", "x_y"},
      {"soft\u00ADhyphen", "soft_hyphen"},
      {"one\u2028two", "one_two"},
      {"tag\U000E0041", "tag_"},
      {"\u202F\u00A0kept", "\u202F\u00A0kept"},  // visible spaces stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xlsview::safeComponent(c.in, "Sheet"), c.out) << "input: " << c.in;
  }
  // Long names are cut at a character boundary.
  std::string long_;
  for (int k = 0; k < 80; ++k) long_ += "é";
  const std::string cut = xlsview::safeComponent(long_, "Sheet");
  EXPECT_LE(cut.size(), 96u);
  EXPECT_EQ(cut.size() % 2, 0u) << "no half character";

  xlsview::UniqueNames names;
  EXPECT_EQ(names.claim("a_b"), "a_b");
  EXPECT_EQ(names.claim("a_b"), "a_b~2");
  EXPECT_EQ(names.claim("A_B"), "A_B~3") << "unique without regard to case";
  EXPECT_EQ(names.claim("other"), "other");
}

// A BIFF8 workbook stream with one worksheet per name, each holding one number.
std::vector<uint8_t> workbookWithSheets(const std::vector<std::string>& names) {
  BiffBuilder globals;
  globals.bof(Biff::v8, Substream::globals);
  std::vector<uint32_t> at;
  for (const std::string& n : names) {
    at.push_back(globals.offset());
    globals.record(rec::BOUNDSHEET, Bytes{}.u32(0).u8(0).u8(0).u8(uint8_t(n.size())).u8(0).str(n));
  }
  globals.eof();
  std::vector<uint8_t> out = globals.bytes();
  for (size_t k = 0; k < names.size(); ++k) {
    const auto offset = uint32_t(out.size());
    for (int b = 0; b < 4; ++b) out[at[k] + 4 + size_t(b)] = uint8_t(offset >> (8 * b));
    BiffBuilder sheet;
    sheet.bof(Biff::v8, Substream::worksheet)
        .record(rec::NUMBER, Bytes{}.u16(0).u16(0).u16(0).f64(double(k + 1)))
        .eof();
    out.insert(out.end(), sheet.bytes().begin(), sheet.bytes().end());
  }
  return out;
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::set<std::string> filesUnder(const fs::path& dir) {
  std::set<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) found.insert(fs::relative(e.path(), dir).string());
  }
  return found;
}

class BatchFolder : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(xlstool::scratchDir()) / ("xlsview_batch_" + std::to_string(getpid()));
    fs::remove_all(root_);
    in_ = root_ / "in";
    out_ = root_ / "out";
    fs::create_directories(in_ / "sub");
    fs::copy_file(kSample, in_ / "sample.xls");
    fs::copy_file(kSample, in_ / "sub" / "sample.xls");  // the same stem twice
    writeFile(in_ / "names.xls", workbookWithSheets({"../x", "a/b", "CON", "a_b", "A_B"}));
    BiffBuilder locked;
    locked.bof(Biff::v8, Substream::globals)
        .record(rec::FILEPASS, Bytes{}.u16(0).u16(1).u16(2))
        .eof();
    writeFile(in_ / "sub" / "locked.xls", locked.bytes());
    writeFile(in_ / "notes.xls", {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'});
    writeFile(in_ / "readme.txt", {'h', 'i'});  // not a workbook: not even looked at
    BiffBuilder bare;  // a BIFF2 sheet without a workbook extension, found by its BOF
    bare.bof(Biff::v2).record(rec::NUMBER2, Bytes{}.u16(0).u16(0).u8(0).u8(0).u8(0).f64(7)).eof();
    writeFile(in_ / "sub" / "old.dat", bare.bytes());
  }
  void TearDown() override { fs::remove_all(root_); }

  ToolRun batch(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--batch", "--out", out_.string(), "-j", "3"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(in_.string());
    return xlsview(args);
  }

  fs::path root_, in_, out_;
};

TEST_F(BatchFolder, ConvertsEverySheetWithSafeNamesAndNamesEachRefusal) {
  const ToolRun r = batch();
  EXPECT_EQ(r.code, 7) << "two inputs are refused\n" << r.out << r.err;
  const std::set<std::string> expected = {
      "sample/Summary.csv",   "sample/Formats.csv",   "sample/Empty.csv",   "sample/Hidden.csv",
      "sample~2/Summary.csv", "sample~2/Formats.csv", "sample~2/Empty.csv", "sample~2/Hidden.csv",
      "names/___x.csv",       "names/a_b.csv",        "names/_CON.csv",     "names/a_b~2.csv",
      "names/A_B~3.csv",      "old/old.csv",
  };
  EXPECT_EQ(filesUnder(out_), expected) << r.err;
  EXPECT_TRUE(filesUnder(root_ / "in").count("sample.xls")) << "inputs left alone";
  EXPECT_FALSE(fs::exists(root_ / "x.csv"));
  EXPECT_EQ(xlstool::slurp((out_ / "names" / "a_b~2.csv").string()), "4\r\n");
  EXPECT_EQ(xlstool::slurp((out_ / "sample" / "Empty.csv").string()), "");
  EXPECT_EQ(xlstool::slurp((out_ / "sample" / "Summary.csv").string()),
            xlsview({"--format", "csv", kSample}).out);

  EXPECT_NE(r.out.find("batch: 6 files in "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(": 4 converted, 2 refused\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  refused: 1 encrypted, 1 not a workbook or not readable\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  sheets: 14 written, 0 refused"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  cells: 158 "), std::string::npos) << r.out;
  // Each refused file named on stderr with its reason; no progress bar without a terminal.
  const auto lines = r.errLines();
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_NE(r.err.find("locked.xls: the workbook is encrypted"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("notes.xls: not a workbook"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find('\r'), std::string::npos);
}

TEST_F(BatchFolder, NothingIsOverwrittenWithoutForce) {
  ASSERT_EQ(batch().code, 7);
  const fs::path kept = out_ / "names" / "_CON.csv";
  std::ofstream(kept) << "mine";
  const ToolRun again = batch();
  EXPECT_EQ(again.code, 7);
  EXPECT_EQ(xlstool::slurp(kept.string()), "mine");
  EXPECT_NE(again.out.find("0 converted, 6 refused"), std::string::npos) << again.out;
  EXPECT_NE(again.out.find("4 output exists"), std::string::npos) << again.out;
  EXPECT_NE(again.err.find("_CON.csv exists (use --force to overwrite)"), std::string::npos)
      << again.err;

  const ToolRun forced = batch({"--force", "--format", "json"});
  EXPECT_EQ(forced.code, 7) << forced.err;
  EXPECT_EQ(xlstool::slurp(kept.string()), "mine") << "json files sit beside the csv files";
  EXPECT_TRUE(fs::exists(out_ / "names" / "_CON.json"));
  const ToolRun csvForced = batch({"--force"});
  EXPECT_NE(csvForced.out.find("4 converted, 2 refused"), std::string::npos) << csvForced.out;
  EXPECT_EQ(xlstool::slurp(kept.string()), "3\r\n");
}

// Nothing is written outside --out: a workbook's folder that is a symbolic link to a folder
// elsewhere refuses the workbook (every sheet used to be written through it), and an output
// file that is a link is replaced by --force, never written through.
TEST_F(BatchFolder, NothingLandsOutsideTheOutputFolder) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(out_ / "names");
  fs::create_directory_symlink(elsewhere, out_ / "sample");
  std::ofstream(elsewhere / "target.csv") << "kept";
  fs::create_symlink(elsewhere / "target.csv", out_ / "names" / "_CON.csv");
  const ToolRun r = batch({"--force"});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(filesUnder(elsewhere), std::set<std::string>{"target.csv"}) << r.err;
  EXPECT_EQ(xlstool::slurp((elsewhere / "target.csv").string()), "kept");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out_ / "names" / "_CON.csv")));
  EXPECT_EQ(xlstool::slurp((out_ / "names" / "_CON.csv").string()), "3\r\n");
  EXPECT_NE(r.err.find("sample.xls: cannot make the folder " + (out_ / "sample").string() +
                       ": a symbolic link or a file is in the way\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fs::exists(out_ / "sample~2" / "Summary.csv")) << "the other sample is converted";
}

// A single-sheet BIFF8 workbook of `cells` numbers from `first` on, large enough for its CSV to
// take a while to write.
std::vector<uint8_t> bigWorkbook(int first, int cells) {
  BiffBuilder b;
  b.bof(Biff::v8);
  for (int k = 0; k < cells; ++k) {
    b.record(rec::NUMBER,
             Bytes{}.u16(uint16_t(k % 65536)).u16(uint16_t(k / 65536)).u16(0).f64(first + k));
  }
  return b.eof().bytes();
}

// Names left behind that start with a dot: temporary files.
std::set<std::string> hiddenUnder(const fs::path& dir) {
  std::set<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename().string().front() == '.') found.insert(e.path().string());
  }
  return found;
}

// Files are written under a temporary name and renamed into place when complete: two runs with
// --force into one folder leave each file whole from one run or the other (they used to splice
// the start of one and the end of the other), and no temporary file stays behind.
TEST_F(BatchFolder, ConcurrentRunsNeverSpliceAFile) {
  writeFile(root_ / "a" / "book.xls", bigWorkbook(1, 150'000));
  writeFile(root_ / "b" / "book.xls", bigWorkbook(1'000'000, 200'000));
  const std::string csvA = xlsview({"--format", "csv", (root_ / "a" / "book.xls").string()}).out;
  const std::string csvB = xlsview({"--format", "csv", (root_ / "b" / "book.xls").string()}).out;
  ASSERT_NE(csvA, csvB);
  std::string run;
  for (const char* side : {"a", "b"}) {
    run += xlstool::shellQuote(XLSVIEW_PATH) + " --batch --force --out " +
           xlstool::shellQuote(out_.string()) + " " +
           xlstool::shellQuote((root_ / side / "book.xls").string()) + " >/dev/null & ";
  }
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const ToolRun r = xlstool::runCommand("{ " + run + "wait ; }");
    EXPECT_EQ(r.err, "");
    const std::string written = xlstool::slurp((out_ / "book" / "book.csv").string());
    EXPECT_TRUE(written == csvA || written == csvB) << written.size() << " bytes";
    EXPECT_EQ(hiddenUnder(out_), std::set<std::string>{});
  }
}

// A file that cannot be written in full (here: over the file size limit) is refused and leaves
// nothing behind, neither a part under its final name nor a temporary file; a run stopped by a
// signal removes the temporary file it was writing.
TEST_F(BatchFolder, FailedOrInterruptedWritesLeaveNothingBehind) {
  writeFile(root_ / "big" / "big.xls", bigWorkbook(1, 150'000));
  const std::string viewer = xlstool::shellQuote(XLSVIEW_PATH);
  const std::string out = xlstool::shellQuote(out_.string());
  const std::string big = xlstool::shellQuote((root_ / "big" / "big.xls").string());
  // 512-byte blocks: the sample's sheets fit, the big sheet's CSV does not.
  const ToolRun limited =
      xlstool::runCommand("( trap '' XFSZ ; ulimit -f 64 ; " + viewer + " --batch --out " + out +
                          " " + big + " " + xlstool::shellQuote(kSample) + " )");
  EXPECT_EQ(limited.code, 7) << limited.err;
  EXPECT_NE(limited.err.find("big.csv cannot be written: File too large"), std::string::npos)
      << limited.err;
  EXPECT_EQ(filesUnder(out_).count("big/big.csv"), 0u);
  EXPECT_EQ(filesUnder(out_).count("sample/Summary.csv"), 1u);
  EXPECT_EQ(hiddenUnder(out_), std::set<std::string>{});

  fs::remove_all(out_);
  const std::string bigs = big + " " + big + " " + big + " " + big;
  const ToolRun stopped = xlstool::runCommand(
      "{ " + viewer + " --batch -j 1 --out " + out + " " + bigs + " & pid=$! ; " +
      "n=0 ; until ls -A " + out + "/big 2>/dev/null | grep -q '^[.]' || [ $n -ge 500 ] ; do " +
      "sleep 0.01 ; n=$((n + 1)) ; done ; kill -TERM $pid ; wait $pid ; echo $? ; }");
  if (stopped.out != "143\n") GTEST_SKIP() << "the run ended before it could be stopped";
  EXPECT_EQ(hiddenUnder(out_), std::set<std::string>{});
}

TEST(Batch, UsageAndAFullySuccessfulRun) {
  const std::string out = xlstool::scratchDir() + "/xlsview_batch_ok_" + std::to_string(getpid());
  fs::remove_all(out);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--batch", kSample},
                                               {"--batch", "--out", out},
                                               {"--out", out, kSample},
                                               {"--force", kSample},
                                               {"--batch", "--sheets", "--out", out, kSample},
                                               {"--batch", "--out", out, "-j", "x", kSample},
                                               {"--batch", "--out", out, "-j", "0", kSample}}) {
    const ToolRun r = xlsview(args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.err.rfind("xlsview: ", 0), 0u) << r.err;
  }
  const ToolRun r = xlsview({"--batch", "--out", out, "--format", "html", kSample});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // One file, in milliseconds (it read "1 files in 0.0 s").
  EXPECT_TRUE(std::regex_search(
      r.out,
      std::regex("^batch: 1 file in [0-9]+ ms: 1 converted, 0 refused\n  sheets: 4 written")))
      << r.out;
  EXPECT_EQ(filesUnder(out).size(), 4u);
  EXPECT_EQ(xlstool::slurp(out + "/sample/Summary.html").rfind("<!DOCTYPE html>", 0), 0u);
  fs::remove_all(out);
}

TEST(BatchCorpus, EveryFileIsConvertedOrItsRefusalNamed) {
  const std::string corpus = xlstest::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << xlstest::kNoCorpus;
  std::ifstream manifest(corpus + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);
  size_t files = 0;
  while (std::getline(manifest, line)) files += line.empty() ? 0 : 1;

  const std::string out =
      xlstool::scratchDir() + "/xlsview_batch_corpus_" + std::to_string(getpid());
  fs::remove_all(out);
  const ToolRun r = xlsview({"--batch", "--out", out, corpus});
  fs::remove_all(out);
  ASSERT_TRUE(r.code == 0 || r.code == 7) << r.code << "\n" << r.out << r.err.substr(0, 3000);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.out, m,
      std::regex("^batch: ([0-9]+) files? in [0-9.]+ m?s: ([0-9]+) converted, ([0-9]+) refused")))
      << r.out;
  const long found = std::stol(m[1]), converted = std::stol(m[2]), refused = std::stol(m[3]);
  EXPECT_EQ(size_t(found), files) << "every workbook of the corpus, nothing else";
  EXPECT_EQ(converted + refused, found);
  // Each refused file is named once on stderr with a reason (lines about single sheets name
  // the sheet; a repaired sheet list is a warning).
  std::set<std::string> named;
  for (const std::string& l : r.errLines()) {
    ASSERT_EQ(l.rfind("xlsview: ", 0), 0u) << l;
    if (l.find(": sheet ") != std::string::npos) continue;
    if (l.find(": warning: ") != std::string::npos) continue;
    const size_t colon = l.find(": ", 9);
    ASSERT_NE(colon, std::string::npos) << l;
    named.insert(l.substr(9, colon - 9));
  }
  EXPECT_EQ(long(named.size()), refused) << r.out << r.err.substr(0, 3000);
  EXPECT_GT(converted, long(files) * 9 / 10) << r.out;
}

// ---- The "nothing lost" check -------------------------------------------------------------------

TEST(NothingLost, WarnsWhenTheDataEndsInsideARecordOrCellsAreDropped) {
  auto number = [](uint16_t row, uint16_t column) {
    return Bytes{}.u16(row).u16(column).u16(15).f64(1.5);
  };
  // Cut short: the last record claims 100 bytes and has 10.
  BiffBuilder cut;
  cut.bof(Biff::v8).record(rec::NUMBER, number(0, 0)).header(rec::NUMBER, 100, Bytes{}.fill(10));
  // A MULBLANK from column 251 (0-based 250) with ten entries: six fit in 256 columns.
  Bytes entries = Bytes{}.u16(1).u16(250);
  for (int k = 0; k < 10; ++k) entries.u16(15);
  entries.u16(259);
  BiffBuilder wide;
  wide.bof(Biff::v8).record(rec::NUMBER, number(0, 0)).record(rec::MULBLANK, entries).eof();
  // A chart inside the sheet holds records whose low byte is that of a cell or of EOF: none of
  // them counts, and nothing is reported.
  BiffBuilder chart;
  chart.bof(Biff::v8)
      .record(rec::NUMBER, number(0, 0))
      .bof(Biff::v8, Substream::chart)
      .record(0x100A, Bytes{}.fill(10))
      .record(0x1003, Bytes{}.fill(12))
      .eof()
      .record(rec::NUMBER, number(1, 0))
      .eof();
  struct Case {
    const char* name;
    const BiffBuilder& stream;
    const char* warning;  // "" for none
  } cases[] = {
      {"cut.xls", cut, "warning: the data ends inside a record at offset 38"},
      {"wide.xls", wide, "warning: 4 of the sheet's 11 cells were dropped"},
      {"chart.xls", chart, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = xlstool::writeTemp(c.name, c.stream.bytes());
    for (const char* format : {"csv", "records"}) {
      const ToolRun r = xlsview({"--format", format, path});
      EXPECT_EQ(r.code, 0) << r.err;
      if (*c.warning == 0) {
        EXPECT_EQ(r.err, "");
      } else {
        EXPECT_EQ(r.errLines().size(), 1u) << r.err;
        EXPECT_NE(r.err.find("sheet 1 (" + fs::path(c.name).stem().string() + "): "),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
      }
    }
  }
  const ToolRun sample = xlsview({"--all-sheets", "--format", "csv", kSample});
  EXPECT_EQ(sample.err, "") << "nothing lost in the sample";
}

}  // namespace
