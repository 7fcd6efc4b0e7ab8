// What an .xlsx stored in its cells, read from the text of its parts: each kind of formula
// result, text as XML and UTF-8 write it, shared formulas, prefixed elements, cells placed
// without a reference, damaged text, the sheet list through the workbook's relationships,
// the shared string table, the cells of areas with each kind of value and without one, and
// real workbooks' parts against what openpyxl reads from the files.
#include "readers/xlsx_results.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace xlconv {
namespace {

// Turns a 0-based row and column into an A1 reference with bijective base-26 letters. n starts at
// column + 1; each step puts 'A' + (n - 1) % 26 in front and sets n to (n - 1) / 26. Column 27
// gives n = 28, so 'B', then n = 1, so 'A', making "AB"; column 0 gives "A". The 64-bit arguments
// take any uint32_t position without overflow.
std::string reference(std::uint64_t row, std::uint64_t column) {
  std::string letters;
  for (std::uint64_t n = column + 1; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters + std::to_string(row + 1);
}

// Text as ASCII, anything else as \uXXXX.
std::string shown(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      out += escaped;
    }
  }
  return out;
}

// "A1 n:2 B1 s:text C1 b:1 D1 e:07 E1 -" (E1 Empty)
std::string describe(const std::vector<CachedCell>& cells) {
  // One entry per cell, space-separated: the reference, then a kind tag and the value. Numbers use
  // %.17g, so any double prints with digits enough to round-trip. A logical value sits in number
  // and prints as 0 or 1. An error prints its code as two upper-case hex digits, the same codes
  // the openpyxl script prints.
  std::string out;
  for (const CachedCell& cell : cells) {
    if (!out.empty()) out += ' ';
    out += reference(cell.row, cell.column) + ' ';
    const CachedResult& result = cell.result;
    char number[40];
    switch (result.kind) {
      case CachedResult::Kind::Number:
        std::snprintf(number, sizeof number, "n:%.17g", result.number);
        out += number;
        break;
      case CachedResult::Kind::Text:
        out += "s:" + shown(result.text);
        break;
      case CachedResult::Kind::Logical:
        std::snprintf(number, sizeof number, "b:%g", result.number);
        out += number;
        break;
      case CachedResult::Kind::Error:
        std::snprintf(number, sizeof number, "e:%02X", static_cast<unsigned>(result.error));
        out += number;
        break;
      case CachedResult::Kind::Empty:
        out += "-";
        break;
      // Prints '?', which no expected string holds, so such a kind fails every case.
      default:  // no kind an .xlsx stores
        out += "?";
        break;
    }
    // A non-empty narrowText is flagged so that a case fails if the reader fills it; every text
    // expected here is in the UTF-16 text.
    if (!result.narrowText.empty()) out += "(narrow text!)";
  }
  return out;
}

// A formula result of kind Empty is reported instead of the cells, because parseXlsxSheetResults
// leaves a formula cell without a result out rather than giving it as Empty. The areas' cells,
// which may be Empty, use the vector overload directly.
std::string describe(const CachedSheet& sheet) {
  for (const CachedCell& cell : sheet.cells) {
    if (cell.result.kind == CachedResult::Kind::Empty) return "(an empty formula result!)";
  }
  return describe(sheet.cells);
}

// Wraps row markup in an XML declaration, a worksheet in the SpreadsheetML default namespace and
// its sheetData, the frame the readers look for cells in.
std::string inSheet(const std::string& sheetData) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
         sheetData + "</sheetData></worksheet>";
}

// what is the message shown on failure, xml the sheet part, and cells the describe() string
// expected for its formula results.
struct SheetCase {
  const char* what;
  std::string xml;
  const char* cells;
};

// Besides the cells, each case checks that both name fields stay empty, since a sheet part does
// not carry its sheet's name.
void expectSheets(const std::vector<SheetCase>& cases) {
  for (const SheetCase& c : cases) {
    const CachedSheet sheet = parseXlsxSheetResults(c.xml);
    EXPECT_EQ(describe(sheet), c.cells) << c.what;
    EXPECT_TRUE(sheet.name.empty() && sheet.narrowName.empty()) << c.what;
  }
}

