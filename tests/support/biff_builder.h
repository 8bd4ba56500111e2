// Builders for BIFF record streams used as test fixtures.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace xlstest {

// Little-endian field writer.
struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint8_t x) {
    v.push_back(x);
    return *this;
  }
  Bytes& u16(uint16_t x) { return u8(uint8_t(x)).u8(uint8_t(x >> 8)); }
  Bytes& u32(uint32_t x) { return u16(uint16_t(x)).u16(uint16_t(x >> 16)); }
  Bytes& f64(double d) {
    const auto b = std::bit_cast<uint64_t>(d);
    return u32(uint32_t(b)).u32(uint32_t(b >> 32));
  }
  Bytes& str(std::string_view s) {
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& raw(const std::vector<uint8_t>& b) {
    v.insert(v.end(), b.begin(), b.end());
    return *this;
  }
  Bytes& fill(size_t n, uint8_t x = 0) {
    v.insert(v.end(), n, x);
    return *this;
  }
  size_t size() const { return v.size(); }
};

enum class Biff : uint8_t { v2 = 2, v3 = 3, v4 = 4, v5 = 5, v8 = 8 };
enum class Substream : uint16_t {
  globals = 0x0005,
  vbModule = 0x0006,
  worksheet = 0x0010,
  chart = 0x0020,
  macro = 0x0040,
  workspace = 0x0100,
};

class BiffBuilder {
 public:
  BiffBuilder& record(uint16_t id, const Bytes& body) {
    return header(id, uint16_t(body.v.size()), body);
  }
  // Writes a header that may lie about the size: the way to build a corrupt stream in one line.
  BiffBuilder& header(uint16_t id, uint16_t claimedSize, const Bytes& body) {
    out_.u16(id).u16(claimedSize).raw(body.v);
    return *this;
  }
  BiffBuilder& raw(const std::vector<uint8_t>& b) {
    out_.raw(b);
    return *this;
  }
  // A BOF of the generation's own id (0x0009, 0x0209, 0x0409, 0x0809).
  BiffBuilder& bof(Biff version, Substream kind = Substream::worksheet);
  BiffBuilder& eof() { return record(0x000A, Bytes{}); }
  // Current length of the stream: the offset of the next record.
  uint32_t offset() const { return uint32_t(out_.v.size()); }
  const std::vector<uint8_t>& bytes() const { return out_.v; }

 private:
  Bytes out_;
};

