// Format code sections: splitting, section choice, conditions, colours and text sections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine_fixture.h"

using namespace xlstest;

namespace {

// Colour values keep red in the lowest byte, then green, then blue, so the expected value for
// [Yellow] is 0x0000FFFF and for [cyan] 0x00FFFF00.
constexpr int32_t kRed = 0x000000FF;
constexpr int32_t kBlue = 0x00FF0000;

// The flag is 1 when the chosen section itself stands for the minus sign, so the number is then
// shown without one: "0;-0;0.0" with -3 gives "-0" and 1. With flag 0 a negative value brings its
// own '-', as "0.0" does for -5.
struct Chosen {
  std::string text;
  int32_t flag;
};

// Works on the entry added last, so the code must be added immediately before the selection. The
// result holds a std::string, which copies the section out of the local buffer before that buffer
// goes away.
Chosen choose(EngineContext& e, const std::string& code, double value) {
  e.add(code);
  char section[kSectionBufferSize];
  const int32_t flag = xlsSelectSection(e.ctx, &e.formats.back(), value, section, 0);
  return {section, flag};
}

// Parses the entry just added without going through selection or rendering, so the tests can look
// at the raw split: text, condition, length and count of the sections.
XlsSectionSet parse(EngineContext& e, const std::string& code) {
  e.add(code);
  XlsSectionSet set;
  xlsParseSections(e.ctx, &e.formats.back(), &set);
  return set;
}

}  // namespace

TEST(SectionChoice, BySignAndCondition) {
  struct Case {
    const char* code;
    double value;
    const char* section;
    int32_t flag;
  };
  // Without conditions the sign decides, and zero falls to the first section when there is no
  // third. With conditions the first match wins: "[<10]a;[<0]b;c" stops at "a" for -5, with flag 0
  // because a limit of 10 also admits positive values. If the first of two sections fails its
  // condition, the second is taken with flag 1 even for a positive value, as with "[>100]0.0;0"
  // and 50. A condition on the third section is not tested: "a;b;[>0]c" still gives "c" for 0.
  constexpr Case kCases[] = {
      {"0.00;(0.00)", 0, "0.00", 0},   {"0.00;(0.00)", -5, "(0.00)", 1},
      {"0;-0;0.0", 0, "0.0", 0},       {"0;-0;0.0", 3, "0", 0},
      {"0;-0;0.0", -3, "-0", 1},       {"[>100]0.0;0", 150, "0.0", 0},
      {"[>100]0.0;0", 50, "0", 1},     {"[<=-10]0;0", -20, "0", 1},
      {"[<=-10]0.0;0", -20, "0.0", 1}, {"[<=-10]0.0;0", -5, "0", 1},
      {"[>=5]0.0;0", 5, "0.0", 0},     {"[<>5]0.0;0", 5, "0", 1},
      {"0.0", -5, "0.0", 0},           {"[<0]0.0", -5, "0.0", 1},
      {"a;b;c;d", 1, "a", 0},          {"a;b;c;d", -1, "b", 1},
      {"a;b;c;d", 0, "c", 0},          {"a;b;c;d;e", 0, "c", 0},
      {"[<10]a;[>20]b;c", 15, "c", 0}, {"[<10]a;[>20]b;c", 25, "b", 0},
      {"[<10]a;[<0]b;c", -5, "a", 0},  {"a;b;[>0]c", 0, "c", 0},
      {"[=1]a;[=2]b;c", 2, "b", 0},    {"[>1][<-1]a;b", -2, "a", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.code) + " with " + std::to_string(c.value));
    EngineContext e;
    const Chosen got = choose(e, c.code, c.value);
    EXPECT_EQ(got.text, c.section);
    EXPECT_EQ(got.flag, c.flag);
  }
}

TEST(SectionChoice, ConditionTests) {
  // The two results are separate: holds is the return value, while flag says that the condition
  // matched and admits negative values only. "<1" holds for -1 but leaves flag 0, since 0.5 would
  // match as well; "<=-1" sets both.
  struct Case {
    const char* condition;
    double value;
    int32_t holds;
    int32_t flag;
  };
  // The limit is read as far as it makes sense: ">1e" compares with 1 and ">abc" with 0, but a
  // bare ">" or an unknown operator never holds. A limit too small for a double becomes 0, so
  // "<1e-999" acts as "<0". NaN follows the usual floating-point rules: only "<>" is true for it.
  constexpr Case kCases[] = {
      {"<0", -1, 1, 1},      {"<0", 0, 0, 0},      {"<1", -1, 1, 0},        {"<=0", 0, 1, 0},
      {"<=-1", -2, 1, 1},    {"<=-1", -1, 1, 1},   {"=5", 5, 1, 0},         {"=5", 4, 0, 0},
      {"<>5", 5, 0, 0},      {"<>5", 4, 1, 0},     {">=5", 5, 1, 0},        {">5", 5, 0, 0},
      {">  1e2", 101, 1, 0}, {">+2.5", 2.6, 1, 0}, {"<-.5", -0.6, 1, 1},    {">1.5E+1", 15.5, 1, 0},
      {">1e", 1.5, 1, 0},    {">abc", 0.5, 1, 0},  {">", 1, 0, 0},          {"", 1, 0, 0},
      {"x5", 1, 0, 0},       {"!=5", 1, 0, 0},     {">1e999", 1e308, 0, 0}, {"<1e-999", 0, 0, 0},
      {"<1e-999", -1, 1, 1}, {"=0", -0.0, 1, 0},   {"<>0", NAN, 1, 0},      {">=0", NAN, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.condition);
    // Starts at a value no case expects, so a call that leaves the flag unwritten fails the check
    // below.
    int32_t flag = -1;
    EXPECT_EQ(xlsTestCondition(c.value, c.condition, &flag), c.holds);
    EXPECT_EQ(flag, c.flag);
  }
}

