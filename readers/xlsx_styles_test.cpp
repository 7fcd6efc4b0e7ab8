/*
 * Checks which font unstyledCellFont picks from small styles parts. It covers the part without
 * cellStyleXfs, the part with only cellStyleXfs, and the inputs that give none.
 */
#include "readers/xlsx_styles.h"

#include <gtest/gtest.h>

namespace xlconv {
namespace {

TEST(UnstyledCellFont, IsTheFirstFontOnlyWhereThePartHasNoCellStyleFormats) {
  const std::string fonts =
      R"(<fonts count="2"><font><b/><sz val="12.5"/><name val="微软雅黑"/></font>)"
      R"(<font><i/><sz val="9"/><name val="Arial"/></font></fonts>)";
  // The prefixed root and the cellXfs section do not change the result. Only the first font
  // counts, bold from a bare b element, with size 12.5 kept as read.
  const std::optional<XlsxFont> font = unstyledCellFont("<x:styleSheet>" + fonts + "<cellXfs/></x:styleSheet>");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->name, "微软雅黑");
  EXPECT_DOUBLE_EQ(font->size, 12.5);
  EXPECT_TRUE(font->bold);
  EXPECT_FALSE(font->italic);

  // With both cellStyleXfs and cellStyles the result is none, whatever the fonts hold.
  EXPECT_FALSE(unstyledCellFont("<styleSheet>" + fonts +
                                 R"(<cellStyleXfs count="1"><xf/></cellStyleXfs><cellStyles count="1"><cellStyle )"
                                 R"(name="Normal" xfId="0" builtinId="0"/></cellStyles></styleSheet>)"));
  // A nameless font gives none. So does a part cut off inside a tag, where the scanner stops
  // before any font is read.
  EXPECT_FALSE(unstyledCellFont(R"(<styleSheet><fonts><font><sz val="11"/></font></fonts></styleSheet>)"));
  EXPECT_FALSE(unstyledCellFont("<styleSheet><fonts"));
  const std::optional<XlsxFont> plain =
      unstyledCellFont(R"(<styleSheet><fonts><font><b val="0"/><name val="A&amp;B"/></font></fonts></styleSheet>)");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->name, "A&B");
  EXPECT_FALSE(plain->bold);
  EXPECT_DOUBLE_EQ(plain->size, 11);
}

TEST(UnstyledCellFont, IsTheFirstCellStyleFormatsFontWhereThePartNamesNoCellStyles) {
  const std::string fonts =
      R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>)"
      R"(<font><sz val="9"/><name val="Tahoma"/></font></fonts>)";
  // Each case gives a cellStyleXfs section and the expected font name, "" meaning none. Only the
  // first xf counts, and a missing or unreadable fontId means font 0. fontId 7 lies past the two
  // fonts, and an empty cellStyleXfs holds no xf at all.
  const struct {
    const char* styleFormats;
    const char* font;  // none: ""
  } cases[] = {
      {R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0"/></cellStyleXfs>)", "Calibri"},
      {R"(<cellStyleXfs count="2"><xf fontId="1"/><xf fontId="0"/></cellStyleXfs>)", "Tahoma"},
      {R"(<cellStyleXfs count="1"><xf/></cellStyleXfs>)", "Calibri"},
      {R"(<cellStyleXfs count="1"><xf fontId="7"/></cellStyleXfs>)", ""},
      {R"(<cellStyleXfs count="1"><xf fontId="x"/></cellStyleXfs>)", "Calibri"},
      {R"(<cellStyleXfs count="0"/>)", "Calibri"},
  };
  for (const auto& c : cases) {
    const std::optional<XlsxFont> font =
        unstyledCellFont("<styleSheet>" + fonts + c.styleFormats + "<cellXfs/></styleSheet>");
    // Streaming the section makes a failing case name itself.
    EXPECT_EQ(font ? font->name : "", c.font) << c.styleFormats;
  }
}

}  // namespace
}  // namespace xlconv
