// A formula cell given a result holds it as the reader reads it back, with its t attribute
// and <v> changed and every other byte of the part as it was; a cell without a formula or
// a position the part lacks is left alone, and a package is written again only with a
// change made.
#include "readers/xlsx_result_writer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/results.h"

#include "fakes/corpus_file.h"
#include "fakes/temp_folder.h"
#include "readers/xlsx_results.h"
#include "readers/xml_scanner.h"
#include "readers/zip_package.h"

namespace xlconv {
namespace {

using fakes::errorResult;
using fakes::logicalResult;
using fakes::numberResult;
using fakes::textResult;

// Row 2, column B, where every one-cell sheet below keeps its cell.
ResultChange atB2(const CachedResult& result) { return {u"Sheet1", 1, 1, result}; }

// Puts the given cells in one row with r="2" inside the only sheetData, so a written sheet and its
// expected text differ only in the cells passed in; the fixed prolog and root tag around them must
// come back byte for byte.
std::string sheetWith(const std::string& cells) {
  return "<?xml version=\"1.0\"?>\n<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<sheetData><row r=\"2\">" +
         cells + "</row></sheetData></worksheet>";
}

// What the reader finds at the position: the result, or "none".
std::string readBack(const std::string& sheetXml, std::uint32_t row, std::uint32_t column) {
  // Goes through the same parser whose way of finding cells the writer follows, so a result counts
  // as written only if that parser gives it back; the first cell listed at the position is the one
  // reported.
  for (const CachedCell& cell : parseXlsxSheetResults(sheetXml).cells) {
    if (cell.row != row || cell.column != column) continue;
    const CachedResult& r = cell.result;
    switch (r.kind) {
      case CachedResult::Kind::Number: {
        char bits[32];
        // %a prints the double's exact binary value, so a result that came back one bit off after
        // its digits were read would not match, and the choice among 15, 16 or 17 digits is
        // checked.
        std::snprintf(bits, sizeof bits, "%a", r.number);
        return std::string("number ") + bits;
      }
      case CachedResult::Kind::Logical: return r.number != 0 ? "TRUE" : "FALSE";
      // The code is printed in decimal: errorResult(0x2A) comes back as "error 42".
      case CachedResult::Kind::Error: return "error " + std::to_string(r.error);
      case CachedResult::Kind::Text: return "text " + xml::utf8(r.text);
      case CachedResult::Kind::Empty: return "empty";
    }
  }
  // No cell at the position at all, unlike "empty", a cell listed without a result.
  return "none";
}

TEST(SetXlsxSheetResults, WritesEachKindOfResultIntoTheCell) {
  const struct {
    const char* name;
    std::string cell;
    CachedResult result;
    std::string written;
    std::string read;  // as readBack gives it
  } cases[] = {
      {"an integer", "<c r=\"B2\"><f>A1</f><v>7</v></c>", numberResult(3), "<c r=\"B2\"><f>A1</f><v>3</v></c>",
       "number 0x1.8p+1"},
      {"a negative fraction", "<c r=\"B2\"><f>A1</f><v>7</v></c>", numberResult(-0.1), "<c r=\"B2\"><f>A1</f><v>-0.1</v></c>",
       "number -0x1.999999999999ap-4"},
      {"16 digits", "<c r=\"B2\"><f>A1</f><v>7</v></c>", numberResult(1.0 / 3), "<c r=\"B2\"><f>A1</f><v>0.3333333333333333</v></c>",
       "number 0x1.5555555555555p-2"},
      {"17 digits", "<c r=\"B2\"><f>A1</f><v>7</v></c>", numberResult(0.1 + 0.2),
       "<c r=\"B2\"><f>A1</f><v>0.30000000000000004</v></c>", "number 0x1.3333333333334p-2"},
      {"a large number", "<c r=\"B2\"><f>A1</f><v>7</v></c>", numberResult(1e300), "<c r=\"B2\"><f>A1</f><v>1e+300</v></c>",
       "number 0x1.7e43c8800759cp+996"},
      {"an error becoming a number: t is n", "<c r=\"B2\" s=\"3\" t=\"e\"><f>A1</f><v>#N/A</v></c>", numberResult(3),
       "<c r=\"B2\" s=\"3\" t=\"n\"><f>A1</f><v>3</v></c>", "number 0x1.8p+1"},
      {"TRUE", "<c r=\"B2\"><f>A1</f><v>3</v></c>", logicalResult(true), "<c r=\"B2\" t=\"b\"><f>A1</f><v>1</v></c>", "TRUE"},
      {"FALSE", "<c r=\"B2\" t=\"n\"><f>A1</f><v>3</v></c>", logicalResult(false), "<c r=\"B2\" t=\"b\"><f>A1</f><v>0</v></c>",
       "FALSE"},
      {"#NULL!", "<c r=\"B2\"><f>A1</f><v>3</v></c>", errorResult(0x00), "<c r=\"B2\" t=\"e\"><f>A1</f><v>#NULL!</v></c>",
       "error 0"},
      {"#DIV/0!", "<c r=\"B2\"><f>A1</f><v>3</v></c>", errorResult(0x07), "<c r=\"B2\" t=\"e\"><f>A1</f><v>#DIV/0!</v></c>",
       "error 7"},
      {"#VALUE!", "<c r=\"B2\"><f>A1</f><v>3</v></c>", errorResult(0x0F), "<c r=\"B2\" t=\"e\"><f>A1</f><v>#VALUE!</v></c>",
       "error 15"},
      {"#REF!", "<c r=\"B2\"><f>A1</f><v>3</v></c>", errorResult(0x17), "<c r=\"B2\" t=\"e\"><f>A1</f><v>#REF!</v></c>",
       "error 23"},
      {"#NAME?", "<c r=\"B2\"><f>A1</f><v>3</v></c>", errorResult(0x1D), "<c r=\"B2\" t=\"e\"><f>A1</f><v>#NAME?</v></c>",
       "error 29"},
      {"#NUM!", "<c r=\"B2\"><f>A1</f><v>3</v></c>", errorResult(0x24), "<c r=\"B2\" t=\"e\"><f>A1</f><v>#NUM!</v></c>",
       "error 36"},
      {"#N/A over a number LibreOffice gave", "<c r=\"B2\" s=\"1\" t=\"n\"><f>A1</f><v>3</v></c>", errorResult(0x2A),
       "<c r=\"B2\" s=\"1\" t=\"e\"><f>A1</f><v>#N/A</v></c>", "error 42"},
      {"text with markup and Chinese", "<c r=\"B2\" t=\"str\"><f>A1</f><v>old</v></c>", textResult(u"a<b & \u4E2D\u6587 >"),
       "<c r=\"B2\" t=\"str\"><f>A1</f><v>a&lt;b &amp; \xE4\xB8\xAD\xE6\x96\x87 &gt;</v></c>",
       "text a<b & \xE4\xB8\xAD\xE6\x96\x87 >"},
      {"a carriage return kept", "<c r=\"B2\"><f>A1</f><v>3</v></c>", textResult(u"a\r\nb"),
       "<c r=\"B2\" t=\"str\"><f>A1</f><v>a&#13;\nb</v></c>", "text a\r\nb"},
      {"empty text", "<c r=\"B2\"><f>A1</f><v>3</v></c>", textResult(u""), "<c r=\"B2\" t=\"str\"><f>A1</f><v></v></c>",
       "text "},
      {"no <v> before", "<c r=\"B2\"><f>A1</f></c>", logicalResult(true), "<c r=\"B2\" t=\"b\"><f>A1</f><v>1</v></c>", "TRUE"},
      {"<v/>", "<c r=\"B2\" t=\"str\"><f>A1</f><v/></c>", textResult(u"x"), "<c r=\"B2\" t=\"str\"><f>A1</f><v>x</v></c>",
       "text x"},
      {"a shared formula's other cell, no <v>", "<c r=\"B2\"><f t=\"shared\" si=\"0\"/></c>", errorResult(0x2A),
       "<c r=\"B2\" t=\"e\"><f t=\"shared\" si=\"0\"/><v>#N/A</v></c>", "error 42"},
      {"an array formula's cell", "<c r=\"B2\"><f t=\"array\" ref=\"B2:B3\">A1:A2*2</f><v>2</v></c>", logicalResult(false),
       "<c r=\"B2\" t=\"b\"><f t=\"array\" ref=\"B2:B3\">A1:A2*2</f><v>0</v></c>", "FALSE"},
      {"prefixed elements, a <v> inserted with the prefix", "<x:c r=\"B2\"><x:f>A1</x:f></x:c>", numberResult(2),
       "<x:c r=\"B2\"><x:f>A1</x:f><x:v>2</x:v></x:c>", "number 0x1p+1"},
      {"no r: the cell after A2", "<c r=\"A2\"><v>1</v></c><c><f>A1</f><v>5</v></c>", numberResult(6),
       "<c r=\"A2\"><v>1</v></c><c><f>A1</f><v>6</v></c>", "number 0x1.8p+2"},
      {"single quotes and spaces kept", "<c  r='B2'  t = 'e' ><f >A1</f ><v >#REF!</v ></c>", numberResult(1),
       "<c  r='B2'  t = 'n' ><f >A1</f ><v >1</v ></c>", "number 0x1p+0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> made;
    // Each case makes exactly one change, so made must come back with one entry, and that entry
    // true.
    const std::string written = setXlsxSheetResults(sheetWith(c.cell), {atB2(c.result)}, made);
    EXPECT_EQ(made, std::vector<bool>{true});
    // Comparing the whole sheet shows that only the t attribute and the <v> span changed,
    // including an inserted t or <v>, and that quotes and spacing stayed as they were.
    EXPECT_EQ(written, sheetWith(c.written));
    // Row 1 and column 1 are 0-based, which is B2.
    EXPECT_EQ(readBack(written, 1, 1), c.read);
  }
}

// In each case no edit survives, either because no formula cell is at B2, because the result is
// one writtenOf refuses, or because a cell at B2 cannot take it. For a place held twice, failed_
// drops the good cell's edits too.
TEST(SetXlsxSheetResults, LeavesCellsItCannotChangeAsTheyAre) {
  const struct {
    const char* name;
    std::string cell;
    CachedResult result;
  } cases[] = {
      {"no formula", "<c r=\"B2\"><v>3</v></c>", numberResult(1)},
      {"an array formula's cell past its first", "<c r=\"A2\"><f t=\"array\" ref=\"A2:B2\">1</f><v>1</v></c><c r=\"B2\"><v>1</v></c>",
       numberResult(2)},
      {"no cell there", "<c r=\"C2\"><f>1</f><v>3</v></c>", numberResult(1)},
      {"a cell inside another's <is>, not a cell", "<c r=\"A2\"><is><c r=\"B2\"><f>1</f></c></is></c>", numberResult(1)},
      {"the text breaks off inside the cell", "<c r=\"B2\"><f>1</f><v>3</v><!-- ", numberResult(1)},
      {"a control character XML cannot hold", "<c r=\"B2\"><f>1</f><v>3</v></c>", textResult(u"a\x01")},
      {"a lone surrogate", "<c r=\"B2\"><f>1</f><v>3</v></c>", textResult(std::u16string(1, u'\xD800'))},
      {"an unknown error code", "<c r=\"B2\"><f>1</f><v>3</v></c>", errorResult(0x2B)},
      {"not a finite number", "<c r=\"B2\"><f>1</f><v>3</v></c>", numberResult(std::nan(""))},
      {"attributes the reader stops in before t", "<c r=\"B2\" odd><f>1</f><v>3</v></c>", logicalResult(true)},
      {"the place held twice, once by a cell that cannot take it",
       "<c r=\"B2\"><f>1</f><v>3</v></c><c r=\"B2\" odd><f>1</f><v>3</v></c>", logicalResult(true)},
  };
  // The "odd" cases fail because the attribute lookup stops at a name without a value, so t can be
  // neither found nor added. The broken-off text never reaches </c>, so finishCell never runs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<bool> made;
    const std::string before = sheetWith(c.cell);
    // With no edits, setXlsxSheetResults returns the input text itself, so this equality means not
    // one byte was touched.
    EXPECT_EQ(setXlsxSheetResults(before, {atB2(c.result)}, made), before);
    EXPECT_EQ(made, std::vector<bool>{false});
  }
}

// One scan handles every change of the part, and edits are applied in text order from a single
// copy.
TEST(SetXlsxSheetResults, MakesSeveralChangesInOnePassTouchingNothingElse) {
  // The comment and the <c> in extLst lie outside sheetData, so they must stay as they are. The
  // CDATA value sits in a cell without a formula.
  const std::string before =
      "<?xml version=\"1.0\"?>\r\n<!-- <c r=\"A1\"><f>1</f></c> -->"
      "<worksheet><sheetData>"
      "<row r=\"1\"><c r=\"A1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"B1\"><f>2</f><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><v><![CDATA[9]]></v></c><c r=\"C3\" t=\"str\"><f>\"x\"</f><v>x</v></c></row>"
      "</sheetData><extLst><ext><c r=\"A1\"><f>1</f><v>1</v></c></ext></extLst></worksheet>";
  const std::string after =
      "<?xml version=\"1.0\"?>\r\n<!-- <c r=\"A1\"><f>1</f></c> -->"
      "<worksheet><sheetData>"
      "<row r=\"1\"><c r=\"A1\" t=\"n\"><f>1/0</f><v>4</v></c><c r=\"B1\"><f>2</f><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><v><![CDATA[9]]></v></c><c r=\"C3\" t=\"e\"><f>\"x\"</f><v>#VALUE!</v></c></row>"
      "</sheetData><extLst><ext><c r=\"A1\"><f>1</f><v>1</v></c></ext></extLst></worksheet>";
  // Walking the list: indices 0 and 3 share (2,2), and the constructor keeps the last index per
  // key, so only 3 is written. Indices 5 and 6 share (0,1), and the last one's unknown error code
  // is erased from wanted_, so B1 keeps its text and both stay false.
  std::vector<bool> made;
  const std::vector<ResultChange> changes = {{u"S", 2, 2, numberResult(5)},   // overridden by the one after
                                             {u"S", 0, 0, numberResult(4)},
                                             {u"S", 2, 0, numberResult(1)},   // no formula
                                             {u"S", 2, 2, errorResult(0x0F)},
                                             {u"S", 5, 5, numberResult(1)},   // no cell
                                             {u"S", 0, 1, numberResult(7)},   // overridden by one no cell holds
                                             {u"S", 0, 1, errorResult(0x2B)}};
  // A1 held t="e" and gets a number, so its t becomes "n" rather than being removed. C3's t="str"
  // becomes "e" for #VALUE!.
  EXPECT_EQ(setXlsxSheetResults(before, changes, made), after);
  // made follows the indices of `changes`, not the order of the cells in the text.
  EXPECT_EQ(made, (std::vector<bool>{false, true, false, true, false, false, false}));
}

// ---- whole packages ----

std::string load(const std::string& path) {
  // u8path reads the UTF-8 path as the writer's paths are taken, and binary mode keeps every byte,
  // carriage returns included.
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Checks the full path: sheet name to part through the workbook and its relationships, an edit of
// the part, and a package written again.
TEST(WriteXlsxWithResults, SetsResultsInTheNamedSheetsOfARealWorkbook) {
  fakes::TempFolder folder;
  const std::string from = fakes::corpusFile("calamine/errors.xlsx"), to = folder.at("out.xlsx");
  const std::vector<ResultChange> changes = {
      {u"Feuil1", 0, 0, numberResult(3)},         // A1, #DIV/0! before
      {u"Feuil1", 6, 0, textResult(u"\u4E2D")},  // A7, #N/A before
      {u"Feuil1", 9, 0, numberResult(1)},         // A10: no cell there
      {u"Feuil9", 0, 0, numberResult(1)},         // no such sheet
  };
  std::vector<bool> made;
  ASSERT_TRUE(writeXlsxWithResults(from, to, changes, made));
  // A10 has no cell. Feuil9 matches no worksheet, so its change never joins byPart and stays
  // false.
  EXPECT_EQ(made, (std::vector<bool>{true, true, false, false}));

  ZipPackage before(from), after(to);
  ASSERT_TRUE(after.sound());
  EXPECT_TRUE(after.consistent());
  // Comparing the name vectors checks that entries keep both their names and their order.
  ASSERT_EQ(after.names(), before.names());
  for (const std::string& name : after.names()) {
    SCOPED_TRACE(name);
    std::string old, now;
    ASSERT_TRUE(before.read(name, old, SIZE_MAX));
    ASSERT_TRUE(after.read(name, now, SIZE_MAX));
    // Every entry but the edited worksheet must decompress to the bytes it had before.
    if (name != "xl/worksheets/sheet1.xml") {
      EXPECT_EQ(now, old);
    }
  }
  std::string sheet;
  ASSERT_TRUE(after.read("xl/worksheets/sheet1.xml", sheet, SIZE_MAX));
  // A1 held #DIV/0! and now reads back as the number 3.
  EXPECT_EQ(readBack(sheet, 0, 0), "number 0x1.8p+1");
  EXPECT_EQ(readBack(sheet, 6, 0), "text \xE4\xB8\xAD");
  // A2 had no change and keeps #NAME?, whose code 0x1D prints as 29.
  EXPECT_EQ(readBack(sheet, 1, 0), "error 29");  // A2 as it was
}

TEST(WriteXlsxWithResults, WritesNothingWhereNoChangeIsMade) {
  fakes::TempFolder folder;
  const std::string from = fakes::corpusFile("calamine/errors.xlsx"), to = folder.at("out.xlsx");
  std::vector<bool> made;
  // Neither change is made, so `replaced` stays empty and writeWithResults returns false before
  // rewritePackage runs; that is why no file appears at `to`.
  EXPECT_FALSE(writeXlsxWithResults(from, to, {{u"Feuil1", 9, 0, numberResult(1)}, {u"Feuil9", 0, 0, numberResult(1)}}, made));
  EXPECT_EQ(made, (std::vector<bool>{false, false}));
  EXPECT_FALSE(std::filesystem::exists(to));

  // The source does not exist, so the package is not sound and false comes back before any part is
  // read.
  EXPECT_FALSE(writeXlsxWithResults(folder.at("missing.xlsx"), to, {{u"Feuil1", 0, 0, numberResult(1)}}, made));
  EXPECT_EQ(made, std::vector<bool>{false});

  // A change that could be made, but `to` is taken: nothing made, the file untouched.
  std::ofstream(std::filesystem::u8path(to)) << "mine";
  // The part edit succeeds, but rewritePackage refuses an existing `to`. Because written is false,
  // made is reset to all false even though the sheet's change was made in memory.
  EXPECT_FALSE(writeXlsxWithResults(from, to, {{u"Feuil1", 0, 0, numberResult(1)}}, made));
  EXPECT_EQ(made, std::vector<bool>{false});
  // The refused write leaves the file already at `to` unchanged.
  EXPECT_EQ(load(to), "mine");
}

}  // namespace
}  // namespace xlconv
