// Fraction sections: a written denominator ("# ?/10", "# ??/16", "?/100") or one to be found
// ("# ?/?", "# ??/??", "?/???"), with literals around.
#include <cmath>
#include <cstring>

#include "format/format.h"
#include "numfmt/engine.h"
#include "support/print.h"

namespace {

// The largest denominator read, and the most placeholders a denominator to be found may have;
// a longer one leaves the section to the General rule.
constexpr int32_t kMaxDenominator = 999'999'999;
constexpr size_t kMaxDenominatorPlaces = 9;

constexpr bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool patternHas(const XlsToken* tokens, const XlsPattern& p, XlsPiece piece) noexcept {
  for (uint16_t i = 0; i < p.count; ++i) {
    if (tokens[p.first + i].piece == piece) return true;
  }
  return false;
}

// The characters a literal pattern shows, as UTF-8 characters.
size_t shownLength(const XlsCompiledSection& s, const XlsPattern& p) noexcept {
  char buffer[kOutputBufferSize];
  XlsOutput out{buffer, 0};
  xlsPutFraction(out, s.tokens, p, s.text, "", 0);
  size_t n = 0;
  for (size_t i = 0; i < out.used; ++i) n += (static_cast<uint8_t>(buffer[i]) & 0xC0) != 0x80;
  return n;
}

// Digits laid into a pattern from the right, every digit shown; '#' keeps a whole part of zero
// only when `keepZero`.
void putDigits(XlsOutput& out, const XlsCompiledSection& s, const XlsPattern& p, long long value,
               bool keepZero) noexcept {
  char digits[24];
  const int n = xlsPrintInteger(digits, sizeof digits, value);
  const XlsFillRules rules = {false, !keepZero, false, true, true};
  XlsFilled filled;
  xlsFillTokens(filled, s.tokens, p, s.text, digits, n > 0 ? static_cast<size_t>(n) : 0, rules);
  out.put(filled.text(), filled.length());
}

// A denominator that was found, laid into its placeholders as an integer ('0' shows a leading
// zero), then aligned left: the blanks that '?' put in front of it go after it ("1/4 " under
// "??", "1/04" under "0?").
void putDenominator(XlsOutput& out, const XlsCompiledSection& s, uint32_t denominator) noexcept {
  char digits[16];
  const int n = xlsPrintInteger(digits, sizeof digits, denominator);
  const XlsFillRules rules = {false, false, false, true, true};
  XlsFilled filled;
  xlsFillTokens(filled, s.tokens, s.denominatorPlaces, s.text, digits,
                n > 0 ? static_cast<size_t>(n) : 0, rules);
  const char* text = filled.text();
  size_t blanks = 0;
  while (blanks < filled.length() && text[blanks] == ' ') ++blanks;
  out.put(text + blanks, filled.length() - blanks);
  for (size_t i = 0; i < blanks; ++i) out.put(' ');
}

}  // namespace

void xlsCompileFraction(XlsCompiledSection* s) noexcept {
  s->fractionShown = false;
  const char* text = s->text;
  const size_t length = strnlen(text, kSectionCapacity);
  // Which characters are literals: quoted, or after '\' or '_'.
  bool literal[kSectionCapacity] = {};
  size_t slash = length;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '"') {
      literal[i] = true;
      for (++i; i < length && text[i] != '"'; ++i) literal[i] = true;
      if (i < length) literal[i] = true;
    } else if (c == '\\' || c == '_') {
      literal[i] = true;
      if (i + 1 < length) literal[++i] = true;
    } else if (c == '/' && slash == length) {
      slash = i;
    }
  }
  if (slash == length) return;
  // The denominator: right after the '/', either digits (a written denominator) or
  // placeholders, which ask for the closest fraction whose denominator has at most as many
  // digits ("??": up to 99). A run of zeros alone is placeholders too ("# ??/00").
  size_t end = slash + 1;
  int64_t denominator = 0;
  bool placeholders = false;
  while (end < length && !literal[end] && (isDigit(text[end]) || xlsIsPlaceholder(text[end]))) {
    if (!isDigit(text[end])) {
      placeholders = true;
    } else if (denominator <= kMaxDenominator) {
      denominator = denominator * 10 + (text[end] - '0');
    }
    ++end;
  }
  const size_t places = end - slash - 1;
  if (places == 0) return;
  uint32_t searchLimit = 0;
  if (placeholders || denominator == 0) {
    // Placeholders only: a digit other than 0 among them is no denominator.
    for (size_t i = slash + 1; i < end; ++i) {
      if (isDigit(text[i]) && text[i] != '0') return;
    }
    if (places > kMaxDenominatorPlaces) return;
    searchLimit = 9;
    for (size_t i = 1; i < places; ++i) searchLimit = searchLimit * 10 + 9;
  } else if (denominator > kMaxDenominator) {
    return;
  }
  // The numerator: the placeholders right before the '/'.
  size_t numeratorStart = slash;
  while (numeratorStart > 0 && !literal[numeratorStart - 1] &&
         xlsIsPlaceholder(text[numeratorStart - 1])) {
    --numeratorStart;
  }
  if (numeratorStart == slash) return;
  // No placeholder may follow the denominator; the last one before the numerator ends the whole
  // part.
  for (size_t i = end; i < length; ++i) {
    if (!literal[i] && xlsIsPlaceholder(text[i])) return;
  }
  size_t wholeEnd = 0;
  for (size_t i = 0; i < numeratorStart; ++i) {
    if (!literal[i] && xlsIsPlaceholder(text[i])) wholeEnd = i + 1;
  }
  s->hasWhole = wholeEnd != 0;
  if (!s->hasWhole) wholeEnd = numeratorStart;  // the literals in front of the numerator
  uint16_t count = 0;
  s->whole = xlsTokenizePattern(text, 0, wholeEnd, s->tokens, &count);
  s->separator = xlsTokenizePattern(text, wholeEnd, numeratorStart, s->tokens, &count);
  s->numerator = xlsTokenizePattern(text, numeratorStart, slash, s->tokens, &count);
  s->suffix = xlsTokenizePattern(text, end, length, s->tokens, &count);
  s->wholeShowsZero = s->hasWhole && patternHas(s->tokens, s->whole, XlsPiece::zero);
  s->denominatorPlaces = xlsTokenizePattern(text, slash + 1, end, s->tokens, &count);
  s->denominatorAt = static_cast<uint8_t>(slash + 1);
  s->denominatorLength = static_cast<uint8_t>(places);
  s->searchLimit = searchLimit;
  s->denominator = searchLimit != 0 ? 0 : static_cast<int32_t>(denominator);
  s->fractionShown = true;
}

