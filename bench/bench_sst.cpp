// Shared string table load: xlsInit (whose globals pre-scan reads the SST and its CONTINUE
// records) and xlsTheEnd over a bare BIFF8 stream whose globals hold only the table.
// items/s is strings per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_host.h"
#include "workbook_gen.h"
#include "xlsfilter.h"

namespace {

void BM_SharedStringTable(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  uint32_t sheetOffset = 0;
  const std::vector<uint8_t> stream = xlsbench::sharedStringWorkbook(count, &sheetOffset);
  xlsbench::BenchHost host;
  host.setInput(stream);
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
BENCHMARK(BM_SharedStringTable)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
