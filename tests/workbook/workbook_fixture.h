// A document context wired to a test host's stream, set up the way the opening scans leave it,
// so that the workbook handlers can be driven one record at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "biff/reader.h"
#include "biff_builder.h"
#include "context_fixture.h"
#include "test_host.h"
#include "workbook/workbook.h"

namespace xlstest {

struct Generation {
  uint8_t biffVersion;
  bool isBiff8;
};
inline constexpr Generation kBiff2{0, false}, kBiff3{2, false}, kBiff4{4, false}, kBiff5{8, false},
    kBiff8{8, true};

class TableFixture : public ContextFixture {
 public:
  explicit TableFixture(const BiffBuilder& stream, Generation g = kBiff8,
                        TestHostOptions options = {})
      : ContextFixture(stream.bytes(), options) {
    ctx->biffVersion = g.biffVersion;
    ctx->isBiff8 = g.isBiff8;
    setWorksheetDefaults(ctx);
  }
  ~TableFixture() { freeTables(); }
  TableFixture(const TableFixture&) = delete;
  TableFixture& operator=(const TableFixture&) = delete;

  // Fetches the next record and hands it to `handler`.
  int32_t feed(int32_t (*handler)(XlsContext*) noexcept) {
    EXPECT_EQ(xlsNextRecord(ctx), 0) << "no record to feed";
    return handler(ctx);
  }
  // Feeds every remaining record to `handler` until the end of the data.
  void feedAll(int32_t (*handler)(XlsContext*) noexcept) {
    while (xlsNextRecord(ctx) == 0 && ctx->recordType != 0x0A) {
      ASSERT_EQ(handler(ctx), 0);
    }
  }
  void freeTables() {
    xlsFreeSst(ctx);
    xlsFreeFonts(ctx);
    xlsFreeXFs(ctx);
  }
  // The type of the record that follows what the handlers consumed.
  uint32_t nextType() {
    xlsNextRecord(ctx);
    return ctx->recordType;
  }
};

// A stream made of records of one id.
inline BiffBuilder recordsOf(uint16_t id, std::initializer_list<Bytes> bodies) {
  BiffBuilder b;
  for (const Bytes& body : bodies) b.record(id, body);
  return b;
}

}  // namespace xlstest
