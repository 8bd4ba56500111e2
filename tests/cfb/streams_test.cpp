// Reading well-formed compound documents: sizes, sector sizes, the mini stream, lookup, seeking,
// chunked reads and files large enough to need DIFAT sectors.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "cfb_fixture.h"

namespace xlstest {
namespace {

// ---- Round trip over sizes around the cutoffs, both sector sizes, in order and scattered ----

using RoundTripParam = std::tuple<uint32_t /*sector size*/, size_t /*size*/, uint32_t /*scatter*/>;
class RoundTrip : public ::testing::TestWithParam<RoundTripParam> {};

TEST_P(RoundTrip, StreamReadsBackExactly) {
  const auto [sectorSize, size, scatter] = GetParam();
  const auto content = pattern(size, 7);
  // Neighbours on both sides, so the stream is neither the first mini nor the first big one.
  CfbBuilder b;
  b.sectorSize(sectorSize)
      .stream("Filler", pattern(700, 1))
      .stream("Big", pattern(9000, 2))
      .stream("Workbook", content)
      .stream("Tail", pattern(5000, 3))
      .scatter(scatter);
  EXPECT_EQ(b.layout().inMiniStream[2], size > 0 && size < 4096);
  {
    OpenedStorage s(b.bytes());
    ASSERT_NE(s.storage, nullptr);
    ASSERT_TRUE(s.open("Workbook"));
    EXPECT_EQ(s.readAll(), content);
    uint8_t byte = 0;
    EXPECT_EQ(s.api.readStream(s.storage, &byte, 1), 0u) << "after the end";
    EXPECT_EQ(s.api.closeStream(s.storage, "Workbook"), 0);
    s.close();
    EXPECT_EQ(s.host.heap.live, 0);
    EXPECT_EQ(s.host.heap.badFrees, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip,
                         ::testing::Combine(::testing::Values(512u, 4096u),
                                            ::testing::Values(0, 1, 63, 64, 4095, 4096, 5000,
                                                              300000),
                                            ::testing::Values(0u, 99u)));

// ---- Chunked reads: any chunk size and a host that trickles bytes give the same bytes ----

using ChunkParam = std::tuple<uint32_t /*chunk*/, uint32_t /*host read limit*/>;
class Chunks : public ::testing::TestWithParam<ChunkParam> {};

TEST_P(Chunks, SameBytesWhateverTheChunking) {
  const auto [chunk, hostLimit] = GetParam();
  const auto big = pattern(300000, 4);
  const auto small = pattern(4000, 5);
  const auto file = CfbBuilder{}.stream("Workbook", big).stream("Small", small).scatter(5).bytes();
  OpenedStorage s(file, {.readChunk = hostLimit});
  ASSERT_NE(s.storage, nullptr);
  ASSERT_TRUE(s.open("Workbook"));
  EXPECT_EQ(s.readAll(chunk), big);
  ASSERT_TRUE(s.open("Small"));
  EXPECT_EQ(s.readAll(chunk), small);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Chunks,
                         ::testing::Combine(::testing::Values(1u, 7u, 512u, 20480u),
                                            ::testing::Values(0u, 100u)));

// Back-to-back sectors are fetched with one host read: a 20 KB block of a contiguous stream is
// one read, not one per 512-byte sector.
TEST(Streams, ContiguousSectorsAreReadTogether) {
  const auto content = pattern(300000);
  OpenedStorage s(CfbBuilder{}.stream("Workbook", content).bytes());
  ASSERT_TRUE(s.open("Workbook"));
  const uint32_t before = s.host.readCalls;
  EXPECT_EQ(s.readAll(20480), content);
  EXPECT_LE(s.host.readCalls - before, 300000u / 20480 + 2);
}

// ---- Lookup by name ----

TEST(Streams, NamesCompareWithoutCase) {
  const auto book = pattern(5000, 10), workbook = pattern(6000, 11), tiny = pattern(10, 12);
  const auto file = CfbBuilder{}
                        .stream("Book", book)
                        .stream("Workbook", workbook)
                        .stream("\x05SummaryInformation", tiny)
                        .bytes();
  struct Case {
    const char* name;
    const std::vector<uint8_t>* content;  // null: not found
  };
  const Case cases[] = {
      {"Book", &book},         {"BOOK", &book},         {"book", &book},
      {"Workbook", &workbook}, {"wORKBOOK", &workbook}, {"\x05summaryinformation", &tiny},
      {"Boo", nullptr},        {"Books", nullptr},      {"Work", nullptr},
      {"", nullptr},           {"Root Entry", nullptr},  // the root is a storage, not a stream
  };
  OpenedStorage s(file);
  ASSERT_NE(s.storage, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(s.open(c.name), c.content != nullptr);
    if (c.content) {
      EXPECT_EQ(s.readAll(), *c.content);
    }
  }
}

// Every entry of a many-level sibling tree is reachable, through left and right links.
TEST(Streams, FindsEveryEntryOfALargeDirectory) {
  CfbBuilder b;
  for (int i = 0; i < 40; ++i) b.stream("S" + std::to_string(i * 37 % 101), pattern(i * 50, i));
  OpenedStorage s(b.bytes());
  ASSERT_NE(s.storage, nullptr);
  for (int i = 0; i < 40; ++i) {
    const std::string name = "s" + std::to_string(i * 37 % 101);
    SCOPED_TRACE(name);
    ASSERT_TRUE(s.open(name.c_str()));
    EXPECT_EQ(s.readAll(), pattern(i * 50, i));
  }
}

// Opening a second stream replaces the first; reads then come from the new one.
TEST(Streams, OneStreamOpenAtATime) {
  const auto a = pattern(5000, 1), b = pattern(300, 2);
  OpenedStorage s(CfbBuilder{}.stream("A", a).stream("B", b).bytes());
  uint8_t buf[10];
  ASSERT_TRUE(s.open("A"));
  ASSERT_EQ(s.api.readStream(s.storage, buf, 10), 10u);
  ASSERT_TRUE(s.open("B"));
  EXPECT_EQ(s.readAll(), b);
  EXPECT_FALSE(s.open("C"));
  EXPECT_EQ(s.api.readStream(s.storage, buf, 10), 0u) << "a failed open leaves nothing open";
  EXPECT_EQ(s.api.seekStream(s.storage, 0, 0), -1);
}

// ---- Seeking ----

class Seek : public ::testing::TestWithParam<size_t> {};

TEST_P(Seek, ThenReadFromThere) {
  const size_t size = GetParam();
  const auto content = pattern(size, 3);
  OpenedStorage s(CfbBuilder{}.stream("Workbook", content).scatter(3).bytes());
  ASSERT_TRUE(s.open("Workbook"));
  const auto n = uint32_t(size);
  for (uint32_t at : {0u, 1u, 63u, 64u, 511u, 512u, n / 2, n - 1}) {
    SCOPED_TRACE(at);
    ASSERT_EQ(s.api.seekStream(s.storage, at, 0), int32_t(at));
    uint8_t buf[700];
    const uint32_t got = s.api.readStream(s.storage, buf, sizeof buf);
    ASSERT_EQ(got, std::min<uint32_t>(sizeof buf, n - at));
    EXPECT_TRUE(std::equal(buf, buf + got, content.begin() + at));
  }
  EXPECT_EQ(s.api.seekStream(s.storage, n, 0), int32_t(n)) << "the end itself is a position";
  uint8_t byte = 0;
  EXPECT_EQ(s.api.readStream(s.storage, &byte, 1), 0u);
  EXPECT_EQ(s.api.seekStream(s.storage, 10, 0), 10);
  EXPECT_EQ(s.api.seekStream(s.storage, n + 1, 0), -1) << "past the end";
  EXPECT_EQ(s.api.seekStream(s.storage, 0xFFFFFFFFu, 0), -1);
  ASSERT_EQ(s.api.readStream(s.storage, &byte, 1), 1u) << "a failed seek moves nothing";
  EXPECT_EQ(byte, content[10]);
  EXPECT_EQ(s.api.seekStream(s.storage, 5, 1), 16);
  EXPECT_EQ(s.api.seekStream(s.storage, uint32_t(-6), 2), int32_t(n - 6));
  EXPECT_EQ(s.api.seekStream(s.storage, uint32_t(-1), 1), int32_t(n - 7));
  EXPECT_EQ(s.api.seekStream(s.storage, 0, 7), -1) << "unknown origin";
}

INSTANTIATE_TEST_SUITE_P(MiniAndRegular, Seek, ::testing::Values(3000, 300000));

// ---- More FAT sectors than the header can list ----

// With 512-byte sectors one FAT sector maps 64 KB, so past about 7 MB the FAT sector list
// continues in DIFAT sectors; past about 15.5 MB a second DIFAT sector follows the first.
class Difat : public ::testing::TestWithParam<size_t> {};

TEST_P(Difat, LargeStreamReadsBack) {
  const auto content = pattern(GetParam(), 9);
  CfbBuilder b;
  b.stream("Small", pattern(100)).stream("Workbook", content);
  const CfbLayout layout = b.layout();
  ASSERT_GT(layout.fatSectors.size(), 109u);
  EXPECT_EQ(layout.difatSectors.size(), GetParam() > 10'000'000 ? 2u : 1u);
  OpenedStorage s(b.bytes());
  ASSERT_NE(s.storage, nullptr);
  ASSERT_TRUE(s.open("Workbook"));
  EXPECT_TRUE(s.readAll() == content);
  // The end of the stream lies in sectors that only the DIFAT sectors' FAT sectors map.
  const auto tail = uint32_t(content.size() - 1000);
  ASSERT_EQ(s.api.seekStream(s.storage, tail, 0), int32_t(tail));
  EXPECT_TRUE(s.readAll() == std::vector<uint8_t>(content.begin() + tail, content.end()));
  ASSERT_TRUE(s.open("Small"));
  EXPECT_EQ(s.readAll(), pattern(100));
}

INSTANTIATE_TEST_SUITE_P(OneAndTwoDifatSectors, Difat, ::testing::Values(7'300'000, 15'700'000));

}  // namespace
}  // namespace xlstest
