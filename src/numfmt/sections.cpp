// Format code sections: splitting a custom code into sections with colours and conditions,
// choosing the section for a value, and the two entry points of the engine.
#include <charconv>
#include <cmath>
#include <cstring>

#include "format/format.h"
#include "numfmt/engine.h"
#include "numfmt/numfmt.h"
#include "support/bytes.h"
#include "support/memory.h"
#include "support/text.h"

namespace {

struct NamedColour {
  const char* name;
  int32_t colour;
};
constexpr NamedColour kColours[] = {
    {"red", 0x000000FF},   {"green", 0x0000FF00},   {"blue", 0x00FF0000},   {"cyan", 0x00FFFF00},
    {"white", 0x00FFFFFF}, {"magenta", 0x00FF00FF}, {"yellow", 0x0000FFFF},
};

constexpr char lowerAscii(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(const char* a, const char* b) noexcept {
  for (; *a != 0 && *b != 0; ++a, ++b) {
    if (lowerAscii(*a) != lowerAscii(*b)) return false;
  }
  return *a == *b;
}

// The colour that a colour bracket names; unknown names, and no name, are black.
int32_t colourOfKeyword(const XlsContext* ctx, const char* keyword) noexcept {
  const char* name = keyword;
  HostServices* services = ctx->services;
  if (services != nullptr && services->mapFormatKeyword != nullptr) {
    name = services->mapFormatKeyword(services, keyword);
  }
  if (name == nullptr) return 0;
  for (const NamedColour& c : kColours) {
    if (equalsNoCase(name, c.name)) return c.colour;
  }
  return 0;
}

void appendToSection(XlsSection& section, char c) noexcept {
  if (section.length < kSectionCapacity) {
    section.text[section.length++] = c;
    section.text[section.length] = 0;
  }
}

// Bytes of the character at text[i] (i < n): in a UTF-8 code a lead byte and the continuation
// bytes after it, otherwise one byte.
size_t characterAt(bool utf8, const char* text, size_t i, size_t n) noexcept {
  if (!utf8) return 1;
  const size_t want = xlsUtf8SequenceLength(static_cast<uint8_t>(text[i]));
  size_t width = 1;
  while (width < want && i + width < n && (static_cast<uint8_t>(text[i + width]) & 0xC0) == 0x80) {
    ++width;
  }
  return width;
}

// Appends a whole character of `width` bytes, or nothing when it does not fit: a section never
// ends in part of a character.
void appendCharacter(XlsSection& section, const char* c, size_t width) noexcept {
  if (width > kSectionCapacity - section.length) return;
  std::memcpy(section.text + section.length, c, width);
  section.length = static_cast<uint16_t>(section.length + width);
  section.text[section.length] = 0;
}

// Appends a character as escaped bytes ("\" before each), whole or not at all, so that every
// renderer shows a character of several bytes as written. `escapedFirst`: the '\' before its
// first byte is already there.
void appendEscaped(XlsSection& section, const char* c, size_t width, bool escapedFirst) noexcept {
  const size_t needed = 2 * width - (escapedFirst ? 1 : 0);
  if (needed > kSectionCapacity - section.length) return;
  for (size_t k = 0; k < width; ++k) {
    if (k > 0 || !escapedFirst) appendToSection(section, '\\');
    appendToSection(section, c[k]);
  }
}

// One or more characters, all 'h'/'H', all 'm'/'M' or all 's'/'S': an elapsed-time code.
bool isElapsedCode(const char* content, size_t length) noexcept {
  if (length == 0) return false;
  const char first = lowerAscii(content[0]);
  if (first != 'h' && first != 'm' && first != 's') return false;
  for (size_t i = 1; i < length; ++i) {
    if (lowerAscii(content[i]) != first) return false;
  }
  return true;
}

void closeBracket(const XlsContext* ctx, XlsSection& section, size_t sectionIndex,
                  const char* content, size_t length) noexcept {
  if (std::memchr(content, '=', length) != nullptr ||
      std::memchr(content, '<', length) != nullptr ||
      std::memchr(content, '>', length) != nullptr) {
    // Only the first two sections keep a condition; a later one replaces an earlier one.
    if (sectionIndex < 2) {
      std::memcpy(section.condition, content, length);
      section.condition[length] = 0;
    }
    return;
  }
  if (isElapsedCode(content, length)) {
    appendToSection(section, '[');
    for (size_t i = 0; i < length; ++i) appendToSection(section, content[i]);
    appendToSection(section, ']');
    return;
  }
  if (length > 0 && content[0] == '$') {
    // A currency and locale bracket, [$X-nnnn] or [$X]: the currency text X is shown where the
    // bracket stands, each character escaped so that no renderer reads it as a code; the locale
    // number after the '-' changes nothing, and [$-nnnn] shows nothing. It names no colour, so
    // the section keeps the colour of its colour bracket.
    const bool utf8 = xlsWantsUtf8(ctx);
    for (size_t i = 1; i < length && content[i] != '-';) {
      const size_t width = characterAt(utf8, content, i, length);
      if (2 * width > kSectionCapacity - section.length) break;
      appendEscaped(section, content + i, width, false);
      i += width;
    }
    return;
  }
  // Colour brackets and the empty bracket.
  char keyword[kBracketCapacity + 1];
  std::memcpy(keyword, content, length);
  keyword[length] = 0;
  section.colour = colourOfKeyword(ctx, keyword);
}

// The limit of a condition: blanks, an optional sign, digits with an optional point, an optional
// exponent; no digits read as 0. Written out so that the host's locale cannot change it.
double readLimit(const char* p) noexcept {
  while (*p == ' ' || *p == '\t') ++p;
  // Room for a whole bracket content; a longer number (from a direct caller) is read as far as
  // the room goes.
  char number[kBracketCapacity + 8];
  size_t n = 0;
  auto take = [&](char c) {
    if (n < kBracketCapacity) number[n++] = c;
  };
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  size_t digits = 0;
  for (; isDigit(*p); ++p, ++digits) take(*p);
  if (*p == '.') {
    take(*p++);
    for (; isDigit(*p); ++p, ++digits) take(*p);
  }
  if (digits == 0) return 0.0;
  bool negativeExponent = false;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') negativeExponent = *q++ == '-';
    if (isDigit(*q)) {
      number[n++] = 'e';
      if (negativeExponent) number[n++] = '-';
      // Leading zeros of the exponent change nothing; at most five digits are kept, which is
      // already beyond the range of a double.
      while (*q == '0') ++q;
      for (int kept = 0; isDigit(*q); ++q) {
        if (kept++ < 5) number[n++] = *q;
      }
      if (number[n - 1] == 'e' || number[n - 1] == '-') number[n++] = '0';
    }
  }
  double limit = 0.0;
  const auto result = std::from_chars(number, number + n, limit);
  if (result.ec == std::errc::result_out_of_range) limit = negativeExponent ? 0.0 : HUGE_VAL;
  return negative ? -limit : limit;
}

const XlsCustomFormat* findEntry(const XlsContext* ctx, int32_t formatCode) noexcept {
  if (ctx->customFormats == nullptr || ctx->customFormatCount == 0) return nullptr;
  // Codes are handed out one by one in table order, each once, so the entry normally sits at its
  // distance from the first entry's code: found without walking the table. Any other table is
  // searched from its first entry.
  const int64_t slot = int64_t{formatCode} - ctx->customFormats[0].formatCode;
  if (slot >= 0 && slot < ctx->customFormatCount &&
      ctx->customFormats[slot].formatCode == formatCode) {
    return &ctx->customFormats[slot];
  }
  for (uint16_t i = 0; i < ctx->customFormatCount; ++i) {
    if (ctx->customFormats[i].formatCode == formatCode) return &ctx->customFormats[i];
  }
  return nullptr;
}

// The text section applied to a cell text: the first min(total, capacity) characters of it go to
// dest; returns how many.
size_t putTextSection(const XlsTextPlan& plan, const char* cellText, size_t cellLength, char* dest,
                      size_t capacity) noexcept {
  if (const size_t total = plan.literalLength + cellLength;
      plan.atCount == 1 && total <= capacity) {
    // One '@' with room for the whole text, as most text sections are: three moves, no cut.
    const size_t before = plan.atOffsets[0];
    xlsCopyBytes(dest, plan.literal, before);
    xlsCopyBytes(dest + before, cellText, cellLength);
    xlsCopyBytes(dest + before + cellLength, plan.literal + before, plan.literalLength - before);
    return total;
  }
  size_t n = 0;
  auto copy = [&](const char* from, size_t length) {
    if (length > capacity - n) length = capacity - n;
    xlsCopyBytes(dest + n, from, length);
    n += length;
  };
  size_t taken = 0;
  for (size_t k = 0; k < plan.atCount; ++k) {
    copy(plan.literal + taken, plan.atOffsets[k] - taken);
    taken = plan.atOffsets[k];
    copy(cellText, cellLength);
  }
  copy(plan.literal + taken, plan.literalLength - taken);
  return n;
}

// How long the text section makes a cell text, counted up to limit.
size_t textSectionLength(const XlsTextPlan& plan, size_t cellLength, size_t limit) noexcept {
  size_t needed = plan.literalLength;
  for (size_t k = 0; k < plan.atCount && needed < limit; ++k) needed += cellLength;
  return needed < limit ? needed : limit;
}

}  // namespace

