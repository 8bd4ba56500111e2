// xlsFormatValue per built-in code family and per custom format family, in nanoseconds per call.
// Each call formats the next value of a fixed table of 1,024 values under the next code of the
// family, into a column 12 characters wide, with a 10-point font (as the cells of a sheet are).
// The custom formats sit behind 30 other custom formats, as in a workbook that defines many.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_host.h"
#include "entry/context.h"
#include "format/format.h"
#include "support/print.h"

namespace {

constexpr int32_t kColumnWidth = 1440;  // twips: 12 characters of a 10-point font

// Picks the formula valueTable applies to its random draws, so each family of formats meets
// numbers of a range that suits it.
enum class Values { mixed, positive, serials, fractions, small };

// Fills the table from a generator with a fixed seed, so two benchmarks that ask for the same kind
// format the same numbers and their times can be compared.
std::array<double, 1024> valueTable(Values kind) {
  std::array<double, 1024> v{};
  uint64_t s = 0x1234567;
  auto next = [&s] {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the upper 31 bits of the state, as the low bits of such a generator repeat after short
    // periods. Results stay below 2,147,483,648, which still covers the modulus 2000000001 used
    // below.
    return s >> 33;
  };
  for (double& x : v) {
    // A draw of 1234567890 gives 1234567.89 - 1000000 = 234567.89. It is taken for every kind,
    // including those that ignore r.
    const double r = double(next() % 2000000001) / 1000.0 - 1000000.0;  // -1e6 .. 1e6, 3 decimals
    switch (kind) {
      case Values::mixed:
        x = r;
        break;
      case Values::positive:
        x = std::fabs(r);
        break;
      case Values::serials:
        // A whole day from 20000 to 49999 plus a time of day in whole seconds: a draw of 43200
        // adds 0.5, which is noon.
        x = 20000.0 + double(next() % 30000) + double(next() % 86400) / 86400.0;
        break;
      case Values::fractions:
        // From 0 to about 100.3. Dividing by the prime 997 gives endless decimals unless the draw
        // is a multiple of it, so there is nearly always something to round.
        x = double(next() % 100000) / 997.0;
        break;
      case Values::small:
        // Scales r by a power of ten from -30 to 30. The cast to int comes before the subtraction
        // because the draw is unsigned, and 0 - 30 would wrap to a huge number.
        x = r * std::pow(10.0, double(int(next() % 61) - 30));
        break;
    }
  }
  return v;
}

// Times one xlsFormatValue call per iteration. `codes` must not be empty, since its size is a
// divisor. Code and value advance together: with 2 codes the first meets just the even-numbered
// values, while with 3 the pairing shifts on every pass over the table. A non-null `cellText`
// makes the calls in text mode.
void run(benchmark::State& state, const std::vector<int32_t>& codes, Values kind,
         xlsbench::FormatterContext& fc, const char* cellText = nullptr) {
  const auto values = valueTable(kind);
  XlsCellRecord payload;
  std::memset(&payload, 0, sizeof payload);
  payload.attr.font.present = 1;
  payload.attr.font.pointSize = 10;
  // Room for 63 characters and the terminator. The copy below has no length check, so `cellText`
  // must fit.
  char textCopy[64] = {};
  size_t i = 0;
  for (auto _ : state) {
    // Set again before every call, so nothing a call leaves in these fields can carry over to the
    // next one.
    payload.attr.alignment = 0x0A;
    payload.attr.textColour = 0;
    int32_t textMode = 0;
    if (cellText != nullptr) {
      std::strcpy(textCopy, cellText);
      payload.text = textCopy;
      textMode = 1;
    }
    // The mask wraps the index because the table size is a power of two: call 1024 takes value 0
    // again.
    char* text = xlsFormatValue(fc.ctx, &payload, codes[i % codes.size()], values[i & 1023],
                                kColumnWidth, textMode);
    benchmark::DoNotOptimize(text);
    ++i;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// ---- Built-in codes ----

void builtin(benchmark::State& state, std::vector<int32_t> codes, Values kind) {
  // Built before the timed loop starts, so setting up the context is not part of the measured
  // time.
  xlsbench::FormatterContext fc;
  run(state, codes, kind, fc);
}

void BM_BuiltinGeneral(benchmark::State& s) { builtin(s, {0}, Values::mixed); }
void BM_BuiltinGeneralExtremes(benchmark::State& s) { builtin(s, {0}, Values::small); }
void BM_BuiltinFixed(benchmark::State& s) { builtin(s, {1, 2}, Values::mixed); }
void BM_BuiltinGrouped(benchmark::State& s) { builtin(s, {3, 4}, Values::mixed); }
void BM_BuiltinCurrency(benchmark::State& s) { builtin(s, {5, 6, -5, -6}, Values::mixed); }
void BM_BuiltinAccounting(benchmark::State& s) { builtin(s, {31, 32, 33, 34}, Values::mixed); }
void BM_BuiltinRedNegatives(benchmark::State& s) { builtin(s, {20, 21, -20, -21}, Values::mixed); }
void BM_BuiltinPercent(benchmark::State& s) { builtin(s, {7, 8, 28}, Values::fractions); }
void BM_BuiltinScientific(benchmark::State& s) { builtin(s, {9}, Values::small); }
void BM_BuiltinFraction(benchmark::State& s) { builtin(s, {22, 23}, Values::fractions); }
// With 13 codes over 1,024 values, each code meets every value once in 13,312 calls.
void BM_BuiltinDate(benchmark::State& s) {
  builtin(s, {10, 11, 12, 13, 35, 36, 37, 38, 39, 40, 41, 44, 45}, Values::serials);
}
void BM_BuiltinTime(benchmark::State& s) { builtin(s, {14, 15, 16, 17, 26, 27}, Values::serials); }
void BM_BuiltinDateTime(benchmark::State& s) { builtin(s, {18, 42, 43}, Values::serials); }
BENCHMARK(BM_BuiltinGeneral);
BENCHMARK(BM_BuiltinGeneralExtremes);
BENCHMARK(BM_BuiltinFixed);
BENCHMARK(BM_BuiltinGrouped);
BENCHMARK(BM_BuiltinCurrency);
BENCHMARK(BM_BuiltinAccounting);
BENCHMARK(BM_BuiltinRedNegatives);
BENCHMARK(BM_BuiltinPercent);
BENCHMARK(BM_BuiltinScientific);
BENCHMARK(BM_BuiltinFraction);
BENCHMARK(BM_BuiltinDate);
BENCHMARK(BM_BuiltinTime);
BENCHMARK(BM_BuiltinDateTime);

// ---- Custom formats ----

void custom(benchmark::State& state, std::vector<const char*> texts, Values kind,
            const char* cellText = nullptr) {
  // The fillers go in first and take codes 164 to 193, so the first format under test gets 194.
  xlsbench::FormatterContext fc;
  char filler[48];
  for (int i = 0; i < 30; ++i) {
    // Prints 0 padded with zeros to a width of 1 to 6: i = 2 gives "0.000_ ;[Red]-0.000 ". The
    // longest text has 26 characters, well within the buffer.
    std::snprintf(filler, sizeof filler, "0.%0*d_ ;[Red]-0.%0*d ", 1 + i % 6, 0, 1 + i % 6, 0);
    fc.addCustom(filler);
  }
  std::vector<int32_t> codes;
  for (const char* t : texts) codes.push_back(fc.addCustom(t));
  run(state, codes, kind, fc, cellText);
}

void BM_CustomNumeric(benchmark::State& s) {
  custom(s, {"0.000", "#,##0", "00000", "#,##0.00\" kg\";[Red]\\-#,##0.00\" kg\""}, Values::mixed);
}
void BM_CustomSectionsColours(benchmark::State& s) {
  custom(s, {"[Blue]#,##0.00_);[Red]\\(#,##0.00\\);\"zero\"", "[Green]0.0%;[Magenta]\\-0.0%"},
         Values::mixed);
}
void BM_CustomConditionsScaling(benchmark::State& s) {
  custom(s, {"[>=1000000]#,##0.0,,\\ \"M\";[>=1000]#,##0.0,\\ \"K\";0", "#,##0,"},
         Values::positive);
}
void BM_CustomScientific(benchmark::State& s) {
  custom(s, {"0.000E+00", "##0.0E+0"}, Values::small);
}
void BM_CustomDateTime(benchmark::State& s) {
  custom(s, {"yyyy\\-mm\\-dd\\ hh:mm:ss", "dddd, mmmm d, yyyy", "[h]:mm:ss", "hh:mm:ss.000"},
         Values::serials);
}
// The cell text switches run to text mode, for which the fourth section, the one with @, is meant.
void BM_CustomTextSection(benchmark::State& s) {
  custom(s, {"0.00;\\-0.00;0;\"[\"@\"]\""}, Values::mixed, "Amsterdam");
}
BENCHMARK(BM_CustomNumeric);
BENCHMARK(BM_CustomSectionsColours);
BENCHMARK(BM_CustomConditionsScaling);
BENCHMARK(BM_CustomScientific);
BENCHMARK(BM_CustomDateTime);
BENCHMARK(BM_CustomTextSection);

// ---- The text conversions under the formatter: the C library against the direct conversions
// (which round as spreadsheets do, so their texts differ from snprintf's at halves) ----

template <typename Print>
void conversion(benchmark::State& state, Print print, const char* format, Values kind) {
  const auto values = valueTable(kind);
  char text[kXlsWorkTextSize];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(print(text, sizeof text, format, values[i++ & 1023]));
  }
}
int libc(char* t, size_t n, const char* f, double v) { return std::snprintf(t, n, f, v); }
int fixed2(char* t, size_t n, const char*, double v) { return xlsPrintFixed(t, n, v, 2); }
int fixed8(char* t, size_t n, const char*, double v) { return xlsPrintFixed(t, n, v, 8); }
int scientific2(char* t, size_t n, const char*, double v) { return xlsPrintScientific(t, n, v, 2); }
void BM_SnprintfFixed2(benchmark::State& s) { conversion(s, libc, "%.2lf", Values::mixed); }
void BM_XlsPrintFixed2(benchmark::State& s) { conversion(s, fixed2, "", Values::mixed); }
void BM_SnprintfFixed8(benchmark::State& s) { conversion(s, libc, "%.8lf", Values::mixed); }
void BM_XlsPrintFixed8(benchmark::State& s) { conversion(s, fixed8, "", Values::mixed); }
void BM_SnprintfScientific(benchmark::State& s) { conversion(s, libc, "%.2E", Values::small); }
void BM_XlsPrintScientific(benchmark::State& s) { conversion(s, scientific2, "", Values::small); }
BENCHMARK(BM_SnprintfFixed2);
BENCHMARK(BM_XlsPrintFixed2);
BENCHMARK(BM_SnprintfFixed8);
BENCHMARK(BM_XlsPrintFixed8);
BENCHMARK(BM_SnprintfScientific);
BENCHMARK(BM_XlsPrintScientific);

}  // namespace

BENCHMARK_MAIN();
