// The BIFF records the library knows: their types, their names, and what the opening scans and
// the process driver do with each. This table is the one place that says so; the scans of
// src/entry and the dispatch of src/sheet are built from it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace xls::rec {

// Record types: the low byte of the 16-bit id. Every dispatcher identifies a record by its type
// alone, so a BIFF2 id and a later id with the same low byte (NUMBER 0x0003 and 0x0203, XF
// 0x0043 to 0x0443, BOF 0x0009 to 0x0809) reach one handler.
inline constexpr uint8_t DIMENSIONS = 0x00;
inline constexpr uint8_t BLANK = 0x01;
inline constexpr uint8_t INTEGER = 0x02;
inline constexpr uint8_t NUMBER = 0x03;
inline constexpr uint8_t LABEL = 0x04;
inline constexpr uint8_t BOOLERR = 0x05;
inline constexpr uint8_t FORMULA = 0x06;
inline constexpr uint8_t STRING = 0x07;
inline constexpr uint8_t ROW = 0x08;
inline constexpr uint8_t BOF = 0x09;
inline constexpr uint8_t EOF_ = 0x0A;  // EOF itself is a macro of the C library
inline constexpr uint8_t FORMAT = 0x1E;
inline constexpr uint8_t ARRAY = 0x21;
inline constexpr uint8_t DATEMODE = 0x22;  // the 1904 record
inline constexpr uint8_t COLWIDTH = 0x24;
inline constexpr uint8_t DEFAULTROWHEIGHT = 0x25;
inline constexpr uint8_t LEFTMARGIN = 0x26;
inline constexpr uint8_t RIGHTMARGIN = 0x27;
inline constexpr uint8_t TOPMARGIN = 0x28;
inline constexpr uint8_t BOTTOMMARGIN = 0x29;
inline constexpr uint8_t PRINTHEADERS = 0x2A;
inline constexpr uint8_t PRINTGRIDLINES = 0x2B;
inline constexpr uint8_t FILEPASS = 0x2F;
inline constexpr uint8_t FONT = 0x31;
inline constexpr uint8_t TABLE = 0x36;
inline constexpr uint8_t CONTINUE = 0x3C;
inline constexpr uint8_t WINDOW2 = 0x3E;
inline constexpr uint8_t CODEPAGE = 0x42;
inline constexpr uint8_t XF_OLD = 0x43;  // BIFF2 to BIFF4 XF, in the sheet's prologue
inline constexpr uint8_t DEFCOLWIDTH = 0x55;
inline constexpr uint8_t OBJ = 0x5D;
inline constexpr uint8_t COLINFO = 0x7D;
inline constexpr uint8_t RK = 0x7E;
inline constexpr uint8_t WSBOOL = 0x81;
inline constexpr uint8_t BOUNDSHEET = 0x85;
inline constexpr uint8_t BUNDLEHEADER = 0x8F;
inline constexpr uint8_t PALETTE = 0x92;  // 0x0892, a style extension of later writers, too
inline constexpr uint8_t STANDARDWIDTH = 0x99;
inline constexpr uint8_t SETUP = 0xA1;
inline constexpr uint8_t HLINK = 0xB8;  // 0x01B8
inline constexpr uint8_t SHRFMLA = 0xBC;
inline constexpr uint8_t MULRK = 0xBD;
inline constexpr uint8_t MULBLANK = 0xBE;
inline constexpr uint8_t RSTRING = 0xD6;
inline constexpr uint8_t XF = 0xE0;  // BIFF5 and BIFF8 XF, in the workbook globals
inline constexpr uint8_t MERGEDCELLS = 0xE5;
inline constexpr uint8_t MSODRAWING = 0xEC;
inline constexpr uint8_t SST = 0xFC;
inline constexpr uint8_t LABELSST = 0xFD;
inline constexpr uint8_t EXTSST = 0xFF;

// Full ids where the high byte matters.
inline constexpr uint16_t EOF_ID = 0x000A;  // chart records such as 0x100A share its low byte
inline constexpr uint16_t BUNDLEHEADER_ID = 0x008F;
inline constexpr uint16_t HLINK_ID = 0x01B8;
inline constexpr uint16_t MERGEDCELLS_ID = 0x00E5;
// The high byte of a BOF id names the generation: 0x00 BIFF2, 0x02 BIFF3, 0x04 BIFF4, 0x08
// BIFF5 and BIFF8 (told apart by the version field of the BOF data, 0x06 in its high byte for
// BIFF8).
inline constexpr uint8_t BOF_BIFF2 = 0x00, BOF_BIFF3 = 0x02, BOF_BIFF4 = 0x04, BOF_BIFF5 = 0x08;
// The high byte of a BIFF8 BOF's version field (0x0600); BIFF5 and BIFF7 have 0x05 there.
inline constexpr uint8_t kBiff8VersionHigh = 0x06;
constexpr bool isKnownBofGeneration(uint8_t idHigh) noexcept {
  return idHigh == BOF_BIFF2 || idHigh == BOF_BIFF3 || idHigh == BOF_BIFF4 || idHigh == BOF_BIFF5;
}

