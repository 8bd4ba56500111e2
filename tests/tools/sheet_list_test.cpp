// The reference host's sheet list is the library's, on every corpus workbook: the same sheets
// with the same names, types, generations, offsets, visibility and repairs, read from the stream
// the extended calls read ("Workbook" of a document holding both), and the same kind of
// refusal. Only a single-sheet file, which names no sheet, is shown under the file's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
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

// The library's list of a file, with the options the host passes.
LibraryList listOf(const std::vector<uint8_t>& bytes) {
  xls::host::MemoryStream stream(bytes);
  xls::host::Services services;
  xls::host::CodePageConverter converter;
  const XlsOptions options = xls::host::hostOptions(&converter);
  LibraryList list;
  list.count =
      xlsListSheets(stream.stream(), services.table(), &options, keep, &list, &list.status);
  return list;
}

}  // namespace

TEST(SheetListCorpus, TheHostShowsTheLibrarysList) {
  const std::string corpus = xlstest::corpusDir();
  if (corpus.empty()) GTEST_SKIP() << xlstest::kNoCorpus;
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
    if (got.count < 0) {
      EXPECT_NE(book.problem(), Problem::none);
      EXPECT_EQ(book.problem() == Problem::encrypted, isEncryption(got.status.code));
      EXPECT_EQ(book.message().rfind(xlsStatusText(got.status.code), 0), 0u) << book.message();
      continue;
    }
    ASSERT_EQ(book.problem(), Problem::none) << book.message();
    ASSERT_EQ(got.count, int32_t(book.sheets().size()));
    ++listed;
    for (size_t i = 0; i < book.sheets().size(); ++i) {
      const xls::host::SheetInfo& shown = book.sheets()[i];
      const XlsSheetInfo& s = got.sheets[i];
      SCOPED_TRACE(i + 1);
      EXPECT_EQ(uint32_t(shown.index), s.index);
      const bool singleSheet = s.offset == 0 && got.count == 1;
      if ((s.flags & xlsSheetNameMadeUp) != 0 && singleSheet) {
        EXPECT_EQ(shown.name, std::filesystem::path(path).stem().string());
      } else {
        EXPECT_EQ(shown.name, got.names[i]);
      }
      EXPECT_EQ(libraryType(shown.type), s.type);
      EXPECT_EQ(shown.biff, s.generation);
      EXPECT_EQ(shown.offset, s.offset);
      EXPECT_EQ(libraryVisibility(shown.visibility), s.visibility);
      EXPECT_EQ(shown.repaired, (s.flags & xlsSheetRepaired) != 0);
      repaired += shown.repaired ? 1 : 0;
    }
    EXPECT_EQ(book.repaired(), std::any_of(got.sheets.begin(), got.sheets.end(), [](auto& s) {
                return (s.flags & xlsSheetRepaired) != 0;
              }));
  }
  EXPECT_GT(listed, files / 2);
  // The workbook whose offsets miss its sheets by two bytes.
  EXPECT_GE(repaired, 2);
}