TEST(SectionChoice, ColoursAndSpecialSections) {
  const RenderCase kCases[] = {
      {"[Red]0.00", 1, "1.00", kRed},
      {"[Red]0.00", -1, "-1.00", kRed},
      {"[RED]0", 2, "2", kRed},
      {"[Blue]0;[Red]0", -1, "1", kRed},
      {"[Blue]0;[Red]0", 1, "1", kBlue},
      {"[Green]0", 1, "1", 0x0000FF00},
      {"[cyan]0", 1, "1", 0x00FFFF00},
      {"[White]0", 1, "1", 0x00FFFFFF},
      {"[Magenta]0", 1, "1", 0x00FF00FF},
      {"[Yellow]0", 1, "1", 0x0000FFFF},
      {"[Color10]0", 1, "1", 0},
      {"[Red][]0", 1, "1", 0},  // a later colour bracket replaces an earlier one
      {"[Blue][Red]0", 1, "1", kRed},
      {"[$-409]0.0", 1, "1.0", 0},
      {"0", 1, "1", 0},
      {"[Red]0;0", -1, "1", 0},
      {"General", 1, "1"},
      {"[Red]general", 1, "1", kRed},
      {"0.00;;", 0, ""},
      {"0.00;;", -1, ""},
      {"", 5, ""},
      {"# ?\?/?\?", 1.5, "1  1/2 "},
      {"[Red]# ?/?", 0.5, "1/2", kRed},
      {"0;# ?/?", -0.5, "1/2"},
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(std::string(c.code) + " with " + std::to_string(c.value));
    expectRenders(c);
  }
}

TEST(SectionChoice, CurrencyBracketShowsItsSymbolAndKeepsTheColour) {
  // In "[$symbol-locale]" the part between '$' and '-' is shown and the rest is dropped, so
  // "[$$-409]" gives "$" and "[$-409]" gives nothing. For -5 the second section writes its own
  // escaped '-', then the symbol, then the digits without a sign, hence "-$5.00".
  const RenderCase kCases[] = {
      {"[$-409]#,##0", 1234, "1,234"},
      {"[$$-409]#,##0.00;[Red]\\-[$$-409]#,##0.00", 1253.82, "$1,253.82"},
      {"[$$-409]#,##0.00;[Red]\\-[$$-409]#,##0.00", -5, "-$5.00", kRed},
      {"[$\x80-407]\\ #,##0.00", -1234.5, "-\x80 1,234.50"},
      {"[$\x80]\\ #,##0.00", 2, "\x80 2.00"},
      {"#,##0.00\\ [$EUR]", 2, "2.00 EUR"},  // escaped: the 'E' is no exponent
      {"[Red][$-409]0", 1, "1", kRed},       // a locale bracket names no colour
      {"[$-409]d-mmm-yy", 35000.75, "28-Oct-95"},
      {"[$Sm-407]d", 2, "Sm2"},  // nor are its letters date codes
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(std::string(c.code) + " with " + std::to_string(c.value));
    expectRenders(c);
  }
  EngineContext e;
  // The symbol is shown in the text section too, and the escaped space after it stays.
  EXPECT_EQ(e.text("0;0;0;[$USD-409]\\ @", "abc").value_or("<null>"), "USD abc");
  // The second symbol consists of a quote and a backslash. The parser writes each symbol character
  // back with a backslash before it, giving \"\\0, so that later steps take the symbol as literal
  // text and not as an opening quote, an escape or a format letter.
  const XlsSectionSet s = parse(e, "[$-409]0;[$\"\\-1]0");
  EXPECT_STREQ(s.sections[0].text, "0");
  EXPECT_STREQ(s.sections[1].text, "\\\"\\\\0");
}