TEST(XlsxResults, EachKindOfResult) {
  // A <v> of " 7\n" reads as 7, surrounding whitespace aside. A logical is read only from "0", "1"
  // or "true", so D3's "2" and E3's empty <v> drop out. Error codes must match exactly, so
  // "#SPILL!", lower-case "#n/a" and a missing <v> drop out, as do numbers such as "1,5", "inf",
  // "1e999" or "1 2". Cells with no <f>, or typed t="s", "inlineStr" or "d", give no formula
  // result; in a shared group every cell with an <f> counts, and in an array only the cell holding
  // the <f>.
  expectSheets({
      {"numbers, with and without t",
       inSheet("<row r=\"1\"><c r=\"A1\"><f>1+1</f><v>2</v></c><c r=\"B1\" t=\"n\" s=\"3\"><f>-B9</f><v>-1.5E-3</v></c>"
               "<c r=\"C1\"><f>C9</f><v> 7\n</v></c></row>"),
       "A1 n:2 B1 n:-0.0015 C1 n:7"},
      {"text, and an empty text where <v> is empty or missing",
       inSheet("<row r=\"2\"><c r=\"A2\" t=\"str\"><f>A9</f><v> a b </v></c><c r=\"B2\" t=\"str\"><f>B9</f><v></v></c>"
               "<c r=\"C2\" t=\"str\"><f>C9</f><v/></c><c r=\"D2\" t=\"str\"><f>D9</f></c></row>"),
       "A2 s: a b  B2 s: C2 s: D2 s:"},
      {"logical values",
       inSheet("<row r=\"3\"><c r=\"A3\" t=\"b\"><f>A9</f><v>0</v></c><c r=\"B3\" t=\"b\"><f>B9</f><v>1</v></c>"
               "<c r=\"C3\" t=\"b\"><f>C9</f><v>true</v></c><c r=\"D3\" t=\"b\"><f>D9</f><v>2</v></c>"
               "<c r=\"E3\" t=\"b\"><f>E9</f><v/></c></row>"),
       "A3 b:0 B3 b:1 C3 b:1"},
      {"the seven error codes; others left out",
       inSheet("<row r=\"4\"><c r=\"A4\" t=\"e\"><f>1</f><v>#NULL!</v></c><c r=\"B4\" t=\"e\"><f>1</f><v>#DIV/0!</v></c>"
               "<c r=\"C4\" t=\"e\"><f>1</f><v>#VALUE!</v></c><c r=\"D4\" t=\"e\"><f>1</f><v>#REF!</v></c>"
               "<c r=\"E4\" t=\"e\"><f>1</f><v>#NAME?</v></c><c r=\"F4\" t=\"e\"><f>1</f><v>#NUM!</v></c>"
               "<c r=\"G4\" t=\"e\"><f>1</f><v>#N/A</v></c><c r=\"H4\" t=\"e\"><f>1</f><v>#SPILL!</v></c>"
               "<c r=\"I4\" t=\"e\"><f>1</f><v>#n/a</v></c><c r=\"J4\" t=\"e\"><f>1</f></c></row>"),
       "A4 e:00 B4 e:07 C4 e:0F D4 e:17 E4 e:1D F4 e:24 G4 e:2A"},
      {"numbers that are none",
       inSheet("<row r=\"5\"><c r=\"A5\"><f>1</f><v>abc</v></c><c r=\"B5\"><f>1</f><v>1,5</v></c>"
               "<c r=\"C5\"><f>1</f><v>inf</v></c><c r=\"D5\"><f>1</f><v>nan</v></c><c r=\"E5\"><f>1</f><v>1e999</v></c>"
               "<c r=\"F5\"><f>1</f><v>0x10</v></c><c r=\"G5\"><f>1</f><v></v></c><c r=\"H5\"><f>1</f></c>"
               "<c r=\"I5\"><f>1</f><v>1 2</v></c></row>"),
       ""},
      {"no formula, or a result of a kind not read",
       inSheet("<row r=\"6\"><c r=\"A6\"><v>1</v></c><c r=\"B6\" t=\"s\"><v>0</v></c><c r=\"C6\" t=\"s\"><f>C9</f><v>0</v></c>"
               "<c r=\"D6\" t=\"inlineStr\"><is><t>x</t></is></c><c r=\"E6\" t=\"d\"><f>E9</f><v>2024-01-01</v></c>"
               "<c r=\"F6\" t=\"inlineStr\"><f>F9</f><is><t>y</t></is></c><c r=\"G6\" t=\"str\"><v>z</v></c></row>"),
       ""},
      {"shared formulas: the first cell and the cells that only name the group",
       inSheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A3\" si=\"0\">B1*2</f><v>2</v></c></row>"
               "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>4</v></c></row>"
               "<row r=\"3\"><c r=\"A3\"><f t=\"shared\" si=\"0\"></f><v>6</v></c></row>"),
       "A1 n:2 A2 n:4 A3 n:6"},
      {"an array formula: its first cell holds the formula",
       inSheet("<row r=\"1\"><c r=\"A1\"><f t=\"array\" ref=\"A1:B1\">B9:C9</f><v>1</v></c><c r=\"B1\"><v>2</v></c></row>"),
       "A1 n:1"},
      {"the order the part holds",
       inSheet("<row r=\"9\"><c r=\"B9\"><f>1</f><v>1</v></c><c r=\"A9\"><f>1</f><v>2</v></c></row>"
               "<row r=\"3\"><c r=\"C3\"><f>1</f><v>3</v></c></row>"),
       "B9 n:1 A9 n:2 C3 n:3"},
  });
}

TEST(XlsxResults, VolatileFormulasByCaOrTheFunctionsTheyCall) {
  // Each case is a lone <f> in A1 with a result of 1. volatileFormula is expected true for ca="1"
  // or a call to NOW, TODAY, RAND, RANDARRAY (also behind _xlfn.), OFFSET or INDIRECT in any
  // letter case. It is expected false for ca="0", a name inside a string literal or a quoted sheet
  // name, a longer name such as MYNOW, or NOW without a call.
  const struct {
    const char* formula;
    bool isVolatile;
  } cases[] = {
      {"<f>NOW()</f>", true},
      {"<f>1+today()</f>", true},
      {"<f>IF(A1,RAND(),0)</f>", true},
      {"<f>_xlfn.RANDARRAY(2)</f>", true},
      {"<f>SUM(OFFSET(A1,0,1,2,2))</f>", true},
      {"<f>INDIRECT(&quot;A1&quot;)</f>", true},
      {"<f ca=\"1\">A1+1</f>", true},
      {"<f ca=\"0\">A1+1</f>", false},
      {"<f>SUM(A1:A3)</f>", false},
      {"<f>&quot;NOW()&quot;&amp;A1</f>", false},
      {"<f>'NOW()'!A1</f>", false},
      {"<f>MYNOW(1)</f>", false},
      {"<f>NOW</f>", false},
  };
  for (const auto& c : cases) {
    const CachedSheet sheet = parseXlsxSheetResults(inSheet(std::string("<row r=\"1\"><c r=\"A1\">") + c.formula + "<v>1</v></c></row>"));
    // The size check keeps the flag test to the single cell built above.
    ASSERT_EQ(sheet.cells.size(), 1u) << c.formula;
    EXPECT_EQ(sheet.cells[0].volatileFormula, c.isVolatile) << c.formula;
  }
  // In part order the cells are A1, B1, A2, B2. Index 2 is A2, a member of group 0 whose first
  // cell calls RAND(); index 3 is B2, in group 1 whose formula is only A1. A member without
  // formula text of its own takes the flag of its group's first cell.
  const CachedSheet shared = parseXlsxSheetResults(
      inSheet("<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2\" si=\"0\">RAND()</f><v>1</v></c>"
              "<c r=\"B1\"><f t=\"shared\" ref=\"B1:B2\" si=\"1\">A1</f><v>1</v></c></row>"
              "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/><v>1</v></c><c r=\"B2\"><f t=\"shared\" si=\"1\"/><v>1</v></c></row>"));
  ASSERT_EQ(shared.cells.size(), 4u);
  EXPECT_TRUE(shared.cells[2].volatileFormula) << "a shared formula's cell is what its first cell is";
  EXPECT_FALSE(shared.cells[3].volatileFormula);
}

