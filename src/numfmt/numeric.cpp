// Numeric format codes: digit placeholders, grouping, scaling, literals and the sign.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "numfmt/engine.h"
#include "support/print.h"

namespace {

// Percent and thousands scaling of a section: whether the value is multiplied by 100, and how
// many commas scale it by 1000 (they are removed from text).
void readScaling(char* text, bool* percent, size_t* thousands) noexcept {
  const size_t length = strnlen(text, kSectionCapacity);
  *percent = false;
  *thousands = 0;
  // Percent: once, at the first '%' outside literals that is not padding ("_%").
  XlsLiteralScan literals;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (literals.literal(c)) continue;
    if (c == '%' && (i == 0 || text[i - 1] != '_')) {
      *percent = true;
      break;
    }
  }
  // Thousands: the run of commas right after the last digit placeholder.
  size_t lastPlaceholder = length;
  XlsLiteralScan placeholders;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (!placeholders.literal(c) && xlsIsPlaceholder(c)) lastPlaceholder = i;
  }
  if (lastPlaceholder == length) return;
  size_t commas = 0;
  while (lastPlaceholder + 1 + commas < length && text[lastPlaceholder + 1 + commas] == ',') {
    ++commas;
  }
  if (commas != 0) {
    char* run = text + lastPlaceholder + 1;
    std::memmove(run, run + commas, length - (lastPlaceholder + 1 + commas) + 1);
  }
  *thousands = commas;
}

// The scaling, applied in the order it has always been: percent first, then one factor of 0.001
// per comma (so that the result is rounded exactly as before).
double applyScaling(double value, bool percent, size_t thousands) noexcept {
  if (percent) value *= 100.0;
  for (size_t i = 0; i < thousands; ++i) value *= 0.001;
  return value;
}

constexpr XlsFillRules kIntegerRules = {false, true, true, false, false};

// A pattern of a caller's text for the fillers, which read at most kSectionCapacity characters.
struct LoosePattern {
  XlsToken tokens[kSectionCapacity];
  XlsPattern pattern;
  explicit LoosePattern(const char* text) noexcept {
    uint16_t count = 0;
    pattern = xlsTokenizePattern(text, 0, strnlen(text, kSectionCapacity), tokens, &count);
  }
};

// An output buffer a caller filled so far.
XlsOutput outputOf(char* output) noexcept {
  return XlsOutput{output, strnlen(output, kOutputCapacity)};
}

// Tokens that only show themselves, wherever they stand.
bool showsItself(XlsPiece piece) noexcept {
  return piece == XlsPiece::space || piece == XlsPiece::escaped || piece == XlsPiece::quoted ||
         piece == XlsPiece::other || piece == XlsPiece::none;
}

// What literal tokens show, in order.
void putLiterals(XlsOutput& out, const XlsToken* tokens, size_t begin, size_t end,
                 const char* text) noexcept {
  for (size_t i = begin; i < end; ++i) {
    const XlsToken& t = tokens[i];
    if (t.piece == XlsPiece::quoted) {
      out.put(text + t.start, t.length);
    } else if (t.piece == XlsPiece::space) {
      out.put(' ');
    } else if (t.piece != XlsPiece::none) {
      out.put(t.ch);
    }
  }
}