// As the built-in fractions show them: the value's 15 significant digits, the numerator rounded
// half away from zero for a written denominator, the closest fraction for one to be found (a
// fraction that rounds up to a whole carries into the whole part); a '-' in front unless nothing
// but a zero whole part shows; a whole part of 0 left out (with what separates it from the
// numerator) unless a '0' asks for it; a numerator of 0 leaves the whole part alone, the rest of
// the fraction as blanks ('?'), as zeros ('0') or left out ('#').
int32_t xlsRenderFraction(XlsOutput& out, const XlsCompiledSection& s, double value,
                          int32_t magnitudeFlag) noexcept {
  const double magnitude = xlsRoundSignificant(std::fabs(value));
  double denominator = s.denominator;
  double whole = 0.0;
  double numerator = 0.0;
  if (s.hasWhole || s.searchLimit != 0) {
    if (!(magnitude < 2147483648.0)) return 1;
    whole = std::floor(magnitude);
  }
  if (s.searchLimit != 0) {
    const XlsFraction closest = xlsNearestFraction(magnitude - whole, s.searchLimit);
    denominator = closest.denominator;
    numerator = closest.numerator;
    if (!s.hasWhole) {
      // No whole part: the value in that many parts ("?/?": 1.25 is 5/4).
      numerator += whole * denominator;
      whole = 0.0;
      if (!(numerator < 1e15)) return 1;
    } else if (numerator == denominator) {
      whole += 1.0;
      numerator = 0.0;
    }
  } else if (s.hasWhole) {
    numerator = std::floor(xlsRoundSignificant((magnitude - whole) * denominator) + 0.5);
    if (numerator >= denominator) {
      whole += 1.0;
      numerator -= denominator;
    }
  } else {
    const double total = xlsRoundSignificant(magnitude * denominator);
    if (!(total < 1e15)) return 1;
    numerator = std::floor(total + 0.5);
  }
  const bool minus = value < 0.0 && magnitudeFlag == 0 && (whole != 0.0 || numerator != 0.0);
  const bool zeroNumerator = s.hasWhole && numerator == 0.0;
  const bool showWhole = s.hasWhole && (whole != 0.0 || zeroNumerator || s.wholeShowsZero);
  if (minus) out.put('-');
  if (s.hasWhole) {
    putDigits(out, s, s.whole, static_cast<long long>(whole), showWhole);
  } else {
    xlsPutFraction(out, s.tokens, s.whole, s.text, "", 0);  // the literals in front
  }
  if (zeroNumerator && !patternHas(s.tokens, s.numerator, XlsPiece::zero)) {
    if (patternHas(s.tokens, s.numerator, XlsPiece::question)) {
      const size_t blanks =
          shownLength(s, s.separator) + s.numerator.count + 1 + size_t{s.denominatorLength};
      for (size_t i = 0; i < blanks; ++i) out.put(' ');
    }
  } else {
    if (showWhole) xlsPutFraction(out, s.tokens, s.separator, s.text, "", 0);
    putDigits(out, s, s.numerator, static_cast<long long>(numerator), true);
    out.put('/');
    if (s.searchLimit != 0) {
      putDenominator(out, s, static_cast<uint32_t>(denominator));
    } else {
      out.put(s.text + s.denominatorAt, s.denominatorLength);
    }
  }
  xlsPutFraction(out, s.tokens, s.suffix, s.text, "", 0);
  return 0;
}