TEST(XlsxResults, TextAsTheDocumentMeansIt) {
  // Each case puts its text in the <v> of a t="str" formula cell, so the result is exactly the
  // decoded text.
  const auto text = [](const std::string& v) {
    return inSheet("<row r=\"1\"><c r=\"A1\" t=\"str\"><f>A9</f><v>" + v + "</v></c></row>");
  };
  // Only the five named entities and &#...; or &#x...; references are decoded, so "&#X43;" with an
  // upper-case X stays literal. A reference to 0, to a surrogate, past 10FFFF or too large to hold
  // gives U+FFFD. For broken UTF-8 the cases expect "\xC0\xAF" to give two, a surrogate's
  // three-byte form three, and a cut-off four-byte sequence one. CR LF and a lone CR become LF,
  // but a referenced CR survives. CDATA is kept as written, and comments and processing
  // instructions are dropped, joining "1" and "2" into the number 12.
  expectSheets({
      {"the named entities", text("&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;"), "A1 s:<a> & \"b\" 'c'"},
      {"character references, beyond the first plane too", text("&#65;&#x42;&#X43;&#x1F600;&#233;"),
       "A1 s:AB&#X43;\\uD83D\\uDE00\\u00E9"},
      {"references to no character", text("&#0;&#xD800;&#x110000;&#99999999999999999999;"),
       "A1 s:\\uFFFD\\uFFFD\\uFFFD\\uFFFD"},
      {"ampersands that start no reference", text("&foo; & &#; &#x; &#12a; &lt"), "A1 s:&foo; & &#; &#x; &#12a; &lt"},
      {"UTF-8", text("\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\xE6\x95\xB0"), "A1 s:\\u00E9\\u20AC\\uD834\\uDD1E\\u6570"},
      {"broken UTF-8: one U+FFFD for each broken sequence",
       text("a\xFF" "b\xC3" "c\xC0\xAF" "d\xED\xA0\x80" "e\xF0\x9F\x98" "f\xF4\x90\x80\x80" "g"),
       "A1 s:a\\uFFFDb\\uFFFDc\\uFFFD\\uFFFDd\\uFFFD\\uFFFD\\uFFFDe\\uFFFDf\\uFFFD\\uFFFD\\uFFFD\\uFFFDg"},
      {"line ends as one line feed; a referenced CR kept", text("a\r\nb\rc\nd&#13;"), "A1 s:a\\u000Ab\\u000Ac\\u000Ad\\u000D"},
      {"CDATA sections as they are", text("x<![CDATA[<a>&amp;]]]>y<![CDATA[]]>"), "A1 s:x<a>&amp;]y"},
      {"comments and processing instructions inside the value", text("1<!-- > -- -->2<?pi ?>3"), "A1 s:123"},
      {"a number split by a comment", inSheet("<row r=\"1\"><c r=\"A1\"><f>1</f><v>1<!-- x -->2</v></c></row>"),
       "A1 n:12"},
  });
}

TEST(XlsxResults, MarkupAroundTheCells) {
  // One formula cell, reused to show where cells are found and where they are not.
  const std::string cell = "<c r=\"A1\"><f>1</f><v>1</v></c>";
  // Prefixed elements are read like unprefixed ones, and B1's shared <f> without text still gives
  // its result. Attributes may use either quote, have spaces around '=', and hold references:
  // "&#115;tr" decodes to "str". C1 is t="b" without a formula, so it is left out. A cell counts
  // only as a <c> in a <row> inside sheetData, with <f> and <v> as its own children, never from
  // comments, CDATA or processing instructions. A leading byte order mark, a declaration and a
  // document type with an internal subset are skipped.
  expectSheets({
      {"prefixed elements",
       "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
       "<x:row r=\"1\"><x:c r=\"A1\" t=\"str\"><x:f>A9</x:f><x:v>p</x:v></x:c><x:c r=\"B1\"><x:f t=\"shared\" si=\"1\"/>"
       "<x:v>2</x:v></x:c></x:row></x:sheetData></x:worksheet>",
       "A1 s:p B1 n:2"},
      {"attributes quoted either way, spaced, holding '>' and '/', or a reference",
       inSheet("<row r = '1'><c x=\"a>b/\" t='str' r = \"A1\" y='\"'><f>A9</f><v>q</v></c>"
               "<c r=\"B1\" t=\"&#115;tr\"><f>B9</f><v>r</v></c><c r=\"C1\"\n\tt=\"b\"/><c r=\"D1\" t=\"b\"><f>1</f><v>1</v></c></row>"),
       "A1 s:q B1 s:r D1 b:1"},
      {"cells in comments, CDATA sections and processing instructions",
       inSheet("<!-- <row r=\"1\">" + cell + "</row> --><row r=\"2\"><![CDATA[" + cell + "]]><?pi " + cell + " ?>" +
               "<!--" + cell + "--></row>"),
       ""},
      {"<f> and <v> that are no children of the cell",
       inSheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><f>1</f><v>1</v></is></c>"
               "<c r=\"B1\"><x><f>1</f></x><v>1</v></c><c r=\"C1\"><f>1</f><x><v>1</v></x></c></row>"),
       ""},
      {"cells outside a row, rows outside sheetData",
       "<worksheet><sheetData>" + cell + "</sheetData><row r=\"1\">" + cell + "</row><extLst><sheetData><x>" + cell +
           "</x></sheetData></extLst></worksheet>",
       ""},
      {"a byte order mark, a declaration and a document type with '>' and ']' in it",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY e \"a>]b\"><!ELEMENT c ANY>]>" +
           inSheet("<row r=\"1\">" + cell + "</row>"),
       "A1 n:1"},
  });
}

TEST(XlsxResults, PositionsWithoutAReference) {
  // A formula with no volatile call, reused so that each cell's result reaches the output.
  const std::string f = "<f>1</f>";
  // A <c> without r sits one column after the cell before it, value or not, so the fourth cell of
  // the first row is D1. A <row> without r is one after the previous row's number, not after its
  // cells' references: after B5 and C5 in the implicit second row, the next row is 3, and after
  // r="20" comes 21. An unreadable reference, such as "x" or lower-case "a6", makes the position
  // unknown, and cells are dropped until a readable one, like B2 or E6, sets it again.
  expectSheets({
      {"each cell after the one before, each row after the one before",
       inSheet("<row><c>" + f + "<v>1</v></c><c/><c s=\"1\"><v>0</v></c><c>" + f + "<v>4</v></c></row>" +
               "<row><c r=\"B5\">" + f + "<v>5</v></c><c>" + f + "<v>6</v></c></row>" +
               "<row><c>" + f + "<v>7</v></c></row>" +
               "<row r=\"20\"/><row><c>" + f + "<v>8</v></c></row>"),
       "A1 n:1 D1 n:4 B5 n:5 C5 n:6 A3 n:7 A21 n:8"},
      {"after an unreadable reference the position is unknown until a readable one",
       inSheet("<row r=\"x\"><c>" + f + "<v>1</v></c><c r=\"B2\">" + f + "<v>2</v></c><c>" + f + "<v>3</v></c></row>" +
               "<row><c>" + f + "<v>4</v></c></row><row r=\"6\"><c r=\"a6\">" + f + "<v>5</v></c><c>" + f +
               "<v>6</v></c><c r=\"E6\"/><c>" + f + "<v>7</v></c></row>"),
       "B2 n:2 C2 n:3 F6 n:7"},
      {"references that are none",
       inSheet("<row r=\"1\"><c r=\"1A\">" + f + "<v>1</v></c><c r=\"A0\">" + f + "<v>1</v></c><c r=\"\">" + f +
               "<v>1</v></c><c r=\"A1 \">" + f + "<v>1</v></c><c r=\"$A$1\">" + f + "<v>1</v></c><c r=\"A-1\">" + f +
               "<v>1</v></c></row><row r=\"0\"><c>" + f + "<v>1</v></c></row><row r=\"\"><c>" + f +
               "<v>1</v></c></row>"),
       ""},
  });
}

