/*
 * Tests xlsxLosses against packages held in a map from part name to text, read through a
 * PartReader that treats a missing name as an unreadable part. The shared fixtures give a workbook
 * of three sheets: a worksheet, a chart sheet and a very hidden worksheet. Their relationships mix
 * a relative target and a target from the root, so both forms must resolve to the same part names.
 * Each test checks which loss kinds appear and, where given, the sheets and counts each one
 * carries.
 */
#include "readers/xlsx_losses.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace xlconv {
namespace {

using Parts = std::map<std::string, std::string>;

// rId1 and rId3 point at sheet1.xml and sheet2.xml, the first relative to xl/ and the second from
// the package root. rId4 relates styles.xml, which only some tests supply.
const char* const kRels =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet" Target="chartsheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/>)"
    R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// 数据 is sheet1.xml, Chart1 is the chart sheet and Secret is the very hidden sheet2.xml. names goes
// after the sheet list, so a definedNames block can be passed in.
std::string workbook(const std::string& names = "") {
  return R"(<workbook xmlns:r="r"><sheets><sheet name="数据" sheetId="1" r:id="rId1"/>)"
         R"(<sheet name="Chart1" sheetId="2" r:id="rId2"/><sheet name="Secret" sheetId="3" state="veryHidden" r:id="rId3"/>)"
         R"(</sheets>)" +
         names + "</workbook>";
}

std::string sheet(const std::string& body) { return "<worksheet>" + body + "</worksheet>"; }

// A name the map lacks reads as false, just as an unreadable part would.
std::vector<Loss> lossesOf(const Parts& parts) {
  LossList list;
  xlsxLosses(
      [&](const std::string& name, std::string& into) {
        const auto found = parts.find(name);
        if (found == parts.end()) return false;
        into = found->second;
        return true;
      },
      list);
  return std::move(list.losses());
}

// Returns the first loss of the kind, or null where none was reported. Each kind is expected at
// most once.
const Loss* find(const std::vector<Loss>& losses, LossKind kind) {
  for (const Loss& loss : losses) {
    if (loss.kind == kind) return &loss;
  }
  return nullptr;
}

// A workbook with nothing .xls lacks has no losses at all.
TEST(XlsxLosses, PlainWorkbookHasNone) {
  // This workbook lists only sheet A, so the chart sheet and the very hidden sheet never arise,
  // and the styles part it relates is absent and skipped. The formula, the single cellIs rule and
  // the five-character quoted list all stay within .xls limits.
  const Parts parts = {{"xl/workbook.xml", R"(<workbook><sheets><sheet name="A" r:id="rId1"/></sheets></workbook>)"},
                       {"xl/_rels/workbook.xml.rels", kRels},
                       {"xl/worksheets/sheet1.xml",
                        sheet(R"(<sheetData><row r="1"><c r="A1"><f>SUM(B1:B9)&amp;"x"</f><v>1</v></c></row></sheetData>)"
                              R"(<conditionalFormatting sqref="A1"><cfRule type="cellIs" priority="1"/></conditionalFormatting>)"
                              R"(<dataValidations><dataValidation type="list"><formula1>"a,b,c"</formula1></dataValidation></dataValidations>)")}};
  EXPECT_TRUE(lossesOf(parts).empty());
}

