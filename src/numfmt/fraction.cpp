// Fraction sections with a fixed denominator: "# ?/10", "# ??/16", "?/100", with literals around.
#include <cmath>
#include <cstring>

#include "numfmt/engine.h"
#include "support/print.h"

namespace {

// The largest denominator read; a longer one leaves the section to the General rule.
constexpr int32_t kMaxDenominator = 999'999'999;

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

}  // namespace

void xlsCompileFraction(XlsCompiledSection* s) noexcept {
  s->denominator = 0;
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
  // The denominator: digits right after the '/'. Placeholders there ask for the nearest
  // fraction, which is left to the General rule.
  size_t end = slash + 1;
  int64_t denominator = 0;
  while (end < length && !literal[end] && isDigit(text[end])) {
    denominator = denominator * 10 + (text[end] - '0');
    if (denominator > kMaxDenominator) return;
    ++end;
  }
  if (denominator == 0) return;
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
  s->denominatorAt = static_cast<uint8_t>(slash + 1);
  s->denominatorLength = static_cast<uint8_t>(end - slash - 1);
  s->denominator = static_cast<int32_t>(denominator);
}

// As the built-in fractions show them: the value's 15 significant digits, the numerator rounded
// half away from zero; a '-' in front unless nothing but a zero whole part shows; a whole part of
// 0 left out (with what separates it from the numerator) unless a '0' asks for it; a numerator
// of 0 leaves the whole part alone, the rest of the fraction as blanks ('?'), as zeros ('0') or
// left out ('#').
int32_t xlsRenderFraction(XlsOutput& out, const XlsCompiledSection& s, double value,
                          int32_t magnitudeFlag) noexcept {
  const double magnitude = xlsRoundSignificant(std::fabs(value));
  const double denominator = s.denominator;
  double whole = 0.0;
  double numerator = 0.0;
  if (s.hasWhole) {
    if (!(magnitude < 2147483648.0)) return 1;
    whole = std::floor(magnitude);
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
    out.put(s.text + s.denominatorAt, s.denominatorLength);
  }
  xlsPutFraction(out, s.tokens, s.suffix, s.text, "", 0);
  return 0;
}
