// The shared string table: strings in one record, over CONTINUE records, runs, phonetic data,
// an early end, and hostile counts.
#include <string>

#include "workbook_fixture.h"

using namespace xlstest;

namespace {

constexpr uint32_t kContinueType = 0x3C, kExtSstType = 0xFF, kEofType = 0x0A;

// One stored string: its characters (as 16-bit units), how it is stored and what follows it.
struct Stored {
  std::u16string chars;
  bool wide = false;
  uint16_t runs = 0;
  uint32_t phoneticSize = 0;
  bool phonetic = false;
};

// With `wide` set, characters that would fit one byte are stored in two, which the compressing
// writer can later narrow.
Stored latin(std::string_view s, bool wide = false) {
  return Stored{std::u16string(s.begin(), s.end()), wide};
}

// What the table holds for a string: the non-zero bytes of each character.
std::string reduced(const std::u16string& chars) {
  // The low byte comes first and zero bytes vanish: U+4E2D gives 2D 4E, U+0100 gives just 01, and
  // 'A' gives 41.
  std::string out;
  for (char16_t c : chars) {
    if (c & 0xFF) out += char(c & 0xFF);
    if (c >> 8) out += char(c >> 8);
  }
  return out;
}

// Writes strings into an SST record and as many CONTINUE records as `limit` data bytes per
// record need, the way writers split them: a string header stays whole, character data that
// moves on starts with an option byte (compressed when `compress` and every character fits),
// runs and phonetic data move on as plain bytes.
class SstWriter {
 public:
  // `declared` fills both counts and is not tied to the strings added, so a test can claim more or
  // fewer than it stores. The counts use 8 bytes of the first record, which is why the small
  // limits in the tests are written as 8 plus something.
  SstWriter(uint32_t declared, size_t limit, bool compress = false)
      : limit_(limit), compress_(compress) {
    records_.push_back(Bytes{}.u32(declared).u32(declared));
  }
  SstWriter& add(const Stored& s) {
    Bytes header;
    // Option bits: 1 for 16-bit characters, 4 for phonetic data, 8 for runs. The header takes 3
    // bytes, plus 2 for a run count and 4 for a phonetic size, so 9 at most.
    header.u16(uint16_t(s.chars.size()))
        .u8(uint8_t((s.wide ? 1 : 0) | (s.phonetic ? 4 : 0) | (s.runs ? 8 : 0)));
    if (s.runs) header.u16(s.runs);
    if (s.phonetic) header.u32(s.phoneticSize);
    // A record opened here begins directly with the header and gets no option byte. `limit` must
    // be at least the header size, because room() subtracts unsigned values and would wrap if a
    // record grew past the limit.
    if (room() < header.size()) records_.emplace_back();
    cur().raw(header.v);
    bool wide = s.wide;
    for (size_t i = 0; i < s.chars.size(); ++i) {
      const char16_t c = s.chars[i];
      // A 16-bit character is not split between records. If one byte is left, it stays unused and
      // the record ends one byte short of the limit.
      if (room() < (wide ? 2u : 1u)) {
        records_.emplace_back();
        // Narrowing looks at all characters still to be written, not just those that go into this
        // record. Once narrow, the string stays narrow to its end. The opposite change, from 8-bit
        // to 16-bit, is built by hand in the tests with bytes() and breakRecord().
        if (compress_ && wide) {
          bool fits = true;
          for (size_t j = i; j < s.chars.size(); ++j) fits = fits && s.chars[j] < 256;
          wide = !fits;
        }
        cur().u8(wide ? 1 : 0);
      }
      if (wide) {
        cur().u16(uint16_t(c));
      } else {
        cur().u8(uint8_t(c));
      }
    }
    // Each run takes 4 bytes, and the phonetic data follows the runs directly.
    plain(size_t(s.runs) * 4 + s.phoneticSize);
    return *this;
  }
  // Raw bytes at the current position (for malformed tables).
  SstWriter& bytes(const Bytes& b) {
    cur().raw(b.v);
    return *this;
  }
  // Opens an empty record, which build() writes as CONTINUE. The next add() or bytes() goes into
  // it.
  SstWriter& breakRecord() {
    records_.emplace_back();
    return *this;
  }
  BiffBuilder build(bool extSst = true) const {
    BiffBuilder b;
    b.record(rec::SST, records_[0]);
    for (size_t i = 1; i < records_.size(); ++i) b.record(rec::CONTINUE, records_[i]);
    // EXTSST gives the tests a known record to find after the table, and its presence also decides
    // whether a table that ends early is accepted.
    if (extSst) b.record(rec::EXTSST, Bytes{}.u16(8));
    return b;
  }