void xlsParseSections(const XlsContext* ctx, const XlsCustomFormat* entry,
                      XlsSectionSet* set) noexcept {
  std::memset(set, 0, sizeof *set);
  set->utf8 = xlsWantsUtf8(ctx);
  if (entry->formatText == nullptr) return;
  set->count = 1;
  size_t current = 0;
  bool escape = false;
  char escapeChar = 0;
  // A '*' repeats the character after it to fill the cell. A display text cannot carry a fill,
  // so the two are dropped here, before any renderer sees them, in every kind of section.
  bool fill = false;
  bool inQuote = false;
  bool inBracket = false;
  char bracket[kBracketCapacity];
  size_t bracketLength = 0;
  // In UTF-8 the characters above 0x7F take several bytes; none of them has a meaning of its own
  // here, but each is kept or dropped whole.
  const bool utf8 = set->utf8;
  const char* text = entry->formatText;
  const size_t length = entry->formatLength;
  for (size_t i = 0; i < length;) {
    const char c = text[i];
    const char* at = text + i;
    const size_t width = characterAt(utf8, text, i, length);
    i += width;
    XlsSection& section = set->sections[current];
    if (fill) {
      fill = false;
      continue;
    }
    if (escape) {
      escape = false;
      if (width == 1) {
        appendToSection(section, c);
      } else if (escapeChar == '_') {
        appendToSection(section, ' ');  // the room of one character, shown as one space
      } else {
        appendEscaped(section, at, width, true);
      }
      continue;
    }
    if (inQuote) {
      appendCharacter(section, at, width);
      if (c == '"') inQuote = false;
      continue;
    }
    if (inBracket) {
      if (c == ']') {
        closeBracket(ctx, section, current, bracket, bracketLength);
        inBracket = false;
        continue;
      }
      if (width <= kBracketCapacity - bracketLength) {
        std::memcpy(bracket + bracketLength, at, width);
        bracketLength += width;
        continue;
      }
      // A full bracket stays open; its further characters are read as plain text.
    }
    switch (c) {
      case '"':
        appendToSection(section, c);
        inQuote = true;
        break;
      case ';':
        if (current + 1 == kMaxSections) {
          // Everything after the fourth section is dropped, brackets included.
          set->moreThanFour = true;
          return;
        }
        ++current;
        set->count = static_cast<uint8_t>(current + 1);
        break;
      case '[':
        inBracket = true;
        bracketLength = 0;
        break;
      case '\\':
      case '_':
        appendToSection(section, c);
        escape = true;
        escapeChar = c;
        break;
      case '*':
        fill = true;
        break;
      default:
        appendCharacter(section, at, width);
        break;
    }
  }
}