// Whether a numeric section is a plain amount (see XlsCompiledSection), which the fixed-amount
// writer lays out as the token walk does: the walk writes the literals in front of the digits,
// and "#,##0" groups every three digits, the surplus ones included.
void findPlainAmount(XlsCompiledSection* s) noexcept {
  s->plainAmount = false;
  if (s->literalAt || s->integer.hasAt || s->integer.quotedAt) return;
  const XlsToken* integer = s->tokens + s->integer.first;
  size_t lead = 0;
  while (lead < s->integer.count && showsItself(integer[lead].piece)) ++lead;
  const size_t digits = s->integer.count - lead;
  const XlsToken* d = integer + lead;
  if (digits == 1 && d[0].piece == XlsPiece::zero) {
    s->plainGrouping = false;
  } else if (digits == 5 && d[0].piece == XlsPiece::hash && d[1].piece == XlsPiece::comma &&
             d[1].ch != 0 && d[2].piece == XlsPiece::hash && d[3].piece == XlsPiece::hash &&
             d[4].piece == XlsPiece::zero) {
    s->plainGrouping = true;
  } else {
    return;
  }
  if (s->decimals > 0) {
    const XlsToken* fraction = s->tokens + s->fraction.first;
    const auto zeros = static_cast<size_t>(s->decimals);
    if (zeros > s->fraction.count) return;
    for (size_t i = 0; i < s->fraction.count; ++i) {
      if (i < zeros ? fraction[i].piece != XlsPiece::zero : !showsItself(fraction[i].piece)) {
        return;
      }
    }
  }
  s->plainLead = static_cast<uint16_t>(lead);
  s->plainAmount = true;
  // The literals once, as the renderer's token walk writes them.
  char head[kOutputBufferSize];
  char tail[kOutputBufferSize];
  XlsOutput h{head, 0};
  XlsOutput t{tail, 0};
  putLiterals(h, s->tokens, s->integer.first, s->integer.first + lead, s->text);
  if (s->decimals > 0) {
    putLiterals(t, s->tokens, s->fraction.first + static_cast<size_t>(s->decimals),
                s->fraction.first + s->fraction.count, s->text);
  }
  s->plainLiteralsKept = h.used <= kPlainLiteralSize && t.used <= kPlainLiteralSize;
  if (s->plainLiteralsKept) {
    s->plainHeadLength = static_cast<uint8_t>(h.used);
    s->plainTailLength = static_cast<uint8_t>(t.used);
    std::memcpy(s->plainHead, head, h.used);
    std::memcpy(s->plainTail, tail, t.used);
  }
}

}  // namespace

XlsPattern xlsTokenizePattern(const char* text, size_t begin, size_t end, XlsToken* tokens,
                              uint16_t* count) noexcept {
  XlsPattern p{};
  p.first = *count;
  p.hasAt = std::memchr(text + begin, '@', end - begin) != nullptr;
  size_t n = *count;
  // A quote that is never closed runs to the end of the pattern; a '\' or '_' at the very end
  // shows nothing.
  for (size_t i = begin; i < end;) {
    XlsToken t{};
    const char c = text[i];
    switch (c) {
      case '_':
        t.piece = i + 1 < end ? XlsPiece::space : XlsPiece::none;
        i += 2;
        break;
      case '\\':
        t.piece = i + 1 < end ? XlsPiece::escaped : XlsPiece::none;
        t.ch = i + 1 < end ? text[i + 1] : 0;
        i += 2;
        break;
      case '"': {
        size_t j = i + 1;
        while (j < end && text[j] != '"') ++j;
        t.piece = XlsPiece::quoted;
        t.start = static_cast<uint8_t>(i + 1);
        t.length = static_cast<uint8_t>(j - i - 1);
        for (size_t k = i + 1; k < j; ++k) {
          if (text[k] == '@') p.quotedAt = true;
        }
        i = j + 1;
        break;
      }
      case ',':
        // Grouping is switched on by a comma right after a placeholder of this pattern.
        t.piece = XlsPiece::comma;
        t.ch = i > begin && xlsIsPlaceholder(text[i - 1]) ? 1 : 0;
        ++i;
        break;
      case '#':
        t.piece = XlsPiece::hash, ++i;
        break;
      case '0':
        t.piece = XlsPiece::zero, ++i;
        break;
      case '?':
        t.piece = XlsPiece::question, ++i;
        break;
      case '@':
        t.piece = XlsPiece::at, ++i;
        p.bareAt = true;
        break;
      default:
        t.piece = XlsPiece::other;
        t.ch = c;
        ++i;
        break;
    }
    tokens[n++] = t;
  }
  p.count = static_cast<uint16_t>(n - *count);
  *count = static_cast<uint16_t>(n);
  return p;
}