TEST(Sections, RepeatFillIsDroppedWithItsCharacter) {
  // "*x" fills the cell with x; a display text has no fill, so neither character is shown, in
  // any kind of section. Quoted or escaped, '*' is a literal.
  const char* kDollars = "_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)";
  // Traced for 35.1: "_-" leaves one space, "* " disappears, the digits give 35.10, then come the
  // escaped space, the quoted symbol byte and the space of the last "_-". The negative section
  // starts with a literal '-' in place of the first space.
  const char* kEuros =
      "_-* #,##0.00\\ \"\x80\"_-;\\-* #,##0.00\\ \"\x80\"_-;_-* \"-\"??\\ \"\x80\"_-;_-@_-";
  // Whichever mark comes first claims the next character. In "_*0" the underscore takes the '*' as
  // a width and leaves a space, in "**0" the first star takes the second as its fill, and in "*;0"
  // the ';' is fill, so the code has a single section. A star at the very end has nothing to take
  // and is dropped alone.
  const RenderCase kCases[] = {
      {kDollars, 1500, " $1,500 "},
      {kDollars, -1500, " $(1,500)"},
      {kDollars, 0, " $- "},
      {kEuros, 35.1, " 35.10 \x80 "},
      {kEuros, -35.1, "-35.10 \x80 "},
      {"\"*\"0", 5, "*5"},
      {"\\*0", 5, "*5"},
      {"_*0", 5, " 5"},
      {"0*", 5, "5"},
      {"**0", 5, "5"},
      {"*E0.0", 5, "5.0"},  // the fill character is no exponent letter
      {"*;0", 5, "5"},      // nor a section separator
      {"[Red]*-0.0E+00", 1234, "1.2E+03", kRed},
      {"dd/mm/yyyy* ", 35000, "28/10/1995"},
      {"h:mm*x AM/PM", 0.75, "6:00 PM"},
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(std::string(c.code) + " with " + std::to_string(c.value));
    expectRenders(c);
  }
  EngineContext e;
  EXPECT_EQ(e.text(kDollars, "abc").value_or("<null>"), " abc ");
  // Both fills go with their characters, "* " before the placeholder and "*." after it, so only
  // the cell text is left.
  EXPECT_EQ(e.text("0;0;0;* @*.", "abc").value_or("<null>"), "abc");
}

TEST(Sections, GeneralSectionShowsTheValueByTheGeneralRule) {
  // The bands overlap with the sign rule: -30 matches "<-25" and loses its sign, while -5 matches
  // neither condition, falls to the third section and keeps it.
  const char* kBands = "[Red][<-25]General;[Blue][>25]General;[Green]General";
  // General can stand among literals, and the sign rule is that of other sections:
  // "General;-General" shows -5 as the literal '-' plus 5, while "0.00;General" shows -1.5 as 1.5.
  // In "#,##0,\K" the trailing comma divides by a thousand, so 1500 becomes 1.5 and rounds to
  // "2K".
  const RenderCase kCases[] = {
      {"General", 5, "5"},
      {"GENERAL", -1.2, "-1.2"},
      {"[Blue]General", 12.3, "12.3", kBlue},
      {"[BLUE]GENERAL", 3.14159265358979, "3.14159265", kBlue},
      {kBands, -30, "30", kRed},  // "<" with a negative limit: the section marks the sign
      {kBands, 30, "30", kBlue},
      {kBands, -5, "-5", 0x0000FF00},
      {"General\\ ", 5, "5 "},
      {"\"Total \"General", 5, "Total 5"},
      {"General\" units\"", 2.5, "2.5 units"},
      {"\\(General\\)", 5, "(5)"},
      {"General_)", 5, "5 "},
      {"General;-General", -5, "-5"},
      {"General;-General", 5, "5"},
      {"0.00;General", -1.5, "1.5"},
      {"yyyy/mm/dd;\\-General;", -5, "-5"},
      {"[<1000]0;[>=1000]#,##0,\\K;General", 1500, "2K"},
      {"\\+0.0;[Red]\\-0.0;[Yellow]General", 0, "0", 0x0000FFFF},
      {"[$-1010409]General", 5, "5"},
      {"\"General\"", 5, "General"},  // quoted: a literal
      {"\"General \"0", 5, "General 5"},
      {"General", 3e9, "3000000000"},
      {"General", 1e-9, "1.00E-09"},
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(std::string(c.code) + " with " + std::to_string(c.value));
    expectRenders(c);
  }
  // As in a General cell, the document's decimal separator; a numeric section keeps '.'.
  EngineContext e;
  e.ctx->decimalSeparator = ',';
  EXPECT_EQ(e.apply("\"x\"General", 2.5).value_or("<null>"), "x2,5");
  EXPECT_EQ(e.apply("0.0", 2.5).value_or("<null>"), "2.5");
}

