// A document context with the default locale texts, for driving the formatter and the FORMAT
// handler without opening a document.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "biff/reader.h"
#include "context_fixture.h"
#include "format/format.h"
#include "numfmt/numfmt.h"
#include "test_host.h"
#include "workbook/workbook.h"

namespace xlstest {

class FormatContext : public ContextFixture {
 public:
  explicit FormatContext(TestHostOptions options = {}) : ContextFixture({}, options) {
    ctx->biffVersion = 8;
    ctx->isBiff8 = true;
  }
  ~FormatContext() {
    xlsFreeNumfmtCache(ctx);  // the plans of the custom codes a test rendered
    xlsFreeFormats(ctx);
  }
  FormatContext(const FormatContext&) = delete;
  FormatContext& operator=(const FormatContext&) = delete;

  // Places one record (id and body) in the read buffer as the current record.
  void place(uint16_t id, const std::vector<uint8_t>& body) {
    ASSERT_LE(body.size() + 4, sizeof ctx->buffer);
    ctx->recordPtr = ctx->bufferStart = ctx->buffer;
    ctx->buffer[0] = uint8_t(id);
    ctx->buffer[1] = uint8_t(id >> 8);
    ctx->buffer[2] = uint8_t(body.size());
    ctx->buffer[3] = uint8_t(body.size() >> 8);
    if (!body.empty()) std::memcpy(ctx->buffer + 4, body.data(), body.size());
    ctx->recordType = id & 0xFF;
    ctx->recordLength = uint32_t(body.size());
    ctx->bufferedBytes = ctx->recordLength + 4;
  }
  // Hands one FORMAT record to the handler; it must consume the record and succeed.
  void format(const std::vector<uint8_t>& body) {
    place(0x041E, body);
    ASSERT_EQ(xlsHandleFormat(ctx), 0);
    EXPECT_EQ(ctx->bufferedBytes, 0u) << "the record was not consumed";
  }
};

}  // namespace xlstest
