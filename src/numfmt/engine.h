// Internals of the custom number format engine: the parsed section set, the section chooser and
// the three renderers. Private to src/numfmt and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "entry/context.h"
#include "support/bytes.h"

// A section keeps at most 255 characters, a bracket content (and so a condition) at most 127.
inline constexpr size_t kSectionCapacity = 255;
inline constexpr size_t kSectionBufferSize = kSectionCapacity + 1;
inline constexpr size_t kBracketCapacity = 127;
inline constexpr size_t kMaxSections = 4;
// Every call renders into one zero-filled buffer with room for 273 characters of display text.
inline constexpr size_t kOutputCapacity = 273;
inline constexpr size_t kOutputBufferSize = kOutputCapacity + 1;
// In UTF-8 a character may take several bytes. Only the literals of a section bring characters
// above 0x7F, and a section holds at most kSectionCapacity bytes: 273 characters of display text
// always fit this many bytes.
inline constexpr size_t kUtf8OutputCapacity = kOutputCapacity + kSectionCapacity;
inline constexpr size_t kUtf8OutputBufferSize = kUtf8OutputCapacity + 1;

enum XlsSectionClass : int32_t {
  kSectionNumeric = 0,
  kSectionEmpty = 1,
  kSectionScientific = 2,
  kSectionDateTime = 3,
  kSectionFraction = 4,
};

struct XlsSection {
  char text[kSectionBufferSize];  // format characters as written, brackets and fills removed
  uint16_t length;
  int32_t colour;                        // 0x00BBGGRR of its colour bracket; black without
  char condition[kBracketCapacity + 1];  // empty when none (third and fourth never keep one)
};

// One format code split into its sections.
struct XlsSectionSet {
  XlsSection sections[kMaxSections];
  uint8_t count;      // 1 to 4; 0 for an entry without text
  bool moreThanFour;  // a ';' ended the fourth section: the code has no text section
  bool utf8;          // the code is UTF-8: a character above 0x7F takes several bytes
};

// Splits the entry's formatLength characters into sections; reads nothing beyond them.
void xlsParseSections(const XlsContext* ctx, const XlsCustomFormat* entry,
                      XlsSectionSet* set) noexcept;

// textMode 0: the section for value into sectionText (256 bytes), sets sectionColour, returns the
// magnitude flag. textMode 1: the section texts are shown by (XlsFormatPlan::textIndex); returns
// 1 when found.
int32_t xlsSelectSection(XlsContext* ctx, const XlsCustomFormat* entry, double value,
                         char* sectionText, int32_t textMode) noexcept;
// 1 when condition (such as "<=-10") holds for value; *magnitudeFlag is 1 when every value the
// condition admits is negative.
int32_t xlsTestCondition(double value, const char* condition, int32_t* magnitudeFlag) noexcept;
int32_t xlsClassifySection(const char* sectionText) noexcept;

// Percent and thousands scaling; removes the scaling commas from sectionText.
double xlsScaleForSection(double value, char* sectionText) noexcept;
// Appends the integer digits (a leading '-' for a negative value) laid into pattern.
void xlsFillInteger(char* output, const char* pattern, const char* digits, int32_t magnitudeFlag,
                    int32_t anyPlaceholder) noexcept;
// Appends the fraction digits laid into pattern.
void xlsFillFraction(char* output, const char* pattern, const char* digits) noexcept;
// Appends letter, sign and digits of exponentText ("%d" of the exponent) laid into exponentPart.
void xlsFillExponent(char* output, const char* exponentPart, const char* exponentText) noexcept;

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

// ---- Sections made ready for rendering ----
//
// Everything a renderer learns from the section text alone (its class, the scaling, the split
// into patterns, the pieces of each pattern, the date and time fields) is worked out once per
// section and kept with the parsed code, so that a cell does only the work that depends on its
// value.

