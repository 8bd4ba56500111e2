// UTF-8 texts over the corpus: every sheet opened both ways gives the same records but for texts
// with characters above 127, every such text is well-formed UTF-8, and workbooks in several
// scripts show the texts other readers show.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "robust_support.h"

using namespace xlstest;
using namespace xlstest::robust;

namespace {

// A byte above 127, or a control character other than tab and line ends: what a character above
// 127 gives in a single-byte text (its low byte, or the non-zero bytes of a 16-bit character).
bool hasNonAscii(std::string_view s) {
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x7F || (b < 0x20 && b != '\t' && b != '\n' && b != '\r')) return true;
  }
  return false;
}

bool isUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80                ? 1
                     : b >= 0xC2 && b < 0xE0 ? 2
                     : b >= 0xE0 && b < 0xF0 ? 3
                     : b >= 0xF0 && b < 0xF5 ? 4
                                             : 0;
    if (n == 0 || n > s.size() - i) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// Compares a text of the UTF-8 run with its single-byte twin: they differ only where a character
// above 127 stands (in a format code, a cell text rendered with it may lose it: "_ł" is a
// space).
void expectTwinText(std::string_view single, std::string_view utf8, const std::string& where) {
  EXPECT_TRUE(isUtf8(utf8)) << where;
  if (!hasNonAscii(utf8) && !hasNonAscii(single)) {
    EXPECT_EQ(utf8, single) << where;
  }
}

// The bytes of a payload that its kind writes.
size_t writtenSize(int32_t kind) {
  switch (kind) {
    case kindDocument:
      return sizeof(XlsDocumentRecord);
    case kindColumnWidths:
      return sizeof(XlsColumnWidthsRecord);
    case kindRow:
      return sizeof(XlsRowRecord);
    case kindCell:
      return sizeof(XlsCellRecord);
    case kindWindow:
      return sizeof(XlsWindowRecord);
    case kindObject:
      return sizeof(XlsObjectRecord);
    default:
      return sizeof(XlsPageSetupRecord);
  }
}

std::string faceOf(const XlsCellAttr& attr) {
  return std::string(attr.font.faceName, strnlen(attr.font.faceName, sizeof attr.font.faceName));
}

// The records of one sheet without and with UTF-8: the same kinds and fields; texts and face names
// differ only where the UTF-8 text holds a character above 127.
void expectTwins(const SheetRun& single, const SheetRun& utf8, const std::string& name) {
  ASSERT_EQ(single.opened, utf8.opened) << name;
  ASSERT_EQ(single.records.size(), utf8.records.size()) << name;
  for (size_t i = 0; i < single.records.size(); ++i) {
    const Rec& a = single.records[i];
    const Rec& b = utf8.records[i];
    const std::string where = name + " record " + std::to_string(i);
    ASSERT_EQ(a.kind, b.kind) << where;
    EXPECT_EQ(a.hasText, b.hasText) << where;
    expectTwinText(a.text, b.text, where);
    XlsOutPayload pa = a.p, pb = b.p;
    XlsCellAttr* attrs[2] = {nullptr, nullptr};
    if (a.kind == kindCell) {
      pa.cell.text = pb.cell.text = nullptr;
      pa.cell.shadingHandle = pb.cell.shadingHandle = nullptr;
      attrs[0] = &pa.cell.attr;
      attrs[1] = &pb.cell.attr;
    } else if (a.kind == kindObject) {
      pa.object.text = pb.object.text = nullptr;
      attrs[0] = &pa.object.attr;
      attrs[1] = &pb.object.attr;
    }
    if (attrs[0] != nullptr) {
      expectTwinText(faceOf(*attrs[0]), faceOf(*attrs[1]), where + " face");
      std::memset(attrs[0]->font.faceName, 0, sizeof attrs[0]->font.faceName);
      std::memset(attrs[1]->font.faceName, 0, sizeof attrs[1]->font.faceName);
    }
    EXPECT_EQ(std::memcmp(&pa, &pb, writtenSize(a.kind)), 0) << where;
  }
}

TEST(Utf8Corpus, OnlyTextsAboveAsciiDiffer) {
  const std::vector<CorpusFile> files = corpusManifest();
  if (files.empty()) GTEST_SKIP() << kNoCorpus;
  for (const CorpusFile& f : files) {
    if (f.encrypted) continue;
    const std::vector<uint8_t> bytes = loadCorpusFile(f);
    for (uint32_t offset : sheetOffsets(workbookStream(bytes))) {
      // Both from the stream xlsInit reads, for documents that hold two.
      TestHost single(bytes);
      TestHostOptions options;
      options.optionFlags = xlsOptionUtf8 | xlsOptionBookStreamFirst;
      TestHost utf8(bytes, options);
      expectTwins(single.run(offset), utf8.run(offset), f.path + " @" + std::to_string(offset));
      EXPECT_EQ(utf8.heap.live, 0) << f.path;
    }
  }
}

