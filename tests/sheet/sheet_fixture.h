// A document context wired to a test host's stream, set up the way the opening scans and the
// first xlsProcess call leave it, so that the content handlers can be driven one call at a time.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "biff/reader.h"
#include "biff_builder.h"
#include "context_fixture.h"
#include "sheet/sheet.h"
#include "test_host.h"
#include "workbook/workbook.h"

namespace xlstest {

struct Generation {
  uint8_t biffVersion;
  bool isBiff8;
  const char* name;
};
inline constexpr Generation kGen2{0, false, "BIFF2"}, kGen3{2, false, "BIFF3"},
    kGen4{4, false, "BIFF4"}, kGen5{8, false, "BIFF5"}, kGen8{8, true, "BIFF8"};

// Bytes every output payload starts with, so that a field a handler must not write is seen.
inline constexpr uint8_t kUntouched = 0xCD;
inline constexpr int32_t kUntouched32 = int32_t(0xCDCDCDCD);

class CellFixture : public ContextFixture {
 public:
  explicit CellFixture(const BiffBuilder& stream, Generation g = kGen8,
                       TestHostOptions options = {})
      : ContextFixture(stream.bytes(), options) {
    ctx->biffVersion = g.biffVersion;
    ctx->isBiff8 = g.isBiff8;
    setWorksheetDefaults(ctx);
    for (int32_t i = 0; i < kColumnCount; ++i) ctx->columnWidths[i] = 960;
    std::memset(&record, kUntouched, sizeof record);
  }
  ~CellFixture() {
    xlsFreeFonts(ctx);
    xlsFreeXFs(ctx);
    EXPECT_EQ(host.heap.live, 0) << "blocks left in the library's heap";
  }
  CellFixture(const CellFixture&) = delete;
  CellFixture& operator=(const CellFixture&) = delete;

  // Reads records, handing FONT and XF records to their table handlers, up to the next other
  // record, which stays current. False when no record could be read.
  bool next() {
    for (;;) {
      if (xlsNextRecord(ctx) != 0) return false;
      switch (ctx->recordType) {
        case 0x31:
          EXPECT_EQ(xlsHandleFont(ctx), 0);
          continue;
        case 0x43:
        case 0xE0:
          EXPECT_EQ(xlsHandleXF(ctx), 0);
          continue;
        default:
          return true;
      }
    }
  }

  // Sends the current record (after next()) to its content handler; the handler's result.
  int32_t handle() {
    XlsOutPayload* out = &record.payload;
    switch (ctx->recordType) {
      case 0x01:
        return xlsHandleBlank(ctx, out);
      case 0x02:
        return xlsHandleInteger(ctx, out);
      case 0x03:
        return xlsHandleNumber(ctx, out);
      case 0x04:
        return xlsHandleLabel(ctx, out);
      case 0x05:
        return xlsHandleBoolErr(ctx, out);
      case 0x06:
        return xlsHandleFormula(ctx, out);
      case 0x08:
        return xlsHandleRow(ctx, out);
      case 0x5D:
        return xlsHandleObj(ctx, out);
      case 0x7E:
        return xlsHandleRk(ctx, out);
      case 0xBD:
        return xlsHandleMulRk(ctx, out);
      case 0xBE:
        return xlsHandleMulBlank(ctx, out);
      case 0xD6:
        return xlsHandleRString(ctx, out);
      case 0xFD:
        return xlsHandleLabelSst(ctx, out);
      default:
        ADD_FAILURE() << "no content handler for type " << ctx->recordType;
        return -1;
    }
  }

  // next() and handle() in one: the result of the handler, or -1 without a record.
  int32_t step() { return next() ? handle() : -1; }

  // The record after what the handlers consumed (its type), read without consuming it.
  uint32_t followingType() {
    xlsNextRecord(ctx);
    return ctx->recordType;
  }

  XlsCellRecord& cell() { return record.payload.cell; }
  XlsCellAttr& attr() { return record.payload.cell.attr; }
  std::string text() const {
    const char* t = record.payload.cell.text;
    return t ? std::string(t) : std::string("<null>");
  }