// Substream types of the BOF data (offset 2).
inline constexpr uint16_t kGlobals = 0x0005, kVbModule = 0x0006, kWorksheet = 0x0010,
                          kChart = 0x0020, kMacroSheet = 0x0040, kWorkspace = 0x0100;

}  // namespace xls::rec

namespace xls::biff {

// What an opening scan (the workbook globals, or a sheet's prologue) does with a record.
enum class Scan : uint8_t {
  skip,        // consumed unread
  stop,        // ends the scan with success; the record stays current (the globals' EOF, or
               // the sheet's first content record, where the process driver starts)
  encrypted,   // refuses the document
  emptySheet,  // refuses the sheet: it ends before any content
  substream,   // a BOF: the substream it opens (a chart) is skipped to its EOF
  dimensions,
  format,
  dateSystem,
  colInfo,
  defaultRowHeight,
  margin,
  printHeaders,
  printGridlines,
  font,
  xf,
  defColWidth,
  wsBool,
  setup,
  sst,
  codePage,
  palette,       // the workbook's colours, in the BIFF5/BIFF8 globals
  sheetPalette,  // the same in a sheet's prologue, where only BIFF3 and BIFF4 keep it
  count
};

// What the process driver does with a record of the sheet's content.
enum class Content : uint8_t {
  skip,  // consumed without output (a STRING that no FORMULA took lands here too)
  blank,
  integer,
  number,
  label,
  boolErr,
  formula,
  row,
  substream,  // a BOF inside the sheet: the embedded substream is skipped to its EOF
  window,
  obj,
  rk,
  standardWidth,
  mulRk,
  mulBlank,
  rString,
  labelSst,
  mergedCells,  // only when the host asked for merged ranges
  hyperlink,    // only when the host asked for hyperlinks
  count
};

struct RecordRule {
  uint8_t type;
  std::string_view name;
  Scan globals;   // in the BIFF5/BIFF8 workbook globals
  Scan prologue;  // in the sheet's prologue, up to its first content record
  Content content;
};

// Every record the library reads; a type not listed is skipped everywhere.
inline constexpr RecordRule kRecordRules[] = {
    {rec::DIMENSIONS, "DIMENSIONS", Scan::skip, Scan::dimensions, Content::skip},
    {rec::BLANK, "BLANK", Scan::skip, Scan::stop, Content::blank},
    {rec::INTEGER, "INTEGER", Scan::skip, Scan::stop, Content::integer},
    {rec::NUMBER, "NUMBER", Scan::skip, Scan::stop, Content::number},
    {rec::LABEL, "LABEL", Scan::skip, Scan::stop, Content::label},
    {rec::BOOLERR, "BOOLERR", Scan::skip, Scan::stop, Content::boolErr},
    {rec::FORMULA, "FORMULA", Scan::skip, Scan::stop, Content::formula},
    {rec::STRING, "STRING", Scan::skip, Scan::skip, Content::skip},
    {rec::ROW, "ROW", Scan::skip, Scan::stop, Content::row},
    {rec::BOF, "BOF", Scan::skip, Scan::substream, Content::substream},
    {rec::EOF_, "EOF", Scan::stop, Scan::emptySheet, Content::skip},
    {rec::FORMAT, "FORMAT", Scan::format, Scan::format, Content::skip},
    {rec::ARRAY, "ARRAY", Scan::skip, Scan::skip, Content::skip},
    // BIFF5 and BIFF8 keep the date system in the globals, earlier generations in the sheet.
    {rec::DATEMODE, "1904", Scan::dateSystem, Scan::dateSystem, Content::skip},
    {rec::COLWIDTH, "COLWIDTH", Scan::skip, Scan::colInfo, Content::skip},
    {rec::DEFAULTROWHEIGHT, "DEFAULTROWHEIGHT", Scan::skip, Scan::defaultRowHeight, Content::skip},
    {rec::LEFTMARGIN, "LEFTMARGIN", Scan::skip, Scan::margin, Content::skip},
    {rec::RIGHTMARGIN, "RIGHTMARGIN", Scan::skip, Scan::margin, Content::skip},
    {rec::TOPMARGIN, "TOPMARGIN", Scan::skip, Scan::margin, Content::skip},
    {rec::BOTTOMMARGIN, "BOTTOMMARGIN", Scan::skip, Scan::margin, Content::skip},
    {rec::PRINTHEADERS, "PRINTHEADERS", Scan::skip, Scan::printHeaders, Content::skip},
    {rec::PRINTGRIDLINES, "PRINTGRIDLINES", Scan::skip, Scan::printGridlines, Content::skip},
    {rec::FILEPASS, "FILEPASS", Scan::encrypted, Scan::encrypted, Content::skip},
    {rec::FONT, "FONT", Scan::font, Scan::font, Content::skip},
    {rec::TABLE, "TABLE", Scan::skip, Scan::skip, Content::skip},
    {rec::CONTINUE, "CONTINUE", Scan::skip, Scan::skip, Content::skip},
    {rec::WINDOW2, "WINDOW2", Scan::skip, Scan::skip, Content::window},
    {rec::CODEPAGE, "CODEPAGE", Scan::codePage, Scan::codePage, Content::skip},
    {rec::XF_OLD, "XF", Scan::skip, Scan::xf, Content::skip},
    {rec::DEFCOLWIDTH, "DEFCOLWIDTH", Scan::skip, Scan::defColWidth, Content::skip},
    {rec::OBJ, "OBJ", Scan::skip, Scan::stop, Content::obj},
    {rec::COLINFO, "COLINFO", Scan::skip, Scan::colInfo, Content::skip},
    {rec::RK, "RK", Scan::skip, Scan::stop, Content::rk},
    {rec::WSBOOL, "WSBOOL", Scan::skip, Scan::wsBool, Content::skip},
    {rec::BOUNDSHEET, "BOUNDSHEET", Scan::skip, Scan::skip, Content::skip},
    {rec::BUNDLEHEADER, "BUNDLEHEADER", Scan::skip, Scan::skip, Content::skip},
    {rec::PALETTE, "PALETTE", Scan::palette, Scan::sheetPalette, Content::skip},
    {rec::STANDARDWIDTH, "STANDARDWIDTH", Scan::skip, Scan::skip, Content::standardWidth},
    {rec::SETUP, "SETUP", Scan::skip, Scan::setup, Content::skip},
    {rec::HLINK, "HLINK", Scan::skip, Scan::skip, Content::hyperlink},
    {rec::SHRFMLA, "SHRFMLA", Scan::skip, Scan::skip, Content::skip},
    {rec::MULRK, "MULRK", Scan::skip, Scan::stop, Content::mulRk},
    {rec::MULBLANK, "MULBLANK", Scan::skip, Scan::stop, Content::mulBlank},
    {rec::RSTRING, "RSTRING", Scan::skip, Scan::stop, Content::rString},
    {rec::XF, "XF", Scan::xf, Scan::skip, Content::skip},
    {rec::MERGEDCELLS, "MERGEDCELLS", Scan::skip, Scan::skip, Content::mergedCells},
    {rec::MSODRAWING, "MSODRAWING", Scan::skip, Scan::stop, Content::skip},
    {rec::SST, "SST", Scan::sst, Scan::skip, Content::skip},
    {rec::LABELSST, "LABELSST", Scan::skip, Scan::stop, Content::labelSst},
    {rec::EXTSST, "EXTSST", Scan::skip, Scan::skip, Content::skip},
};

namespace detail {
constexpr bool sortedAndUnique() noexcept {
  for (size_t i = 1; i < std::size(kRecordRules); ++i) {
    if (kRecordRules[i - 1].type >= kRecordRules[i].type) return false;
  }
  return true;
}
}  // namespace detail
static_assert(detail::sortedAndUnique(), "one rule per record type, in type order");

// The rules by record type; a type without a rule is skipped everywhere and has no name.
inline constexpr std::array<RecordRule, 256> kRulesByType = [] {
  std::array<RecordRule, 256> byType{};
  for (size_t t = 0; t < byType.size(); ++t) {
    byType[t] = {static_cast<uint8_t>(t), {}, Scan::skip, Scan::skip, Content::skip};
  }
  for (const RecordRule& rule : kRecordRules) byType[rule.type] = rule;
  return byType;
}();

constexpr const RecordRule& recordRule(uint8_t type) noexcept { return kRulesByType[type]; }

static_assert(recordRule(rec::LABELSST).content == Content::labelSst);
static_assert(recordRule(rec::EOF_).globals == Scan::stop);
static_assert(recordRule(0x12).name.empty() && recordRule(0x12).prologue == Scan::skip);

}  // namespace xls::biff