struct KnownText {
  const char* path;  // in the corpus
  size_t sheet;      // position among the workbook's worksheets
  int32_t row, column;
  const char* text;
  bool converter;  // with the host's converter for double-byte code pages
};

// What other readers of these files show in these cells (where one recalculates a formula or
// reads a text in another code page, what another of them shows).
constexpr KnownText kKnownTexts[] = {
    // BIFF8, 16-bit characters: Greek, Japanese, Cyrillic in one text.
    {"generated/libreoffice/features.xls", 0, 5, 3, "Ελληνικά 日本語 Русский", false},
    // BIFF5 written with code page 1200: the same rich text as UTF-16LE behind a byte count.
    {"generated/gnumeric/features.from-libreoffice.biff7.xls", 0, 5, 3, "Ελληνικά 日本語 Русский",
     false},
    {"public/apache-poi/12561-1.xls", 0, 3, 5, "作業グループ", false},
    {"public/apache-poi/12843-1.xls", 0, 1, 1, "中華電信網路容量及使用現況雙週報表", false},
    {"public/apache-poi/15556.xls", 0, 1, 36, "체결(TIGHTENING)", false},
    {"public/apache-poi/25695.xls", 0, 3, 1, "สหXYZ", false},
    // BIFF5 in code pages 1253 and 1251.
    {"public/SheetJS-test_files/number_format_greek.xls", 0, 13, 4, "18-Οκτ-33", false},
    {"public/SheetJS-test_files/biff5__numfmt_1_russian.xls", 0, 4, 2, "1 234 567,89 р.", false},
    // BIFF5 in code page 932: the host converts, or each character shows as U+FFFD.
    {"public/jmcnamara-spreadsheet-parseexcel/Test95J.xls", 1, 2, 1, "漢字も入る", true},
    {"public/jmcnamara-spreadsheet-parseexcel/Test95J.xls", 1, 2, 1,
     "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
};

TEST(Utf8Corpus, ScriptsShowAsOtherReadersShowThem) {
  if (corpusDir().empty()) GTEST_SKIP() << kNoCorpus;
  for (const KnownText& k : kKnownTexts) {
    SCOPED_TRACE(k.path);
    const std::vector<uint8_t> bytes = readFile(corpusDir() + "/" + k.path);
    const std::vector<uint32_t> offsets = sheetOffsets(workbookStream(bytes));
    ASSERT_LT(k.sheet, offsets.size());
    TestHostOptions options;
    options.optionFlags = xlsOptionUtf8;
    if (k.converter) options.decodeCodePage = iconvCodePageDecoder;
    TestHost host(bytes, options);
    const SheetRun run = host.run(offsets[k.sheet]);
    const Rec* cell = run.cellAt(k.row, k.column);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->text, k.text);
  }
}

}  // namespace

struct KnownName {
  const char* path;  // in the corpus
  uint32_t index;    // 1-based, as the list gives it
  const char* name;
  bool converter;
};

// Sheet names of BIFF5 workbooks in other code pages, as other readers show them.
constexpr KnownName kKnownNames[] = {
    {"generated/gnumeric/unicode.from-xlwt.biff7.xls", 1, "Ελληνικά", false},  // code page 1200
    {"generated/gnumeric/unicode.from-xlwt.biff7.xls", 2, "日本語", false},
    {"public/jmcnamara-spreadsheet-parseexcel/Test95J.xls", 2, "漢字名", true},  // code page 932
    {"public/jmcnamara-spreadsheet-parseexcel/Test95J.xls", 2, "\uFFFD\uFFFD\uFFFD", false},
};

TEST(Utf8Corpus, SheetNamesShowAsOtherReadersShowThem) {
  if (corpusDir().empty()) GTEST_SKIP() << kNoCorpus;
  for (const KnownName& k : kKnownNames) {
    SCOPED_TRACE(k.path);
    TestHost host(readFile(corpusDir() + "/" + k.path));
    const XlsOptions options{sizeof(XlsOptions), 0, k.converter ? iconvCodePageDecoder : nullptr,
                             nullptr};
    std::vector<std::string> names;
    const auto keep = [](void* context, const XlsSheetInfo* s) -> int32_t {
      static_cast<std::vector<std::string>*>(context)->emplace_back(s->name, s->nameLength);
      return 0;
    };
    xlsListSheets(host.stream(), &host.services(), &options, keep, &names, nullptr);
    ASSERT_GE(names.size(), k.index);
    EXPECT_EQ(names[k.index - 1], k.name);
  }
}
