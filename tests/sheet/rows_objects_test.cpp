// ROW records and the text-carrying drawing objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet_fixture.h"

using namespace xlstest;

TEST(Rows, HeightsAndHiddenRows) {
  struct Case {
    const char* name;
    Generation g;
    uint16_t height;
    uint8_t flags;
    int32_t defaultHeight;
    int32_t produced;  // -1: nothing
  };
  const Case cases[] = {
      {"bit 15 cleared, equals the default", kGen8, 0x80FF, 0, 255, -1},
      {"default height", kGen5, 255, 0, 255, -1},
      {"taller", kGen8, 300, 0, 255, 300},
      {"bit 15 cleared", kGen8, 0x812C, 0, 255, 300},
      {"hidden", kGen3, 300, 0x20, 255, 0},
      {"hidden, default 0", kGen4, 300, 0x20, 0, -1},
      {"other flags", kGen8, 300, 0xDF, 255, 300},
      {"BIFF2 reads no flags", kGen2, 300, 0x20, 255, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes body =
        Bytes{}.u16(41).u16(0).u16(10).u16(c.height).u16(0).u16(0).u8(c.flags).u8(0x01).u16(15).u16(
            0);
    CellFixture f(streamOf({{c.g.biffVersion == 0 ? rec::ROW2 : rec::ROW, body},
                            {rec::BLANK, cellHead(1, 0, 0)}}),
                  c.g);
    f.ctx->defaultRowHeight = c.defaultHeight;
    const int32_t result = f.step();
    if (c.produced < 0) {
      EXPECT_EQ(result, 1);
    } else {
      ASSERT_EQ(result, 0);
      EXPECT_EQ(f.record.payload.row.firstRow, 42);
      EXPECT_EQ(f.record.payload.row.lastRow, 42);
      EXPECT_EQ(f.record.payload.row.height, c.produced);
    }
    EXPECT_EQ(f.followingType(), 0x01u);
  }
}

TEST(Rows, ShortRowProducesNothing) {
  CellFixture f(streamOf({{rec::ROW, Bytes{}.u16(1).u16(0).u16(0)}}));
  EXPECT_EQ(f.step(), 1);
}

namespace {

struct ObjData {
  uint16_t type = 6;
  uint8_t back = 9, fore = 10, pattern = 1;
  uint8_t lineColour = 12, lineStyle = 1, lineWeight = 1;
  uint8_t options = 0;
  std::string text = "Hello";
  std::vector<std::pair<uint16_t, uint16_t>> runs = {{0, 5}, {3, 6}, {5, 0}};
  int32_t claimedText = -1;  // text length written, when not the text's own
  int32_t claimedRuns = -1;  // run data length written, when not the runs' own
};

// OBJ: count, type, id, flags, the anchor (columns 2 and 5, rows 3 and 9, with offsets), the
// object data from q, then the text, a filler byte when its length is odd, and the runs.
Bytes objBody(Generation g, const ObjData& d) {
  const uint32_t q = g.biffVersion == 8 ? 34 : 30;
  Bytes b = Bytes{}.u32(1).u16(d.type).u16(1).u16(0);
  b.u16(2).u16(100).u16(3).u16(50).u16(5).u16(200).u16(9).u16(80);
  b.fill(q - b.size(), 0xEE);
  const auto runBytes = uint16_t(8 * d.runs.size());
  b.u8(d.back).u8(d.fore).u8(d.pattern).u8(0).u8(d.lineColour).u8(d.lineStyle).u8(d.lineWeight);
  b.fill(3);
  b.u16(uint16_t(d.claimedText < 0 ? d.text.size() : size_t(d.claimedText))).u16(0);
  b.u16(d.claimedRuns < 0 ? runBytes : uint16_t(d.claimedRuns)).fill(4).u8(d.options).fill(5);
  b.str("junk");  // e.g. a macro name: text positions count from the end of the record
  b.str(d.text);
  if (d.text.size() % 2 == 1) b.u8('#');
  for (const auto& [first, font] : d.runs) b.u16(first).u16(font).u32(0);
  return b;
}

// BIFF5 fonts with the indexes 0, 1, 2, 3, 5, 6, named after their index; font 6 is red.
BiffBuilder objectFonts() {
  BiffBuilder b;
  for (const char* name : {"F0", "F1", "F2", "F3", "F5"}) {
    b.record(0x0231, fontBody(kGen5, 10, name));
  }
  b.record(0x0231, fontBody(kGen5, 12, "F6", 10, true));
  return b;
}

// Takes the object's text out of the record and gives its block back, as the host would.
std::string takeText(CellFixture& f) {
  char* text = f.record.payload.object.text;
  if (text == nullptr) return "<null>";
  std::string s(text);
  f.host.heap.release(text);
  f.record.payload.object.text = nullptr;
  return s;
}

}  // namespace

TEST(Objects, TextBoxWithItsFrameFillTextAndFont) {
  ObjData d;
  d.options = (2 << 1) | (1 << 4);  // centre, top
  CellFixture f(objectFonts().record(rec::OBJ, objBody(kGen5, d)), kGen5);
  ASSERT_EQ(f.step(), 0);
  const XlsObjectRecord& o = f.record.payload.object;
  EXPECT_EQ(o.objectClass, 20);
  EXPECT_EQ(o.leftColumn, 3);
  EXPECT_EQ(o.leftOffset, 100);
  EXPECT_EQ(o.topRow, 4);
  EXPECT_EQ(o.topOffset, 50);
  EXPECT_EQ(o.rightColumn, 6);
  EXPECT_EQ(o.rightOffset, 200);
  EXPECT_EQ(o.bottomRow, 10);
  EXPECT_EQ(o.bottomOffset, 80);
  EXPECT_EQ(o.attr.backgroundColour, 0x0000FF);  // solid, foreground 10
  EXPECT_EQ(o.attr.leftBorderColour, 0xFF0000);  // palette 12
  EXPECT_EQ(o.attr.bottomBorderColour, 0xFF0000);
  EXPECT_EQ(o.attr.topBorderStyle, 1);
  EXPECT_EQ(o.attr.hasBorder, 1);
  EXPECT_EQ(o.attr.alignment, 0x27);
  // Runs (0, font 5), (3, font 6), (5, end): 3 characters against 2, font 5.
  EXPECT_EQ(o.attr.font.present, 1);
  EXPECT_STREQ(o.attr.font.faceName, "F5");
  EXPECT_EQ(o.attr.textColour, 0);
  EXPECT_EQ(takeText(f), "Hello");
  // The last two bytes of attr are never written.
  const auto* raw = reinterpret_cast<const uint8_t*>(&o.attr);
  EXPECT_EQ(raw[94], kUntouched);
  EXPECT_EQ(raw[95], kUntouched);
}

TEST(Objects, LongestRunGivesTheFont) {
  struct Case {
    std::vector<std::pair<uint16_t, uint16_t>> runs;
    const char* face;  // null: present 0
  };
  const Case cases[] = {
      {{{0, 5}, {3, 6}, {10, 0}}, "F6"},  // the second run covers 7 characters
      {{{0, 5}, {3, 6}, {6, 0}}, "F5"},   // equal lengths: the earlier run
      {{{0, 3}, {0, 6}, {4, 0}}, "F6"},   // an empty first run
      {{{0, 5}}, nullptr},                // one run only marks the end
      {{{0, 4}, {9, 0}}, nullptr},        // font 4 does not exist
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face ? c.face : "none");
    ObjData d;
    d.text = "0123456789";
    d.runs = c.runs;
    CellFixture f(objectFonts().record(rec::OBJ, objBody(kGen5, d)), kGen5);
    ASSERT_EQ(f.step(), 0);
    const XlsObjectRecord& o = f.record.payload.object;
    EXPECT_EQ(takeText(f), "0123456789");
    if (c.face == nullptr) {
      EXPECT_EQ(o.attr.font.present, 0);
      EXPECT_EQ(o.attr.textColour, kUntouched32);
    } else {
      EXPECT_EQ(o.attr.font.present, 1);
      EXPECT_STREQ(o.attr.font.faceName, c.face);
      EXPECT_EQ(o.attr.textColour, c.face == std::string("F6") ? 0x0000FF : 0);
    }
  }
}