// A condition made ready for testing: the operator and the limit it was written with.
enum class XlsConditionOp : uint8_t {
  never,  // fewer than two characters, or no operator: never holds
  less,
  greater,
  equal,
  lessEqual,
  greaterEqual,
  unequal,
};
struct XlsCondition {
  XlsConditionOp op;
  double limit;
};
XlsCondition xlsReadCondition(const char* condition) noexcept;
// As xlsTestCondition, for a condition already read.
inline int32_t xlsConditionHolds(const XlsCondition& condition, double value,
                                 int32_t* magnitudeFlag) noexcept {
  *magnitudeFlag = 0;
  const double limit = condition.limit;
  bool holds = false;
  switch (condition.op) {
    case XlsConditionOp::never:
      return 0;
    case XlsConditionOp::less:
      holds = value < limit;
      break;
    case XlsConditionOp::greater:
      holds = value > limit;
      break;
    case XlsConditionOp::equal:
      holds = value == limit;
      break;
    case XlsConditionOp::lessEqual:
      holds = value <= limit;
      break;
    case XlsConditionOp::greaterEqual:
      holds = value >= limit;
      break;
    case XlsConditionOp::unequal:
      holds = value != limit;
      break;
  }
  if (holds && ((condition.op == XlsConditionOp::less && limit <= 0.0) ||
                (condition.op == XlsConditionOp::lessEqual && limit < 0.0))) {
    *magnitudeFlag = 1;
  }
  return holds ? 1 : 0;
}

// The output buffer of a call (capacity + 1 bytes: kOutputBufferSize, or kUtf8OutputBufferSize for
// UTF-8 texts) with its fill level. NUL-terminated only by finish().
struct XlsOutput {
  char* text;
  size_t used;
  size_t capacity = kOutputCapacity;
  void put(char c) noexcept {
    if (used < capacity) text[used++] = c;
  }
  void put(const char* s, size_t n) noexcept {
    const size_t room = capacity - used;
    if (n > room) n = room;
    xlsCopyBytes(text + used, s, n);
    used += n;
  }
  void finish() noexcept { text[used] = 0; }
};

// One piece of a numeric, fraction or exponent pattern. '\', '_' and quotes are read from the
// left, so that they keep their meaning when the pattern is then walked from the right.
enum class XlsPiece : uint8_t {
  space,
  escaped,
  quoted,
  comma,
  hash,
  zero,
  question,
  at,
  other,
  none
};
struct XlsToken {
  XlsPiece piece;
  char ch;         // escaped and other: the character shown; comma: 1 after a placeholder
  uint8_t start;   // quoted: first character inside the quotes, counted from the text's start
  uint8_t length;  // quoted: characters inside the quotes
};
// A pattern: a run of the section's tokens, with what the fillers need to know about it.
struct XlsPattern {
  uint16_t first;  // its first token
  uint16_t count;  // its tokens
  bool hasAt;      // a '@' anywhere in it, quoted, escaped or bare
  bool bareAt;     // a '@' outside quotes and escapes
  bool quotedAt;   // a '@' inside a quoted literal
};
// Splits text[begin, end) into tokens appended at tokens[*count] and describes them.
XlsPattern xlsTokenizePattern(const char* text, size_t begin, size_t end, XlsToken* tokens,
                              uint16_t* count) noexcept;

// The fields of a date and time section.
enum class XlsDateKind : uint8_t {
  literal,
  year,
  monthName,
  monthOrMinute,
  month,
  minute,
  weekday,
  day,
  hour,
  second,
  ampm,
  fraction,
  elapsedHours,
  elapsedMinutes,
  elapsedSeconds,
};
// Variants: 1 short or one digit, 2 long or two digits, 3 a single letter. For AM/PM: 1
// capitals, 2 small, 3 small letter, 4 capital letter. For fractions and elapsed counts: the
// minimum digit count.
struct XlsDateField {
  XlsDateKind kind;
  uint8_t variant;
  char ch;         // one-character literal
  uint8_t start;   // quoted literal: first character inside the quotes
  uint8_t length;  // quoted literal: its characters; 0 for a one-character literal
};

inline constexpr size_t kPlainLiteralSize = 16;

