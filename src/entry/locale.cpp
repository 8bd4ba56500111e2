// The fixed locale texts the value formatter reads: currency symbol, separators, AM/PM markers
// and month names.
#include <cstddef>
#include <cstring>

#include "entry/lifecycle.h"
#include "support/memory.h"

namespace {

constexpr char kEmptyText[] = "";
constexpr char kAm[3] = "AM";
constexpr char kPm[3] = "PM";
constexpr char kShortMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr char kLongMonths[12][10] = {"January",   "February", "March",    "April",
                                      "May",       "June",     "July",     "August",
                                      "September", "October",  "November", "December"};

// A block of the context holding `size` bytes of `text` (its NUL padding included), or null.
char* copyText(const XlsContext* ctx, const char* text, size_t size) noexcept {
  auto* block = static_cast<char*>(xlsMemAlloc(ctx, size));
  if (block != nullptr) std::memcpy(block, text, size);
  return block;
}

}  // namespace

int32_t xlsSetLocaleTexts(XlsContext* ctx) noexcept {
  ctx->currencySymbol = '$';
  ctx->thousandsSeparator = ',';
  ctx->decimalSeparator = '.';
  ctx->shortMonthNames[0] = kEmptyText;
  ctx->longMonthNames[0] = kEmptyText;
  ctx->amText = copyText(ctx, kAm, sizeof kAm);
  if (ctx->amText == nullptr) return 1;
  ctx->pmText = copyText(ctx, kPm, sizeof kPm);
  if (ctx->pmText == nullptr) return 1;
  for (int m = 1; m <= 12; ++m) {
    ctx->shortMonthNames[m] = copyText(ctx, kShortMonths[m - 1], sizeof kShortMonths[0]);
    if (ctx->shortMonthNames[m] == nullptr) return 1;
  }
  for (int m = 1; m <= 12; ++m) {
    ctx->longMonthNames[m] = copyText(ctx, kLongMonths[m - 1], sizeof kLongMonths[0]);
    if (ctx->longMonthNames[m] == nullptr) return 1;
  }
  return 0;
}