TEST(Objects, LineCodes) {
  struct Case {
    uint8_t style, weight, code;
  };
  const Case cases[] = {{0, 2, 8}, {0, 3, 7}, {0, 1, 5}, {0, 0, 5}, {1, 3, 1}, {2, 0, 2},
                        {3, 0, 3}, {4, 0, 4}, {5, 0, 5}, {8, 2, 5}, {9, 0, 0}, {255, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.style) << "/" << int(c.weight));
    ObjData d;
    d.lineStyle = c.style;
    d.lineWeight = c.weight;
    CellFixture f(streamOf({{rec::OBJ, objBody(kGen5, d)}}), kGen5);
    ASSERT_EQ(f.step(), 0);
    const XlsCellAttr& a = f.record.payload.object.attr;
    EXPECT_EQ(a.leftBorderStyle, c.code);
    EXPECT_EQ(a.topBorderStyle, c.code);
    EXPECT_EQ(a.rightBorderStyle, c.code);
    EXPECT_EQ(a.bottomBorderStyle, c.code);
    EXPECT_EQ(a.hasBorder, c.code != 0 ? 1 : 0);
    takeText(f);
  }
}

TEST(Objects, TextBoxAlignment) {
  struct Case {
    uint8_t horizontal, vertical, alignment;
  };
  const Case cases[] = {{0, 0, 0x2E}, {1, 0, 0x2E}, {2, 0, 0x26}, {3, 0, 0x2A}, {7, 7, 0x2E},
                        {0, 1, 0x2F}, {0, 2, 0x2D}, {3, 3, 0x2A}, {2, 1, 0x27}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.horizontal) << "/" << int(c.vertical));
    ObjData d;
    d.options = uint8_t(c.horizontal << 1 | c.vertical << 4 | 0x81);
    CellFixture f(streamOf({{rec::OBJ, objBody(kGen5, d)}}), kGen5);
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.record.payload.object.attr.alignment, c.alignment);
    takeText(f);
  }
}