XlsCondition xlsReadCondition(const char* condition) noexcept {
  XlsCondition c{XlsConditionOp::never, 0.0};
  if (condition == nullptr || condition[0] == 0 || condition[1] == 0) return c;
  const char* rest = condition + 2;
  if (condition[0] == '<' && condition[1] == '=') {
    c.op = XlsConditionOp::lessEqual;
  } else if (condition[0] == '>' && condition[1] == '=') {
    c.op = XlsConditionOp::greaterEqual;
  } else if (condition[0] == '<' && condition[1] == '>') {
    c.op = XlsConditionOp::unequal;
  } else {
    rest = condition + 1;
    switch (condition[0]) {
      case '<':
        c.op = XlsConditionOp::less;
        break;
      case '>':
        c.op = XlsConditionOp::greater;
        break;
      case '=':
        c.op = XlsConditionOp::equal;
        break;
      default:
        return c;
    }
  }
  c.limit = readLimit(rest);
  return c;
}

int32_t xlsTestCondition(double value, const char* condition, int32_t* magnitudeFlag) noexcept {
  return xlsConditionHolds(xlsReadCondition(condition), value, magnitudeFlag);
}

int32_t xlsClassifySection(const char* sectionText) noexcept {
  if (sectionText[0] == 0) return kSectionEmpty;
  for (const char* p = sectionText; *p != 0; ++p) {
    switch (*p) {
      case '"':
        for (++p; *p != 0 && *p != '"'; ++p) {
        }
        if (*p == 0) return kSectionNumeric;
        break;
      case '\\':
      case '_':
        if (p[1] == 0) return kSectionNumeric;
        ++p;
        break;
      case '/':
        return kSectionFraction;
      case 'E':
      case 'e':
        return kSectionScientific;
      case 'A':
      case 'a':
      case 'D':
      case 'd':
      case 'H':
      case 'h':
      case 'M':
      case 'm':
      case 'S':
      case 's':
      case 'Y':
      case 'y':
        return kSectionDateTime;
      default:
        break;
    }
  }
  return kSectionNumeric;
}