TEST(SectionChoice, UnknownCodeLeavesColourAndGivesNull) {
  EngineContext e;
  e.add("[Red]0");
  // An id with no entry gives null for numbers and for text, and it must not touch the colour: -1
  // still means that no section has been chosen.
  EXPECT_EQ(xlsApplyCustomFormat(e.ctx, 999, 1.0), nullptr);
  EXPECT_EQ(xlsFormatText(e.ctx, "a", 999), nullptr);
  EXPECT_EQ(e.ctx->sectionColour, -1);
  // An entry without text has no sections.
  XlsCustomFormat empty{nullptr, 0, 200};
  // Puts a single entry with id 200 and no text in place of the fixture's list, so the look-up
  // succeeds but there is nothing to parse.
  e.ctx->customFormats = &empty;
  e.ctx->customFormatCount = 1;
  EXPECT_EQ(xlsApplyCustomFormat(e.ctx, 200, 1.0), nullptr);
  // Unlike an unknown id, an entry without text still returns the cell text unchanged.
  EXPECT_EQ(e.taken(xlsFormatText(e.ctx, "abc", 200)).value_or("<null>"), "abc");
  EXPECT_EQ(e.ctx->sectionColour, -1);
  // The entry is a local declared after the context, so it is destroyed first. Clearing the
  // pointer and the count keeps the context from referring to it while the context is torn down.
  e.ctx->customFormats = nullptr;
  e.ctx->customFormatCount = 0;
}

TEST(SectionChoice, ResultTellsMemoryFailureFromGeneralRule) {
  // Only the first allocation of a result string fails; the same call with the same code succeeds
  // further down.
  EngineContext e({.failTextAlloc = 1});
  const uint16_t number = e.add("0.0");
  const uint16_t fraction = e.add("[Red]# ?/10");
  int32_t result = -1;
  EXPECT_EQ(xlsApplyCustomFormatWithResult(e.ctx, number, 1.0, nullptr, 0, &result), nullptr);
  EXPECT_EQ(result, kCustomNoMemory);
  // The section was chosen before the string was requested, so the colour is already 0 although no
  // text came back.
  EXPECT_EQ(e.ctx->sectionColour, 0);
  // Null here does not mean lack of memory: 3e9 is not rendered by this fraction code, and the
  // caller is to use the general rule instead.
  EXPECT_EQ(xlsApplyCustomFormatWithResult(e.ctx, fraction, 3e9, nullptr, 0, &result), nullptr);
  EXPECT_EQ(result, kCustomNotRendered);
  EXPECT_EQ(xlsApplyCustomFormatWithResult(e.ctx, 999, 1.5, nullptr, 0, &result), nullptr);
  EXPECT_EQ(result, kCustomNotRendered);
  EXPECT_NE(xlsApplyCustomFormatWithResult(e.ctx, number, 1.0, nullptr, 0, &result), nullptr);
  EXPECT_EQ(result, kCustomRendered);
  EngineContext t({.failTextAlloc = 1});
  t.add("0;0;0;@");
  // 164 is the id the first added code receives in a new context.
  EXPECT_EQ(xlsFormatTextWithResult(t.ctx, "a", 164, &result), nullptr);
  EXPECT_EQ(result, kCustomNoMemory);
  EXPECT_NE(xlsFormatTextWithResult(t.ctx, "a", 164, &result), nullptr);
  EXPECT_EQ(result, kCustomRendered);
  EXPECT_EQ(xlsFormatTextWithResult(t.ctx, "a", 999, &result), nullptr);
  EXPECT_EQ(result, kCustomNotRendered);
}