 private:
  Bytes& cur() { return records_.back(); }
  size_t room() { return limit_ - cur().size(); }
  void plain(size_t n) {
    for (size_t i = 0; i < n; ++i) {
      // A new record is opened when another byte has to be written, not when the old one fills up,
      // so data that ends exactly at the limit leaves no empty CONTINUE record behind.
      if (room() == 0) records_.emplace_back();
      cur().u8(uint8_t(0xA0 + i));
    }
  }
  std::vector<Bytes> records_;
  size_t limit_;
  bool compress_;
};

std::vector<std::string> entries(const XlsContext* ctx) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < ctx->sstCount; ++i) {
    const XlsSstEntry& e = ctx->sstEntries[i];
    // The text is built from the stored length, and the terminator is checked apart from it: it
    // sits at e.text[e.length] and is not counted in the length.
    out.push_back(e.text ? std::string(e.text, e.length) : "<null>");
    if (e.text) {
      EXPECT_EQ(e.text[e.length], '\0') << i;
    }
  }
  return out;
}

using Strings = std::vector<std::string>;

}  // namespace

TEST(SharedStrings, TablesThatRead) {
  const std::string s256(256, 'q');
  const Stored cjk{u"\u4E2D\u0100A", true};
  Stored bold = latin("Bold");
  bold.runs = 2;
  Stored manyRuns = latin("x");
  manyRuns.runs = 300;  // a run count above 255 needs both bytes
  Stored ruby = latin("kana");
  ruby.phonetic = true;
  ruby.phoneticSize = 10;
  // Carries 3 * 4 + 14 = 26 bytes after its two characters. The reader has to skip exactly these
  // to find the next string.
  Stored everything{u"\u65E5\u672C", true, 3, 14, true};
  struct Case {
    const char* name;
    BiffBuilder stream;
    Strings expected;
  };
  // The limits place the record breaks. For "runs cross into CONTINUE", 8 + 5 + 4 + 6 covers the
  // counts, the header of "Bold", its characters and 6 of its 8 run bytes, so 2 move on. In "many
  // records, mixed widths", 9 is the size of the largest header, the smallest limit that still
  // keeps it whole. Expected strings are broken after a hex escape because a following 'A' or 'd'
  // would be read as part of it.
  const Case cases[] = {
      {"three 8-bit strings",
       SstWriter(3, 8224).add(latin("one")).add(latin("two")).add(latin("three")).build(),
       {"one", "two", "three"}},
      {"empty strings first",
       SstWriter(3, 8224).add(latin("")).add(latin("")).add(latin("third")).build(),
       {"", "", "third"}},
      {"256 characters", SstWriter(1, 8224).add(latin(s256)).build(), {s256}},
      {"16-bit latin", SstWriter(1, 8224).add(latin("abc", true)).build(), {"abc"}},
      {"16-bit keeps non-zero bytes",
       SstWriter(1, 8224).add(cjk).build(),
       {"\x2D\x4E\x01"
        "A"}},
      {"runs dropped", SstWriter(2, 8224).add(bold).add(latin("next")).build(), {"Bold", "next"}},
      {"300 runs", SstWriter(2, 8224).add(manyRuns).add(latin("after")).build(), {"x", "after"}},
      {"phonetic skipped",
       SstWriter(2, 8224).add(ruby).add(latin("next")).build(),
       {"kana", "next"}},
      {"16-bit, runs and phonetic",
       SstWriter(2, 8224).add(everything).add(latin("z")).build(),
       {reduced(everything.chars), "z"}},
      // 6 characters in the SST record, 4 in a CONTINUE record after its option byte 0.
      {"8-bit across CONTINUE",
       SstWriter(1, 8 + 3 + 6).add(latin("abcdefghij")).build(),
       {"abcdefghij"}},
      {"16-bit across CONTINUE",
       SstWriter(2, 8 + 3 + 4).add(cjk).add(latin("n")).build(),
       {reduced(cjk.chars), "n"}},
      {"16-bit continued compressed",
       SstWriter(2, 8 + 3 + 4, true).add(latin("wxyz", true)).add(latin("n")).build(),
       {"wxyz", "n"}},
      {"8-bit continued as 16-bit",
       SstWriter(1, 8 + 3 + 2)
           .bytes(Bytes{}.u16(4).u8(0).str("ab"))
           .breakRecord()
           .bytes(Bytes{}.u8(1).u16(0x4E2D).u16('d'))
           .build(),
       {"ab\x2D\x4E"
        "d"}},
      {"runs cross into CONTINUE",
       SstWriter(2, 8 + 5 + 4 + 6).add(bold).add(latin("n")).build(),
       {"Bold", "n"}},
      {"phonetic crosses",
       SstWriter(2, 8 + 7 + 4 + 3).add(ruby).add(latin("n")).build(),
       {"kana", "n"}},
      {"next string starts in CONTINUE",
       SstWriter(2, 8 + 3 + 2).add(latin("ab")).add(latin("cd")).build(),
       {"ab", "cd"}},
      {"bytes left too few for a header",
       SstWriter(2, 8 + 3 + 2 + 2)
           .add(latin("ab"))
           .bytes(Bytes{}.u16(0))
           .breakRecord()
           .add(latin("cd"))
           .build(),
       {"ab", "cd"}},
      {"characters start in CONTINUE",
       SstWriter(2, 8 + 3).add(latin("abc")).add(latin("d")).build(),
       {"abc", "d"}},
      {"many records, mixed widths",
       SstWriter(4, 9)
           .add(cjk)
           .add(everything)
           .add(latin("plain text that spans records"))
           .add(latin("wide latin", true))
           .build(),
       {reduced(cjk.chars), reduced(everything.chars), "plain text that spans records",
        "wide latin"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableFixture f(c.stream);
    ASSERT_EQ(f.feed(xlsHandleSst), 0);
    EXPECT_EQ(entries(f.ctx), c.expected);
    EXPECT_EQ(f.nextType(), kExtSstType);  // every SST and CONTINUE record was consumed
    // The fixture's destructor frees the tables again, so freeing has to be repeatable. Calling it
    // here lets the heap be checked while the host still exists.
    f.freeTables();
    EXPECT_EQ(f.host.heap.live, 0);
  }
}

TEST(SharedStrings, LargeTableSplitLikeAWriter) {
  std::vector<Stored> strings;
  for (int i = 0; i < 3000; ++i) {
    Stored s;
    const std::string text = "string " + std::to_string(i) + std::string(size_t(i % 40), '.');
    s.chars.assign(text.begin(), text.end());
    // U+4E2D ends these strings, so they can't be narrowed at any break. The strings where i is a
    // multiple of 7 but not of 3 are wide with plain ASCII text, and those are the ones the
    // compressing pass can narrow.
    if (i % 3 == 0) s.chars += u"\u00E9\u4E2D";
    s.wide = i % 3 == 0 || i % 7 == 0;
    s.runs = uint16_t(i % 5 == 0 ? 2 : 0);
    s.phonetic = i % 11 == 0;
    s.phoneticSize = s.phonetic ? 12 : 0;
    strings.push_back(s);
  }
  // Both passes must give the same table, since narrowing changes how the characters are stored
  // and not what they are.
  for (bool compress : {false, true}) {
    SstWriter w(uint32_t(strings.size()), 8224, compress);
    Strings expected;
    for (const Stored& s : strings) {
      w.add(s);
      expected.push_back(reduced(s.chars));
    }
    TableFixture f(w.build());
    ASSERT_EQ(f.feed(xlsHandleSst), 0);
    EXPECT_EQ(entries(f.ctx), expected);
    EXPECT_EQ(f.nextType(), kExtSstType);
  }
}

TEST(SharedStrings, EndingEarly) {
  struct Case {
    const char* name;
    BiffBuilder stream;
    int32_t result;
    Strings expected;
    uint32_t next;  // the record left after the handler
  };
  // Only the SST record, without what follows it.
  BiffBuilder cutAlone;
  // Claims 10 characters and holds 6. The next two streams are copies of this one with a different
  // record after it, so the results differ because of that record alone.
  cutAlone.record(rec::SST, Bytes{}.u32(1).u32(1).u16(10).u8(0).str("abcdef"));
  BiffBuilder cutThenEof = cutAlone;
  cutThenEof.eof();
  BiffBuilder cutThenExtSst = cutAlone;
  cutThenExtSst.record(rec::EXTSST, Bytes{}.u16(8));
  BiffBuilder wideCut;
  // Claims three 16-bit characters and holds one and a half. The odd byte 'b' is dropped, which
  // leaves "a", and the second declared string gets no entry.
  wideCut.record(rec::SST, Bytes{}.u32(2).u32(2).u16(3).u8(1).u16('a').u8('b'));
  wideCut.record(rec::EXTSST, Bytes{});
  BiffBuilder runsCut;
  // The character is complete, but 4 of the 16 run bytes are present. The string is kept all the
  // same.
  runsCut.record(rec::SST, Bytes{}.u32(2).u32(2).u16(1).u8(8).u16(4).str("r").u32(0));
  runsCut.record(rec::EXTSST, Bytes{});
  BiffBuilder reserved;
  // Option bit 2 is none of the bits the format uses, so the table is refused although its data is
  // complete.
  reserved.record(rec::SST, Bytes{}.u32(1).u32(1).u16(1).u8(2).str("x"));
  // Running out of data is accepted when EXTSST comes next, and the strings read so far are kept.
  // Before another record, or at the end of the data, the same cut returns 1.
  const Case cases[] = {
      {"cut short before EXTSST", cutThenExtSst, 0, {"abcdef"}, kExtSstType},
      {"16-bit cut short before EXTSST", wideCut, 0, {"a"}, kExtSstType},
      {"runs cut short before EXTSST", runsCut, 0, {"r"}, kExtSstType},
      {"four billion declared",
       SstWriter(0xFFFFFFFF, 8224).add(latin("a")).add(latin("b")).add(latin("c")).build(),
       0,
       {"a", "b", "c"},
       kExtSstType},
      {"declared more, CONTINUE chain ends in EXTSST",
       SstWriter(5, 8 + 4).add(latin("a")).add(latin("b")).build(),
       0,
       {"a", "b"},
       kExtSstType},
      {"cut short before another record", cutThenEof, 1, {}, kEofType},
      {"cut short at the end of the data", cutAlone, 1, {}, kEofType},
      {"reserved option bit", reserved, 1, {}, kEofType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableFixture f(c.stream);
    EXPECT_EQ(f.feed(xlsHandleSst), c.result);
    if (c.result == 0) {
      EXPECT_EQ(entries(f.ctx), c.expected);
    }
    // Holds for refused tables too: the handler consumes the SST record before it reports failure,
    // so the caller can go on with the next one.
    EXPECT_EQ(f.nextType(), c.next);
    f.freeTables();
    EXPECT_EQ(f.host.heap.live, 0);
  }
}

TEST(SharedStrings, ClaimedCountsCostOnlyWhatTheDataHolds) {
  TableFixture f(SstWriter(0xFFFFFFFF, 8224).add(latin("a")).build());
  ASSERT_EQ(f.feed(xlsHandleSst), 0);
  EXPECT_EQ(f.ctx->sstCount, 1u);
  // A table sized by the declared count would need gigabytes, so this bound shows that memory
  // grows with the strings found.
  EXPECT_LT(f.host.heap.peak, 64u * 1024);
  // A string claiming 65535 characters with four present.
  TableFixture g(
      SstWriter(1, 8 + 3 + 4).bytes(Bytes{}.u16(0xFFFF).u8(1).u16('a').u16('b')).build());
  ASSERT_EQ(g.feed(xlsHandleSst), 0);
  EXPECT_EQ(entries(g.ctx), Strings{"ab"});
  // The claimed length would need 131070 bytes of character data, while the record holds 4.
  EXPECT_LT(g.host.heap.peak, 1024u);
}

TEST(SharedStrings, FewerDeclaredThanPresentAndOtherGenerations) {
  TableFixture f(SstWriter(1, 8224).add(latin("kept")).add(latin("extra")).build());
  ASSERT_EQ(f.feed(xlsHandleSst), 0);
  // The declared count also works as an upper bound: the second string is left out, yet the record
  // is consumed.
  EXPECT_EQ(entries(f.ctx), Strings{"kept"});
  EXPECT_EQ(f.nextType(), kExtSstType);

  // Holds one of the two counts. This reads as an empty table, not as an error.
  TableFixture shortRecord(BiffBuilder{}.record(rec::SST, Bytes{}.u32(5)));
  ASSERT_EQ(shortRecord.feed(xlsHandleSst), 0);
  EXPECT_EQ(shortRecord.ctx->sstCount, 0u);

  // Other generations have no shared strings, so the record is consumed without building a table.
  TableFixture biff3(SstWriter(1, 8224).add(latin("x")).build(), kBiff3);
  ASSERT_EQ(biff3.feed(xlsHandleSst), 0);
  EXPECT_EQ(biff3.ctx->sstCount, 0u);
  EXPECT_EQ(biff3.nextType(), kExtSstType);
}

TEST(SharedStrings, SecondTableReplacesTheFirst) {
  BiffBuilder b = SstWriter(1, 8224).add(latin("first")).build();
  b.raw(SstWriter(2, 8224).add(latin("x")).add(latin("y")).build().bytes());
  TableFixture f(b);
  ASSERT_EQ(f.feed(xlsHandleSst), 0);
  ASSERT_EQ(f.nextType(), kExtSstType);
  // nextType() fetches EXTSST but does not consume it. Without this call the next feed would not
  // reach the second SST record.
  xlsConsumeRecord(f.ctx);
  ASSERT_EQ(f.feed(xlsHandleSst), 0);
  EXPECT_EQ(entries(f.ctx), (Strings{"x", "y"}));
  f.freeTables();
  EXPECT_EQ(f.host.heap.live, 0);
}

TEST(SharedStrings, EveryAllocationFailureRefusesCleanly) {
  // A limit of 30 spreads the 40 strings over many CONTINUE records, so failures also strike while
  // strings are being joined.
  SstWriter w(40, 30);
  for (int i = 0; i < 40; ++i) w.add(latin("s" + std::to_string(i), i % 2 == 0));
  const BiffBuilder stream = w.build();
  // Run n makes the n-th allocation fail, each time on a fresh fixture. The loop ends with the
  // first run that finishes before its failure comes up, and that run must succeed.
  for (long n = 1;; ++n) {
    SCOPED_TRACE(n);
    TableFixture f(stream, kBiff8, {.failAllocation = n});
    const int32_t result = f.feed(xlsHandleSst);
    const bool injected = f.host.heap.injected;
    f.freeTables();
    EXPECT_EQ(f.host.heap.live, 0);
    // A failure halfway leaves a partly built table, and freeing it must not release a block twice
    // or one that was never allocated.
    EXPECT_EQ(f.host.heap.badFrees, 0);
    if (!injected) {
      EXPECT_EQ(result, 0);
      break;
    }
    EXPECT_EQ(result, 1);
  }
}
