// The library's sheet list against the reference host's own, on every corpus workbook: the same
// sheets with the same names, types, generations, offsets and visibility, and the same kind of
// refusal. The library's list differs only where it repairs an offset that misses its sheet.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "test_host.h"

namespace {

using xls::host::Problem;
using xls::host::SheetType;
using xls::host::Visibility;

int32_t libraryType(SheetType t) {
  switch (t) {
    case SheetType::worksheet:
      return xlsSheetWorksheet;
    case SheetType::macroSheet:
      return xlsSheetMacroSheet;
    case SheetType::chart:
      return xlsSheetChart;
    case SheetType::module:
      return xlsSheetModule;
    case SheetType::dialog:
      return xlsSheetDialog;
    case SheetType::other:
      break;
  }
  return xlsSheetOther;
}

int32_t libraryVisibility(Visibility v) {
  return v == Visibility::visible  ? xlsSheetVisible
         : v == Visibility::hidden ? xlsSheetHidden
                                   : xlsSheetVeryHidden;
}

bool isEncryption(int32_t code) {
  return code >= xlsStatusEncrypted && code <= xlsStatusEncryptedPackage;
}

struct LibraryList {
  int32_t count = -1;
  XlsStatus status{};
  std::vector<XlsSheetInfo> sheets;
  std::vector<std::string> names;
};

int32_t keep(void* context, const XlsSheetInfo* s) {
  auto& list = *static_cast<LibraryList*>(context);
  list.sheets.push_back(*s);
  list.names.emplace_back(s->name, s->nameLength);
  return 0;
}

// The library's list of a file, read from the compound document in the host's order ("Book"
// before "Workbook"), as the host's own list is.
LibraryList listOf(const std::vector<uint8_t>& bytes) {
  xls::host::MemoryStream stream(bytes);
  xls::host::Services services;
  const XlsOptions options{sizeof(XlsOptions), xlsOptionBookStreamFirst,
                           xlstest::iconvCodePageDecoder, nullptr};
  LibraryList list;
  list.count =
      xlsListSheets(stream.stream(), services.table(), &options, keep, &list, &list.status);
  return list;
}

// The host reads a BIFF5 name as code page 1252, the library in the workbook's code page: the
// host's name in that code page, from the bytes its 1252 reading came from.
std::string inCodePage(const std::string& read1252, uint16_t codePage) {
  std::string bytes;
  for (size_t i = 0; i < read1252.size();) {
    size_t length = 1;
    char byte = read1252[i];
    for (int b = 0x80; b <= 0xFF && static_cast<unsigned char>(read1252[i]) >= 0x80; ++b) {
      const xls::host::Utf8Char& c = xls::host::cp1252Utf8(static_cast<unsigned char>(b));
      if (read1252.compare(i, c.length, c.bytes, c.length) == 0) {
        length = c.length;
        byte = static_cast<char>(b);
        break;
      }
    }
    bytes += byte;
    i += length;
  }
  return xls::host::TextDecoder(codePage)(bytes);
}

}  // namespace

TEST(SheetListCorpus, SameListAsTheHost) {
  const std::string corpus = xlstest::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << "corpus not present";
  std::ifstream manifest(corpus + "/MANIFEST.tsv");
  std::string line;
  std::getline(manifest, line);
  int files = 0, listed = 0, repaired = 0;
  while (std::getline(manifest, line)) {
    const std::string path = line.substr(0, line.find('\t'));
    SCOPED_TRACE(path);
    ++files;
    const auto book = xls::host::Workbook::open(corpus + "/" + path);
    const LibraryList got = listOf(xlstest::readFile(corpus + "/" + path));
    if (book.problem() != Problem::none) {
      EXPECT_EQ(got.count, -1) << book.message();
      EXPECT_EQ(isEncryption(got.status.code), book.problem() == Problem::encrypted)
          << book.message() << " / " << xlsStatusText(got.status.code);
      continue;
    }
    ASSERT_EQ(got.count, int32_t(book.sheets().size())) << xlsStatusText(got.status.code);
    ++listed;
    for (size_t i = 0; i < book.sheets().size(); ++i) {
      const xls::host::SheetInfo& want = book.sheets()[i];
      const XlsSheetInfo& s = got.sheets[i];
      SCOPED_TRACE(i + 1);
      EXPECT_EQ(s.index, uint32_t(want.index));
      // A single-sheet file names no sheet: the host shows the file's name.
      const bool singleSheet = s.offset == 0 && s.index == 1 && book.sheets().size() == 1;
      const uint16_t page = book.codePage();
      const bool otherCodePage = book.biff() == 5 && page != 0 && page != 1200 && page != 1252;
      if ((s.flags & xlsSheetNameMadeUp) == 0 || !singleSheet) {
        EXPECT_EQ(got.names[i], otherCodePage ? inCodePage(want.name, page) : want.name);
      }
      EXPECT_EQ(s.visibility, libraryVisibility(want.visibility));
      if ((s.flags & xlsSheetRepaired) != 0) {
        // The host finds no sheet at the listed offset; the library found it.
        EXPECT_EQ(want.biff, 0);
        EXPECT_NE(s.generation, 0);
        ++repaired;
        continue;
      }
      EXPECT_EQ(s.type, libraryType(want.type));
      EXPECT_EQ(s.generation, want.biff);
      EXPECT_EQ(s.offset, want.offset);
    }
  }
  EXPECT_GT(listed, files / 2);
  // The workbook whose offsets miss its sheets by two bytes.
  EXPECT_GE(repaired, 2);
}