TEST(XlsxResults, TheGridsLimits) {
  // XFD is the last of 16,384 columns and 1048576 the last of 1,048,576 rows. The cell after XFD1
  // without r would be past the grid and is left out, as are XFE1, overlong letters, row 1048577
  // and row numbers too big to hold. The row without r after the oversized row number is left out
  // too, so value 9 never appears.
  const std::string f = "<f>1</f>";
  expectSheets({
      {"the last column and row; past them left out",
       inSheet("<row r=\"1\"><c r=\"XFD1\">" + f + "<v>1</v></c><c>" + f + "<v>2</v></c><c r=\"XFE1\">" + f +
               "<v>3</v></c><c r=\"AAAAAAAAAAAAAAAAAAAAAAAAA1\">" + f + "<v>4</v></c></row>" +
               "<row r=\"1048576\"><c>" + f + "<v>5</v></c><c r=\"B1048577\">" + f + "<v>6</v></c></row>" +
               "<row r=\"99999999999999999999999999\"><c>" + f + "<v>7</v></c><c r=\"A99999999999999999999\">" + f +
               "<v>8</v></c></row><row><c>" + f + "<v>9</v></c></row>"),
       "XFD1 n:1 A1048576 n:5"},
  });
}

TEST(XlsxResults, DamagedText) {
  // done is one complete row holding A1 = 1. head opens the worksheet before it, so each case
  // below breaks the text after A1 was read and expects A1 alone.
  const std::string done = "<row r=\"1\"><c r=\"A1\"><f>1</f><v>1</v></c></row>";
  const std::string head = "<worksheet><sheetData>" + done;
  // Empty text, bytes with no markup and UTF-16 text give no cells. A part cut off inside a value,
  // tag, attribute, comment, CDATA section, processing instruction or declaration keeps what came
  // before it and drops the cell being read. Stray end tags are ignored. 100000 unclosed '<', or
  // 100000 nested elements never closed, must still end with A1 read.
  expectSheets({
      {"nothing", "", ""},
      {"no markup", "\x01\x02 garbage \xFF\xFE", ""},
      {"UTF-16", std::string("<\0w\0o\0r\0k\0s\0h\0e\0e\0t\0>\0", 20), ""},
      {"ends in a cell's value", head + "<row r=\"2\"><c r=\"A2\"><f>1</f><v>2", "A1 n:1"},
      {"ends in a tag", head + "<row r=\"2\"><c r=\"A2\"><f>1</f><v>2</v></c", "A1 n:1"},
      {"ends in an attribute", head + "<row r=\"2\"><c r=\"A2", "A1 n:1"},
      {"ends in a comment", head + "<!-- <c r=\"A2\"><f>1</f><v>2</v></c>", "A1 n:1"},
      {"ends in a CDATA section", head + "<![CDATA[", "A1 n:1"},
      {"ends in a processing instruction", head + "<?pi", "A1 n:1"},
      {"ends in a declaration", head + "<!DOCTYPE [ <c>", "A1 n:1"},
      {"end tags with no start", "</a></b></c>" + inSheet(done) + "</x></y>", "A1 n:1"},
      {"tags never closed", inSheet(done) + std::string(100000, '<') + "<a \"", "A1 n:1"},
      {"elements never closed", [&] {
         // Each round opens an element that is never closed and adds an empty comment and an empty
         // CDATA section.
         std::string nested = inSheet(done);
         for (int i = 0; i < 100000; ++i) nested += "<a><!-- --><![CDATA[]]>";
         return nested;
       }(),
       "A1 n:1"},
  });
}

// A workbook.xml and its relationships part, with the describe() string expected for the sheet
// parts.
struct BookCase {
  const char* what;
  std::string workbook, rels;
  const char* parts;
};

// The transitional schema's worksheet relationship type, relationship()'s default.
const char* const kWorksheet = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";

// Builds one Relationship element; more is appended raw inside the tag, as for a TargetMode
// attribute.
std::string relationship(const std::string& id, const std::string& target, const std::string& type = kWorksheet,
                         const std::string& more = "") {
  return "<Relationship Id=\"" + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"" + more + "/>";
}
// Wraps relationships in a Relationships root in the package relationships namespace.
std::string rels(const std::string& relationships) {
  return "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         relationships + "</Relationships>";
}
// Every sheet gets sheetId 9, so the cases tell sheets apart by name and r:id only.
std::string sheet(const std::string& name, const std::string& id) {
  return "<sheet name=\"" + name + "\" sheetId=\"9\" r:id=\"" + id + "\"/>";
}
// Places <sheets> between other workbook children, so the reader has to find it among its
// siblings.
std::string workbook(const std::string& sheets) {
  return "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"http://schemas."
         "openxmlformats.org/officeDocument/2006/relationships\"><bookViews/><sheets>" +
         sheets + "</sheets><definedNames/></workbook>";
}

// "Name=part Name=part"
std::string describe(const std::vector<XlsxSheetPart>& parts) {
  // "Name=part" for each sheet, space-separated, with names through shown().
  std::string out;
  for (const XlsxSheetPart& part : parts) out += (out.empty() ? "" : " ") + shown(part.name) + "=" + part.part;
  return out;
}

