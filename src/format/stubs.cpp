// Placeholder formatter.
#include <cstring>

#include "format/format.h"

// Answers the formatting calls with fixed results (no value text, empty number texts, zero times),
// while text duplication alone does real work, through the context's allocator.
char* xlsFormatValue(XlsContext*, XlsCellRecord*, int32_t, double, int32_t, int32_t) noexcept {
  return nullptr;
}
char* xlsDupText(const XlsContext* ctx, const char* text) noexcept {
  // Counts the NUL, so "abc" takes 4 bytes.
  const size_t n = std::strlen(text) + 1;
  auto* block = static_cast<char*>(ctx->textAlloc(ctx->textAllocContext, 0, n, 0));
  if (block != nullptr) std::memcpy(block, text, n);
  return block;
}
void xlsGroupDigits(char, char, char*) noexcept {}
void xlsFixedText(char* text, double, int32_t) noexcept { text[0] = 0; }
void xlsFractionText(char* text, double, int32_t) noexcept { text[0] = 0; }
// Day 0 of January 1900 is the date of serial 0.
void xlsSerialToDate(double, int32_t* y, int32_t* m, int32_t* d) noexcept { *y = 1900, *m = 1, *d = 0; }
void xlsSerialToTime(double, int32_t* h, int32_t* m, int32_t* s) noexcept { *h = *m = *s = 0; }