namespace {

// The fillers, inlined into the numeric renderer; the scientific renderer calls them through the
// functions below.
[[gnu::always_inline]] inline void fillTokens(XlsFilled& filled, const XlsToken* tokens,
                                              const XlsPattern& pattern, const char* text,
                                              const char* digits, size_t digitCount,
                                              const XlsFillRules& rules) noexcept {
  // The walk goes from the last token to the first and writes from the right end of the buffer
  // leftwards; the surplus digits go in directly left of the last digit the walk placed. A
  // pattern has at most kSectionCapacity characters and each shows at most two (a group comma
  // and a digit), so the walk stays far within kFillCapacity.
  char* const end = filled.buffer + sizeof filled.buffer;
  char* at = end;
  size_t left = digitCount;  // digits not yet placed: digits[0 .. left)
  uint32_t placed = 0;
  bool grouping = rules.groupingFromStart;
  const bool wholeZero = rules.zeroWholePartRule && digitCount == 1 && digits[0] == '0';
  char* insertAt = end;  // left of the last digit the walk placed
  const XlsToken* const first = tokens + pattern.first;
  for (const XlsToken* t = first + pattern.count; t-- != first;) {
    switch (t->piece) {
      case XlsPiece::space:
        *--at = ' ';
        break;
      case XlsPiece::escaped:
      case XlsPiece::other:
        *--at = t->ch;
        break;
      case XlsPiece::quoted:
        for (size_t j = t->length; j-- > 0;) *--at = text[t->start + j];
        break;
      case XlsPiece::comma:
        grouping = t->ch != 0;
        break;
      case XlsPiece::hash:
        if (left == 0) break;
        if (wholeZero) {
          --left;  // a whole part of zero shows nothing under '#'
          break;
        }
        if (grouping && placed != 0 && placed % 3 == 0) *--at = ',';
        *--at = digits[--left];
        insertAt = at;
        ++placed;
        break;
      case XlsPiece::zero:
      case XlsPiece::question:
        if (grouping && placed != 0 && placed % 3 == 0) *--at = ',';
        if (left != 0) {
          *--at = digits[--left];
          insertAt = at;
        } else {
          *--at = t->piece == XlsPiece::zero ? '0' : ' ';
        }
        ++placed;
        break;
      case XlsPiece::at:
        if (!rules.textPlaceholder) *--at = '@';
        break;
      case XlsPiece::none:
        break;
    }
  }

  if (left != 0 && (rules.alwaysPlaceSurplus ||
                    (!pattern.quotedAt &&
                     (rules.anyPlaceholder || (rules.textPlaceholder && pattern.bareAt))))) {
    // The characters the walk showed left of its last digit move left of the surplus digits,
    // which are then written from right to left.
    // They are grouped as the walk grouped its digits: a ',' before every digit that follows a
    // multiple of three, the first surplus digit included.
    char surplus[kFillCapacity];
    size_t n = 0;
    if (grouping && placed != 0 && placed % 3 == 0) surplus[n++] = ',';
    while (left != 0 && n + 1 < kFillCapacity) {
      surplus[n++] = digits[--left];
      ++placed;
      if (grouping && placed % 3 == 0 && left != 0) surplus[n++] = ',';
    }
    const auto moved = static_cast<size_t>(insertAt - at);
    char* const to = at - n;
    for (size_t i = 0; i < moved; ++i) to[i] = at[i];
    at = to;
    char* const right = insertAt - 1;
    for (size_t i = 0; i < n; ++i) *(right - i) = surplus[i];
  }
  filled.begin = static_cast<size_t>(at - filled.buffer);
  filled.digitsLeft = left;
}

[[gnu::always_inline]] inline void putInteger(XlsOutput& out, const XlsToken* tokens,
                                              const XlsPattern& pattern, const char* text,
                                              const char* digits, size_t digitCount,
                                              int32_t magnitudeFlag, bool anyPlaceholder) noexcept {
  bool minus = false;
  if (!pattern.hasAt && digitCount != 0 && digits[0] == '-') {
    ++digits;
    --digitCount;
    minus = magnitudeFlag == 0;
  }
  XlsFillRules rules = kIntegerRules;
  rules.anyPlaceholder = anyPlaceholder;
  XlsFilled filled;
  fillTokens(filled, tokens, pattern, text, digits, digitCount, rules);
  // In front of the filled pattern: the minus sign. The buffer keeps room for it left of the
  // text.
  char* front = filled.buffer + filled.begin;
  // The minus sign stands left of any literal text of the pattern. With a '@' in a quoted
  // literal the minus stays among the digits; when no placeholder took it, it is shown in front
  // all the same, so that a negative value never passes for a positive one.
  if (pattern.quotedAt && !pattern.bareAt && filled.digitsLeft != 0 && digits[0] == '-') {
    minus = magnitudeFlag == 0;
  }
  if (minus) *--front = '-';
  out.put(front, static_cast<size_t>(filled.buffer + sizeof filled.buffer - front));
}

[[gnu::always_inline]] inline void putFraction(XlsOutput& out, const XlsToken* tokens,
                                               const XlsPattern& pattern, const char* text,
                                               const char* digits, size_t digitCount) noexcept {
  size_t significantEnd = digitCount;
  while (significantEnd > 0 && digits[significantEnd - 1] == '0') --significantEnd;
  size_t next = 0;
  XlsOutput o = out;  // a local copy stays in registers while characters are stored
  const XlsToken* const last = tokens + pattern.first + pattern.count;
  for (const XlsToken* t = tokens + pattern.first; t != last; ++t) {
    switch (t->piece) {
      case XlsPiece::quoted:
        o.put(text + t->start, t->length);
        break;
      case XlsPiece::space:
        o.put(' ');
        break;
      case XlsPiece::escaped:
      case XlsPiece::other:
        o.put(t->ch);
        break;
      case XlsPiece::comma:
        o.put(',');  // a literal comma here
        break;
      case XlsPiece::at:
        o.put('@');
        break;
      case XlsPiece::hash:
        if (next < significantEnd) o.put(digits[next++]);
        break;
      case XlsPiece::zero:
        o.put(next < digitCount ? digits[next++] : '0');
        break;
      case XlsPiece::question:
        o.put(next < digitCount ? digits[next++] : ' ');
        break;
      case XlsPiece::none:
        break;
    }
  }
  out = o;
}

}  // namespace

