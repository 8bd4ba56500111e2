// Internals of the custom number format engine: the parsed section set, the section chooser and
// the three renderers. Private to src/numfmt and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry/context.h"

// A section keeps at most 255 characters, a bracket content (and so a condition) at most 127.
inline constexpr size_t kSectionCapacity = 255;
inline constexpr size_t kSectionBufferSize = kSectionCapacity + 1;
inline constexpr size_t kBracketCapacity = 127;
inline constexpr size_t kMaxSections = 4;
// Every call renders into one zero-filled buffer with room for 273 characters of display text.
inline constexpr size_t kOutputCapacity = 273;
inline constexpr size_t kOutputBufferSize = kOutputCapacity + 1;

enum XlsSectionClass : int32_t {
  kSectionNumeric = 0,
  kSectionEmpty = 1,
  kSectionScientific = 2,
  kSectionDateTime = 3,
  kSectionFraction = 4,
};

struct XlsSection {
  char text[kSectionBufferSize];  // format characters as written, brackets removed
  uint16_t length;
  int32_t colour;                        // 0x00BBGGRR of its colour bracket; black without
  char condition[kBracketCapacity + 1];  // empty when none (third and fourth never keep one)
};

// One format code split into its sections.
struct XlsSectionSet {
  XlsSection sections[kMaxSections];
  uint8_t count;      // 1 to 4; 0 for an entry without text
  bool moreThanFour;  // a ';' ended the fourth section: the code has no text section
};

// Splits the entry's formatLength characters into sections; reads nothing beyond them.
void xlsParseSections(const XlsContext* ctx, const XlsCustomFormat* entry,
                      XlsSectionSet* set) noexcept;
// The parsed sections of entry, from the context's cache when it has them; otherwise parsed into
// scratch (and remembered when the cache has room).
const XlsSectionSet* xlsSectionsFor(XlsContext* ctx, const XlsCustomFormat* entry,
                                    XlsSectionSet* scratch) noexcept;

// textMode 0: the section for value into sectionText (256 bytes), sets sectionColour, returns the
// magnitude flag. textMode 1: the fourth section of a four-section code; returns 1 when found.
int32_t xlsSelectSection(XlsContext* ctx, const XlsCustomFormat* entry, double value,
                         char* sectionText, int32_t textMode) noexcept;
// 1 when condition (such as "<=-10") holds for value; *magnitudeFlag is 1 when every value the
// condition admits is negative.
int32_t xlsTestCondition(double value, const char* condition, int32_t* magnitudeFlag) noexcept;
int32_t xlsClassifySection(const char* sectionText) noexcept;

// The renderers append to output (kOutputBufferSize bytes, NUL-terminated, zero-filled at the
// start of the call) and may change sectionText. The numeric and scientific renderers return 0,
// or 1 without writing when the value's integer digits pass 63 characters: such a value is left
// to the General rule.
int32_t xlsFormatNumber(char* output, char* sectionText, double value,
                        int32_t magnitudeFlag) noexcept;
// Percent and thousands scaling; removes the scaling commas from sectionText.
double xlsScaleForSection(double value, char* sectionText) noexcept;
// Appends the integer digits (a leading '-' for a negative value) laid into pattern.
void xlsFillInteger(char* output, const char* pattern, const char* digits, int32_t magnitudeFlag,
                    int32_t anyPlaceholder) noexcept;
// Appends the fraction digits laid into pattern.
void xlsFillFraction(char* output, const char* pattern, const char* digits) noexcept;
int32_t xlsFormatScientific(char* output, char* sectionText, double value,
                            int32_t magnitudeFlag) noexcept;
// Appends letter, sign and digits of exponentText ("%d" of the exponent) laid into exponentPart.
void xlsFillExponent(char* output, const char* exponentPart, const char* exponentText) noexcept;
void xlsFormatDateTime(char* output, char* sectionText, double value, bool date1904) noexcept;

// Appends up to length characters of text to output, as far as the output capacity allows.
void xlsAppendOutput(char* output, const char* text, size_t length) noexcept;

// A digit placeholder of a numeric or scientific pattern.
constexpr bool xlsIsPlaceholder(char c) noexcept { return c == '0' || c == '#' || c == '?'; }

// Follows the literals of a section walked one character at a time: text between double quotes
// (the quotes included) and a character after a backslash (the backslash included).
struct XlsLiteralScan {
  bool inQuote = false;
  bool escaped = false;
  // True when c belongs to a literal.
  bool literal(char c) noexcept {
    if (escaped) {
      escaped = false;
      return true;
    }
    if (inQuote) {
      if (c == '"') inQuote = false;
      return true;
    }
    if (c == '"') {
      inQuote = true;
    } else if (c == '\\') {
      escaped = true;
    } else {
      return false;
    }
    return true;
  }
};

// The right-to-left placement of digits into an integer or exponent pattern, shared by
// xlsFillInteger and xlsFillExponent.
struct XlsPatternFill {
  // Rules.
  bool groupingFromStart;   // exponents group from the start
  bool zeroWholePartRule;   // '#' swallows a whole part of exactly "0"
  bool textPlaceholder;     // a bare '@' is a text placeholder (else shown as written)
  bool alwaysPlaceSurplus;  // digits no placeholder took are always shown
  bool anyPlaceholder;      // the section has a digit placeholder
  // Findings.
  bool bareAt;
  bool quotedAt;
  int32_t dollars;    // '$' characters of the pattern, not counting "\$" and "_$"
  size_t digitsLeft;  // digits that no placeholder took and that were not placed
};
inline constexpr size_t kFillCapacity = 1023;
// Writes the filled pattern, left to right and NUL-terminated, into dest (kFillCapacity + 1
// bytes). Reads at most kSectionCapacity characters of pattern.
void xlsFillPattern(char* dest, const char* pattern, const char* digits, size_t digitCount,
                    XlsPatternFill& fill) noexcept;
