// The custom number format engine: a format code text and a value, rendered through
// xlsApplyCustomFormat and, for text, xlsFormatText, in a context built by hand.
//
// Input: 8 bytes of double (little-endian), a flags byte (bit 0: 1904 dates, bit 1: also format
// a text, bit 2: UTF-8 format codes and texts, bit 3: full values in General sections, and the
// date and time parts the value's section shows), then the format code text. The first kKnobBytes
// choose allocation failures as in the other targets.
#include <cstring>

#include "entry/lifecycle.h"
#include "fuzz_host.h"
#include "numfmt/numfmt.h"
#include "support/text.h"

namespace {

constexpr size_t kMaxFormatText = 4096;
constexpr int32_t kCode = 164;
constexpr char kCellText[] = "Cell text";
constexpr char kCellTextUtf8[] = "Zelle \u20AC \u65E5\u672C";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const xlsfuzz::Knobs knobs = xlsfuzz::takeKnobs(data, size);
  if (size < 9) return 0;
  double value;
  std::memcpy(&value, data, 8);
  const uint8_t flags = data[8];
  data += 9;
  size -= 9;
  if (size > kMaxFormatText) size = kMaxFormatText;

  const size_t bound = xlsfuzz::kMemoryBase + xlsfuzz::kMemoryPerInputByte * size;
  xlsfuzz::Host host(nullptr, 0, knobs, bound);
  HostServices* services = host.services();
  auto* ctx =
      static_cast<XlsContext*>(services->memAlloc(&services->memoryContext, sizeof(XlsContext)));
  if (ctx == nullptr) return 0;
  std::memset(ctx, 0, sizeof *ctx);
  ctx->stream = host.stream();
  ctx->services = services;
  ctx->textAlloc = host.textAlloc();
  ctx->textAllocContext = host.textContext();
  ctx->finishCalled = true;  // no input to release
  ctx->date1904 = (flags & 1) != 0;
  // A UTF-8 code renders to UTF-8 texts; the library only ever hands the engine UTF-8 codes.
  const bool utf8 = (flags & 4) != 0;
  const bool checkUtf8 = utf8 && xlsIsUtf8(reinterpret_cast<const char*>(data), size);
  if (utf8) ctx->optionFlags = xlsOptionUtf8;
  const bool full = (flags & 8) != 0;
  if (full) ctx->optionFlags |= xlsOptionFullValues;
  ctx->sectionColour = -1;
  ctx->nextCustomCode = kCode + 1;

  auto* table = static_cast<XlsCustomFormat*>(
      services->memAlloc(&services->memoryContext, sizeof(XlsCustomFormat)));
  auto* text = static_cast<char*>(services->memAlloc(&services->memoryContext, size + 1));
  if (table != nullptr && text != nullptr) {
    std::memcpy(text, data, size);
    text[size] = '\0';
    table->formatText = text;
    table->formatLength = uint16_t(size);
    table->formatCode = kCode;
    ctx->customFormats = table;
    ctx->customFormatCount = 1;
    if (xlsSetLocaleTexts(ctx) == 0) {
      // Twice: the second call reads what the first one cached.
      for (int pass = 0; pass < 2; ++pass) {
        char* shown = xlsApplyCustomFormat(ctx, kCode, value);
        if (shown != nullptr && !host.ownsText(shown)) xlsfuzz::finding("text not from the host");
        if (shown != nullptr && checkUtf8 && !xlsIsUtf8(shown, std::strlen(shown))) {
          xlsfuzz::finding("display text not UTF-8");
        }
        host.heapFree(shown, true);
        if (full && (xlsCustomDateTimeParts(ctx, kCode, value) & ~(kXlsDatePart | kXlsTimePart))) {
          xlsfuzz::finding("date and time parts of an unknown kind");
        }
        if ((flags & 2) != 0) {
          shown = xlsFormatText(ctx, utf8 ? kCellTextUtf8 : kCellText, kCode);
          if (shown != nullptr && !host.ownsText(shown)) xlsfuzz::finding("text not from the host");
          if (shown != nullptr && checkUtf8 && !xlsIsUtf8(shown, std::strlen(shown))) {
            xlsfuzz::finding("text section not UTF-8");
          }
          host.heapFree(shown, true);
        }
      }
    }
  } else {
    services->memFree(&services->memoryContext, table);
    services->memFree(&services->memoryContext, text);
  }
  xlsReleaseContext(ctx);
  host.expectNoLiveBlocks();
  return 0;
}