TEST(Sections, SplittingKeepsLiteralsAndDropsBrackets) {
  EngineContext e;
  {
    const XlsSectionSet s = parse(e, "0\\;0");
    EXPECT_EQ(s.count, 1);
    EXPECT_STREQ(s.sections[0].text, "0\\;0");
  }
  {
    // Three ways to hide a separator: inside quotes, as the width character after '_', and inside
    // brackets. Only the two bare ';' split the code, which leaves three sections.
    const XlsSectionSet s = parse(e, "\"a;b\"0;_;x;[;]y");
    ASSERT_EQ(s.count, 3);
    EXPECT_STREQ(s.sections[0].text, "\"a;b\"0");
    EXPECT_STREQ(s.sections[1].text, "_;x");
    EXPECT_STREQ(s.sections[2].text, "y");
  }
  {
    // Elapsed-time brackets stay in the text because the date rendering needs them, while colour,
    // condition and locale brackets are taken out.
    const XlsSectionSet s = parse(e, "[h]:mm:ss;0");
    EXPECT_STREQ(s.sections[0].text, "[h]:mm:ss");
    EXPECT_STREQ(s.sections[1].text, "0");
  }
  {
    // The elapsed unit may be written in either case, or mixed, and with its letter repeated.
    const XlsSectionSet s = parse(e, "0;[h]:mm;[MM]:ss;[sSs]");
    EXPECT_STREQ(s.sections[1].text, "[h]:mm");
    EXPECT_STREQ(s.sections[2].text, "[MM]:ss");
    EXPECT_STREQ(s.sections[3].text, "[sSs]");
  }
  {
    // Conditions stay with the first two sections only; a later one replaces an earlier one.
    const XlsSectionSet s = parse(e, "[>1][<5]a;[=2]b;[>3]c;[<4]d");
    EXPECT_STREQ(s.sections[0].condition, "<5");
    EXPECT_STREQ(s.sections[1].condition, "=2");
    EXPECT_STREQ(s.sections[2].condition, "");
    EXPECT_STREQ(s.sections[3].condition, "");
    EXPECT_STREQ(s.sections[2].text, "c");
  }
  {
    // Sections past the fourth are not stored, only noted in moreThanFour, so the fourth keeps its
    // "@" and is not overwritten by "x".
    const XlsSectionSet s = parse(e, "0;0;0;@;x;[Red]");
    EXPECT_EQ(s.count, 4);
    EXPECT_TRUE(s.moreThanFour);
    EXPECT_STREQ(s.sections[3].text, "@");
  }
  {
    // A section of 300 characters keeps its first 255.
    const XlsSectionSet s = parse(e, std::string(300, '0') + ";#");
    // The surplus characters are read but not stored, so the parser still finds the ';' after them
    // and the second section is complete.
    EXPECT_EQ(s.sections[0].length, 255);
    EXPECT_EQ(std::string(s.sections[0].text), std::string(255, '0'));
    EXPECT_STREQ(s.sections[1].text, "#");
  }
  {
    // A '[' never closed takes the rest as content; past 127 characters, plain text again.
    const XlsSectionSet s = parse(e, "0[" + std::string(127, 'x') + "a;b");
    EXPECT_EQ(s.count, 2);
    EXPECT_STREQ(s.sections[0].text, "0a");
    EXPECT_STREQ(s.sections[1].text, "b");
    // Here the content stays below the limit, so the ';' is swallowed with the rest and no second
    // section appears.
    const XlsSectionSet t = parse(e, "0[x;y");
    EXPECT_EQ(t.count, 1);
    EXPECT_STREQ(t.sections[0].text, "0");
  }
  {
    // The parser reads exactly formatLength characters, NULs included.
    e.add(std::string("0;x", 3));
    // Shortening the length to 1 hides the ';' and the 'x', which are still in the string; a
    // parser that ran to the terminator would report two sections.
    e.formats.back().formatLength = 1;
    XlsSectionSet s;
    xlsParseSections(e.ctx, &e.formats.back(), &s);
    EXPECT_EQ(s.count, 1);
    EXPECT_STREQ(s.sections[0].text, "0");
  }
}

TEST(Sections, Classes) {
  struct Case {
    const char* section;
    int32_t cls;
  };
  // Letters and marks inside quotes, after a backslash or after '_' do not count, and an unclosed
  // quote runs to the end. "0 /d" is a fraction despite its 'd', while "m/d/yy" is a date despite
  // its slashes. An exponent letter after a digit is enough for scientific, even with no digits
  // behind it.
  constexpr Case kCases[] = {
      {"m/d/yy", kSectionDateTime},      {"0.00E+00", kSectionScientific},
      {"# ?\?/?\?", kSectionFraction},   {"[h]:mm", kSectionDateTime},
      {"#,##0.00", kSectionNumeric},     {"", kSectionEmpty},
      {"\"d/e\"0", kSectionNumeric},     {"\\d0", kSectionNumeric},
      {"_d0", kSectionNumeric},          {"D H M S Y", kSectionDateTime},
      {"0e", kSectionScientific},        {"AM/PM", kSectionDateTime},
      {"\"unclosed d", kSectionNumeric}, {"0\\", kSectionNumeric},
      {"0 /d", kSectionFraction},        {"YYYY", kSectionDateTime},
      {"\"D\"0", kSectionNumeric},       {"\\M0", kSectionNumeric},
      {"0.0E+00", kSectionScientific},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(xlsClassifySection(c.section), c.cls);
  }
}

