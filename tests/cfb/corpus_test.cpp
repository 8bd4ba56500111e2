// Real compound documents from the shared corpus: each workbook stream opens and reads to its
// end; damaged containers fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "cfb_fixture.h"

namespace xlstest {
namespace {

// The stream field selects the check: "Book" or "Workbook" must open and read fully, while another
// value marks a damaged container that may be refused.
struct Row {
  std::string path, container, stream, features;
};

std::vector<uint8_t> wholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opening at the end makes tellg give the file size. A failed open gives -1, which the clamp
  // turns into an empty vector instead of a huge allocation.
  std::vector<uint8_t> bytes(size_t(std::max<std::streamoff>(0, in.tellg())));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

std::vector<Row> compoundRows(const std::string& dir) {
  std::vector<Row> rows;
  std::ifstream in(dir + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string col; std::getline(ss, col, '\t');) cols.push_back(col);
    // Column 8 is read below, so a row needs at least nine columns; shorter rows and other
    // container kinds are skipped.
    if (cols.size() < 9 || cols[3] != "ole2") continue;
    rows.push_back({cols[0], cols[3], cols[4], cols[8]});
  }
  return rows;
}

TEST(Corpus, WorkbookStreamsReadToTheirEnd) {
  const std::string dir = corpusDir();
  if (dir.empty()) GTEST_SKIP() << kNoCorpus;
  const auto rows = compoundRows(dir);
  ASSERT_FALSE(rows.empty());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const auto file = wholeFile(dir + "/" + row.path);
    OpenedStorage s(file);
    if (row.stream == "Book" || row.stream == "Workbook") {
      ASSERT_NE(s.storage, nullptr);
      ASSERT_TRUE(s.open(row.stream.c_str()));
      const auto data = s.readAll();
      ASSERT_GE(data.size(), 4u);
      EXPECT_LE(data.size(), file.size());
      // Rows carrying this feature are exempt from the first-byte check but still go through the
      // seek and reread.
      if (row.features.find("no-leading-bof") == std::string::npos) {
        EXPECT_EQ(data[0], 0x09) << "a workbook stream starts with a BOF record";
      }
      // Seeking back gives the same bytes again.
      ASSERT_EQ(s.api.seekStream(s.storage, 0, 0), 0);
      uint8_t head[4];
      ASSERT_EQ(s.api.readStream(s.storage, head, 4), 4u);
      EXPECT_TRUE(std::equal(head, head + 4, data.begin()));
    } else if (s.storage != nullptr) {  // damaged: whatever opens must read without harm
      for (const char* name : {"Book", "Workbook"})
        if (s.open(name)) s.readAll();
    }
    // Closing must come before the heap check, since the destructor would release the storage too
    // late for it. close() clears the pointer, so the destructor then does nothing.
    s.close();
    EXPECT_EQ(s.host.heap.live, 0);
  }
}

}  // namespace
}  // namespace xlstest
