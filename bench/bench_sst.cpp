// Shared string table load: xlsInit (whose globals pre-scan reads the SST and its CONTINUE
// records) and xlsTheEnd over a bare BIFF8 stream whose globals hold only the table.
// items/s is strings per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_host.h"
#include "workbook_gen.h"
#include "xlsfilter.h"

namespace {

void sharedStringTable(benchmark::State& state, uint32_t optionFlags) {
  const auto count = static_cast<uint32_t>(state.range(0));
  uint32_t sheetOffset = 0;
  const std::vector<uint8_t> stream = xlsbench::sharedStringWorkbook(count, &sheetOffset);
  xlsbench::BenchHost host;
  host.setInput(stream);
  host.optionFlags = optionFlags;
  for (auto _ : state) {
    XlsContext* ctx = host.open(sheetOffset);
    if (ctx == nullptr) {
      state.SkipWithError("the workbook did not open");
      break;
    }
    benchmark::DoNotOptimize(ctx);
    xlsTheEnd(ctx);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.size()));
}
void BM_SharedStringTable(benchmark::State& state) { sharedStringTable(state, 0); }
// The same table read into UTF-8 texts (xlsOptionUtf8).
void BM_SharedStringTableUtf8(benchmark::State& state) { sharedStringTable(state, xlsOptionUtf8); }
BENCHMARK(BM_SharedStringTable)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SharedStringTableUtf8)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