void xlsFillTokens(XlsFilled& filled, const XlsToken* tokens, const XlsPattern& pattern,
                   const char* text, const char* digits, size_t digitCount,
                   const XlsFillRules& rules) noexcept {
  fillTokens(filled, tokens, pattern, text, digits, digitCount, rules);
}

void xlsPutInteger(XlsOutput& out, const XlsToken* tokens, const XlsPattern& pattern,
                   const char* text, const char* digits, size_t digitCount, int32_t magnitudeFlag,
                   bool anyPlaceholder) noexcept {
  putInteger(out, tokens, pattern, text, digits, digitCount, magnitudeFlag, anyPlaceholder);
}

void xlsPutFraction(XlsOutput& out, const XlsToken* tokens, const XlsPattern& pattern,
                    const char* text, const char* digits, size_t digitCount) noexcept {
  putFraction(out, tokens, pattern, text, digits, digitCount);
}

void xlsFillInteger(char* output, const char* pattern, const char* digits, int32_t magnitudeFlag,
                    int32_t anyPlaceholder) noexcept {
  const LoosePattern p(pattern);
  XlsOutput out = outputOf(output);
  xlsPutInteger(out, p.tokens, p.pattern, pattern, digits, strnlen(digits, kSectionCapacity),
                magnitudeFlag, anyPlaceholder != 0);
  out.finish();
}

void xlsFillFraction(char* output, const char* pattern, const char* digits) noexcept {
  const LoosePattern p(pattern);
  XlsOutput out = outputOf(output);
  xlsPutFraction(out, p.tokens, p.pattern, pattern, digits, strnlen(digits, kFillCapacity));
  out.finish();
}

double xlsScaleForSection(double value, char* sectionText) noexcept {
  bool percent = false;
  size_t thousands = 0;
  readScaling(sectionText, &percent, &thousands);
  return applyScaling(value, percent, thousands);
}

