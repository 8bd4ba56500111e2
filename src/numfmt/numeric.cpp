// Numeric format codes: digit placeholders, grouping, scaling, literals and the sign.
#include <cstdio>
#include <cstring>

#include "numfmt/engine.h"
#include "support/print.h"

namespace {

enum class Piece : uint8_t { space, escaped, quoted, comma, hash, zero, question, at, other, none };

struct Token {
  Piece piece;
  char ch;          // escaped and other: the character shown
  char left;        // comma: the pattern character on its left (0 at the start)
  uint16_t start;   // quoted: first character inside the quotes
  uint16_t length;  // quoted: characters inside the quotes
};

// Reads the pattern from the left so that '\', '_' and quotes keep their meaning when it is then
// walked from the right. A quote that is never closed runs to the end of the pattern; a '\' or
// '_' at the very end shows nothing.
size_t tokenize(const char* pattern, size_t length, Token* tokens) noexcept {
  size_t count = 0;
  for (size_t i = 0; i < length;) {
    Token t{};
    const char c = pattern[i];
    switch (c) {
      case '_':
        t.piece = i + 1 < length ? Piece::space : Piece::none;
        i += 2;
        break;
      case '\\':
        t.piece = i + 1 < length ? Piece::escaped : Piece::none;
        t.ch = i + 1 < length ? pattern[i + 1] : 0;
        i += 2;
        break;
      case '"': {
        size_t j = i + 1;
        while (j < length && pattern[j] != '"') ++j;
        t.piece = Piece::quoted;
        t.start = static_cast<uint16_t>(i + 1);
        t.length = static_cast<uint16_t>(j - i - 1);
        i = j + 1;
        break;
      }
      case ',':
        t.piece = Piece::comma;
        t.left = i > 0 ? pattern[i - 1] : 0;
        ++i;
        break;
      case '#':
        t.piece = Piece::hash, ++i;
        break;
      case '0':
        t.piece = Piece::zero, ++i;
        break;
      case '?':
        t.piece = Piece::question, ++i;
        break;
      case '@':
        t.piece = Piece::at, ++i;
        break;
      default:
        t.piece = Piece::other;
        t.ch = c;
        ++i;
        break;
    }
    tokens[count++] = t;
  }
  return count;
}

// Characters collected from right to left.
struct Reversed {
  char text[kFillCapacity];
  size_t length = 0;
  void push(char c) noexcept {
    if (length < kFillCapacity) text[length++] = c;
  }
};

}  // namespace

