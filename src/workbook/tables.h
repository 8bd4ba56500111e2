// Workbook table entries: fonts, cell formats, custom number formats and shared strings.
#pragma once

#include <cstdint>

#include "xlsfilter.h"

// One FONT record. Lists are newest first; lookups by index go through an index array.
struct XlsFont {
  XlsFont* next;
  int32_t index;      // font index as cell formats name it (index 4 is never used)
  char faceName[32];  // NUL-padded; 32 characters fill it without a NUL
  int32_t pointSize;
  uint8_t bold;
  uint8_t italic;
  uint8_t underline;
  uint8_t strikeout;
  uint8_t charset;
  uint8_t family;
  int32_t colour;        // 0x00BBGGRR
  uint16_t colourIndex;  // the record's palette index (BIFF3 to BIFF8), for a later PALETTE
};

// One XF record, already translated for the host.
struct XlsXF {
  XlsXF* next;
  int32_t index;
  int32_t fontIndex;
  int32_t formatIndex;  // index into the format code map
  uint8_t alignment;
  int32_t backgroundColour;  // -1 = no fill
  int32_t hasBorder;
  uint8_t leftBorderStyle;
  int32_t leftBorderColour;
  uint8_t topBorderStyle;
  int32_t topBorderColour;
  uint8_t rightBorderStyle;
  int32_t rightBorderColour;
  uint8_t bottomBorderStyle;
  int32_t bottomBorderColour;
  XlsShading shading;  // BIFF8 only
  // The record's fill and border colour indexes, from which the colours above are worked out
  // (again when a PALETTE record comes after the XF). BIFF8 keeps the fill pattern in
  // fillPattern's low 6 bits; BIFF2 has none of them.
  uint8_t fillPattern;
  uint8_t fillFore;
  uint8_t fillBack;
  uint8_t topColourIndex;
  uint8_t leftColourIndex;
  uint8_t bottomColourIndex;
  uint8_t rightColourIndex;
  // What a cell with this format gets, worked out at its first cell and kept while the tables
  // it comes from stay unchanged: valid while preparedGeneration equals the context's
  // tableGeneration (0: never prepared).
  uint32_t preparedGeneration;
  bool preparedFont;     // the font was found: the whole block applies, font included
  bool preparedShaded;   // BIFF8: the cells get a shading handle
  int32_t preparedCode;  // the number format code
  // The alignment with the defaults of each cell type applied (XlsCellKind in src/sheet).
  uint8_t preparedAlignment[4];
  XlsCellAttr prepared;
};

struct XlsCustomFormat {
  char* formatText;  // NUL-terminated, owned by the table
  uint16_t formatLength;
  uint16_t formatCode;  // 164 and up
};

struct XlsSstEntry {
  uint32_t length;  // bytes of the text: up to 3 a character in UTF-8
  char* text;       // at least `length` bytes; null only for an entry never filled
};
