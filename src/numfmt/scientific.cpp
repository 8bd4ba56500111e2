// Scientific format codes: mantissa and exponent with the exponent step set by the placeholders
// in front of the point.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "numfmt/engine.h"
#include "support/print.h"
#include "support/text.h"

namespace {

constexpr XlsFillRules kExponentRules = {true, false, false, true, false};

// Characters of a printed number before its point, sign excluded.
size_t integerDigitsOf(const char* number, size_t length) noexcept {
  const size_t sign = length != 0 && number[0] == '-' ? 1 : 0;
  const void* point = std::memchr(number + sign, '.', length - sign);
  return point != nullptr ? static_cast<size_t>(static_cast<const char*>(point) - number) - sign
                          : length - sign;
}

// The length of what xlsPrintFixed wrote into a buffer of cap bytes.
size_t printedLength(int printed, const char* text, size_t cap) noexcept {
  return printed >= 0 && static_cast<size_t>(printed) < cap ? static_cast<size_t>(printed)
                                                            : strnlen(text, cap);
}

// Appends the exponent's letter and its sign ('-', or '+' when the code asks for it), and gives
// its digits as "%d" writes them (at most 10); returns how many.
size_t putExponentHead(XlsOutput& out, char letter, bool plus, int32_t exponent,
                       char* digits) noexcept {
  const bool negative = exponent < 0;
  out.put(letter);
  if (negative) {
    out.put('-');
  } else if (plus) {
    out.put('+');
  }
  uint32_t magnitude =
      negative ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
  char reversed[16];
  size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  for (size_t i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
  return count;
}

// Appends the letter, the sign and the exponent digits laid into the digit pattern.
void putExponent(XlsOutput& out, const XlsToken* tokens, const XlsPattern& pattern,
                 const char* text, char letter, bool plus, int32_t exponent) noexcept {
  char digits[16];
  const size_t count = putExponentHead(out, letter, plus, exponent, digits);
  XlsFilled filled;
  xlsFillTokens(filled, tokens, pattern, text, digits, count, kExponentRules);
  out.put(filled.text(), filled.length());
}

// Whether a pattern is `count` '0' placeholders and nothing else.
bool onlyZeros(const XlsToken* tokens, const XlsPattern& pattern, size_t count) noexcept {
  if (pattern.count != count || pattern.hasAt) return false;
  for (size_t i = 0; i < count; ++i) {
    if (tokens[pattern.first + i].piece != XlsPiece::zero) return false;
  }
  return true;
}

// The exponent of a plain scientific section: the letter, the sign, and the digits with zeros
// in front up to the pattern's places.
void putPlainExponent(XlsOutput& out, const XlsCompiledSection& s, int32_t exponent) noexcept {
  char digits[16];
  const size_t count = putExponentHead(out, s.exponentLetter, s.exponentPlus, exponent, digits);
  for (size_t k = count; k < s.exponent.count; ++k) out.put('0');
  for (size_t k = 0; k < count; ++k) out.put(digits[k]);
}

}  // namespace

void xlsFillExponent(char* output, const char* exponentPart, const char* exponentText) noexcept {
  const size_t length = strnlen(exponentPart, kSectionCapacity);
  if (length == 0) return;
  XlsOutput out{output, strnlen(output, kOutputCapacity)};
  const bool negative = exponentText[0] == '-';
  const char* digits = negative ? exponentText + 1 : exponentText;
  out.put(exponentPart[0] == 'E' ? 'E' : 'e');
  if (negative) {
    out.put('-');
  } else if (length >= 2 && exponentPart[1] == '+') {
    out.put('+');
  }
  // A part of only the letter, or the letter and the sign rule, has no digit pattern: the digits
  // are shown as they are.
  XlsToken tokens[kSectionCapacity];
  uint16_t count = 0;
  const XlsPattern pattern =
      xlsTokenizePattern(exponentPart, length >= 3 ? 2 : length, length, tokens, &count);
  XlsFilled filled;
  xlsFillTokens(filled, tokens, pattern, exponentPart, digits, strnlen(digits, 16), kExponentRules);
  out.put(filled.text(), filled.length());
  out.finish();
}

void xlsCompileScientific(XlsCompiledSection* s) noexcept {
  // Integer pattern, fraction pattern and exponent part; '"' and '\' make literals here.
  const size_t length = strnlen(s->text, kSectionCapacity);
  size_t integerEnd = length;
  size_t fractionBegin = length;
  size_t fractionEnd = length;
  size_t exponentBegin = length;
  size_t part = 0;
  int32_t n = 0;
  int32_t f = 0;
  bool anyPlaceholder = false;
  XlsLiteralScan literals;
  for (size_t i = 0; i < length; ++i) {
    const char c = s->text[i];
    const bool literal = literals.literal(c);
    if (!literal && part < 2 && (c == 'E' || c == 'e')) {
      if (part == 0) {
        integerEnd = i;
      } else {
        fractionEnd = i;
      }
      exponentBegin = i;
      part = 2;
    } else if (!literal && part == 0 && c == '.') {
      integerEnd = i;
      fractionBegin = i + 1;
      part = 1;
      continue;
    }
    if (!literal && xlsIsPlaceholder(c)) {
      anyPlaceholder = true;
      if (part == 0) ++n;
      if (part == 1) ++f;
    }
  }
  if (fractionBegin > fractionEnd) fractionBegin = fractionEnd;
  s->wholePlaceholders = n;
  s->decimals = f;
  s->anyPlaceholder = anyPlaceholder;
  uint16_t count = 0;
  s->integer = xlsTokenizePattern(s->text, 0, integerEnd, s->tokens, &count);
  s->fraction = xlsTokenizePattern(s->text, fractionBegin, fractionEnd, s->tokens, &count);
  s->exponentLength = static_cast<uint16_t>(length - exponentBegin);
  s->exponentLetter = s->exponentLength != 0 && s->text[exponentBegin] == 'E' ? 'E' : 'e';
  s->exponentPlus = s->exponentLength >= 2 && s->text[exponentBegin + 1] == '+';
  // The character after the letter is the sign rule, whatever it is; in UTF-8 it may take
  // several bytes, all of which it leaves out.
  size_t digitsBegin = exponentBegin + 2;
  if (s->utf8 && s->exponentLength >= 2) {
    const size_t want = xlsUtf8SequenceLength(static_cast<uint8_t>(s->text[exponentBegin + 1]));
    for (size_t k = 1; k < want && digitsBegin < length &&
                       (static_cast<uint8_t>(s->text[digitsBegin]) & 0xC0) == 0x80;
         ++k) {
      ++digitsBegin;
    }
  }
  // A part of only the letter, or the letter and the sign rule, has no digit pattern: the digits
  // are shown as they are.
  s->exponent = xlsTokenizePattern(s->text, digitsBegin < length ? digitsBegin : length, length,
                                   s->tokens, &count);
  s->plainScientific = n == 1 && onlyZeros(s->tokens, s->integer, 1) &&
                       onlyZeros(s->tokens, s->fraction, static_cast<size_t>(f)) &&
                       s->exponent.count != 0 && s->exponent.count <= 3 &&
                       s->exponentLength == 2 + s->exponent.count &&
                       onlyZeros(s->tokens, s->exponent, s->exponent.count);
}

int32_t xlsRenderScientific(XlsOutput& out, const XlsCompiledSection& s, double value,
                            int32_t magnitudeFlag) noexcept {
  const int32_t n = s.wholePlaceholders;
  const int32_t f = s.decimals;
  // The number text: the sign, then the mantissa; a large f needs up to 255 decimals.
  char number[642];
  const size_t sign = value < 0.0 ? 1 : 0;
  number[0] = '-';
  char* const mantissa = number + sign;
  constexpr size_t kMantissaCap = 640;
  const double a = std::fabs(value);
  size_t mantissaLength = 0;
  int32_t e = 0;
  if (a == 0.0) {
    mantissaLength =
        printedLength(xlsPrintFixed(mantissa, kMantissaCap, 0.0, f), mantissa, kMantissaCap);
  } else if (a >= 1.0 && n == 1) {
    // The exponent is taken from the printed text, so that a mantissa rounded up to 10 moves the
    // exponent with it (9.999 with two decimals is 1.00E+01).
    xlsPrintScientific(mantissa, kMantissaCap, a, f);
    char* letter = std::strchr(mantissa, 'E');
    if (letter != nullptr) {
      const char* p = letter + 1;
      const bool negative = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      int32_t magnitude = 0;
      for (; *p >= '0' && *p <= '9'; ++p) magnitude = magnitude * 10 + (*p - '0');
      e = negative ? -magnitude : magnitude;
      *letter = 0;
    }
    mantissaLength = strnlen(mantissa, kMantissaCap);
  } else if (n == 0) {
    // Without placeholders before the point the value is not normalised: below 1 as well as
    // from 1 up, the mantissa is the value and the exponent 0.
    mantissaLength =
        printedLength(xlsPrintFixed(mantissa, kMantissaCap, a, f), mantissa, kMantissaCap);
  } else {
    const double step = std::pow(10.0, n);
    double m = a;
    if (a >= 1.0) {
      e = static_cast<int32_t>(std::floor(std::log10(a) / n)) * n;
      m = a / std::pow(10.0, e);
    } else {
      // Each step multiplies by at least 10, so the loop ends within about 330 steps.
      int32_t steps = 0;
      do {
        m *= step;
        ++steps;
      } while (m < 1.0);
      e = -n * steps;
    }
    mantissaLength =
        printedLength(xlsPrintFixed(mantissa, kMantissaCap, m, f), mantissa, kMantissaCap);
    // Rounding may carry the mantissa to the next step (999.96 as "1000.0" with three
    // placeholders): then it moves one step and the exponent with it.
    if (integerDigitsOf(mantissa, mantissaLength) > static_cast<size_t>(n)) {
      e += n;
      mantissaLength =
          printedLength(xlsPrintFixed(mantissa, kMantissaCap, m / step, f), mantissa, kMantissaCap);
    }
  }
  const size_t length = sign + mantissaLength;

  const char* point = static_cast<const char*>(std::memchr(number, '.', length));
  const size_t integerDigits = point != nullptr ? static_cast<size_t>(point - number) : length;
  // Integer digits (sign included) beyond 63 characters are left to the General rule.
  if (integerDigits > 63) return 1;
  if (s.plainScientific) {
    // One digit before the point: the minus sign unless the section hides it, then the
    // mantissa as printed.
    if (sign != 0 && magnitudeFlag == 0) out.put('-');
    out.put(mantissa, mantissaLength);
    putPlainExponent(out, s, e);
    return 0;
  }
  xlsPutInteger(out, s.tokens, s.integer, s.text, number, integerDigits, magnitudeFlag,
                s.anyPlaceholder);
  const size_t fractionStart = point != nullptr ? integerDigits + 1 : length;
  if (point != nullptr) out.put('.');
  xlsPutFraction(out, s.tokens, s.fraction, s.text, number + fractionStart, length - fractionStart);
  if (s.exponentLength != 0) {
    putExponent(out, s.tokens, s.exponent, s.text, s.exponentLetter, s.exponentPlus, e);
  }
  return 0;
}