namespace {

// Whether the word General (in any case) begins the `room` characters at text.
bool generalAt(const char* text, size_t room) noexcept {
  if (room < 7) return false;
  for (size_t k = 0; k < 7; ++k) {
    if (lowerAscii(text[k]) != "general"[k]) return false;
  }
  return true;
}

// Where the word General (in any case) stands outside quotes and escapes, or length for none.
size_t findGeneral(const char* text, size_t length) noexcept {
  XlsLiteralScan literals;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (literals.literal(c)) continue;
    if (c == '_') {
      ++i;  // the padded character
      continue;
    }
    if (generalAt(text + i, length - i)) return i;
  }
  return length;
}

// A General section: its text becomes the characters it shows around the value (quotes
// dropped, '\' shows the next character, '_' a space, anything else as written).
void compileGeneral(XlsCompiledSection* s, size_t at, size_t length) noexcept {
  char shown[kSectionBufferSize];
  size_t n = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = s->text[i];
    if (i == at) {
      s->generalAt = static_cast<uint16_t>(n);
      i += 6;
    } else if (c == '"') {
      for (++i; i < length && s->text[i] != '"'; ++i) shown[n++] = s->text[i];
    } else if (c == '\\' || c == '_') {
      if (++i < length) shown[n++] = c == '\\' ? s->text[i] : ' ';
    } else {
      shown[n++] = c;
    }
  }
  std::memcpy(s->text, shown, n);
  s->text[n] = 0;
  s->literalLength = static_cast<uint16_t>(n);
}

}  // namespace

void xlsCompileSection(const char* sectionText, XlsCompiledSection* section) noexcept {
  const size_t length = strnlen(sectionText, kSectionCapacity);
  std::memcpy(section->text, sectionText, length);
  section->text[length] = 0;
  const size_t general = findGeneral(section->text, length);
  section->general = general < length;
  if (section->general) {
    section->sectionClass = kSectionNumeric;
    compileGeneral(section, general, length);
    section->ready = true;
    return;
  }
  section->sectionClass = static_cast<uint8_t>(xlsClassifySection(section->text));
  switch (section->sectionClass) {
    case kSectionNumeric:
      xlsCompileNumeric(section);
      break;
    case kSectionScientific:
      xlsCompileScientific(section);
      break;
    case kSectionDateTime:
      xlsCompileDateTime(section);
      break;
    case kSectionFraction:
      xlsCompileFraction(section);
      break;
    default:
      break;
  }
  section->ready = true;
}

namespace {
// The characters a text section shows without quotes.
constexpr char kPlainLiterals[] = " $-+/():!^&'~{}<>=";
}  // namespace

void xlsCompileTextSection(const char* section, XlsTextPlan* plan) noexcept {
  plan->literalLength = 0;
  plan->atCount = 0;
  auto literal = [&](char c) {
    if (plan->literalLength < kSectionCapacity) plan->literal[plan->literalLength++] = c;
  };
  auto cellText = [&] {
    if (plan->atCount < kSectionCapacity) {
      plan->atOffsets[plan->atCount++] = static_cast<uint8_t>(plan->literalLength);
    }
  };
  // Quoted literals lose their quotes, '\' shows the next character and '_' a space; '@', and
  // "General" in any case, stand for the cell text; the characters that need no quotes show as
  // written (« (@)» shows « (abc)», as other spreadsheets show it); anything else is not shown.
  for (const char* p = section; *p != 0; ++p) {
    if (*p == '"') {
      for (++p; *p != 0 && *p != '"'; ++p) literal(*p);
      if (*p == 0) break;
    } else if (*p == '\\' || *p == '_') {
      if (p[1] == 0) break;
      literal(*p == '\\' ? p[1] : ' ');
      ++p;
    } else if (*p == '@') {
      cellText();
    } else if (generalAt(p, strnlen(p, 7))) {
      cellText();
      p += 6;
    } else if (std::strchr(kPlainLiterals, *p) != nullptr) {
      literal(*p);
    }
  }
}