struct XlsCompiledSection {
  bool ready;
  bool utf8;  // the text is UTF-8 (set before compiling)
  // A General section: the value by the General rule, at generalAt among the literalLength
  // characters of text (its literal characters as shown).
  bool general;
  uint16_t generalAt;
  uint16_t literalLength;
  uint8_t sectionClass;
  // The text as the renderer reads it, up to its first NUL; a numeric section has lost its
  // scaling commas.
  char text[kSectionBufferSize];
  // Numeric and scientific sections.
  bool percent;               // the value is multiplied by 100
  uint8_t thousands;          // and then by 0.001 this many times
  bool literalAt;             // a '@' in a literal: the integer part ends the text
  bool anyPlaceholder;        // a digit placeholder anywhere
  int32_t decimals;           // placeholders of the fraction pattern
  int32_t wholePlaceholders;  // placeholders of the integer pattern (scientific)
  // A plain amount: literals, then "0" or "#,##0" (plainGrouping), and when it has decimals
  // as many '0' then literals; plainLead integer tokens of literals come first.
  bool plainAmount;
  bool plainGrouping;
  uint16_t plainLead;
  // The literals of a plain amount as they show, in front of it and after its decimals, kept
  // when each takes at most kPlainLiteralSize characters (plainLiteralsKept); otherwise the
  // renderer walks their tokens.
  bool plainLiteralsKept;
  uint8_t plainHeadLength;
  uint8_t plainTailLength;
  char plainHead[kPlainLiteralSize];
  char plainTail[kPlainLiteralSize];
  XlsPattern integer;
  XlsPattern fraction;
  XlsPattern exponent;      // the exponent's digit pattern
  uint16_t exponentLength;  // the exponent part with its letter and sign rule; 0 for none
  char exponentLetter;
  bool exponentPlus;
  // A plain scientific section ("0.00E+00"): one '0' before the point, only '0' after it and
  // one to three in the exponent (from four on the exponent's digits are grouped), no literals;
  // its text is the mantissa's digits and the padded exponent.
  bool plainScientific;
  // Fraction sections ("# ?/10", "?/100", "# ??/??"): the whole part's pattern (with the
  // literals in front of it; the literals alone when there is no whole part), what stands
  // between it and the numerator, the numerator's placeholders, the denominator as written (or
  // its placeholders) and the literals after it.
  bool fractionShown;    // false: the section is left to the General rule
  int32_t denominator;   // the written denominator; 0 when it is to be found
  uint32_t searchLimit;  // the largest denominator to be found (99 for "??"); 0 when written
  XlsPattern denominatorPlaces;
  bool hasWhole;
  bool wholeShowsZero;  // a '0' in the whole part's pattern shows a whole part of 0
  XlsPattern whole;
  XlsPattern separator;
  XlsPattern numerator;
  XlsPattern suffix;
  uint8_t denominatorAt;
  uint8_t denominatorLength;
  // Date and time sections.
  uint16_t fieldCount;
  bool twelveHour;
  int32_t fractionDigits;
  union {
    XlsToken tokens[kSectionCapacity];
    XlsDateField fields[kSectionCapacity];
  };
};

// Makes sectionText (read up to its first NUL, at most kSectionCapacity characters) ready.
void xlsCompileSection(const char* sectionText, XlsCompiledSection* section) noexcept;
// The class-specific parts; section->text is in place.
void xlsCompileNumeric(XlsCompiledSection* section) noexcept;
void xlsCompileScientific(XlsCompiledSection* section) noexcept;
void xlsCompileDateTime(XlsCompiledSection* section) noexcept;
void xlsCompileFraction(XlsCompiledSection* section) noexcept;
// The renderers for sections made ready; the same results as the renderers above.
int32_t xlsRenderNumber(XlsOutput& out, const XlsCompiledSection& section, double value,
                        int32_t magnitudeFlag) noexcept;
int32_t xlsRenderScientific(XlsOutput& out, const XlsCompiledSection& section, double value,
                            int32_t magnitudeFlag) noexcept;
void xlsRenderDateTime(XlsOutput& out, const XlsCompiledSection& section, double value,
                       bool date1904) noexcept;
// A fraction section; 1 (nothing written) when the value is left to the General rule.
int32_t xlsRenderFraction(XlsOutput& out, const XlsCompiledSection& section, double value,
                          int32_t magnitudeFlag) noexcept;

