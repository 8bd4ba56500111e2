// Fixtures, corpus selection, the counting scanner and run descriptions for the robustness tests.
#include "robust_support.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "biff_builder.h"
#include "cfb/cfb.h"
#include "cfb_builder.h"

namespace xlstest::robust {

namespace {

// ---- Fixture pieces ----

Bytes cell(uint16_t row, uint16_t col, uint16_t xf) { return Bytes{}.u16(row).u16(col).u16(xf); }
// BIFF2 cells carry three attribute bytes where later generations hold a cell format index.
Bytes cell2(uint16_t row, uint16_t col) { return Bytes{}.u16(row).u16(col).u8(0).u8(0).u8(0); }

// Packs a whole number as an RK value: bit 1 marks an integer, bit 0 stays clear so it is not
// divided by 100, and the number fills the upper 30 bits. -7 becomes 0xFFFFFFE6. The cast comes
// before the shift, which drops the top two bits, so v has to fit in 30 signed bits.
uint32_t rkInteger(int32_t v) { return uint32_t(v) << 2 | 2u; }

Bytes font8(std::string_view name, uint16_t height, uint16_t weight) {
  Bytes b;
  b.u16(height).u16(0).u16(0x7FFF).u16(weight).u16(0).u8(0).u8(0).u8(0).u8(0);
  return b.u8(uint8_t(name.size())).u8(0).str(name);
}
// Unlike font8, this takes no weight (400 is fixed) and writes no flag byte between the name's
// length and its characters.
Bytes font5(std::string_view name, uint16_t height) {
  Bytes b;
  b.u16(height).u16(0).u16(0x7FFF).u16(400).u16(0).u8(0).u8(0).u8(0).u8(0);
  return b.u8(uint8_t(name.size())).str(name);
}
// A BIFF8 XF: font, number format, a solid fill of palette colour `fore` when non-zero.
Bytes xf8(uint16_t font, uint16_t format, uint8_t fore) {
  Bytes b;
  b.u16(font).u16(format).u16(0x0001).u8(0x20).u8(0).u8(0).u8(0);
  b.u32(0x00001111);                                      // thin borders all round
  b.u32(fore ? (1u << 26) : 0u);                          // fill pattern in bits 26-31
  // Seven bits per colour, so fore must stay below 128 or it spills into the back colour. A fore
  // of 10 gives 0x2080 | 0x0A = 0x208A.
  b.u16(uint16_t(fore ? (0x41u << 7 | fore) : 0x2040u));  // back << 7 | fore
  return b;
}
Bytes xf5(uint16_t font, uint16_t format) {
  Bytes b;
  b.u16(font).u16(format).u16(0x0001).u8(0x20).u8(0).u32(0x0041 << 7 | 0x40);
  return b.u32(0).u32(0);
}
// A 16-bit character count, a flag byte of 0 for one byte per character, then the text. Count and
// byte length agree only because the texts are single-byte.
Bytes str8(std::string_view s) { return Bytes{}.u16(uint16_t(s.size())).u8(0).str(s); }

std::vector<uint8_t> biff2Sheet() {
  BiffBuilder b;
  b.bof(Biff::v2);
  // First row, row past the last, first column, column past the last: the cells below stay within
  // rows 0-3 and columns 0-2.
  b.record(rec::DIMENSIONS2, Bytes{}.u16(0).u16(4).u16(0).u16(3));
  b.record(rec::INTEGER, cell2(0, 0).u16(42));
  b.record(rec::NUMBER2, cell2(0, 1).f64(3.25));
  b.record(rec::LABEL2, cell2(1, 0).u8(5).str("hello"));
  b.record(rec::BOOLERR2, cell2(1, 1).u8(1).u8(0));
  // The last byte tells the two uses of BOOLERR apart: 0 makes the value a boolean (TRUE above), 1
  // makes it an error code, here 7 for #DIV/0!.
  b.record(rec::BOOLERR2, cell2(1, 2).u8(7).u8(1));
  b.record(rec::BLANK2, cell2(2, 0));
  // The stored result is 12.5 while the formula itself is the integer token 0x1E with 12, so the
  // two can be told apart in the output. The token length, 3, takes one byte here and two in the
  // later generations.
  b.record(rec::FORMULA2, cell2(3, 0).f64(12.5).u8(0).u8(3).u8(0x1E).u16(12));
  return b.eof().bytes();
}

// BIFF3 and BIFF4 sheets share their cell records; only the BOF and the FORMULA id differ.
std::vector<uint8_t> biff34Sheet(Biff version) {
  const uint16_t formula = version == Biff::v3 ? rec::FORMULA3 : rec::FORMULA4;
  BiffBuilder b;
  b.bof(version);
  b.record(rec::DIMENSIONS, Bytes{}.u16(0).u16(5).u16(0).u16(3));
  // Columns 0 to 1, 4096/256 = 16 characters wide.
  b.record(rec::COLWIDTH, Bytes{}.u8(0).u8(1).u16(4096));
  b.record(rec::NUMBER, cell(0, 0, 0).f64(-1234.5678));
  b.record(rec::LABEL, cell(0, 1, 0).u16(4).str("text"));
  b.record(rec::BLANK, cell(0, 2, 0));
  b.record(rec::BOOLERR, cell(1, 0, 0).u8(0).u8(0));
  b.record(rec::RK, cell(1, 1, 0).u32(rkInteger(-7)));
  // A formula with a string result: the text follows in a STRING record.
  b.record(formula, cell(2, 0, 0).u8(0).fill(5, 0).u16(0xFFFF).u16(0).u16(3).u8(0x1E).u16(1));
  // Has to follow its FORMULA directly. The formula's result field holds only a marker, type byte
  // 0 and 0xFFFF in its last two bytes, which says that the text comes next.
  b.record(rec::STRING, Bytes{}.u16(6).str("result"));
  b.record(rec::ROW, Bytes{}.u16(3).u16(0).u16(3).u16(600).u16(0).u16(0).u16(0).u16(0));
  b.record(rec::NUMBER, cell(4, 2, 0).f64(1e300));
  return b.eof().bytes();
}

// Globals then one worksheet; BOUNDSHEET needs the sheet's offset, so the globals are laid out
// twice.
template <class Globals, class Sheet>
std::vector<uint8_t> workbook(Globals globals, Sheet sheet) {
  // The probe pass exists only to measure the globals: its end is where the sheet's BOF will
  // stand. This holds because the offset is a fixed four-byte field, so `globals` must write the
  // same number of bytes whatever offset it gets.
  BiffBuilder probe;
  globals(probe, 0u);
  BiffBuilder b;
  globals(b, probe.offset());
  sheet(b);
  return b.bytes();
}

std::vector<uint8_t> biff5Workbook() {
  auto globals = [](BiffBuilder& b, uint32_t sheetAt) {
    b.bof(Biff::v5, Substream::globals);
    for (int i = 0; i < 5; ++i) b.record(rec::FONT, font5(i == 1 ? "Courier" : "Arial", 200));
    b.record(rec::FORMAT, Bytes{}.u16(164).u8(10).str("0.000;(0)"));
    // Only the last XF, index 15, uses the custom format 164. The sheet's cells all name XF 15, so
    // their texts depend on that format being found.
    for (int i = 0; i < 16; ++i) b.record(rec::XF, xf5(0, i == 15 ? 164 : 0));
    b.record(rec::BOUNDSHEET, Bytes{}.u32(sheetAt).u8(0).u8(0).u8(6).str("Sheet1"));
    b.eof();
  };
  auto sheet = [](BiffBuilder& b) {
    b.bof(Biff::v5);
    b.record(rec::DIMENSIONS, Bytes{}.u16(0).u16(6).u16(0).u16(8).u16(0));
    b.record(rec::RK, cell(0, 0, 15).u32(rkInteger(1000)));
    // MULRK is row, first column, then an XF and RK pair per cell, then the last column. Row 1
    // from column 2 with four pairs ends at column 5 and holds 0, 11, 22 and 33.
    Bytes mulrk = Bytes{}.u16(1).u16(2);
    for (int i = 0; i < 4; ++i) mulrk.u16(15).u32(rkInteger(i * 11));
    b.record(rec::MULRK, mulrk.u16(5));
    b.record(rec::MULBLANK, Bytes{}.u16(2).u16(0).u16(15).u16(15).u16(15).u16(2));
    b.record(rec::LABEL, cell(3, 0, 15).u16(5).str("BIFF5"));
    // After the text comes the count of formatting runs, one here, which switches to font 1 from
    // character 1 on.
    b.record(rec::RSTRING, cell(3, 1, 15).u16(4).str("rich").u8(1).u8(0).u8(1));
    // An embedded chart: none of its records is a cell of the sheet.
    b.bof(Biff::v5, Substream::chart);
    // A chart's own records share low bytes with cell records and with EOF (0x100A).
    b.record(0x1003, Bytes{}.fill(12, 1));
    b.record(0x1001, Bytes{}.u16(0));
    // A reader matching ids by their low byte would take this for the sheet's EOF and lose the
    // cells of rows 4 and 5.
    b.record(0x100A, Bytes{}.fill(16, 0));
    b.record(0x1006, Bytes{}.fill(8, 0));
    // Closes the chart only; the sheet's own records go on after it.
    b.eof();
    b.record(rec::NUMBER, cell(4, 0, 15).f64(2.5e-3));
    b.record(rec::BOOLERR, cell(5, 0, 15).u8(0x2A).u8(1));
    b.record(rec::WINDOW2, Bytes{}.u16(0x06B6).u16(0).u16(0).u32(0));
    b.eof();
  };
  return workbook(globals, sheet);
}

// Builds the workbook with `extraNumbers` further NUMBER cells, one per row from row 8 on. Row
// numbers are 16 bits wide, which bounds the count.
std::vector<uint8_t> biff8Workbook(int extraNumbers) {
  auto globals = [](BiffBuilder& b, uint32_t sheetAt) {
    b.bof(Biff::v8, Substream::globals);
    for (int i = 0; i < 5; ++i) b.record(rec::FONT, font8(i == 1 ? "Verdana" : "Arial", 200, 400));
    b.record(rec::FORMAT, Bytes{}.u16(164).raw(str8("#,##0.00;[Red]-#,##0.00").v));
    b.record(rec::FORMAT, Bytes{}.u16(165).raw(str8("yyyy-mm-dd hh:mm").v));
    // XFs 0-14 are plain. The three after them are the ones the cells use: 15 has font 1, custom
    // format 164 and a fill, 16 the date format, 17 built-in format 10 and another fill.
    for (int i = 0; i < 15; ++i) b.record(rec::XF, xf8(0, 0, 0));
    b.record(rec::XF, xf8(1, 164, 10));
    b.record(rec::XF, xf8(0, 165, 0));
    b.record(rec::XF, xf8(0, 10, 13));
    b.record(rec::BOUNDSHEET, Bytes{}.u32(sheetAt).u8(0).u8(0).u8(5).u8(0).str("Data1"));
    Bytes sst = Bytes{}.u32(4).u32(4);
    for (auto s : {"alpha", "beta", "", "a longer shared string"}) sst.raw(str8(s).v);
    b.record(rec::SST, sst);
    b.eof();
  };
  auto sheet = [extraNumbers](BiffBuilder& b) {
    b.bof(Biff::v8);
    b.record(rec::DIMENSIONS, Bytes{}.u32(0).u32(uint32_t(8 + extraNumbers)).u16(0).u16(6).u16(0));
    b.record(rec::COLINFO, Bytes{}.u16(1).u16(2).u16(5000).u16(15).u16(0).u16(0));
    b.record(rec::LABELSST, cell(0, 0, 15).u32(0));
    b.record(rec::LABELSST, cell(0, 1, 16).u32(3));
    // Entry 2 of the shared strings is the empty one, so this cell has a text of length zero.
    b.record(rec::LABELSST, cell(0, 2, 15).u32(2));
    b.record(rec::NUMBER, cell(1, 0, 15).f64(-98765.4321));
    b.record(rec::NUMBER, cell(1, 1, 16).f64(40000.75));
    b.record(rec::NUMBER, cell(1, 2, 17).f64(0.125));
    Bytes mulrk = Bytes{}.u16(2).u16(0);
    // Flag bits 3 mean an integer to be divided by 100: i = 1 stores 4 as 4 << 2 | 3 = 19, which
    // reads back as 0.04.
    for (int i = 0; i < 5; ++i) mulrk.u16(15).u32(uint32_t(i * 3 + 1) << 2 | 3u);  // /100 ints
    b.record(rec::MULRK, mulrk.u16(4));
    b.record(rec::MULBLANK, Bytes{}.u16(3).u16(1).u16(17).u16(17).u16(3));
    // A formula with a string result, then one with a number.
    b.record(rec::FORMULA,
             cell(4, 0, 15).u8(0).fill(5, 0).u16(0xFFFF).u16(0).u32(0).u16(3).u8(0x1E).u16(1));
    b.record(rec::STRING, Bytes{}.raw(str8("from formula").v));
    b.record(rec::FORMULA, cell(4, 1, 16).f64(3.5).u16(0).u32(0).u16(3).u8(0x1E).u16(2));
    b.record(rec::BOOLERR, cell(5, 0, 15).u8(1).u8(0));
    b.record(rec::BLANK, cell(5, 1, 17));
    // Each of these records takes 18 bytes with its header, so 1300 of them make 23,400 bytes,
    // more than the 20,476 data bytes one read buffer holds.
    for (int i = 0; i < extraNumbers; ++i) {
      b.record(rec::NUMBER, cell(uint16_t(8 + i), uint16_t(i % 4), 15).f64(i * 1.5 - 700.0));
    }
    b.record(rec::WINDOW2, Bytes{}.u16(0x06B6).u16(0).u16(0).u32(0).u16(0).u16(0).u32(0));
    // Merged ranges and a link (a URL with its description and location): records only a host
    // that asks for them sees.
    b.record(0x00E5, Bytes{}.u16(2).u16(0).u16(0).u16(0).u16(2).u16(4).u16(5).u16(1).u16(1));
    Bytes link = Bytes{}.u16(1).u16(1).u16(0).u16(0);
    for (uint8_t byte : {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11, 0x8C, 0x82, 0x00, 0xAA,
                         0x00, 0x4B, 0xA9, 0x0B}) {
      link.u8(byte);
    }
    // The final 5 counts the description's characters with the closing zero: "link" plus one.
    link.u32(2).u32(0x1D).u32(5);  // moniker, location and description
    for (char c : std::string("link")) link.u16(uint16_t(c));
    link.u16(0);
    for (uint8_t byte : {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11, 0x8C, 0x82, 0x00, 0xAA,
                         0x00, 0x4B, 0xA9, 0x0B}) {
      link.u8(byte);
    }
    // The URL's length is in bytes, not characters as for the description and location: 14
    // characters and the closing zero, two bytes each, make 30.
    link.u32(2 * 15);
    for (char c : std::string("http://a.test/")) link.u16(uint16_t(c));
    link.u16(0).u32(4);
    for (char c : std::string("top")) link.u16(uint16_t(c));
    b.record(0x01B8, link.u16(0));
    b.eof();
  };
  return workbook(globals, sheet);
}

std::vector<uint8_t> compound(std::vector<uint8_t> stream, const char* name) {
  return CfbBuilder{}.stream(name, std::move(stream)).bytes();
}

}  // namespace

std::vector<Document> fixtures() {
  std::vector<Document> out;
  out.push_back({"biff2", biff2Sheet()});
  out.push_back({"biff3", biff34Sheet(Biff::v3)});
  out.push_back({"biff4", biff34Sheet(Biff::v4)});
  out.push_back({"biff5-bare", biff5Workbook()});
  out.push_back({"biff5-book", compound(biff5Workbook(), "Book")});
  out.push_back({"biff8-bare", biff8Workbook(0)});
  out.push_back({"biff8-workbook", compound(biff8Workbook(0), "Workbook")});
  // Past the mini stream, and past one read buffer of records.
  out.push_back({"biff8-large", compound(biff8Workbook(1300), "Workbook")});
  std::vector<uint8_t> cut = biff8Workbook(40);
  // The last 300 bytes hold the EOF, the link, the merged ranges and WINDOW2, 160 bytes together,
  // and 140 bytes of the extra NUMBER cells. Seven of those go entirely and the one before them
  // keeps just its four-byte header, so the data ends inside a record.
  cut.resize(cut.size() - 300);
  out.push_back({"biff8-cut", cut});
  return out;
}

// ---- Corpus ----

std::vector<CorpusFile> corpusManifest() {
  std::vector<CorpusFile> out;
  const std::string dir = corpusDir();
  if (dir.empty()) return out;
  std::ifstream in(dir + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<std::string> col;
    std::stringstream ss(line);
    // Splitting this way yields no field after a trailing tab, so a row whose eighth column is
    // empty comes up one short and is skipped below.
    for (std::string field; std::getline(ss, field, '\t');) col.push_back(field);
    if (col.size() < 8) continue;
    CorpusFile f;
    f.path = col[0];
    // std::stoull throws when the column does not start with a number, which ends the whole
    // listing.
    f.bytes = std::stoull(col[1]);
    f.container = col[3];
    f.biff = col[5];
    f.encrypted = col[7] == "yes";
    out.push_back(f);
  }
  // Makes the order, and with it the files smallCorpusSample picks, independent of the order of
  // the manifest's rows.
  std::sort(out.begin(), out.end(),
            [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
  return out;
}

std::vector<CorpusFile> smallCorpusSample(size_t count, uint64_t maxBytes) {
  std::vector<CorpusFile> all = corpusManifest(), picked;
  std::map<std::string, int> perKind;
  // Round robin over (generation, container) so that every kind present is represented.
  for (int round = 0; round < 8 && picked.size() < count; ++round) {
    for (const CorpusFile& f : all) {
      if (picked.size() >= count) break;
      if (f.encrypted || f.bytes > maxBytes) continue;
      const std::string kind = f.biff + "/" + f.container;
      // perKind counts the files already taken of a kind, so a kind gives at most one file per
      // round and eight in all. One that has run out falls behind the round number and is passed
      // over from then on.
      if (perKind[kind] != round) continue;
      // Each round scans the list from the start again, so files taken earlier come up once more
      // and must be stepped over to reach the next of their kind.
      if (std::any_of(picked.begin(), picked.end(),
                      [&](const CorpusFile& p) { return p.path == f.path; }))
        continue;
      picked.push_back(f);
      ++perKind[kind];
    }
  }
  return picked;
}

std::vector<uint8_t> loadCorpusFile(const CorpusFile& f) {
  return readFile(corpusDir() + "/" + f.path);
}

std::vector<uint8_t> workbookStream(const std::vector<uint8_t>& file) {
  static constexpr uint8_t kSignature[4] = {0xD0, 0xCF, 0x11, 0xE0};
  if (file.size() < 4 || std::memcmp(file.data(), kSignature, 4) != 0) return file;
  TestHost host(file);
  CompoundFileApi api{};
  GetOLEInterface(&api);
  void* storage = api.openStorage(host.stream(), &host.services().memoryContext);
  std::vector<uint8_t> out;
  // An empty result makes sheetOffsets return a single 0, and countCells then finds no record
  // there and counts nothing.
  if (storage == nullptr) return out;
  const char* name = nullptr;
  // The order matters: in a document with both streams "Book" wins, and sheet offsets taken from
  // one stream do not fit the other. The stream that opens stays open for the read loop.
  for (const char* candidate : {"Book", "Workbook"}) {
    if (api.openStream(storage, candidate) != 0) {
      name = candidate;
      break;
    }
  }
  if (name != nullptr) {
    uint8_t chunk[8192];
    for (uint32_t n; (n = api.readStream(storage, chunk, sizeof chunk)) != 0;) {
      // The cap keeps the copy inside the chunk even if the returned count exceeds the size asked
      // for.
      out.insert(out.end(), chunk, chunk + std::min<uint32_t>(n, sizeof chunk));
    }
    api.closeStream(storage, name);
  }
  api.closeStorage(storage);
  return out;
}

namespace {

// A plain record walk over a byte vector.
struct Walker {
  // Held by reference, so the vector must outlive the walker.
  const std::vector<uint8_t>& s;
  size_t pos;
  uint16_t id = 0, length = 0;
  bool truncated = false;
  // The next record's header, or false at the end of the data (truncated when it ends inside a
  // record). A record longer than the filter's read buffer holds (20476 data bytes) also ends
  // the data, as it does for the filter.
  bool next() {
    // Also covers a start offset past the end, and keeps the unsigned subtraction below from
    // wrapping.
    if (pos >= s.size()) return false;
    if (s.size() - pos < 4) {
      truncated = true;
      return false;
    }
    id = uint16_t(s[pos] | s[pos + 1] << 8);
    length = uint16_t(s[pos + 2] | s[pos + 3] << 8);
    if (length > 20476) return false;
    if (s.size() - pos - 4 < length) {
      truncated = true;
      return false;
    }
    return true;
  }
  // Valid only after next() returned true, which has checked that the whole record lies within the
  // data.
  void consume() { pos += 4 + size_t(length); }
  uint8_t type() const { return uint8_t(id); }
  // Does no bounds check: the caller must first see that the record's length covers offset + 4.
  uint32_t u32At(size_t offset) const {
    const size_t p = pos + 4 + offset;
    return uint32_t(s[p]) | uint32_t(s[p + 1]) << 8 | uint32_t(s[p + 2]) << 16 |
           uint32_t(s[p + 3]) << 24;
  }
};

}  // namespace

std::vector<uint32_t> sheetOffsets(const std::vector<uint8_t>& stream) {
  Walker w{stream, 0};
  // Any other first record, or no data at all, counts as a single sheet at offset 0. A globals
  // substream that lists no worksheets gives an empty list instead.
  if (!w.next() || w.type() != 0x09 || w.id != 0x0809) return {0};
  std::vector<uint32_t> out;
  w.consume();
  while (w.next() && w.type() != 0x0A) {
    // BOUNDSHEET: offset (4), then the sheet type: byte 5 in BIFF8, byte 4 in BIFF5 is the
    // visibility and byte 5 the type in both.
    if (w.id == 0x0085 && w.length >= 6 && stream[w.pos + 4 + 5] == 0) out.push_back(w.u32At(0));
    w.consume();
  }
  return out;
}

namespace {

// Cell records by their full id, every generation's.
bool isCellRecord(uint16_t id) {
  // MULRK and MULBLANK are left out on purpose, as countCells derives their number of cells from
  // the record length.
  switch (id) {
    case 0x0001:
    case 0x0201:  // BLANK
    case 0x0002:  // INTEGER
    case 0x0003:
    case 0x0203:  // NUMBER
    case 0x0004:
    case 0x0204:  // LABEL
    case 0x0005:
    case 0x0205:  // BOOLERR
    case 0x0006:
    case 0x0206:
    case 0x0406:  // FORMULA
    case 0x007E:
    case 0x027E:  // RK
    case 0x00D6:  // RSTRING
    case 0x00FD:  // LABELSST
      return true;
    default:
      return false;
  }
}

bool isBof(uint16_t id) { return id == 0x0009 || id == 0x0209 || id == 0x0409 || id == 0x0809; }

}  // namespace

SheetCount countCells(const std::vector<uint8_t>& stream, uint32_t offset) {
  SheetCount c;
  // The offset counts from the start of the workbook stream, so a compound file has to go through
  // workbookStream first.
  Walker w{stream, offset};
  if (!w.next()) return c;
  if (w.id == 0x008F) {  // a BUNDLEHEADER before the BOF
    w.consume();
    if (!w.next()) return c;
  }
  if (!isBof(w.id)) return c;
  w.consume();
  int depth = 0;  // embedded substreams (charts) open inside the sheet
  while (w.next()) {
    if (isBof(w.id)) {
      ++depth;
    } else if (w.id == 0x000A) {
      // At depth 0 this is the sheet's own EOF; deeper, it closes one embedded substream and
      // counting resumes once the depth is back to 0.
      if (depth == 0) break;
      --depth;
    } else if (depth == 0) {
      if (w.id == 0x00BD) {
        // Row, first and last column take 6 bytes and each entry 6 more: a length of 30 gives (30
        // - 6) / 6 = 4 cells. Below 12 there is no whole entry.
        if (w.length >= 12) c.cells += (w.length - 6) / 6;
      } else if (w.id == 0x00BE) {
        // Entries here are a bare two-byte format index, so a length of 12 gives 3 cells.
        if (w.length >= 8) c.cells += (w.length - 6) / 2;
      } else if (isCellRecord(w.id) && w.length >= 6) {
        ++c.cells;  // row, column and format: the least a cell holds
      }
    }
    w.consume();
  }
  // Set only when the data breaks off inside a record. A missing EOF or an oversized record ends
  // the count without it.
  c.truncated = w.truncated;
  return c;
}

std::string describe(const SheetRun& run) {
  std::ostringstream out;
  out << (run.opened ? "opened" : "refused") << ' ' << run.records.size() << '\n';
  for (const Rec& r : run.records) {
    // A copy, so that pointers can be cleared without touching the run. They differ between runs
    // of the same document; the texts behind them are printed from the record's own strings
    // instead.
    XlsOutPayload p = r.p;
    // A kind without a case below is dumped at the full payload size. The cases narrow it to the
    // member that the kind fills, leaving out the bytes behind it.
    size_t size = sizeof p;
    switch (r.kind) {
      case kindDocument:
        size = sizeof p.document;
        break;
      case kindColumnWidths:
        size = sizeof p.columnWidths;
        break;
      case kindRow:
        size = sizeof p.row;
        break;
      case kindCell:
        p.cell.text = nullptr;
        p.cell.shadingHandle = nullptr;
        size = sizeof p.cell;
        break;
      case kindWindow:
        size = sizeof p.window;
        break;
      case kindObject:
        p.object.text = nullptr;
        size = sizeof p.object;
        break;
      case kindPageSetup:
        size = sizeof p.pageSetup;
        break;
      case kindMergedCells:
        size = sizeof p.mergedCells;
        break;
      case kindHyperlink:
        p.hyperlink.target = p.hyperlink.location = p.hyperlink.description = nullptr;
        size = sizeof p.hyperlink;
        break;
    }
    out << r.kind << ':';
    const auto* bytes = reinterpret_cast<const uint8_t*>(&p);
    static constexpr char kHex[] = "0123456789abcdef";
    // High half first, so 0x2A prints as "2a". Fields appear in memory order, which makes the text
    // fit for comparing runs of one build, not for storing across platforms.
    for (size_t i = 0; i < size; ++i) out << kHex[bytes[i] >> 4] << kHex[bytes[i] & 15];
    if (r.hasText) out << " text=" << r.text;
    if (r.kind == kindHyperlink)
      out << " link=" << r.link[0] << '|' << r.link[1] << '|' << r.link[2];
    if (r.hasShading) {
      out << " shading=" << r.shading.pattern << ',' << r.shading.percent << ','
          << r.shading.foreColour << ',' << r.shading.backColour;
    }
    out << '\n';
  }
  return out.str();
}

}  // namespace xlstest::robust
