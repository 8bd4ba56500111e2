// The record reader alone: xlsNextRecord and the consume step over every record of the large
// BIFF8 workbook stream, from a bare stream and through the compound-file module. Bytes/s is the
// workbook stream's size over the time of one full walk.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "bench_host.h"
#include "biff/reader.h"
#include "cfb/cfb.h"
#include "workbook_gen.h"

namespace {

// Generated on the first call and then shared by both benchmarks, so they walk the same records.
// Each fetches it before its timed loop.
const xlsbench::Workbook& largeWorkbook() {
  static const xlsbench::Workbook wb = xlsbench::generateWorkbook({});
  return wb;
}

// Sets no more than the stream, the services and an empty buffer, leaving the rest zero. The
// caller releases it with std::free.
XlsContext* handMadeContext(xlsbench::BenchHost& host) {
  auto* ctx = static_cast<XlsContext*>(std::calloc(1, sizeof(XlsContext)));
  ctx->stream = host.stream();
  ctx->services = host.services();
  ctx->bufferStart = ctx->recordPtr = ctx->buffer;
  return ctx;
}

// Each record has to be consumed before the next is asked for. A non-zero result ends the walk,
// whatever its reason.
uint64_t walk(XlsContext* ctx) {
  uint64_t records = 0;
  while (xlsNextRecord(ctx) == 0) {
    ++records;
    xlsConsumeRecord(ctx);
  }
  return records;
}

void BM_ReaderBareStream(benchmark::State& state) {
  const auto& wb = largeWorkbook();
  xlsbench::BenchHost host;
  uint64_t records = 0;
  for (auto _ : state) {
    // Rewinds the stream; without this, the second iteration would begin at the end of the input.
    host.setInput(wb.stream);
    XlsContext* ctx = handMadeContext(host);
    records = walk(ctx);
    benchmark::DoNotOptimize(records);
    std::free(ctx);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(wb.stream.size()));
  state.counters["records"] = double(records);
}
BENCHMARK(BM_ReaderBareStream)->Unit(benchmark::kMillisecond);

void BM_ReaderCompoundFile(benchmark::State& state) {
  const auto& wb = largeWorkbook();
  xlsbench::BenchHost host;
  uint64_t records = 0;
  for (auto _ : state) {
    host.setInput(wb.file);
    XlsContext* ctx = handMadeContext(host);
    // Fills in the function table that the storage calls below go through, so it must come first.
    GetOLEInterface(&ctx->compoundApi);
    ctx->viaCompoundFile = true;
    ctx->storage = ctx->compoundApi.openStorage(host.stream(), &host.services()->memoryContext);
    // The order of the tests matters: openStream is tried only with a storage that opened.
    if (ctx->storage == nullptr || ctx->compoundApi.openStream(ctx->storage, "Workbook") == 0) {
      state.SkipWithError("the compound document did not open");
      std::free(ctx);
      break;
    }
    records = walk(ctx);
    benchmark::DoNotOptimize(records);
    // Stream, storage, context: each is released before the one it depends on. Opening and closing
    // are inside the timed loop, so they count along with the walk.
    ctx->compoundApi.closeStream(ctx->storage, "Workbook");
    ctx->compoundApi.closeStorage(ctx->storage);
    std::free(ctx);
  }
  // Counts the workbook stream rather than the whole file, so the rate compares directly with the
  // bare stream's.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(wb.stream.size()));
  state.counters["records"] = double(records);
}
BENCHMARK(BM_ReaderCompoundFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
