// End to end: xlsInit, xlsProcess until it returns 1, xlsTheEnd, over generated workbooks held
// in memory, with a host whose text allocator is a bump arena. cells/s counts cell records;
// bytes/s is the input file's size (the compound document, or the bare BIFF2 stream); s/cell
// is the cost of one cell, which should stay flat from the smallest sheet to the largest.
#include <benchmark/benchmark.h>

#include <map>
#include <utility>

#include "bench_host.h"
#include "workbook_gen.h"

namespace {

using xlsbench::Generation;

const xlsbench::Workbook& workbook(Generation g, uint32_t rows) {
  static std::map<std::pair<int, uint32_t>, xlsbench::Workbook> cache;
  auto key = std::make_pair(int(g), rows);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, xlsbench::generateWorkbook({g, rows})).first;
  return it->second;
}

void endToEnd(benchmark::State& state, Generation g, uint32_t optionFlags = 0,
              bool askValues = false) {
  const auto& wb = workbook(g, static_cast<uint32_t>(state.range(0)));
  xlsbench::BenchHost host;
  host.setInput(wb.file);
  host.optionFlags = optionFlags;
  host.askValues = askValues;
  uint64_t cells = 0;
  for (auto _ : state) {
    cells = host.runSheet(wb.sheetOffset);
    benchmark::DoNotOptimize(cells);
  }
  if (cells != wb.cells) {
    state.SkipWithError("the sheet gave fewer cells than it holds");
    return;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cells));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(wb.file.size()));
  state.counters["cells"] = double(cells);
  state.counters["s/cell"] = benchmark::Counter(
      double(cells), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EndToEndBiff8(benchmark::State& state) { endToEnd(state, Generation::biff8); }
void BM_EndToEndBiff5(benchmark::State& state) { endToEnd(state, Generation::biff5); }
void BM_EndToEndBiff2(benchmark::State& state) { endToEnd(state, Generation::biff2); }
// The same with UTF-8 texts (xlsOptionUtf8).
void BM_EndToEndBiff8Utf8(benchmark::State& state) {
  endToEnd(state, Generation::biff8, xlsOptionUtf8);
}
void BM_EndToEndBiff5Utf8(benchmark::State& state) {
  endToEnd(state, Generation::biff5, xlsOptionUtf8);
}
void BM_EndToEndBiff2Utf8(benchmark::State& state) {
  endToEnd(state, Generation::biff2, xlsOptionUtf8);
}

// As xlsview's CSV opens a sheet: UTF-8 texts and full values.
void BM_EndToEndBiff8Csv(benchmark::State& state) {
  endToEnd(state, Generation::biff8, xlsOptionUtf8 | xlsOptionFullValues);
}

// As a data export reads a sheet: full values, UTF-8 texts, merged ranges and links, and the
// value behind every cell.
void BM_EndToEndBiff8Data(benchmark::State& state) {
  endToEnd(state, Generation::biff8,
           xlsOptionUtf8 | xlsOptionFullValues | xlsOptionMergedCells | xlsOptionHyperlinks, true);
}

// 63 rows are 1,008 cells; 62,500 rows are 1,000,000 cells; 65,536 rows the full sheet.
BENCHMARK(BM_EndToEndBiff8)
    ->Arg(63)
    ->Arg(1000)
    ->Arg(62500)
    ->Arg(65536)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEndBiff5)->Arg(63)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEndBiff2)->Arg(63)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEndBiff8Utf8)->Arg(1000)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEndBiff5Utf8)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEndBiff2Utf8)->Arg(16384)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEndBiff8Csv)->Arg(1000)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndToEndBiff8Data)->Arg(1000)->Arg(65536)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