TEST(XlsxSheetParts, TheWorksheetsThroughTheRelationships) {
  // The workbook's <sheets> decides the order, not the relationships. Targets resolve against xl/:
  // '.' steps and empty steps drop, '..' climbs one folder, and a leading '/' starts at the
  // package root. A target that climbs past the root or names no part is left out. So are chart
  // sheets, External targets, ids without a relationship, and sheets lacking a name or r:id;
  // TargetMode Internal is kept. Names, ids and targets are unescaped before use. The strict
  // schema's type counts, and so does any prefix. Of two relationships with one id, the first is
  // used.
  const std::vector<BookCase> cases = {
      {"the workbook's order, not the relationships'",
       workbook(sheet("One", "rId2") + sheet("Two", "rId1")),
       rels(relationship("rId1", "worksheets/sheet2.xml") +
            relationship("rId9", "styles.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles") +
            relationship("rId2", "worksheets/sheet1.xml")),
       "One=xl/worksheets/sheet1.xml Two=xl/worksheets/sheet2.xml"},
      {"targets: absolute, with '.' and '..' steps, empty steps; none that climbs out or is empty",
       workbook(sheet("A", "a") + sheet("B", "b") + sheet("C", "c") + sheet("D", "d") + sheet("E", "e") +
                sheet("F", "f") + sheet("G", "g")),
       rels(relationship("a", "/xl/worksheets/s.xml") + relationship("b", "./worksheets/../worksheets//s2.xml") +
            relationship("c", "../custom/s3.xml") + relationship("d", "../../s4.xml") + relationship("e", "") +
            relationship("f", "/") + relationship("g", "/top.xml")),
       "A=xl/worksheets/s.xml B=xl/worksheets/s2.xml C=custom/s3.xml G=top.xml"},
      {"chart sheets, external targets, missing relationships and names left out",
       workbook(sheet("Chart", "c") + sheet("Far", "x") + sheet("Lost", "nowhere") +
                "<sheet sheetId=\"4\" r:id=\"w\"/><sheet name=\"NoId\" sheetId=\"w\"/>" + sheet("Kept", "w")),
       rels(relationship("c", "chartsheets/sheet1.xml",
                         "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet") +
            relationship("x", "file:///C:/other.xlsx", kWorksheet, " TargetMode=\"External\"") +
            relationship("w", "worksheets/sheet1.xml", kWorksheet, " TargetMode=\"Internal\"")),
       "Kept=xl/worksheets/sheet1.xml"},
      {"escaped and non-ASCII names and targets; the strict schema's type",
       workbook(sheet("A &amp; B &#x41;", "r1") + sheet("\xE6\x95\xB0\xE6\x8D\xAE", "r&amp;2")),
       rels(relationship("r1", "worksheets/a&amp;b.xml") +
            relationship("r&amp;2", "worksheets/s.xml", "http://purl.oclc.org/ooxml/officeDocument/relationships/worksheet")),
       "A & B A=xl/worksheets/a&b.xml \\u6570\\u636E=xl/worksheets/s.xml"},
      {"any prefix: on the id, on the elements; the first of two relationships with one id",
       "<x:workbook xmlns:x=\"main\" xmlns:rel=\"relationships\"><x:sheets><x:sheet name=\"P\" rel:id=\"r1\"/>"
       "</x:sheets></x:workbook>",
       "<pr:Relationships xmlns:pr=\"package\">" + relationship("r1", "worksheets/first.xml") +
           relationship("r1", "worksheets/second.xml") + "</pr:Relationships>",
       "P=xl/worksheets/first.xml"},
      {"sheet elements outside <sheets>, relationships outside <Relationships>",
       "<workbook><extLst>" + sheet("Ext", "r1") + "</extLst>" + "<sheets><x>" + sheet("Deep", "r1") +
           "</x></sheets></workbook>",
       relationship("r1", "worksheets/s.xml") + rels(""), ""},
      {"damaged text", "<workbook><sheets><sheet name=\"A\" r:id=\"r1\"", rels(relationship("r1", "s.xml")), ""},
      {"nothing", "", "", ""},
  };
  // Each case reads both parts and compares the described list, naming the case on failure.
  for (const BookCase& c : cases) EXPECT_EQ(describe(xlsxSheetParts(c.workbook, c.rels)), c.parts) << c.what;
}

// ---- shared strings ----

// "a|b|" : the strings with '|' after each.
std::string describe(const std::vector<std::u16string>& strings) {
  // A '|' follows every string, so empty strings still show: three empty items between a and b
  // read as "a||||b|".
  std::string out;
  for (const std::u16string& text : strings) out += shown(text) + "|";
  return out;
}

// An sst root whose count attributes the reader does not need; the items go inside.
std::string sst(const std::string& items) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
         "main\" count=\"9\" uniqueCount=\"9\">" +
         items + "</sst>";
}

// The text without its last end tag.
std::string unclosed(const std::string& xml) { return xml.substr(0, xml.rfind("</")); }

TEST(XlsxSharedStrings, TheTableInOrder) {
  // <si/>, <si><t/></si> and <si></si> each give an empty string in its place. The <t> inside run
  // properties (rPr) or a phonetic run (rPh) is left out. Spaces are kept with or without
  // xml:space, and CDATA keeps "&amp;" literally. A <t> directly under sst or nested in another
  // element is ignored, as is an <si> outside the sst root. A table cut off inside an item, even
  // inside its end tag, keeps only the items closed before it.
  const struct {
    const char* what;
    std::string xml;
    const char* strings;
  } cases[] = {
      {"plain strings, empty ones in their places", sst("<si><t>a</t></si><si/><si><t/></si><si></si><si><t>b</t></si>"),
       "a||||b|"},
      {"runs joined, their properties left out",
       sst("<si><r><rPr><b/><sz val=\"11\"/><t>no</t></rPr><t>Row </t></r><r><t xml:space=\"preserve\"> La</t></r>"
           "<r><t>bels</t></r></si>"),
       "Row  Labels|"},
      {"phonetic runs and properties left out",
       sst("<si><t>\xE6\x9D\xB1\xE4\xBA\xAC</t><rPh sb=\"0\" eb=\"2\"><t>\xE3\x83\x88\xE3\x82\xA6</t></rPh>"
           "<phoneticPr fontId=\"1\"/></si><si><r><t>x</t></r><rPh><t>y</t></rPh><r><t>z</t></r></si>"),
       "\\u6771\\u4EAC|xz|"},
      {"text as in cells: entities, references, CDATA, line ends, broken UTF-8",
       sst("<si><t>&lt;&amp;&gt;&#x1F600;<![CDATA[&amp;]]>a\r\nb\xFF</t></si>"),
       "<&>\\uD83D\\uDE00&amp;a\\u000Ab\\uFFFD|"},
      {"prefixed elements", "<x:sst xmlns:x=\"main\"><x:si><x:t>p</x:t></x:si><x:si><x:r><x:t>q</x:t></x:r></x:si></x:sst>",
       "p|q|"},
      {"<t> that is no text of an item, items outside the table",
       "<si><t>out</t></si>" + sst("<t>loose</t><si><x><t>deep</t></x><r><x><t>deeper</t></x></r><t>kept</t></si>") +
           "<extLst><si><t>ext</t></si></extLst>",
       "kept|"},
      {"ends inside an item: that item and all after left out", unclosed(sst("<si><t>a</t></si><si><t>b</t>")), "a|"},
      {"ends inside a tag", unclosed(sst("<si><t>a</t></si><si><t>b</t></si")), "a|"},
      {"nothing", "", ""},
      {"no table", "<sst/>", ""},
  };
  // The table must match in both order and content, empty strings included.
  for (const auto& c : cases) EXPECT_EQ(describe(xlsxSharedStrings(c.xml)), c.strings) << c.what;
}