TEST(XlsxLosses, EachKindWithItsSheetsAndCount) {
  // 256 characters between the quotes, one above the 255 allowed, so this list reports.
  const std::string longList = "\"" + std::string(256, 'x') + "\"";
  // Sheet1 has two cells with new functions and an empty shared formula that adds nothing. Its
  // first range holds five rules, above the limit of three. Its dataBar carries x14:id {1}, which
  // the extension list's dataBar repeats, while the extension list's iconSet {2} is new. Big
  // passes 65536 rows and Print_Area passes 256 columns, the filter range is skipped although it
  // also passes the grid, and Small stays inside.
  Parts parts = {
      {"xl/workbook.xml", workbook(R"(<definedNames><definedName name="Big">数据!$A$1:$A$70000</definedName>)"
                                   R"(<definedName name="_xlnm.Print_Area" localSheetId="0">数据!$A:$XFD</definedName>)"
                                   R"(<definedName name="_xlnm._FilterDatabase" hidden="1">数据!$A$1:$A$1048576</definedName>)"
                                   R"(<definedName name="Small">数据!$A$1</definedName></definedNames>)")},
      {"xl/_rels/workbook.xml.rels", kRels},
      {"xl/styles.xml", "<styleSheet><fonts count=\"1\"><font/></fonts><cellXfs>" + std::string() + "</cellXfs></styleSheet>"},
      {"xl/worksheets/sheet1.xml",
       sheet(R"(<sheetViews><sheetView><pane ySplit="1" topLeftCell="A2" state="frozen"/></sheetView></sheetViews><sheetData>)"
             R"(<row r="1"><c r="A1"><f>_xlfn.IFS(A2,1)</f><v>1</v></c><c r="B1"><f>_xlfn.CONCAT(A2)</f></c>)"
             R"(<c r="C1"><f t="shared" si="0"/></c></row></sheetData>)"
             R"(<conditionalFormatting sqref="A1:A9"><cfRule type="dataBar" priority="1"><dataBar/>)"
             R"(<extLst><ext uri="x"><x14:id>{1}</x14:id></ext></extLst></cfRule>)"
             R"(<cfRule type="colorScale"/><cfRule type="iconSet"/><cfRule type="cellIs"/><cfRule type="cellIs"/></conditionalFormatting>)"
             R"(<conditionalFormatting pivot="1" sqref="B7:D8"><cfRule type="cellIs"/></conditionalFormatting>)"
             R"(<dataValidations><dataValidation type="list"><formula1>)" +
             longList +
             R"(</formula1></dataValidation></dataValidations><tableParts count="2"><tablePart r:id="t1"/><tablePart r:id="t2"/></tableParts>)"
             R"(<extLst><ext><x14:conditionalFormattings><x14:conditionalFormatting><x14:cfRule type="dataBar" id="{1}"/>)"
             R"(<x14:cfRule type="iconSet" id="{2}"/></x14:conditionalFormatting></x14:conditionalFormattings></ext>)"
             R"(<ext><x14:sparklineGroups><x14:sparklineGroup><x14:sparklines><x14:sparkline><xm:f>A1:A9</xm:f></x14:sparkline>)"
             R"(</x14:sparklines></x14:sparklineGroup></x14:sparklineGroups></ext>)"
             R"(<ext><x14:slicerList><x14:slicer r:id="s1"/></x14:slicerList></ext><ext><x15:timelineRefs><x15:timelineRef r:id="l1"/></x15:timelineRefs></ext></extLst>)")},
      {"xl/worksheets/sheet2.xml", sheet(R"(<sheetData><row r="1"><c r="A1"><f>_xlfn.XOR(TRUE)</f></c></row></sheetData><tableParts><tablePart r:id="t3"/></tableParts>)")},
  };
  // 4001 cell formats, one above the limit of 4000, replace the placeholder styles part. The
  // single font stays under its own limit.
  std::string xfs;
  for (int i = 0; i < 4001; ++i) xfs += "<xf/>";
  parts["xl/styles.xml"] = "<styleSheet><fonts count=\"1\"><font/></fonts><cellXfs count=\"4001\">" + xfs + "</cellXfs></styleSheet>";

  const std::vector<Loss> losses = lossesOf(parts);
  struct Expected {
    LossKind kind;
    std::vector<std::string> sheets;
    std::size_t count;
  };
  // Counts are the number of times a loss was added: three formulas with new functions across two
  // sheets, three table parts, and two icon sets, one from each list.
  const Expected expected[] = {
      {LossKind::ChartSheets, {"Chart1"}, 1},
      {LossKind::VeryHiddenSheets, {"Secret"}, 1},
      {LossKind::NamesBeyondGrid, {"Big", "Print_Area"}, 2},
      {LossKind::ManyCellFormats, {}, 4001},
      {LossKind::FrozenPanes, {"数据"}, 1},
      {LossKind::NewFunctions, {"数据", "Secret"}, 3},
      {LossKind::DataBars, {"数据"}, 1},  // its extension in the list at the end is the same rule
      {LossKind::ColorScales, {"数据"}, 1},
      {LossKind::IconSets, {"数据"}, 2},
      {LossKind::ManyRules, {"数据"}, 1},
      {LossKind::PivotConditionalFormats, {"数据"}, 1},
      {LossKind::LongValidationLists, {"数据"}, 1},
      {LossKind::Tables, {"数据", "Secret"}, 3},
      {LossKind::Sparklines, {"数据"}, 1},
      {LossKind::Slicers, {"数据"}, 1},
      {LossKind::Timelines, {"数据"}, 1},
  };
  // The sizes must match, so a loss of any kind not listed fails the test.
  ASSERT_EQ(losses.size(), std::size(expected));
  for (const Expected& e : expected) {
    const Loss* loss = find(losses, e.kind);
    ASSERT_NE(loss, nullptr) << static_cast<int>(e.kind);
    EXPECT_EQ(loss->sheets, e.sheets) << static_cast<int>(e.kind);
    EXPECT_EQ(loss->count, e.count) << static_cast<int>(e.kind);
  }
}