namespace {

// A '@' outside quotes and escapes: the section is for texts ("@", «"Name: "@», "[Red]@").
bool hasTextPlaceholder(const char* text) noexcept {
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '"') {
      for (++p; *p != 0 && *p != '"'; ++p) {
      }
      if (*p == 0) return false;
    } else if (*p == '\\' || *p == '_') {
      if (p[1] == 0) return false;
      ++p;
    } else if (*p == '@') {
      return true;
    }
  }
  return false;
}

}  // namespace

void xlsPreparePlan(const XlsContext* ctx, const XlsCustomFormat* entry,
                    XlsFormatPlan* plan) noexcept {
  xlsParseSections(ctx, entry, &plan->sections);
  const XlsSectionSet& set = plan->sections;
  // A number is never shown by a text section: "@" shows a number as the General rule does,
  // and "0;@" shows a negative one by its first section, as other spreadsheets show them.
  plan->numberCount = 0;
  constexpr auto kNone = static_cast<uint8_t>(kMaxSections);
  plan->textIndex = kNone;
  for (uint8_t i = 0; i < set.count; ++i) {
    if (!hasTextPlaceholder(set.sections[i].text)) {
      plan->numberSections[plan->numberCount++] = i;
    } else if (set.count < kMaxSections) {
      // Texts take the section that holds '@' wherever it stands ("@", "0;@", «0;0;"x"@»); of
      // two, the later, as the fourth is in a full code.
      plan->textIndex = i;
    }
  }
  if (set.count == kMaxSections) plan->textIndex = kNone - 1;
  if (set.moreThanFour) plan->textIndex = kNone;
  const size_t n = plan->numberCount;
  // A section without a condition takes the default for the number of sections.
  auto conditionOr = [&](size_t i, const char* fallback) {
    const XlsSection& section = set.sections[plan->numberSections[i]];
    return xlsReadCondition(section.condition[0] != 0 ? section.condition : fallback);
  };
  plan->conditions[0] = plan->conditions[1] = XlsCondition{XlsConditionOp::never, 0.0};
  if (n >= 1) plan->conditions[0] = conditionOr(0, n >= 3 ? ">0" : ">=0");
  if (n >= 3) plan->conditions[1] = conditionOr(1, "<0");
  plan->textReady = false;
  for (XlsCompiledSection& c : plan->compiled) c.ready = false;
}

const XlsCompiledSection& xlsCompiledSection(XlsFormatPlan* plan, size_t index) noexcept {
  XlsCompiledSection& c = plan->compiled[index];
  if (!c.ready) {
    c.utf8 = plan->sections.utf8;
    xlsCompileSection(plan->sections.sections[index].text, &c);
  }
  return c;
}

namespace {

// The section choice, made inline into the engine's entry point for every cell.
[[gnu::always_inline]] inline size_t chooseSection(const XlsFormatPlan& plan, double value,
                                                   int32_t* magnitudeFlag) noexcept {
  const size_t n = plan.numberCount;
  size_t chosen = 0;
  int32_t flag = 0;
  if (n == 1) {
    xlsConditionHolds(plan.conditions[0], value, &flag);
  } else if (n == 2) {
    if (xlsConditionHolds(plan.conditions[0], value, &flag) == 0) {
      chosen = 1;
      flag = 1;
    }
  } else if (n >= 3 && xlsConditionHolds(plan.conditions[0], value, &flag) == 0) {
    chosen = 1;
    if (xlsConditionHolds(plan.conditions[1], value, &flag) == 0) {
      chosen = 2;
      flag = 0;
    }
  }
  *magnitudeFlag = flag;
  return n != 0 ? plan.numberSections[chosen] : kXlsNoNumberSection;
}

}  // namespace

size_t xlsChooseSection(const XlsFormatPlan& plan, double value, int32_t* magnitudeFlag) noexcept {
  return chooseSection(plan, value, magnitudeFlag);
}