// ---- the cells of areas ----

const std::vector<std::u16string> kStrings = {u"zero", u"one", u"\u00E9"};

// what names the case, xml is the sheet part, areas are read in order, and cells is the expected
// describe() string.
struct AreaCase {
  const char* what;
  std::string xml;
  std::vector<XlsxArea> areas;
  const char* cells;
};

// Every case reads with the three-string table kStrings, so shared string indices 0 to 2 exist.
void expectAreas(const std::vector<AreaCase>& cases) {
  for (const AreaCase& c : cases) EXPECT_EQ(describe(xlsxCellsIn(c.xml, c.areas, kStrings)), c.cells) << c.what;
}

// The first columns cells of row 1 as an area. columns must be at least 1, since 0 makes the
// unsigned lastColumn wrap to 0xFFFFFFFF.
XlsxArea row1(std::uint32_t columns) { return {0, 0, 0, columns - 1}; }

TEST(XlsxCellsIn, EachKindOfCell) {
  // A shared string index may have spaces around it and must be 0 to 2 here, so " 2 " gives é,
  // while 3, a huge number, -1, "x" or an empty <v> leaves the cell out. An inline string needs
  // its <is> as a direct child: none, or one nested in <x>, gives Empty, while <is/> gives empty
  // text. Values not of their kind, t="d" and an unknown t drop out, as do formula cells without a
  // result or typed t="s". Cells the part lacks, such as A1 and J1, are Empty.
  expectAreas({
      {"shared strings: an index past the table, or none, leaves the cell out",
       inSheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"s\"><v> 2 </v></c><c r=\"C1\" t=\"s\">"
               "<v>3</v></c><c r=\"D1\" t=\"s\"><v>99999999999999999999999</v></c><c r=\"E1\" t=\"s\"><v>-1</v></c>"
               "<c r=\"F1\" t=\"s\"><v>x</v></c><c r=\"G1\" t=\"s\"><v></v></c><c r=\"H1\" t=\"s\"><v>0</v></c></row>"),
       {row1(8)},
       "A1 s:one B1 s:\\u00E9 H1 s:zero"},
      {"inline strings: the text, the runs joined, phonetic runs left out; no <is> is empty",
       inSheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>in &amp; line</t></is></c>"
               "<c r=\"B1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>ru</t></r><rPh><t>x</t></rPh><r><t>ns</t></r></is></c>"
               "<c r=\"C1\" t=\"inlineStr\"/><c r=\"D1\" t=\"inlineStr\"><v>v</v></c><c r=\"E1\" t=\"inlineStr\"><is/></c>"
               "<c r=\"F1\" t=\"inlineStr\"><x><is><t>deep</t></is></x></c></row>"),
       {row1(6)},
       "A1 s:in & line B1 s:runs C1 - D1 - E1 s: F1 -"},
      {"text, numbers, logical values and errors; values not of their kind left out",
       inSheet("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>t</v></c><c r=\"B1\" t=\"str\"><v/></c><c r=\"C1\" t=\"n\"><v>2.5"
               "</v></c><c r=\"D1\" s=\"4\"><v>45000</v></c><c r=\"E1\" t=\"b\"><v>1</v></c><c r=\"F1\" t=\"e\">"
               "<v>#N/A</v></c><c r=\"G1\"><v>abc</v></c><c r=\"H1\" t=\"b\"><v>2</v></c><c r=\"I1\" t=\"e\">"
               "<v>#SPILL!</v></c><c r=\"J1\" t=\"d\"><v>2024-01-01</v></c><c r=\"K1\" t=\"x\"><v>1</v></c></row>"),
       {row1(11)},
       "A1 s:t B1 s: C1 n:2.5 D1 n:45000 E1 b:1 F1 e:2A"},
      {"no value: absent, an empty element, or no <v> of any kind",
       inSheet("<row r=\"1\"><c r=\"B1\" s=\"1\"/><c r=\"C1\" s=\"1\"></c><c r=\"D1\" t=\"s\"/><c r=\"E1\" t=\"b\"></c>"
               "<c r=\"F1\" t=\"e\"/><c r=\"G1\" t=\"str\"/><c r=\"H1\" t=\"d\"/><c r=\"I1\"><x><v>1</v></x></c></row>"),
       {row1(10)},
       "A1 - B1 - C1 - D1 - E1 - F1 - G1 - H1 - I1 - J1 -"},
      {"formula cells: their results as read for formulas; one without a result left out",
       inSheet("<row r=\"1\"><c r=\"A1\"><f>1</f><v>3</v></c><c r=\"B1\" t=\"str\"><f>x</f></c><c r=\"C1\"><f>1</f></c>"
               "<c r=\"D1\" t=\"s\"><f>1</f><v>0</v></c><c r=\"E1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
               "<c r=\"F1\"><f t=\"shared\" si=\"0\"/><v>7</v></c></row>"),
       {row1(7)},
       "A1 n:3 B1 s: E1 e:07 F1 n:7 G1 -"},
  });
}

