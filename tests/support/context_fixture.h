// A document context built by hand for driving the library's handlers one call at a time: a
// zeroed context wired to a test host, with the defaults an opened document starts from. Each
// test fixture adjusts it to the state it needs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "entry/context.h"
#include "test_host.h"

namespace xlstest {

// What opening a document sets before it reads a record: the custom format codes, the default
// shading, the print settings, margins, unset column widths and colours, no section colour.
inline void setOpeningDefaults(XlsContext* ctx) {
  ctx->nextCustomCode = 164;
  ctx->defaultShading = XlsShading{0, 100, 0xFFFFFF, 0xFFFFFF};
  ctx->printHeadings = ctx->printGridlines = 1;
  ctx->leftMargin = ctx->rightMargin = 576;
  ctx->topMargin = ctx->bottomMargin = 480;
  ctx->pageScale = 100;
  ctx->fitWidth = ctx->fitHeight = 1;
  for (int32_t i = 0; i < kColumnCount; ++i) ctx->columnWidths[i] = ctx->columnColours[i] = -1;
  ctx->sectionColour = -1;
}

// What a worksheet's BOF sets: 12 characters per inch, the default column width and row height.
inline void setWorksheetDefaults(XlsContext* ctx) {
  ctx->charsPerInch = 12;
  ctx->defaultColumnWidth = 960;
  ctx->defaultRowHeight = 255;
}

class ContextFixture {
 public:
  enum class Setup {
    wiredOnly,  // host links and buffer pointers only
    opened,     // also the opening defaults and the locale texts
  };

  explicit ContextFixture(std::vector<uint8_t> data, TestHostOptions options = {},
                          Setup setup = Setup::opened)
      : host(std::move(data), options) {
    ctx = static_cast<XlsContext*>(std::calloc(1, sizeof(XlsContext)));
    ctx->services = &host.services();
    ctx->stream = host.stream();
    ctx->textAlloc = host.textAlloc;
    ctx->textAllocContext = host.textContext();
    ctx->bufferStart = ctx->recordPtr = ctx->buffer;
    if (setup == Setup::wiredOnly) return;
    setOpeningDefaults(ctx);
    setLocaleTexts();
  }
  ~ContextFixture() { std::free(ctx); }
  ContextFixture(const ContextFixture&) = delete;
  ContextFixture& operator=(const ContextFixture&) = delete;

  // The fixed locale texts, held by the fixture rather than the library's heap.
  void setLocaleTexts() {
    ctx->currencySymbol = '$';
    ctx->thousandsSeparator = ',';
    ctx->decimalSeparator = '.';
    ctx->amText = am;
    ctx->pmText = pm;
    static constexpr const char* kShort[13] = {"",    "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static constexpr const char* kLong[13] = {
        "",     "January", "February",  "March",   "April",    "May",     "June",
        "July", "August",  "September", "October", "November", "December"};
    for (int i = 0; i < 13; ++i) {
      ctx->shortMonthNames[i] = kShort[i];
      ctx->longMonthNames[i] = kLong[i];
    }
  }

  TestHost host;
  XlsContext* ctx;
  char am[3] = "AM";
  char pm[3] = "PM";
};

}  // namespace xlstest