TEST(Objects, ButtonsLabelsAndDialogBoxes) {
  struct Case {
    uint16_t type;
    int32_t background, borderColour, hasBorder;
    uint8_t left, top, right, bottom, alignment;
  };
  const Case cases[] = {
      {7, 0x808080, 0, 1, 6, 6, 7, 7, 0x2F},         // button: its own frame, the text options
      {14, -1, 0xFF0000, 0, 1, 1, 1, 1, 0x0E},       // label: line codes as read, no frame drawn
      {15, 0x808080, 0, 1, 5, 5, 5, 5, 0x07},        // dialog box
      {6, 0x0000FF, 0xFF0000, 1, 1, 1, 1, 1, 0x2F},  // text box, for comparison
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ObjData d;
    d.type = c.type;
    d.options = 1 << 4;         // top
    d.runs = {{0, 5}, {5, 0}};  // 16 bytes: what labels and dialog boxes always take
    CellFixture f(streamOf({{rec::OBJ, objBody(kGen5, d)}}), kGen5);
    ASSERT_EQ(f.step(), 0);
    const XlsCellAttr& a = f.record.payload.object.attr;
    EXPECT_EQ(a.backgroundColour, c.background);
    EXPECT_EQ(a.leftBorderColour, c.borderColour);
    EXPECT_EQ(a.topBorderColour, c.borderColour);
    EXPECT_EQ(a.hasBorder, c.hasBorder);
    EXPECT_EQ(a.leftBorderStyle, c.left);
    EXPECT_EQ(a.topBorderStyle, c.top);
    EXPECT_EQ(a.rightBorderStyle, c.right);
    EXPECT_EQ(a.bottomBorderStyle, c.bottom);
    EXPECT_EQ(a.alignment, c.alignment);
    EXPECT_EQ(takeText(f), "Hello");
  }
}