int32_t xlsSelectSection(XlsContext* ctx, const XlsCustomFormat* entry, double value,
                         char* sectionText, int32_t textMode) noexcept {
  std::memset(sectionText, 0, kSectionBufferSize);
  XlsFormatPlan scratch;
  const XlsFormatPlan* plan = xlsPlanFor(ctx, entry, &scratch);
  const XlsSectionSet& set = plan->sections;
  if (textMode != 0) {
    if (plan->textIndex == kMaxSections) return 0;
    std::memcpy(sectionText, set.sections[plan->textIndex].text, kSectionBufferSize);
    return 1;
  }
  if (set.count == 0) return 0;
  int32_t flag = 0;
  const size_t chosen = xlsChooseSection(*plan, value, &flag);
  if (chosen == kXlsNoNumberSection) {
    ctx->sectionColour = 0;  // only text sections: no section's colour
    return 0;
  }
  std::memcpy(sectionText, set.sections[chosen].text, kSectionBufferSize);
  ctx->sectionColour = set.sections[chosen].colour;
  return flag;
}

namespace {

// xlsDupText, with the outcome for the caller that needs to tell a memory failure apart. A UTF-8
// text cut at a capacity loses the part of a character the cut left.
char* handOver(const XlsContext* ctx, const char* text, size_t length, int32_t* result) noexcept {
  if (xlsWantsUtf8(ctx)) length = xlsUtf8WithoutCutEnd(text, length);
  char* block = xlsDupTextOf(ctx, text, length);
  *result = block != nullptr ? kCustomRendered : kCustomNoMemory;
  return block;
}

// Renders value by one section made ready; false when the section leaves the value to the
// General rule.
[[gnu::always_inline]] inline bool renderSection(const XlsContext* ctx, XlsOutput& out,
                                                 const XlsCompiledSection& section, double value,
                                                 int32_t flag, const XlsCellRecord* cell,
                                                 int32_t columnWidth) noexcept {
  // A fraction section the renderer cannot show is left to the General rule.
  if (section.sectionClass == kSectionFraction && !section.fractionShown) return false;
  // No digit pattern is defined for infinities and NaN: the General rule shows them.
  if (section.sectionClass != kSectionEmpty && !std::isfinite(value)) return false;
  if (section.general) {
    // The General rule in place of the word, with the sign as any numeric section shows it.
    char general[kXlsWorkTextSize];
    const size_t n =
        xlsGeneralText(ctx, general, flag != 0 ? std::fabs(value) : value, cell, columnWidth);
    out.put(section.text, section.generalAt);
    out.put(general, n);
    out.put(section.text + section.generalAt, size_t{section.literalLength} - section.generalAt);
    return true;
  }
  int32_t notShown = 0;
  switch (section.sectionClass) {
    case kSectionNumeric:
      notShown = xlsRenderNumber(out, section, value, flag);
      break;
    case kSectionScientific:
      notShown = xlsRenderScientific(out, section, value, flag);
      break;
    case kSectionDateTime:
      xlsRenderDateTime(out, section, value, ctx->date1904);
      break;
    case kSectionFraction:
      notShown = xlsRenderFraction(out, section, value, flag);
      break;
    default:
      break;
  }
  return notShown == 0;
}

// The display text keeps at most 273 characters: in a UTF-8 code they may take more bytes. The
// two forms are one body made twice, so that the single-byte one, one per cell, stays as lean as
// it was.
template <bool kUtf8>
[[gnu::always_inline]] inline char* applyPlanTo(XlsContext* ctx, XlsFormatPlan* plan, double value,
                                                const XlsCellRecord* cell, int32_t columnWidth,
                                                int32_t* result) noexcept {
  char output[kUtf8 ? kUtf8OutputBufferSize : kOutputBufferSize];
  XlsOutput out{output, 0, kUtf8 ? kUtf8OutputCapacity : kOutputCapacity};
  // An entry with text has at least one section.
  if (plan->sections.count == 0) return handOver(ctx, "", 0, result);
  int32_t flag = 0;
  const size_t chosen = chooseSection(*plan, value, &flag);
  if (chosen == kXlsNoNumberSection) [[unlikely]] {
    // Only text sections: the General rule shows the value, in no section's colour.
    ctx->sectionColour = 0;
    return nullptr;
  }
  ctx->sectionColour = plan->sections.sections[chosen].colour;
  const XlsCompiledSection& section = xlsCompiledSection(plan, chosen);
  if (section.sectionClass == kSectionDateTime && value < 0.0) [[unlikely]] {
    *result = kCustomNegativeDateTime;  // no date or time is shown for it
    return nullptr;
  }
  if (!renderSection(ctx, out, section, value, flag, cell, columnWidth)) return nullptr;
  size_t length = out.used;
  // Up to 273 bytes are at most 273 characters, none cut: a longer text is cut at 273.
  if (kUtf8 && length > kOutputCapacity) {
    length = xlsUtf8WithoutCutEnd(output, xlsUtf8PrefixOfChars(output, length, kOutputCapacity));
  }
  char* block = xlsDupTextOf(ctx, output, length);
  *result = block != nullptr ? kCustomRendered : kCustomNoMemory;
  return block;
}

[[gnu::noinline]] char* applyPlanUtf8(XlsContext* ctx, XlsFormatPlan* plan, double value,
                                      const XlsCellRecord* cell, int32_t columnWidth,
                                      int32_t* result) noexcept {
  return applyPlanTo<true>(ctx, plan, value, cell, columnWidth, result);
}

[[gnu::always_inline]] inline char* applyPlan(XlsContext* ctx, XlsFormatPlan* plan, double value,
                                              const XlsCellRecord* cell, int32_t columnWidth,
                                              int32_t* result) noexcept {
  if (plan->sections.utf8) [[unlikely]] {
    return applyPlanUtf8(ctx, plan, value, cell, columnWidth, result);
  }
  return applyPlanTo<false>(ctx, plan, value, cell, columnWidth, result);
}

// Without memory for the cache every call parses the code for itself.
[[gnu::noinline]] char* applyUncached(XlsContext* ctx, const XlsCustomFormat* entry, double value,
                                      const XlsCellRecord* cell, int32_t columnWidth,
                                      int32_t* result) noexcept {
  XlsFormatPlan scratch;
  xlsPreparePlan(ctx, entry, &scratch);
  return applyPlan(ctx, &scratch, value, cell, columnWidth, result);
}

char* formatTextWithPlan(XlsContext* ctx, XlsFormatPlan* plan, const char* cellText,
                         size_t cellLength, int32_t* result) noexcept {
  // A code without a text section shows the text unchanged.
  if (plan->textIndex == kMaxSections) return handOver(ctx, cellText, cellLength, result);
  if (!plan->textReady) {
    xlsCompileTextSection(plan->sections.sections[plan->textIndex].text, &plan->textSection);
    plan->textReady = true;
  }
  const XlsTextPlan& text = plan->textSection;
  // A long cell text is shown whole: the result may pass the output buffer, up to one full copy
  // of the cell text plus the output capacity (a section repeating '@' is cut there).
  const size_t needed = textSectionLength(text, cellLength, cellLength + kOutputCapacity);
  if (needed > kOutputCapacity) {
    if (auto* block = static_cast<char*>(xlsMemAlloc(ctx, needed + 1))) {
      const size_t n = putTextSection(text, cellText, cellLength, block, needed);
      char* shown = handOver(ctx, block, n, result);
      xlsMemFree(ctx, block);
      return shown;
    }
    // Without a work block the text is cut to the output buffer.
  }
  if (needed <= kOutputCapacity) {
    // The whole text is laid out in the block handed over. A UTF-8 text whose end the cut check
    // shortens (a cell text that ends in part of a character) keeps its block.
    char* block = xlsHostTextAlloc(ctx, needed + 1);
    if (block == nullptr) {
      *result = kCustomNoMemory;
      return nullptr;
    }
    size_t n = putTextSection(text, cellText, cellLength, block, needed);
    if (xlsWantsUtf8(ctx)) n = xlsUtf8WithoutCutEnd(block, n);
    block[n] = 0;
    *result = kCustomRendered;
    return block;
  }
  char output[kOutputBufferSize];
  const size_t n = putTextSection(text, cellText, cellLength, output, kOutputCapacity);
  return handOver(ctx, output, n, result);
}

[[gnu::noinline]] char* formatTextUncached(XlsContext* ctx, const XlsCustomFormat* entry,
                                           const char* cellText, size_t cellLength,
                                           int32_t* result) noexcept {
  XlsFormatPlan scratch;
  xlsPreparePlan(ctx, entry, &scratch);
  return formatTextWithPlan(ctx, &scratch, cellText, cellLength, result);
}

}  // namespace

