// The record reader: headers, refills, the synthetic EOF and double decoding.
#include "biff/reader.h"

#include <gtest/gtest.h>

#include <cstring>

#include "biff_builder.h"
#include "context_fixture.h"
#include "test_host.h"

using namespace xlstest;

namespace {

// A context wired to a test host's stream, without going through xlsInit.
struct ReaderFixture : ContextFixture {
  explicit ReaderFixture(std::vector<uint8_t> data, TestHostOptions o = {})
      : ContextFixture(std::move(data), o, Setup::wiredOnly) {}
};

}  // namespace

// A return of 1 marks the end of data, with an EOF header (type 0x0A, length 0) made up by the
// reader; 0 means a record is ready.
TEST(Reader, EmptyStreamGivesSyntheticEof) {
  ReaderFixture f({});
  EXPECT_EQ(xlsNextRecord(f.ctx), 1);
  EXPECT_EQ(f.ctx->recordType, 0x0Au);
  EXPECT_EQ(f.ctx->recordLength, 0u);
  // Unconsumed, the synthetic EOF is reported again as an ordinary record.
  EXPECT_EQ(xlsNextRecord(f.ctx), 0);
  EXPECT_EQ(f.ctx->recordType, 0x0Au);
}

TEST(Reader, LowByteIdentifiesTheRecord) {
  BiffBuilder b;
  // The high byte is dropped, so 0x0209 and 0x0009 both come out as 0x09. 0x100A comes out as 0x0A
  // yet still returns 0, because it is present in the data; the 1 comes after it is consumed.
  b.record(0x0209, Bytes{}.u32(0)).record(0x0009, Bytes{}.u32(0)).record(0x100A, Bytes{});
  ReaderFixture f(b.bytes());
  for (uint32_t want : {0x09u, 0x09u, 0x0Au}) {
    ASSERT_EQ(xlsNextRecord(f.ctx), 0);
    EXPECT_EQ(f.ctx->recordType, want);
    xlsConsumeRecord(f.ctx);
  }
  EXPECT_EQ(xlsNextRecord(f.ctx), 1);
}

TEST(Reader, StreamEndingInsideARecordIsNotReported) {
  // The whole record is 18 bytes: 4 of header and 14 of payload. The cuts leave half a header, a
  // header with no payload, and a header with 5 payload bytes.
  for (size_t cut : {2u, 4u, 9u}) {
    BiffBuilder b;
    b.record(0x0203, Bytes{}.fill(14));
    auto bytes = b.bytes();
    bytes.resize(cut);
    ReaderFixture f(bytes);
    EXPECT_EQ(xlsNextRecord(f.ctx), 1) << cut;
    EXPECT_EQ(f.ctx->recordType, 0x0Au);
  }
}

TEST(Reader, LargestRecordFitsAndOneMoreEndsTheData) {
  // With its 4-byte header, a payload of 20476 makes exactly 20480 bytes. At 20477 the call
  // returns 1 although the stream holds the complete record.
  for (uint16_t size : {uint16_t(20476), uint16_t(20477)}) {
    BiffBuilder b;
    b.record(0x0203, Bytes{}.fill(size, 0x11)).eof();
    ReaderFixture f(b.bytes());
    EXPECT_EQ(xlsNextRecord(f.ctx), size == 20476 ? 0 : 1);
  }
}

TEST(Reader, StraddlingRecordMovesToBufferStart) {
  BiffBuilder b;
  // The first record takes 20004 bytes, leaving 476 of a 20480-byte buffer, too few for the second
  // record's 1004.
  b.record(0x0203, Bytes{}.fill(20000)).record(0x0204, Bytes{}.fill(1000, 0x22)).eof();
  ReaderFixture f(b.bytes());
  ASSERT_EQ(xlsNextRecord(f.ctx), 0);
  xlsConsumeRecord(f.ctx);
  ASSERT_EQ(xlsNextRecord(f.ctx), 0);
  EXPECT_EQ(f.ctx->recordType, 0x04u);
  EXPECT_EQ(f.ctx->recordLength, 1000u);
  EXPECT_EQ(f.ctx->recordPtr, f.ctx->bufferStart);
  // recordPtr points at the record's header, so index 4 is the first payload byte.
  EXPECT_EQ(f.ctx->recordPtr[4], 0x22);
}

// A host that returns fewer bytes than asked before the end (a pipe) loses nothing.
TEST(Reader, ShortReadsBeforeTheEndAreFollowed) {
  BiffBuilder b;
  // Each payload is filled with its record's number, so a lost or repeated chunk shows up as a
  // wrong byte or a wrong count.
  for (int i = 0; i < 50; ++i) b.record(0x0203, Bytes{}.fill(1000, uint8_t(i)));
  b.eof();
  ReaderFixture f(b.bytes(), {.readChunk = 7});
  int records = 0;
  while (xlsNextRecord(f.ctx) == 0 && f.ctx->recordType != 0x0A) {
    EXPECT_EQ(f.ctx->recordPtr[4], uint8_t(records));
    xlsConsumeRecord(f.ctx);
    ++records;
  }
  EXPECT_EQ(records, 50);
}

TEST(Reader, GetDoubleHonoursByteOrder) {
  ReaderFixture f({});
  const uint8_t one[8] = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  EXPECT_EQ(xlsGetDouble(f.ctx, one), 1.0);
  // Setting the flag by hand makes the function take the bytes in the opposite order, so the same
  // value is expected from the reversed array.
  f.ctx->hostBigEndian = true;
  const uint8_t reversed[8] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(xlsGetDouble(f.ctx, reversed), 1.0);
}

TEST(Cursor, ReadsStayInsideTheRecord) {
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  Cursor c(data, 5);
  EXPECT_EQ(c.u16(), 0x0201);
  EXPECT_EQ(c.u16(), 0x0403);
  EXPECT_TRUE(c.ok());
  EXPECT_EQ(c.u16(), 0);  // one byte left: fails
  EXPECT_FALSE(c.ok());
  EXPECT_EQ(c.u8(), 0);  // sticky
  // A fresh cursor is needed because the failure above sticks. Reading four bytes at offset 1 ends
  // exactly at the fifth byte, the last position that fits; in 32 bits, 2 + 0xFFFFFFFF would wrap
  // to 1.
  Cursor d(data, 5);
  EXPECT_EQ(d.u32At(1), 0x05040302u);
  EXPECT_EQ(d.bytesAt(2, 0xFFFFFFFFu), nullptr);  // a huge length cannot wrap
  EXPECT_FALSE(d.ok());
}