  XlsOutRecord record;
};

// A stream of the given records, with no BOF: the handlers see them as the sheet's content.
inline BiffBuilder streamOf(std::initializer_list<std::pair<uint16_t, Bytes>> records) {
  BiffBuilder b;
  for (const auto& [id, body] : records) b.record(id, body);
  return b;
}

// A text cell whose text runs on into CONTINUE records: the records up to the one that holds the
// text's start (a LABEL; a FORMULA and its STRING), the CONTINUE records after it, and what the
// cell shows without and with UTF-8. A BLANK follows the CONTINUE records.
struct ContinuedTextCase {
  const char* name;
  Generation g;
  uint16_t codePage;
  std::vector<std::pair<uint16_t, Bytes>> records;
  std::vector<Bytes> continued;
  std::string shown;
  std::string utf8;
  uint32_t following = 0x01;  // the record current after the cell: the BLANK
};
inline constexpr uint16_t kContinueId = 0x003C;
inline void expectContinuedTexts(const std::vector<ContinuedTextCase>& cases) {
  for (const ContinuedTextCase& c : cases) {
    for (const bool utf8 : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (utf8 ? ", UTF-8" : ""));
      BiffBuilder b;
      for (const auto& [id, body] : c.records) b.record(id, body);
      for (const Bytes& part : c.continued) b.record(kContinueId, part);
      b.record(rec::BLANK, Bytes{}.u16(1).u16(0).u16(0));
      CellFixture f(b, c.g);
      f.ctx->codePage = c.codePage;
      if (utf8) f.ctx->optionFlags = xlsOptionUtf8;
      ASSERT_EQ(f.step(), 0);
      EXPECT_EQ(f.text(), utf8 ? c.utf8 : c.shown);
      EXPECT_EQ(f.followingType(), c.following);
    }
  }
}

// Row, column and cell format index: the start of every BIFF3-8 cell record.
inline Bytes cellHead(uint16_t row, uint16_t column, uint16_t xf) {
  return Bytes{}.u16(row).u16(column).u16(xf);
}
// Row, column and the three BIFF2 attribute bytes.
inline Bytes cellHead2(uint16_t row, uint16_t column, uint8_t a0 = 63, uint8_t a1 = 0,
                       uint8_t a2 = 0) {
  return Bytes{}.u16(row).u16(column).u8(a0).u8(a1).u8(a2);
}

// FONT records of the generation: height in points, name.
inline Bytes fontBody(Generation g, uint16_t points, const std::string& name, uint16_t colour = 8,
                      bool bold = false, bool italic = false) {
  Bytes b;
  b.u16(uint16_t(points * 20));
  const uint16_t options = uint16_t((italic ? 2 : 0) | (bold && g.biffVersion != 8 ? 1 : 0));
  b.u16(options);
  if (g.biffVersion == 0) return b.u8(uint8_t(name.size())).str(name);
  b.u16(colour);
  if (g.biffVersion != 8) return b.u8(uint8_t(name.size())).str(name);
  b.u16(bold ? 700 : 400).u16(0).u8(0).u8(0x22).u8(0).u8(0).u8(uint8_t(name.size()));
  if (g.isBiff8) b.u8(0);
  return b.str(name);
}
inline uint16_t fontId(Generation g) { return g.biffVersion == 0 ? 0x0031 : 0x0231; }

}  // namespace xlstest

namespace xlstest {

// XF records of the generations the tests use.
//   BIFF2 (0x0043): 0 font, 2 format index (bits 0-5)
inline Bytes xfBody2(uint8_t font, uint8_t format) {
  return Bytes{}.u8(font).u8(0).u8(format).u8(0);
}
//   BIFF3 (0x0243): 0 font, 1 format, 4 alignment, 6 fill, 8-11 borders (top, left, bottom, right)
inline Bytes xfBody3(uint8_t font, uint8_t format, uint8_t align = 0, uint16_t fill = 0,
                     uint32_t borders = 0) {
  return Bytes{}.u8(font).u8(format).u8(0).u8(0).u8(align).u8(0).u16(fill).u32(borders);
}
//   BIFF5 (0x00E0): 0 font, 2 format, 4 type, 6 alignment, 8 fill and bottom line, 12 lines
inline Bytes xfBody5(uint16_t font, uint16_t format, uint8_t align = 0, uint32_t fill = 0,
                     uint32_t lines = 0) {
  return Bytes{}.u16(font).u16(format).u16(0).u8(align).u8(0).u32(fill).u32(lines);
}
//   BIFF8 (0x00E0): 0 font, 2 format, 6 alignment, 10 line styles, 12 and 14 line colours and
//   fill pattern (bits 26-31 of the 32-bit value at 14), 18 fill colours
inline Bytes xfBody8(uint16_t font, uint16_t format, uint8_t align = 0, uint16_t styles = 0,
                     uint8_t fillPattern = 0, uint16_t fillColours = 0) {
  return Bytes{}
      .u16(font)
      .u16(format)
      .u16(0)
      .u8(align)
      .u8(0)
      .u8(0)
      .u8(0)
      .u16(styles)
      .u16(0)
      .u32(uint32_t(fillPattern) << 26)
      .u16(fillColours);
}

}  // namespace xlstest