void xlsCompileNumeric(XlsCompiledSection* s) noexcept {
  s->literalAt = false;
  s->anyPlaceholder = false;
  s->decimals = 0;
  size_t thousands = 0;
  readScaling(s->text, &s->percent, &thousands);
  s->thousands = static_cast<uint8_t>(thousands);

  // Split at the first '.' outside literals; count the placeholders.
  size_t split = 0;
  bool hasSplit = false;
  XlsLiteralScan literals;
  const size_t length = strnlen(s->text, kSectionCapacity);
  for (size_t i = 0; i < length; ++i) {
    const char c = s->text[i];
    const bool literal = literals.literal(c);
    if (!literal && c == '.' && !hasSplit) {
      hasSplit = true;
      split = i;
      continue;
    }
    if (literal && c == '@') s->literalAt = true;
    if (!literal && xlsIsPlaceholder(c)) {
      s->anyPlaceholder = true;
      if (hasSplit) ++s->decimals;
    }
  }
  uint16_t count = 0;
  s->integer = xlsTokenizePattern(s->text, 0, hasSplit ? split : length, s->tokens, &count);
  s->fraction =
      xlsTokenizePattern(s->text, hasSplit ? split + 1 : length, length, s->tokens, &count);
  findPlainAmount(s);
}

int32_t xlsRenderNumber(XlsOutput& out, const XlsCompiledSection& s, double value,
                        int32_t magnitudeFlag) noexcept {
  value = applyScaling(value, s.percent, s.thousands);
  if (uint64_t scaled; s.plainAmount && xlsScaledFixed(std::fabs(value), s.decimals, &scaled)) {
    // The minus sign (of a negative value, also one that rounds to zero, as the fixed text
    // has it), the literals in front, the amount, and the literals after its decimals.
    if (std::signbit(value) && magnitudeFlag == 0) out.put('-');
    if (s.plainLiteralsKept) {
      out.put(s.plainHead, s.plainHeadLength);
    } else {
      putLiterals(out, s.tokens, s.integer.first, s.integer.first + s.plainLead, s.text);
    }
    if (out.capacity - out.used >= kXlsFixedTextRoom) {
      // Laid out in place: the buffer has room for the fixed-size moves.
      out.used += xlsPutScaled(out.text + out.used, scaled, s.decimals, '.', s.plainGrouping, ',');
    } else {
      char amount[48];
      out.put(amount, xlsPutScaled(amount, scaled, s.decimals, '.', s.plainGrouping, ','));
    }
    if (s.plainLiteralsKept) {
      out.put(s.plainTail, s.plainTailLength);
    } else if (s.decimals > 0) {
      putLiterals(out, s.tokens, s.fraction.first + static_cast<size_t>(s.decimals),
                  s.fraction.first + s.fraction.count, s.text);
    }
    return 0;
  }
  // Up to 309 integer digits, a sign, a point and 255 decimals.
  char number[640];
  const int printed = xlsPrintFixed(number, sizeof number, value, s.decimals);
  const size_t length = printed >= 0 && static_cast<size_t>(printed) < sizeof number
                            ? static_cast<size_t>(printed)
                            : strnlen(number, sizeof number);
  // "%.*f" puts the point right before the last `decimals` digits (none without decimals); any
  // other text (of a value that is not finite) is searched.
  const auto decimals = static_cast<size_t>(s.decimals);
  size_t integerDigits = decimals == 0 ? length : length - decimals - 1;
  if (decimals >= length || number[integerDigits] != (decimals == 0 ? 0 : '.')) {
    integerDigits = 0;
    while (integerDigits < length && number[integerDigits] != '.') ++integerDigits;
  }
  const bool point = integerDigits < length;
  if (integerDigits > 63) return 1;
  putInteger(out, s.tokens, s.integer, s.text, number, integerDigits, magnitudeFlag,
             s.anyPlaceholder);
  // A '@' inside a literal ends the rendering after the integer part.
  if (s.literalAt) return 0;
  if (s.decimals > 0) {
    out.put('.');
    const size_t fractionStart = point ? integerDigits + 1 : length;
    putFraction(out, s.tokens, s.fraction, s.text, number + fractionStart, length - fractionStart);
  }
  return 0;
}