// Record ids used by the fixtures (the generation's usual id).
namespace rec {
inline constexpr uint16_t DIMENSIONS2 = 0x0000, DIMENSIONS = 0x0200;
inline constexpr uint16_t BLANK2 = 0x0001, BLANK = 0x0201;
inline constexpr uint16_t INTEGER = 0x0002;
inline constexpr uint16_t NUMBER2 = 0x0003, NUMBER = 0x0203;
inline constexpr uint16_t LABEL2 = 0x0004, LABEL = 0x0204;
inline constexpr uint16_t BOOLERR2 = 0x0005, BOOLERR = 0x0205;
inline constexpr uint16_t FORMULA2 = 0x0006, FORMULA = 0x0006, FORMULA3 = 0x0206, FORMULA4 = 0x0406;
inline constexpr uint16_t STRING2 = 0x0007, STRING = 0x0207;
inline constexpr uint16_t ROW2 = 0x0008, ROW = 0x0208;
inline constexpr uint16_t EOF_ = 0x000A;
inline constexpr uint16_t FORMAT2 = 0x001E, FORMAT = 0x041E;
inline constexpr uint16_t ARRAY2 = 0x0021, ARRAY = 0x0221;
inline constexpr uint16_t DATEMODE = 0x0022;  // the 1904 record
inline constexpr uint16_t COLWIDTH = 0x0024;
inline constexpr uint16_t DEFAULTROWHEIGHT2 = 0x0025, DEFAULTROWHEIGHT = 0x0225;
inline constexpr uint16_t LEFTMARGIN = 0x0026, RIGHTMARGIN = 0x0027, TOPMARGIN = 0x0028,
                          BOTTOMMARGIN = 0x0029;
inline constexpr uint16_t PRINTHEADERS = 0x002A, PRINTGRIDLINES = 0x002B;
inline constexpr uint16_t FILEPASS = 0x002F;
inline constexpr uint16_t FONT2 = 0x0031, FONT = 0x0231;
inline constexpr uint16_t CONTINUE = 0x003C;
inline constexpr uint16_t WINDOW2_2 = 0x003E, WINDOW2 = 0x023E;
inline constexpr uint16_t XF2 = 0x0043, XF3 = 0x0243, XF4 = 0x0443, XF = 0x00E0;
inline constexpr uint16_t DEFCOLWIDTH = 0x0055;
inline constexpr uint16_t OBJ = 0x005D;
inline constexpr uint16_t COLINFO = 0x007D;
inline constexpr uint16_t RK = 0x027E;
inline constexpr uint16_t WSBOOL = 0x0081;
inline constexpr uint16_t BOUNDSHEET = 0x0085;
inline constexpr uint16_t BUNDLEHEADER = 0x008F;
inline constexpr uint16_t PALETTE = 0x0092;
inline constexpr uint16_t STANDARDWIDTH = 0x0099;
inline constexpr uint16_t SETUP = 0x00A1;
inline constexpr uint16_t MULRK = 0x00BD, MULBLANK = 0x00BE;
inline constexpr uint16_t RSTRING = 0x00D6;
inline constexpr uint16_t MSODRAWING = 0x00EC;
inline constexpr uint16_t SST = 0x00FC, EXTSST = 0x00FF;
inline constexpr uint16_t LABELSST = 0x00FD;
}  // namespace rec

// Bodies of BIFF8 records the end-to-end tests build workbooks from.
namespace body8 {
// FORMAT: index, 8-bit text.
inline Bytes format(uint16_t index, std::string_view text) {
  return Bytes().u16(index).u16(uint16_t(text.size())).u8(0).str(text);
}
// XF: font 0, the format index, a cell format with default alignment and no borders or fill.
inline Bytes xf(uint16_t formatIndex) {
  return Bytes().u16(0).u16(formatIndex).u16(0x0001).u8(0x20).u8(0).u8(0).u8(0).fill(10);
}
inline Bytes number(uint16_t row, uint16_t column, uint16_t xf, double value) {
  return Bytes().u16(row).u16(column).u16(xf).f64(value);
}
inline Bytes labelSst(uint16_t row, uint16_t column, uint16_t xf, uint32_t index) {
  return Bytes().u16(row).u16(column).u16(xf).u32(index);
}
}  // namespace body8

// A BIFF8 workbook stream of one sheet "S": the globals (the records given, then the sheet's
// entry), then the sheet (the records given).
inline std::vector<uint8_t> oneSheetBook8(
    const std::vector<std::pair<uint16_t, Bytes>>& globalsRecords,
    const std::vector<std::pair<uint16_t, Bytes>>& sheetRecords) {
  BiffBuilder globals;
  globals.bof(Biff::v8, Substream::globals);
  for (const auto& [id, body] : globalsRecords) globals.record(id, body);
  const uint32_t entry = globals.offset();
  globals.record(rec::BOUNDSHEET, Bytes{}.u32(0).u8(0).u8(0).u8(1).u8(0).str("S")).eof();
  std::vector<uint8_t> out = globals.bytes();
  const auto offset = uint32_t(out.size());
  for (int b = 0; b < 4; ++b) out[entry + 4 + size_t(b)] = uint8_t(offset >> (8 * b));
  BiffBuilder sheet;
  sheet.bof(Biff::v8, Substream::worksheet);
  for (const auto& [id, body] : sheetRecords) sheet.record(id, body);
  sheet.eof();
  out.insert(out.end(), sheet.bytes().begin(), sheet.bytes().end());
  return out;
}

}  // namespace xlstest