char* xlsApplyCustomFormatWithResult(XlsContext* ctx, int32_t formatCode, double value,
                                     const XlsCellRecord* cell, int32_t columnWidth,
                                     int32_t* result) noexcept {
  *result = kCustomNotRendered;
  const XlsCustomFormat* entry = findEntry(ctx, formatCode);
  if (entry == nullptr || entry->formatText == nullptr) return nullptr;
  XlsFormatPlan* plan = xlsPlanFor(ctx, entry, nullptr);
  if (plan == nullptr) return applyUncached(ctx, entry, value, cell, columnWidth, result);
  return applyPlan(ctx, plan, value, cell, columnWidth, result);
}

char* xlsApplyCustomFormat(XlsContext* ctx, int32_t formatCode, double value) noexcept {
  int32_t result = 0;
  return xlsApplyCustomFormatWithResult(ctx, formatCode, value, nullptr, 0, &result);
}

char* xlsFormatTextOfLength(XlsContext* ctx, const char* cellText, size_t cellLength,
                            int32_t formatCode, int32_t* result) noexcept {
  *result = kCustomNotRendered;
  const XlsCustomFormat* entry = findEntry(ctx, formatCode);
  if (entry == nullptr) return nullptr;
  if (entry->formatText == nullptr) return handOver(ctx, cellText, cellLength, result);
  XlsFormatPlan* plan = xlsPlanFor(ctx, entry, nullptr);
  if (plan == nullptr) return formatTextUncached(ctx, entry, cellText, cellLength, result);
  return formatTextWithPlan(ctx, plan, cellText, cellLength, result);
}