void xlsFillPattern(char* dest, const char* pattern, const char* digits, size_t digitCount,
                    XlsPatternFill& fill) noexcept {
  const size_t patternLength = strnlen(pattern, kSectionCapacity);
  Token tokens[kSectionCapacity];
  const size_t tokenCount = tokenize(pattern, patternLength, tokens);

  fill.bareAt = fill.quotedAt = false;
  fill.dollars = 0;
  for (size_t k = 0; k < tokenCount; ++k) {
    const Token& t = tokens[k];
    if (t.piece == Piece::at && fill.textPlaceholder) fill.bareAt = true;
    if (t.piece == Piece::other && t.ch == '$') ++fill.dollars;
    if (t.piece == Piece::quoted) {
      for (size_t j = 0; j < t.length; ++j) {
        if (pattern[t.start + j] == '@') fill.quotedAt = true;
        if (pattern[t.start + j] == '$') ++fill.dollars;
      }
    }
  }

  Reversed walk;
  size_t left = digitCount;  // digits not yet placed: digits[0 .. left)
  uint32_t placed = 0;
  bool grouping = fill.groupingFromStart;
  const bool wholeZero = fill.zeroWholePartRule && digitCount == 1 && digits[0] == '0';
  size_t insertAt = 0;  // where the surplus digits go: left of the last digit the walk placed
  auto groupComma = [&] {
    if (grouping && placed != 0 && placed % 3 == 0) walk.push(',');
  };
  for (size_t k = tokenCount; k-- > 0;) {
    const Token& t = tokens[k];
    switch (t.piece) {
      case Piece::space:
        walk.push(' ');
        break;
      case Piece::escaped:
      case Piece::other:
        walk.push(t.ch);
        break;
      case Piece::quoted:
        for (size_t j = t.length; j-- > 0;) walk.push(pattern[t.start + j]);
        break;
      case Piece::comma:
        grouping = xlsIsPlaceholder(t.left);
        break;
      case Piece::hash:
        if (left == 0) break;
        if (wholeZero) {
          --left;  // a whole part of zero shows nothing under '#'
          break;
        }
        groupComma();
        walk.push(digits[--left]);
        insertAt = walk.length;
        ++placed;
        break;
      case Piece::zero:
      case Piece::question:
        groupComma();
        if (left != 0) {
          walk.push(digits[--left]);
          insertAt = walk.length;
        } else {
          walk.push(t.piece == Piece::zero ? '0' : ' ');
        }
        ++placed;
        break;
      case Piece::at:
        if (!fill.textPlaceholder) walk.push('@');
        break;
      case Piece::none:
        break;
    }
  }

  Reversed surplus;
  if (left != 0 &&
      (fill.alwaysPlaceSurplus || (!fill.quotedAt && (fill.anyPlaceholder || fill.bareAt)))) {
    while (left != 0) {
      surplus.push(digits[--left]);
      ++placed;
      if (grouping && placed % 3 == 0 && left != 0) surplus.push(',');
    }
  }

  fill.digitsLeft = left;
  // Right to left: the walk up to its last digit, the surplus digits, the rest of the walk.
  size_t n = 0;
  auto emit = [&](char c) {
    if (n < kFillCapacity) dest[n++] = c;
  };
  for (size_t i = walk.length; i-- > insertAt;) emit(walk.text[i]);
  for (size_t i = surplus.length; i-- > 0;) emit(surplus.text[i]);
  for (size_t i = insertAt; i-- > 0;) emit(walk.text[i]);
  dest[n] = 0;
}

void xlsFillInteger(char* output, const char* pattern, const char* digits, int32_t magnitudeFlag,
                    int32_t anyPlaceholder) noexcept {
  const size_t patternLength = strnlen(pattern, kSectionCapacity);
  const bool patternHasAt = std::memchr(pattern, '@', patternLength) != nullptr;
  size_t digitCount = strnlen(digits, kSectionCapacity);
  bool minus = false;
  if (!patternHasAt && digitCount != 0 && digits[0] == '-') {
    ++digits;
    --digitCount;
    minus = magnitudeFlag == 0;
  }
  XlsPatternFill fill{};
  fill.zeroWholePartRule = true;
  fill.textPlaceholder = true;
  fill.anyPlaceholder = anyPlaceholder != 0;
  char filled[kFillCapacity + 1];
  xlsFillPattern(filled, pattern, digits, digitCount, fill);
  if (fill.bareAt && fill.dollars < 2) {
    xlsAppendOutput(output, magnitudeFlag != 0 ? "-$$" : "$$", 3);
  }
  // The minus sign stands left of any literal text of the pattern. With a '@' in a quoted
  // literal the minus stays among the digits; when no placeholder took it, it is shown in front
  // all the same, so that a negative value never passes for a positive one.
  if (fill.quotedAt && !fill.bareAt && fill.digitsLeft != 0 && digits[0] == '-') {
    minus = magnitudeFlag == 0;
  }
  if (minus) xlsAppendOutput(output, "-", 1);
  xlsAppendOutput(output, filled, kFillCapacity);
}

void xlsFillFraction(char* output, const char* pattern, const char* digits) noexcept {
  const size_t length = strnlen(pattern, kSectionCapacity);
  const size_t digitCount = strnlen(digits, kFillCapacity);
  size_t significantEnd = digitCount;
  while (significantEnd > 0 && digits[significantEnd - 1] == '0') --significantEnd;
  size_t next = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = pattern[i];
    char shown = 0;
    switch (c) {
      case '"': {
        size_t j = i + 1;
        while (j < length && pattern[j] != '"') ++j;
        xlsAppendOutput(output, pattern + i + 1, j - i - 1);
        i = j;
        continue;
      }
      case '\\':
      case '_':
        if (i + 1 < length) shown = c == '\\' ? pattern[i + 1] : ' ';
        ++i;
        break;
      case '#':
        if (next < significantEnd) shown = digits[next++];
        break;
      case '0':
      case '?':
        shown = next < digitCount ? digits[next++] : (c == '0' ? '0' : ' ');
        break;
      default:
        shown = c;
        break;
    }
    if (shown != 0) xlsAppendOutput(output, &shown, 1);
  }
}