// The fourth section of a full code; in a shorter one the section holding '@' (of two, the later).
TEST(TextSections, TextSectionRendersTheCellText) {
  struct Case {
    const char* code;
    const char* cell;
    const char* shown;
  };
  // An existing but empty fourth section hides the text, whereas "0;0" has no text section and
  // shows the cell as it stands. An '@' in quotes or after a backslash or '_' does not make a
  // section a text section. An escape or width mark at the end, with no character to act on, adds
  // nothing.
  constexpr Case kCases[] = {
      {"0;0;0;_(@_)", "A", " A "},
      {"0;0;0;\"Name: \"@", "abc", "Name: abc"},
      {"0;0;0;@;x", "abc", "abc"},
      {"0;0", "abc", "abc"},
      {"0;0;0", "abc", "abc"},
      {"0;0;0;[Red]\\[@\\]", "abc", "[abc]"},
      {"0;0;0;@ @", "ab", "ab ab"},
      {"0;0;0;x#0@", "ab", "ab"},  // other characters are not shown
      {"0;0;0;", "abc", ""},
      {"0;0;0;\"open", "abc", "open"},
      {"0;0;0;@\\", "abc", "abc"},
      {"0;0;0;@_", "abc", "abc"},
      {"\"Name: \"@", "abc", "Name: abc"},
      {"0;@", "abc", "abc"},
      {"0;\"x\"@", "abc", "xabc"},
      {"0;0;\"y\"@", "abc", "yabc"},
      {"\"a\"@;0", "abc", "aabc"},
      {"0;\"k\"@;\"m\"@", "abc", "mabc"},
      {"\"@\";0", "abc", "abc"},
      {"\\@;_@", "abc", "abc"},  // no '@' outside literals
      // Characters that need no quotes show as written; General stands for the text too.
      {"(@)", "abc", "(abc)"},
      {"-@- $", "abc", "-abc- $"},
      {"0;0;0;@!", "abc", "abc!"},
      {"0;0;0;General", "abc", "abc"},
      {"0;0;0;\"x\"general\\ ", "abc", "xabc "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code);
    EngineContext e;
    EXPECT_EQ(e.text(c.code, c.cell).value_or("<null>"), c.shown);
    EXPECT_EQ(e.ctx->sectionColour, -1);  // text cells never choose a colour
  }
}

TEST(TextSections, LongCellTextIsShownWhole) {
  EngineContext e;
  const std::string cell(1000, 'q');
  EXPECT_EQ(e.text("0;0;0;_(@_)", cell.c_str()).value_or(""), " " + cell + " ");
  // Repeated '@' stops at one copy of the cell text plus the output capacity.
  const auto many = e.text("0;0;0;" + std::string(200, '@'), cell.c_str());
  ASSERT_TRUE(many.has_value());
  // Two hundred placeholders would ask for 200,000 characters; the bound keeps the result at 1000
  // plus the output capacity.
  EXPECT_EQ(many->size(), cell.size() + kOutputCapacity);
  // Without the work block the text is cut to the output buffer.
  EngineContext tight({.failAllocation = 1, .failFromThenOn = true});
  EXPECT_EQ(tight.text("0;0;0;@", cell.c_str()).value_or(""), std::string(kOutputCapacity, 'q'));
  // The cache lives until this call, so it must come before the heap count; a count of zero then
  // shows that the work blocks were released too.
  xlsFreeNumfmtCache(e.ctx);
  EXPECT_EQ(e.host.heap.live, 0);
}

// A section with one '@' around texts of every length near the output buffer's: the whole text
// with memory for a work block, the text cut to the buffer without it.
TEST(TextSections, OnePlaceholderAtEveryLengthNearTheBuffer) {
  const std::string before = "<<", after = ">>>";
  const std::string code = "0;0;0;\"" + before + "\"@\"" + after + "\"";
  EngineContext e;
  EngineContext tight({.failAllocation = 1, .failFromThenOn = true});
  for (size_t length = 0; length < kOutputCapacity + 8;
       length += length < kOutputCapacity - 8 ? 37 : 1) {
    SCOPED_TRACE(length);
    const std::string cell(length, 'q');
    const std::string whole = before + cell + after;
    EXPECT_EQ(e.text(code, cell.c_str()).value_or("<null>"), whole);
    // The literals count towards the capacity. With a cell of kOutputCapacity - 3 characters the
    // whole text is two too long, so "<<" and the cell are kept and only one '>' remains.
    EXPECT_EQ(tight.text(code, cell.c_str()).value_or("<null>"), whole.substr(0, kOutputCapacity));
  }
}

TEST(Cache, OneParsePerCodeAndCorrectAcrossEviction) {
  EngineContext e;
  std::vector<uint16_t> codes;
  for (int i = 0; i < 20; ++i)
    codes.push_back(e.add("[Red]0.0;[Blue]\"n" + std::to_string(i) + "\""));
  // Twenty codes do not fit in sixteen slots, so later rounds meet codes that were evicted and
  // must be parsed again. The number in "n0" to "n19" tells the codes apart, so a slot answering
  // for the wrong code would show.
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(e.taken(xlsApplyCustomFormat(e.ctx, codes[size_t(i)], 1.26)).value_or(""), "1.3");
      EXPECT_EQ(e.ctx->sectionColour, kRed);
      EXPECT_EQ(e.taken(xlsApplyCustomFormat(e.ctx, codes[size_t(i)], -1)).value_or(""),
                "n" + std::to_string(i));
      EXPECT_EQ(e.ctx->sectionColour, kBlue);
    }
  }
  // The cache and one plan per slot (20 codes fill all 16), released by the free call.
  EXPECT_EQ(e.host.heap.live, 17);
  xlsFreeNumfmtCache(e.ctx);
  EXPECT_EQ(e.ctx->numfmtCache, nullptr);
  EXPECT_EQ(e.host.heap.live, 0);
  xlsFreeNumfmtCache(e.ctx);  // twice is harmless
}

