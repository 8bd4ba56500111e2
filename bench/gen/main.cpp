// Writes the benchmark workbooks into a folder:
//   xlsbenchgen OUTDIR            the full set: BIFF8 65,536 and 1,000 rows, BIFF5 and BIFF2
//                                 16,384 rows (the most a sheet of those generations holds)
//   xlsbenchgen OUTDIR --small    the 1,000-row BIFF8 workbook only
// Prints one line per file: name, rows, cells, bytes, workbook stream bytes, sheet offset.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "workbook_gen.h"

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--small") != 0)) {
    std::fprintf(stderr, "usage: %s OUTDIR [--small]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const bool smallOnly = argc == 3;
  using xlsbench::Generation;
  struct Item {
    Generation generation;
    uint32_t rows;
  };
  std::vector<Item> items = {{Generation::biff8, 1000}};
  if (!smallOnly) {
    items.push_back({Generation::biff8, xlsbench::kMaxRows});
    items.push_back({Generation::biff5, xlsbench::kMaxRowsBiff2To7});
    items.push_back({Generation::biff2, xlsbench::kMaxRowsBiff2To7});
  }
  for (const Item& item : items) {
    const xlsbench::Workbook wb = xlsbench::generateWorkbook({item.generation, item.rows});
    const std::string name = xlsbench::workbookFileName(item.generation, wb.rows);
    if (!writeFile(dir + "/" + name, wb.file)) {
      std::fprintf(stderr, "%s: cannot write %s/%s\n", argv[0], dir.c_str(), name.c_str());
      return 1;
    }
    std::printf("%s rows=%u cells=%llu bytes=%zu stream=%zu sheet_offset=%u\n", name.c_str(),
                wb.rows, static_cast<unsigned long long>(wb.cells), wb.file.size(),
                wb.stream.size(), wb.sheetOffset);
  }
  return 0;
}