// The rules of the right-to-left placement of digits into an integer or exponent pattern.
struct XlsFillRules {
  bool groupingFromStart;   // exponents group from the start
  bool zeroWholePartRule;   // '#' swallows a whole part of exactly "0"
  bool textPlaceholder;     // a bare '@' is a text placeholder (else shown as written)
  bool alwaysPlaceSurplus;  // digits no placeholder took are always shown
  bool anyPlaceholder;      // the section has a digit placeholder
};
inline constexpr size_t kFillCapacity = 1023;
// The filled pattern, built from the right end of its buffer: at most kFillCapacity characters
// of the walk, as many surplus digits, and room for a sign in front.
struct XlsFilled {
  char buffer[2 * kFillCapacity + 8];
  size_t begin;       // the text is buffer[begin, sizeof buffer)
  size_t digitsLeft;  // digits that no placeholder took and that were not placed
  const char* text() const noexcept { return buffer + begin; }
  size_t length() const noexcept { return sizeof buffer - begin; }
};
void xlsFillTokens(XlsFilled& filled, const XlsToken* tokens, const XlsPattern& pattern,
                   const char* text, const char* digits, size_t digitCount,
                   const XlsFillRules& rules) noexcept;
// xlsFillInteger and xlsFillFraction for a pattern made ready; digits need no NUL.
void xlsPutInteger(XlsOutput& out, const XlsToken* tokens, const XlsPattern& pattern,
                   const char* text, const char* digits, size_t digitCount, int32_t magnitudeFlag,
                   bool anyPlaceholder) noexcept;
void xlsPutFraction(XlsOutput& out, const XlsToken* tokens, const XlsPattern& pattern,
                    const char* text, const char* digits, size_t digitCount) noexcept;

// The text section of a code, made ready: its literal characters in order, and
// where the cell text goes between them.
struct XlsTextPlan {
  char literal[kSectionCapacity];
  uint16_t literalLength;
  uint16_t atCount;
  uint8_t atOffsets[kSectionCapacity];  // literal characters in front of each '@'
};
void xlsCompileTextSection(const char* sectionText, XlsTextPlan* plan) noexcept;

// Everything kept for one format code: its sections, the conditions that choose between them
// (defaults filled in), and each section made ready when it is first chosen.
// Plans the per-context cache keeps at most: a sheet rarely uses more custom codes than this at
// once; beyond it, slots are reused in turn. Each plan is a block of its own.
inline constexpr size_t kXlsFormatCacheSlots = 16;

struct XlsFormatPlan {
  XlsSectionSet sections;
  // The sections a number may be shown by, in order: every section but one with a text
  // placeholder ('@' outside quotes and escapes), which is for texts. Conditions and their
  // defaults go by this count and order.
  uint8_t numberSections[kMaxSections];
  uint8_t numberCount;
  XlsCondition conditions[2];
  // The section that texts are shown by: the fourth of a four-section code; in a shorter code the
  // last one with a text placeholder; kMaxSections for none (no such section, or more than four).
  uint8_t textIndex;
  bool textReady;
  XlsTextPlan textSection;
  XlsCompiledSection compiled[kMaxSections];
};
// Parses entry into plan; no section is made ready yet.
void xlsPreparePlan(const XlsContext* ctx, const XlsCustomFormat* entry,
                    XlsFormatPlan* plan) noexcept;
// The plan of entry, from the context's cache when it has it; otherwise prepared in scratch (and
// remembered when the cache has room). Null only when scratch is null and the cache has no
// memory.
XlsFormatPlan* xlsPlanFor(XlsContext* ctx, const XlsCustomFormat* entry,
                          XlsFormatPlan* scratch) noexcept;
// Section `index` of plan, made ready on first use.
const XlsCompiledSection& xlsCompiledSection(XlsFormatPlan* plan, size_t index) noexcept;
// What xlsChooseSection returns for a code whose every section is for texts: the value is left
// to the General rule.
inline constexpr size_t kXlsNoNumberSection = kMaxSections;
// The section for value (textMode 0 of xlsSelectSection) without copying its text.
size_t xlsChooseSection(const XlsFormatPlan& plan, double value, int32_t* magnitudeFlag) noexcept;