TEST(Cache, WorksWithoutMemory) {
  EngineContext e({.failAllocation = 1, .failFromThenOn = true});
  EXPECT_EQ(e.apply("[Red]0.0", 2).value_or(""), "2.0");
  EXPECT_EQ(e.ctx->sectionColour, kRed);
  // With no cache to keep a plan in, the call parses into its own storage and leaves nothing
  // behind on the heap.
  EXPECT_EQ(e.ctx->numfmtCache, nullptr);
  EXPECT_EQ(e.host.heap.live, 0);
}

// The cache made, but no memory for a slot's plan: the call works for itself.
TEST(Cache, WorksWithoutMemoryForAPlan) {
  // The first allocation, the cache, succeeds and all later ones fail, so the one live block at
  // the end is the cache itself.
  EngineContext e({.failAllocation = 2, .failFromThenOn = true});
  EXPECT_EQ(e.apply("[Red]0.0", 2).value_or(""), "2.0");
  EXPECT_EQ(e.ctx->sectionColour, kRed);
  EXPECT_NE(e.ctx->numfmtCache, nullptr);
  EXPECT_EQ(e.host.heap.live, 1);
}

TEST(Cache, SameTextsWithAndWithoutMemory) {
  // Sections are made ready once and kept; without memory every call works for itself. Both
  // must show the same, for every class of section and across colours, conditions and scaling.
  const char* kCodes[] = {
      "[Blue]#,##0.00_);[Red]\\(#,##0.00\\);\"zero\"",
      "[>=1000000]#,##0.0,,\\ \"M\";[>=1000]#,##0.0,\\ \"K\";0",
      "0.000E+00;[Red]-##0.0E+0",
      "yyyy\\-mm\\-dd\\ hh:mm:ss.00;[h]:mm",
      "[Green]0.0%;[Magenta]\\-0.0%",
      "\"Total \"@;0;General;\"[\"@\"]\"",
      "# ?/?;0",
      "_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)",
      "[Red][<-25]General;[Blue][>25]\"Total \"General;[Green]General\\ ",
      "YYYY-MM-DD HH:MM:SS;[H]:MM A/P",
      "###,##0.00;[Red]#,###",
  };
  // Both signs, both zeros and each scaling band are met: 1e7 passes the ">=1000000" condition and
  // is divided by a million, 1234.5 passes ">=1000" and is divided by a thousand.
  const double kValues[] = {0, -0.0, 1, -1, 0.5, 1234.5, -98765.4321, 1e7, 2.5e-3, 45000.75};
  EngineContext cached;
  EngineContext bare({.failAllocation = 1, .failFromThenOn = true});
  std::vector<uint16_t> a;
  std::vector<uint16_t> b;
  for (const char* code : kCodes) {
    a.push_back(cached.add(code));
    b.push_back(bare.add(code));
  }
  // The eleven codes are fewer than the sixteen slots, so the second round can use plans kept from
  // the first, while the other context works everything out anew.
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < a.size(); ++i) {
      for (double v : kValues) {
        SCOPED_TRACE(std::string(kCodes[i]) + " with " + std::to_string(v));
        const auto withCache = cached.taken(xlsApplyCustomFormat(cached.ctx, a[i], v));
        const auto without = bare.taken(xlsApplyCustomFormat(bare.ctx, b[i], v));
        // Optional values are compared, so a null result on one side must be null on the other as
        // well.
        EXPECT_EQ(withCache, without);
        EXPECT_EQ(cached.ctx->sectionColour, bare.ctx->sectionColour);
      }
      EXPECT_EQ(cached.taken(xlsFormatText(cached.ctx, "abc", a[i])),
                bare.taken(xlsFormatText(bare.ctx, "abc", b[i])));
    }
  }
  // Confirms that the two contexts really took different paths; otherwise the comparison above
  // would prove nothing.
  EXPECT_NE(cached.ctx->numfmtCache, nullptr);
  EXPECT_EQ(bare.ctx->numfmtCache, nullptr);
}

TEST(Cache, ColumnOfCellsParsesOnce) {
  // Counting keyword look-ups counts parses: each parse maps the colour bracket once.
  EngineContext e;
  // The replacement service below is a plain function pointer, so its lambda cannot capture
  // anything and the counter must be static. It is set to zero separately because a static keeps
  // its value if the test runs again in the same process.
  static thread_local int lookups = 0;
  lookups = 0;
  e.host.services().mapFormatKeyword = [](HostServices*, const char* text) -> const char* {
    ++lookups;
    return text;
  };
  const uint16_t code = e.add("[Red]0");
  for (int row = 0; row < 1000; ++row) ASSERT_NE(xlsApplyCustomFormat(e.ctx, code, row), nullptr);
  EXPECT_EQ(lookups, 1);
}