char* xlsFormatTextWithResult(XlsContext* ctx, const char* cellText, int32_t formatCode,
                              int32_t* result) noexcept {
  if (cellText == nullptr) cellText = "";
  return xlsFormatTextOfLength(ctx, cellText, std::strlen(cellText), formatCode, result);
}

size_t xlsFormatBySection(const XlsContext* ctx, const char* sectionText, double value, char* text,
                          size_t capacity) noexcept {
  if (capacity == 0) return 0;
  text[0] = 0;
  XlsCompiledSection section;
  section.utf8 = false;  // the built-in codes are ASCII
  xlsCompileSection(sectionText, &section);
  char output[kOutputBufferSize];
  XlsOutput out{output, 0};
  // A code of one section never hides the minus sign.
  if (!renderSection(ctx, out, section, value, 0, nullptr, 0)) return 0;
  size_t n = out.used < kOutputCapacity ? out.used : kOutputCapacity;
  if (n >= capacity) n = capacity - 1;
  std::memcpy(text, output, n);
  text[n] = 0;
  return n;
}

bool xlsHasTextSection(XlsContext* ctx, int32_t formatCode) noexcept {
  const XlsCustomFormat* entry = findEntry(ctx, formatCode);
  if (entry == nullptr || entry->formatText == nullptr) return false;
  XlsFormatPlan* plan = xlsPlanFor(ctx, entry, nullptr);
  if (plan == nullptr) {
    XlsFormatPlan scratch;
    xlsPreparePlan(ctx, entry, &scratch);
    return scratch.textIndex != kMaxSections;
  }
  return plan->textIndex != kMaxSections;
}

char* xlsFormatText(XlsContext* ctx, const char* cellText, int32_t formatCode) noexcept {
  int32_t result = 0;
  return xlsFormatTextWithResult(ctx, cellText, formatCode, &result);
}

uint32_t xlsCustomDateTimeParts(XlsContext* ctx, int32_t formatCode, double value) noexcept {
  const XlsCustomFormat* entry = findEntry(ctx, formatCode);
  if (entry == nullptr || entry->formatText == nullptr) return 0;
  XlsFormatPlan scratch;
  XlsFormatPlan* plan = xlsPlanFor(ctx, entry, &scratch);
  if (plan->sections.count == 0) return 0;
  int32_t flag = 0;
  const size_t chosen = chooseSection(*plan, value, &flag);
  if (chosen == kXlsNoNumberSection) return 0;  // only text sections: no date or time shown
  const XlsCompiledSection& section = xlsCompiledSection(plan, chosen);
  if (section.general || section.sectionClass != kSectionDateTime) return 0;
  uint32_t parts = 0;
  for (uint16_t i = 0; i < section.fieldCount; ++i) {
    switch (section.fields[i].kind) {
      case XlsDateKind::year:
      case XlsDateKind::monthName:
      case XlsDateKind::month:
      case XlsDateKind::weekday:
      case XlsDateKind::day:
        parts |= kXlsDatePart;
        break;
      case XlsDateKind::hour:
      case XlsDateKind::minute:
      case XlsDateKind::second:
      case XlsDateKind::ampm:
      case XlsDateKind::fraction:
      case XlsDateKind::elapsedHours:
      case XlsDateKind::elapsedMinutes:
      case XlsDateKind::elapsedSeconds:
        parts |= kXlsTimePart;
        break;
      case XlsDateKind::monthOrMinute:  // decided when the section was made ready
      case XlsDateKind::literal:
        break;
    }
  }
  return parts;
}