TEST(XlsxCellsIn, TheAreas) {
  // The part holds row 3 before row 1, an implicit B1 after A1, and a row without r that follows
  // row 1 and so is row 2.
  const std::string part = inSheet(
      "<row r=\"3\"><c r=\"C3\"><v>33</v></c><c r=\"A3\"><v>31</v></c></row><row r=\"1\"><c r=\"A1\"><v>11</v></c>"
      "<c><v>12</v></c><c r=\"D1\" t=\"s\"><v>0</v></c></row><row><c r=\"B2\"><v>22</v></c></row>");
  // Area A3:C3 gives A3, an Empty B3 and C3; area A1:B2 gives A1, B1, an Empty A2 and B2; D1 lies
  // in neither. Overlapping areas repeat cells, each in its own area's order. Where A1, B1 and C1
  // appear twice, the second wins: B1's unreadable "x" leaves it out, and C1's later empty element
  // makes it Empty. An area reaching past the grid is clipped to XFD1048576; areas that start past
  // it or are reversed give nothing. A1 and XFD1 are Empty because the cells meant for them had
  // unknown or past-grid positions.
  expectAreas({
      {"area after area, each row after row, whatever order the part holds; cells outside left out", part,
       {{2, 0, 2, 2}, {0, 0, 1, 1}},
       "A3 n:31 B3 - C3 n:33 A1 n:11 B1 n:12 A2 - B2 n:22"},
      {"overlapping areas: a cell in both given once for each", part, {{0, 0, 0, 1}, {0, 1, 1, 1}, {0, 1, 0, 1}},
       "A1 n:11 B1 n:12 B1 n:12 B2 n:22 B1 n:12"},
      {"a cell the part holds twice: the last counts, also when it is unreadable or empty",
       inSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c><c r=\"C1\"><v>3</v></c></row>"
               "<row r=\"1\"><c r=\"A1\"><v>4</v></c><c r=\"B1\"><v>x</v></c><c r=\"C1\"/></row>"),
       {row1(3), row1(3)},
       "A1 n:4 C1 - A1 n:4 C1 -"},
      {"no areas", part, {}, ""},
      {"clipped to the grid; past it, or with its first row or column after its last, no area",
       inSheet("<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>"),
       {{1048575, 16383, 0xFFFFFFFF, 0xFFFFFFFF}, {1048576, 0, 1048576, 0}, {0, 16384, 0, 16384}, {1, 0, 0, 0},
        {0, 1, 0, 0}},
       "XFD1048576 n:1"},
      {"cells at positions unreadable or past the grid are in no area",
       inSheet("<row r=\"x\"><c><v>1</v></c></row><row r=\"1\"><c r=\"XFE1\"><v>2</v></c><c><v>3</v></c></row>"),
       {{0, 0, 0, 0}, {0, 16383, 0, 16383}},
       "A1 - XFD1 -"},
  });
}

TEST(XlsxCellsIn, AMillionCellsAtMost) {
  // A1, ALL1000 (row 999, column 999) and A1001 (row 1000) sit at the edges of the areas below.
  const std::string part = inSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1000\"><c r=\"ALL1000\"><v>2</v></c>"
                                   "</row><row r=\"1001\"><c r=\"A1001\"><v>3</v></c></row>");
  // million is 1000 by 1000 cells, exactly the budget; more is 1001 by 1000, which is 1,001,000
  // cells; small is the single cell A1001.
  const XlsxArea million = {0, 0, 999, 999}, more = {0, 0, 1000, 999}, small = {1000, 0, 1000, 0};
  const std::vector<CachedCell> all = xlsxCellsIn(part, {million}, kStrings);
  ASSERT_EQ(all.size(), 1000000u);
  // The first cell is A1 and the second the Empty B1; since each area goes row by row, the last is
  // ALL1000.
  EXPECT_EQ(describe({all.front(), all[1], all.back()}), "A1 n:1 B1 - ALL1000 n:2");
  // An area past the budget is left out whole; one after it that fits is kept.
  EXPECT_EQ(describe(xlsxCellsIn(part, {more, small}, kStrings)), "A1001 n:3");
  // small takes 1 cell, so million would bring the total to 1,000,001 and is left out whole; the
  // second small still fits and repeats A1001.
  EXPECT_EQ(describe(xlsxCellsIn(part, {small, million, small}, kStrings)), "A1001 n:3 A1001 n:3");
}

TEST(XlsxCellsIn, DamagedParts) {
  // The area A1:C1, with head holding A1 = 1 inside a row left open.
  const std::vector<XlsxArea> a1c1 = {row1(3)};
  const std::string head = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>";
  // Cells not met are given as Empty only once the part's cells are known to be complete, as when
  // sheetData has closed. A part cut off inside a value or inside the cells' markup gives only the
  // cells read. With no sheetData, or no markup at all, nothing is given, while an empty sheetData
  // makes all three cells Empty.
  expectAreas({
      {"ends inside a value: only the cells read before it, none taken for empty",
       head + "<c r=\"B1\"><v>2", a1c1, "A1 n:1"},
      {"ends inside the cells' markup", head + "</row><row r=\"2\"", a1c1, "A1 n:1"},
      {"ends after the cells: the cells not met are empty", head + "</row></sheetData><pageMargins", a1c1,
       "A1 n:1 B1 - C1 -"},
      {"no cells at all", "<worksheet><sheetData/></worksheet>", a1c1, "A1 - B1 - C1 -"},
      {"no sheetData", "<worksheet><cols/></worksheet>", a1c1, ""},
      {"nothing", "", a1c1, ""},
      {"no markup", "\x01\x02 garbage \xFF\xFE", a1c1, ""},
      {"elements never closed",
       [&] {
         // Opens 100000 levels of cell, inline string, run and text, none closed, so the part ends
         // inside the cells' markup.
         std::string nested = head;
         for (int i = 0; i < 100000; ++i) nested += "<c><is><r><t>";
         return nested;
       }(),
       a1c1, "A1 n:1"},
  });
}

// ---- real workbooks ----

std::string corpusFile(const std::string& name) {
  // The corpus folder is XLCONV_CORPUS when set, otherwise tests/corpus relative to the working
  // directory.
  const char* corpus = std::getenv("XLCONV_CORPUS");
  return std::string(corpus ? corpus : "tests/corpus") + "/" + name;
}

// Reads the file's bytes unchanged. A file that cannot be opened gives empty text, which the
// callers' ASSERT_FALSE checks report.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Two lower-case hex digits per byte, the form Python's bytes.hex() prints. The cast through
// unsigned char keeps bytes from 0x80 up from sign-extending, so 0xE6 gives "e6".
std::string hexText(const std::string& text) {
  std::string out;
  for (const char c : text) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    out += pair;
  }
  return out;
}

// UTF-16 to UTF-8, so that text can be compared with the script's str.encode(). Units below 0x80,
// 0x800 and 0x10000 take one, two and three bytes; a combined pair takes four.
std::string utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    // A unit from D800 to DBFF with another after it is combined with that unit: D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      out += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
  }
  return out;
}

// For each workbook named, a line for each worksheet (its name in hex), one for each
// formula cell openpyxl finds a cached result for, and one for each cell of the area
// kArea: the 0-based row and column and the value as this test describes it (a date as
// its serial number). One run for all: most of its time is the import.
const XlsxArea kArea = {0, 0, 9, 13};
// The script exits with status 3 where openpyxl cannot be imported. Each workbook is loaded twice:
// with formulas, to know which cells hold one (data_type "f"), and with data_only, for the values
// stored with them. The error table gives the codes describe() prints, and a date becomes its
// serial number in the workbook's epoch, matching the reader's numbers. AREA_ROWS and AREA_COLUMNS
// are replaced before the script runs. The script is passed inside single quotes, so it must hold
// none.
const char* const kOpenpyxlScript = R"(
import sys
try:
    import openpyxl
    from openpyxl.utils.datetime import to_excel
