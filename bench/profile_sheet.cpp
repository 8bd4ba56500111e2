// Runs one sheet of a workbook through the library with the benchmark host, for profilers:
//   valgrind --tool=callgrind bin/xls_profile_sheet FILE SHEET_OFFSET
// The workbook is read into memory first. SHEET_OFFSET is the sheet's BOF position in the
// workbook stream (the generator's MANIFEST.txt lists it; 0 for a bare BIFF2 file). Prints the
// number of cells and of text bytes. FLAGS (XlsOptionFlag bits, 1 for UTF-8 texts) opens the
// sheet with those options.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_host.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: %s FILE [SHEET_OFFSET [REPEAT [FLAGS]]]\n", argv[0]);
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (f == nullptr) {
    std::perror(argv[1]);
    return 3;
  }
  std::vector<uint8_t> data;
  uint8_t chunk[1 << 16];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) != 0;)
    data.insert(data.end(), chunk, chunk + n);
  std::fclose(f);
  uint32_t offset = argc >= 3 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)) : 0;
  const int repeat = argc >= 4 ? std::atoi(argv[3]) : 1;
  xlsbench::BenchHost host;
  host.setInput(data);
  if (argc >= 5) host.optionFlags = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
  uint64_t cells = 0, bytes = 0;
  for (int i = 0; i < repeat; ++i) cells = host.runSheet(offset, &bytes);
  std::printf("cells=%llu text_bytes=%llu\n", static_cast<unsigned long long>(cells),
              static_cast<unsigned long long>(bytes));
  return cells != 0 ? 0 : 1;
}
