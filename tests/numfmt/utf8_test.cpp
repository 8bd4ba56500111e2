// Custom format codes held as UTF-8: literal characters of several bytes pass through every
// renderer whole, and no capacity cuts one in half.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"

using namespace xlstest;

namespace {

std::optional<std::string> applyUtf8(const std::string& code, double value,
                                     int32_t* colour = nullptr) {
  EngineContext e;
  e.ctx->optionFlags = xlsOptionUtf8;
  auto shown = e.apply(code, value);
  if (colour != nullptr) *colour = e.ctx->sectionColour;
  return shown;
}

std::optional<std::string> textUtf8(const std::string& code, const char* cell) {
  EngineContext e;
  e.ctx->optionFlags = xlsOptionUtf8;
  return e.text(code, cell);
}

TEST(Utf8Formats, LiteralsOfSeveralBytesShowWhole) {
  const RenderCase cases[] = {
      {"#,##0.00 [$€-407]", 1234.5, "1,234.50 €"},
      {"[$£-809]#,##0.00", 99.9, "£99.90"},
      {"[$¥-411]#,##0", 1000, "¥1,000"},
      {"#,##0 [$₫-42A]", 1234, "1,234 ₫"},
      {"#,##0\\ \"₫\"", 5, "5 ₫"},
      {"\\€0", 7, "€7"},      // escaped
      {"_€0", 7, " 7"},       // the room of one character: one space
      {"0 руб", 3, "3 руб"},  // as written, unquoted
      {"0.0E+00\" м\"", 12345, "1.2E+04 м"},
      {"0.0E€00", 12345, "1.2E04"},  // the sign rule after the letter: left out whole
      {"General\" €\"", 5, "5 €"},
      {"[$€-407] General", 5, "€ 5"},
      {"yyyy\"年\"m\"月\"d\"日\"", 45000, "2023年3月15日"},
      {"d\\日 h\\時", 1.5, "1日 12時"},
      {"[Red][$€-2]\\ #,##0.00;\\-[$€-2]\\ #,##0.00", 5, "€ 5.00", 0x000000FF},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.code);
    int32_t colour = -1;
    EXPECT_EQ(applyUtf8(c.code, c.value, &colour).value_or("<null>"), c.shown);
    EXPECT_EQ(colour, c.colour);
  }
}

TEST(Utf8Formats, TextSectionsShowLiteralsWhole) {
  EXPECT_EQ(textUtf8("0;0;0;\\€@", "x").value_or("<null>"), "€x");
  EXPECT_EQ(textUtf8("0;0;0;\"№ \"@", "5").value_or("<null>"), "№ 5");
  EXPECT_EQ(textUtf8("0;0;0;_€@_€", "x").value_or("<null>"), " x ");
  // A blank shows; bare letters do not.
  EXPECT_EQ(textUtf8("0;0;0;@ руб", "x").value_or("<null>"), "x ");
}

// A cell text that ends inside a character loses that part when the section ends with it, and
// a text section without memory for its text gives none.
TEST(Utf8Formats, TextSectionsDropACutCharacterAtTheEnd) {
  EXPECT_EQ(textUtf8("0;0;0;\"<\"@", "ab\xE2\x82").value_or("<null>"), "<ab");
  EXPECT_EQ(textUtf8("0;0;0;@\">\"", "ab\xE2\x82").value_or("<null>"), "ab\xE2\x82>");
  EngineContext e({.failTextAlloc = 1});
  e.ctx->optionFlags = xlsOptionUtf8;
  int32_t outcome = 0;
  EXPECT_EQ(xlsFormatTextWithResult(e.ctx, "abc", e.add("0;0;0;[@]"), &outcome), nullptr);
  EXPECT_EQ(outcome, kCustomNoMemory);
}

TEST(Utf8Formats, SingleByteCodesKeepTheirBytes) {
  // The same bytes without the option are single-byte characters, each read on its own.
  EngineContext e;
  EXPECT_EQ(e.apply("_€0", 7).value_or("<null>"),
            " \x82\xAC"
            "7");
}

TEST(Utf8Formats, CapacitiesNeverCutACharacter) {
  // A section keeps 255 bytes: the second "€" no longer fits whole and is left out, the closing
  // quote still does.
  const std::string a250(250, 'a');
  EXPECT_EQ(applyUtf8("\"" + a250 + "€€\"0", 1).value_or("<null>"), a250 + "€");
  // A bracket keeps 127 bytes: a character that does not fit whole is read as plain text.
  const std::string b125(125, 'b');
  EXPECT_EQ(applyUtf8("[" + b125 + "€]0", 1).value_or("<null>"), "€1");
  // A display text keeps 273 characters, however many bytes they take: 81 for the grouped
  // digits of 2^200 (15 significant, then zeros), 190 for the a's, and two of the ten Ж.
  const std::string a190(190, 'a');
  std::string tenZhe;
  for (int i = 0; i < 10; ++i) tenZhe += "Ж";
  const char* digits =
      "1,606,938,044,258,990,000,000,000,000,000,000,000,000,000,000,000,000,000,000,000";
  EXPECT_EQ(applyUtf8("#,##0\"" + a190 + tenZhe + "\"", 0x1p200).value_or("<null>"),
            digits + a190 + "ЖЖ");
}

}  // namespace