double xlsScaleForSection(double value, char* sectionText) noexcept {
  const size_t length = strnlen(sectionText, kSectionCapacity);
  // Percent: once, at the first '%' outside literals that is not padding ("_%").
  for (size_t i = 0; i < length; ++i) {
    const char c = sectionText[i];
    if (c == '"') {
      while (i + 1 < length && sectionText[i + 1] != '"') ++i;
      ++i;
    } else if (c == '\\') {
      ++i;
    } else if (c == '%' && (i == 0 || sectionText[i - 1] != '_')) {
      value *= 100.0;
      break;
    }
  }
  // Thousands: the run of commas right after the last digit placeholder.
  size_t lastPlaceholder = length;
  for (size_t i = 0; i < length; ++i) {
    const char c = sectionText[i];
    if (c == '"') {
      while (i + 1 < length && sectionText[i + 1] != '"') ++i;
      ++i;
    } else if (c == '\\') {
      ++i;
    } else if (xlsIsPlaceholder(c)) {
      lastPlaceholder = i;
    }
  }
  if (lastPlaceholder == length) return value;
  size_t commas = 0;
  while (lastPlaceholder + 1 + commas < length &&
         sectionText[lastPlaceholder + 1 + commas] == ',') {
    value *= 0.001;
    ++commas;
  }
  if (commas != 0) {
    char* run = sectionText + lastPlaceholder + 1;
    std::memmove(run, run + commas, length - (lastPlaceholder + 1 + commas) + 1);
  }
  return value;
}

int32_t xlsFormatNumber(char* output, char* sectionText, double value,
                        int32_t magnitudeFlag) noexcept {
  value = xlsScaleForSection(value, sectionText);

  // Split at the first '.' outside literals; count the placeholders.
  char integerPattern[kSectionBufferSize];
  char fractionPattern[kSectionBufferSize];
  size_t integerLength = 0;
  size_t fractionLength = 0;
  bool split = false;
  XlsLiteralScan literals;
  bool literalAt = false;
  bool anyPlaceholder = false;
  int32_t decimals = 0;
  const size_t length = strnlen(sectionText, kSectionCapacity);
  for (size_t i = 0; i < length; ++i) {
    const char c = sectionText[i];
    const bool literal = literals.literal(c);
    if (!literal && c == '.' && !split) {
      split = true;
      continue;
    }
    if (literal && c == '@') literalAt = true;
    if (!literal && xlsIsPlaceholder(c)) {
      anyPlaceholder = true;
      if (split) ++decimals;
    }
    if (split) {
      fractionPattern[fractionLength++] = c;
    } else {
      integerPattern[integerLength++] = c;
    }
  }
  integerPattern[integerLength] = 0;
  fractionPattern[fractionLength] = 0;

  // Up to 309 integer digits, a sign, a point and 255 decimals.
  char number[640];
  xlsPrint(number, sizeof number, "%.*f", decimals, value);
  char* point = std::strchr(number, '.');
  const size_t integerDigits =
      point != nullptr ? static_cast<size_t>(point - number) : std::strlen(number);
  if (integerDigits > 63) return 1;
  const char* fractionDigits = "";
  if (point != nullptr) {
    *point = 0;
    fractionDigits = point + 1;
  }
  xlsFillInteger(output, integerPattern, number, magnitudeFlag, anyPlaceholder ? 1 : 0);
  // A '@' inside a literal ends the rendering after the integer part.
  if (literalAt) return 0;
  if (decimals > 0) {
    xlsAppendOutput(output, ".", 1);
    xlsFillFraction(output, fractionPattern, fractionDigits);
  }
  return 0;
}