TEST(Objects, LabelsAndDialogBoxesTakeSixteenRunBytes) {
  // Their run length field is not read: the text ends 16 bytes (and a filler) before the end.
  for (uint16_t type : {14, 15}) {
    SCOPED_TRACE(type);
    ObjData d;
    d.type = type;
    d.text = "Label";
    d.runs = {{0, 5}, {5, 0}};
    d.claimedRuns = 0;
    CellFixture f(streamOf({{rec::OBJ, objBody(kGen5, d)}}), kGen5);
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(takeText(f), "Label");
    EXPECT_EQ(f.record.payload.object.attr.font.present, 0);
  }
}

TEST(Objects, OtherTypesProduceNothing) {
  for (uint16_t type : {0, 1, 5, 8, 16}) {
    SCOPED_TRACE(type);
    ObjData d;
    d.type = type;
    CellFixture f(streamOf({{rec::OBJ, objBody(kGen5, d)}, {rec::BLANK, cellHead(1, 0, 0)}}),
                  kGen5);
    EXPECT_EQ(f.step(), 1);
    EXPECT_EQ(f.followingType(), 0x01u);
  }
}

TEST(Objects, EarlierGenerationsHaveTheirObjectDataAt30) {
  for (Generation g : {kGen3, kGen4}) {
    SCOPED_TRACE(g.name);
    ObjData d;
    d.fore = 12;        // palette 12 in BIFF3 and BIFF4 too
    d.lineColour = 30;  // outside their palette: black
    CellFixture f(streamOf({{rec::OBJ, objBody(g, d)}}), g);
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.record.payload.object.attr.backgroundColour, 0xFF0000);
    EXPECT_EQ(f.record.payload.object.attr.leftBorderColour, 0);
    EXPECT_EQ(takeText(f), "Hello");
  }
}

TEST(Objects, NoTextOrNoRuns) {
  struct Case {
    const char* name;
    ObjData d;
  };
  ObjData noText;
  noText.text = "";
  ObjData noRuns;
  noRuns.runs = {};
  ObjData textTooLong;
  textTooLong.claimedText = 400;
  ObjData runsTooLong;
  runsTooLong.claimedRuns = 0xFFF8;
  const Case cases[] = {{"no text", noText},
                        {"no runs", noRuns},
                        {"text longer than the record", textTooLong},
                        {"runs longer than the record", runsTooLong}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellFixture f(streamOf({{rec::OBJ, objBody(kGen5, c.d)}}), kGen5);
    ASSERT_EQ(f.step(), 0);
    EXPECT_EQ(f.record.payload.object.text, nullptr);
    // The object comes out with its frame; its font fields are not written.
    EXPECT_EQ(f.record.payload.object.attr.backgroundColour, 0x0000FF);
    EXPECT_EQ(f.record.payload.object.attr.font.present, kUntouched32);
  }
}

TEST(Objects, TextBlockRefusedStillGivesTheObject) {
  CellFixture f(streamOf({{rec::OBJ, objBody(kGen5, ObjData{})}}), kGen5, {.failAllocation = 1});
  ASSERT_EQ(f.step(), 0);
  EXPECT_EQ(f.record.payload.object.text, nullptr);
  EXPECT_EQ(f.record.payload.object.attr.font.present, kUntouched32);
  EXPECT_TRUE(f.host.heap.injected);
}

TEST(Objects, ShortRecordProducesNothing) {
  CellFixture f(streamOf({{rec::OBJ, Bytes{}.u32(1).u16(6).fill(40)}}), kGen5);
  EXPECT_EQ(f.step(), 1);
}