except ImportError:
    sys.exit(3)
codes = {"#NULL!": 0, "#DIV/0!": 7, "#VALUE!": 15, "#REF!": 23, "#NAME?": 29, "#NUM!": 36, "#N/A": 42}
def described(cell, epoch):
    if cell.value is None:
        return "-"
    if cell.data_type == "e":
        return "e:%02X" % codes[cell.value]
    if cell.data_type == "b":
        return "b:%d" % cell.value
    if cell.data_type == "s":
        return "s:" + cell.value.encode().hex()
    if cell.data_type == "d":
        return "n:%.17g" % to_excel(cell.value, epoch)
    return "n:%.17g" % cell.value
for book, path in enumerate(sys.argv[1:]):
    formulas = openpyxl.load_workbook(path)
    values = openpyxl.load_workbook(path, data_only=True)
    for sheet in formulas.worksheets:
        print("sheet %d/%s" % (book, sheet.title.encode().hex()))
        cached = values[sheet.title]
        for row in sheet.iter_rows():
            for cell in row:
                if cell.data_type != "f":
                    continue
                value = cached.cell(row=cell.row, column=cell.column)
                if value.value is not None:
                    print("cell", cell.row - 1, cell.column - 1, described(value, values.epoch))
        for row in range(AREA_ROWS):
            for column in range(AREA_COLUMNS):
                print("area", row, column, described(cached.cell(row=row + 1, column=column + 1), values.epoch))
)";

// What openpyxl reads from the workbooks: by "book/sheet" (the workbook's index, the
// worksheet's name in hex), its formula cells as "row column result" lines, and by
// "book/sheet area" the cells of kArea likewise; none when openpyxl is not installed.
std::optional<std::map<std::string, std::string>> openpyxlResults(const std::vector<std::string>& books) {
  std::string script = kOpenpyxlScript;
  // Each placeholder occurs once in the script and is replaced by the area's size: 10 rows and 14
  // columns for kArea.
  for (const auto& [name, size] : {std::pair<std::string, std::uint32_t>{"AREA_ROWS", kArea.lastRow + 1},
                                   {"AREA_COLUMNS", kArea.lastColumn + 1}}) {
    script.replace(script.find(name), name.size(), std::to_string(size));
  }
  // The script and each workbook path go to the shell inside single quotes.
  std::string command = "/usr/bin/python3 -c '" + script + "'";
  for (const std::string& book : books) command += " '" + book + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  char buffer[4096];
  // Reads everything the script prints before the pipe is closed.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  const int status = pclose(pipe);
  // Status 3 is the script's own exit without openpyxl, and 127 is the shell's for a command it
  // cannot find. Both mean there is nothing to compare with, so the caller skips. Any other
  // non-zero status fails the test.
  if (WIFEXITED(status) && (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 127)) return std::nullopt;
  EXPECT_EQ(status, 0) << command;
  std::map<std::string, std::string> sheets;
  std::istringstream lines(output);
  std::string current;
  // A "sheet " line creates the entries for that sheet and its area, so a sheet without formula
  // results still maps to an empty string, as in the reader's map. "cell " and "area " lines are
  // appended, without their prefix, to the current sheet's entries.
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("sheet ", 0) == 0) {
      current = line.substr(6);
      sheets[current];
      sheets[current + " area"];
    } else if (line.rfind("cell ", 0) == 0) {
      sheets[current] += line.substr(5) + "\n";
    } else if (line.rfind("area ", 0) == 0) {
      sheets[current + " area"] += line.substr(5) + "\n";
    }
  }
  return sheets;
}

// The cells as the script above prints them.
std::string rowsAndColumns(const std::vector<CachedCell>& cells) {
  // Each cell as "row column result", as the script prints it. The result is describe()'s text
  // after the reference, except text, which becomes s: and the hex of its UTF-8. %.17g formats the
  // same in C and Python, and a logical 1 prints "b:1" both ways.
  std::string out;
  for (const CachedCell& cell : cells) {
    const std::string described = describe(std::vector<CachedCell>{cell});
    const std::string result = cell.result.kind == CachedResult::Kind::Text ? "s:" + hexText(utf8(cell.result.text))
                                                                            : described.substr(described.find(' ') + 1);
    out += std::to_string(cell.row) + " " + std::to_string(cell.column) + " " + result + "\n";
  }
  return out;
}

TEST(XlsxResults, RealWorkbooksAsOpenpyxlReadsThem) {
  // The parts are taken unchanged from the workbooks of the same names in calamine/.
  const std::vector<std::string> names = {"errors", "issues", "richtext-namespaced"};
  std::vector<std::string> books;
  std::map<std::string, std::string> read;
  // The packed workbook goes to openpyxl and its unpacked parts, under xlconv/xlsx-parts, to the
  // reader. Each sheet is keyed by workbook index and the hex of its UTF-8 name, as the script
  // prints it. The ASSERTs stop the test on a missing or empty part.
  for (std::size_t book = 0; book < names.size(); ++book) {
    books.push_back(corpusFile("calamine/" + names[book] + ".xlsx"));
    const std::string parts = corpusFile("xlconv/xlsx-parts/" + names[book] + "/");
    const std::vector<XlsxSheetPart> sheets =
        xlsxSheetParts(fileText(parts + "xl/workbook.xml"), fileText(parts + "xl/_rels/workbook.xml.rels"));
    ASSERT_FALSE(sheets.empty()) << names[book];
    const std::string sharedStrings = fileText(parts + "xl/sharedStrings.xml");
    ASSERT_FALSE(sharedStrings.empty()) << names[book];
    const std::vector<std::u16string> strings = xlsxSharedStrings(sharedStrings);
    for (const XlsxSheetPart& sheet : sheets) {
      const std::string xml = fileText(parts + sheet.part);
      ASSERT_FALSE(xml.empty()) << sheet.part;
      const std::string key = std::to_string(book) + "/" + hexText(utf8(sheet.name));
      read[key] = rowsAndColumns(parseXlsxSheetResults(xml).cells);
      read[key + " area"] = rowsAndColumns(xlsxCellsIn(xml, {kArea}, strings));
    }
  }
  // openpyxl runs only after the reading, so the reading's assertions run even where python3 or
  // openpyxl is absent and the comparison is skipped.
  const auto expected = openpyxlResults(books);
  if (!expected) GTEST_SKIP() << "no /usr/bin/python3 with openpyxl (Debian's python3-openpyxl)";
  EXPECT_EQ(read, *expected);
}

}  // namespace
}  // namespace xlconv