// WPS's pictures in cells: the cells that show one (DISPIMG) where the package holds its
// part, else the pictures the part holds; neither where the part holds none.
TEST(XlsxLosses, WpsPicturesInCellsByTheirCellsOrThePart) {
  // Adds a WPS cell-pictures relationship pointing at xl/pictures.xml, away from the default
  // xl/cellimages.xml, so the relationship must be followed to find the part.
  const std::string related = std::string(kRels).insert(
      std::string(kRels).find("</Relationships>"),
      R"(<Relationship Id="rId9" Type="http://www.wps.cn/officeDocument/2020/cellimages" Target="/xl/pictures.xml"/>)");
  const auto pictures = [](int count) {
    std::string xml = "<etc:cellImages>";
    for (int i = 0; i < count; ++i) xml += R"(<etc:cellImage><xdr:pic><xdr:nvPicPr><xdr:cNvPr name="ID_1"/></xdr:nvPicPr></xdr:pic></etc:cellImage>)";
    return xml + "</etc:cellImages>";
  };
  // Two DISPIMG cells on sheet1. The other sheet has one cell, written without the _xlfn. prefix.
  const std::string shown = sheet(R"(<sheetData><row r="2"><c r="B2" t="str"><f>_xlfn.DISPIMG("ID_1",1)</f><v>=DISPIMG("ID_1",1)</v></c>)"
                                  R"(<c r="B3"><f>_xlfn.DISPIMG("ID_2",1)</f></c></row></sheetData>)");
  const std::string other = sheet(R"(<sheetData><row r="1"><c r="A1"><f>DISPIMG("ID_3",1)</f></c></row></sheetData>)");
  // In the first case three cells across both sheets give 3, although the part holds 4 pictures.
  // The second has no relationship, so the default place is read and only sheet2 exists. The third
  // reads no sheet, so the part's 2 pictures are reported with no sheet. The last two lack the
  // part or have an empty one, so the cells report nothing.
  const struct {
    const char* name;
    Parts parts;
    std::vector<std::string> sheets;
    std::size_t count;  // 0: no such loss
  } cases[] = {
      {"related part, cells on two sheets",
       {{"xl/_rels/workbook.xml.rels", related}, {"xl/pictures.xml", pictures(4)}, {"xl/worksheets/sheet1.xml", shown},
        {"xl/worksheets/sheet2.xml", other}},
       {"数据", "Secret"}, 3},
      {"WPS's own place, no relationship", {{"xl/_rels/workbook.xml.rels", kRels}, {"xl/cellimages.xml", pictures(2)},
        {"xl/worksheets/sheet2.xml", other}}, {"Secret"}, 1},
      {"no cell shows them", {{"xl/_rels/workbook.xml.rels", related}, {"xl/pictures.xml", pictures(2)}}, {}, 2},
      {"the cells without the part", {{"xl/_rels/workbook.xml.rels", kRels}, {"xl/worksheets/sheet1.xml", shown}}, {}, 0},
      {"a part without pictures", {{"xl/_rels/workbook.xml.rels", related}, {"xl/pictures.xml", pictures(0)},
        {"xl/worksheets/sheet1.xml", shown}}, {}, 0},
  };
  for (const auto& c : cases) {
    Parts parts = c.parts;
    // Every case shares this workbook, so the sheet names map onto sheet1.xml and sheet2.xml as in
    // kRels.
    parts["xl/workbook.xml"] = workbook();
    const std::vector<Loss> losses = lossesOf(parts);
    const Loss* loss = find(losses, LossKind::CellImages);
    if (c.count == 0) {
      EXPECT_EQ(loss, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(loss, nullptr) << c.name;
    EXPECT_EQ(loss->sheets, c.sheets) << c.name;
    EXPECT_EQ(loss->count, c.count) << c.name;
  }
}

// Damaged text or missing parts give what could be read, never a failure.
TEST(XlsxLosses, DamagedOrMissingPartsGiveWhatWasRead) {
  // Without a workbook part the scan ends with no losses at all.
  EXPECT_TRUE(lossesOf({}).empty());
  // Sheet1 stops inside an unclosed formula, so the formula's end is never seen and it is never
  // checked. The sheet list is still read, so the chart sheet is still reported.
  const Parts parts = {{"xl/workbook.xml", workbook()},
                       {"xl/_rels/workbook.xml.rels", kRels},
                       {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row><c><f>_xlfn.IFS(1"}};
  const std::vector<Loss> losses = lossesOf(parts);
  EXPECT_NE(find(losses, LossKind::ChartSheets), nullptr);
  EXPECT_EQ(find(losses, LossKind::NewFunctions), nullptr);
}

}  // namespace
}  // namespace xlconv