TEST(Hostile, MalformedAndHugeCodesStayBounded) {
  std::vector<std::string> codes = {
      "\"abc",
      "[",
      "[Red",
      "0[>5",
      "\\",
      "_",
      "0\\",
      "0_",
      "\"",
      "[]",
      "[h",
      "[>",
      std::string(300, '0'),
      std::string(300, '#') + "." + std::string(300, '0'),
      std::string(300, '?') + ",",
      "0." + std::string(300, '#'),
      std::string(300, ','),
      std::string(300, '%') + "0",
      std::string(300, '@'),
      std::string(300, '$') + "@",
      "0" + std::string(300, ','),
      std::string(300, '"'),
      std::string(300, '\\'),
      std::string(300, '_'),
      std::string(300, '['),
      std::string(300, ']'),
      std::string(300, ';'),
      "[" + std::string(300, '<') + "]0",
      "[" + std::string(126, '>') + "9]0;0",
      "[<" + std::string(200, '9') + "]0;0",
      "[>1e99999999]0;0",
      "[<=-" + std::string(120, '0') + "1]0;0",
      "E",
      "0E",
      "0.00E",
      "0.00E+",
      "##0.0E+0",
      std::string(200, '0') + ".0E+0",
      "0." + std::string(250, '0') + "E+0",
      "0E+" + std::string(250, '0'),
      "#E+#",
      "0E-",
      ".E+00",
      "E+00",
      "\"x\"E+0",
      "0\"E\"0",
      std::string(300, 'd'),
      std::string(80, 'y'),
      "[h]" + std::string(100, 'm'),
      std::string(60, 'A') + "AM/PM",
      "a/p" + std::string(100, 'h'),
      "ss" + std::string(100, '.') + std::string(100, '0'),
      "[" + std::string(120, 'h') + "]",
      "[" + std::string(120, 's') + "]:mm",
      "mmmm dddd " + std::string(200, 'm'),
      "\"" + std::string(250, 'x') + "\"d",
      "d\"",
      "d\\",
      "d_",
      "[h",
      "[hm]",
      "y",
      "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;",
  };
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "[Red]0.0;";
  codes.push_back(hundred);
  // The explicit length keeps the embedded NULs; the seventh character is the literal's own
  // terminator.
  codes.push_back(std::string("0\0;0\0\0", 7));
  // Covers negative zero, the largest and the smallest double, values around the widths of number
  // buffers and the last moment of the date range, 2958465 being 31 December 9999.
  const double values[] = {
      0,      -0.0,   1.5,      -7,       123456789.987, 1e15,
      -1e15,  1e62,   1e63,     -1e63,    1e300,         1.7976931348623157e308,
      -1e308, 1e-300, 5e-324,   -5e-324,  0.999999,      2958465.99999,
      3e9,    NAN,    INFINITY, -INFINITY};
  const std::string longCell(5000, 'z');
  for (const std::string& code : codes) {
    SCOPED_TRACE(code.substr(0, 40));
    EngineContext e;
    const uint16_t id = e.add(code);
    for (double v : values) {
      char* shown = xlsApplyCustomFormat(e.ctx, id, v);
      // Null is a valid answer for a number, since it hands the value to the general rule; only a
      // returned string has a bound to keep.
      if (shown != nullptr) {
        EXPECT_LE(std::strlen(shown), kOutputCapacity) << v;
      }
    }
    char* text = xlsFormatText(e.ctx, longCell.c_str(), id);
    // Text differs from numbers here: even a malformed code must give a string for the cell.
    ASSERT_NE(text, nullptr);
    EXPECT_LE(std::strlen(text), longCell.size() + kOutputCapacity);
    xlsFreeNumfmtCache(e.ctx);
    EXPECT_EQ(e.host.heap.live, 0);
  }
}

TEST(Hostile, NotFiniteValuesGoToTheGeneralRule) {
  // A null text means that the caller shows the value by the general rule, even if the sections
  // hold only literals, as the quoted "z" does. The colour of the chosen section is still set, as
  // the [Red] date code shows. An empty section comes first, though: "0;;" hides negative infinity
  // and gives an empty string, not null.
  const RenderCase kCases[] = {
      {"0.00", NAN, nullptr},
      {"0.00", INFINITY, nullptr},
      {"0.0E+0", -INFINITY, nullptr, 0},
      {"[Red]d-mmm", NAN, nullptr, kRed},
      {"0;0;\"z\"", NAN, nullptr},
      {"0;;", -INFINITY, ""},
      {"General", NAN, nullptr},
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(c.code);
    expectRenders(c);
  }
}
