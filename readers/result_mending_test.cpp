// A saved copy gets the results its source stored where the engine computed others: only
// formula cells of both, never a volatile one; what the copy's file has no room for is
// counted with its first cell, and the copy then holds nothing else changed.
#include "readers/result_mending.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/results.h"

#include "fakes/temp_folder.h"
#include "fakes/zip_package_bytes.h"
#include "readers/stored_results.h"
#include "readers/xls_result_writer.h"

namespace xlconv {
namespace {

using fakes::errorResult;
using fakes::logicalResult;
using fakes::numberResult;
using fakes::textResult;

// The corpus, as the other readers' tests find it.
const std::string kCorpus = std::string(std::getenv("XLCONV_CORPUS") ? std::getenv("XLCONV_CORPUS") : "tests/corpus") + "/";

// A file that cannot be opened gives an empty string.
std::string bytesOf(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The results of the file's first sheet, cell by cell, as "A1=#N/A".
std::vector<std::string> resultsOf(const std::string& path) {
  // Only the first sheet is shown, each formula cell as place=result in the order
  // storedFormulaResults gives; a file with no readable sheet gives an empty list.
  std::vector<std::string> shown;
  const std::vector<StoredSheet> sheets = storedFormulaResults(path);
  if (sheets.empty()) return shown;
  for (const CachedCell& cell : sheets[0].cells) shown.push_back(cellName(cell.row, cell.column) + "=" + resultText(cell.result));
  return shown;
}

// What the engine makes of the corpus workbook whose results Excel stored otherwise: its
// results put in place of the stored ones, as the engine saves them.
std::string engineCopy(const fakes::TempFolder& folder, std::vector<ResultChange> computed) {
  // The copy is the corpus workbook rewritten by the same writer mending uses, with the given
  // results in place of the stored ones; which changes were made is not checked.
  const std::string copy = folder.at("copy.xls");
  std::vector<bool> made;
  EXPECT_TRUE(writeXlsWithResults(kCorpus + "xlconv/stored-results.xls", copy, computed, made));
  return copy;
}

TEST(ResultMending, XlsCopyGetsTheStoredResultsItHasRoomFor) {
  const fakes::TempFolder folder;
  const std::string source = kCorpus + "xlconv/stored-results.xls";
  const std::u16string sheet = u"结果";
  // Five cells get results other than the stored ones; row 4 (A5) holds a volatile formula, so
  // only the other four are mended and A5 keeps 7.
  const std::string copy = engineCopy(folder, {{sheet, 0, 0, numberResult(3)},
                                               {sheet, 1, 0, errorResult(0x07)},
                                               {sheet, 2, 0, logicalResult(true)},
                                               {sheet, 4, 0, numberResult(7)},  // volatile: NOW()
                                               {sheet, 7, 0, numberResult(3)}});
  const ResultMending mending = mendFormulaResults(source, copy);
  EXPECT_EQ(mending.mended, 4u);
  EXPECT_EQ(mending.differing, 0u);
  EXPECT_EQ(resultsOf(copy), (std::vector<std::string>{"A1=#N/A", "A2=#NUM!", "A3=FALSE", "A4=10", "A5=7",
                                                       "A6=\"yes\"", "A7=TRUE", "A8=#REF!"}));
  // The rewrite beside the copy is gone once it has been renamed into place.
  EXPECT_FALSE(std::filesystem::exists(copy + ".results"));

  // Once mended, nothing differs any more, and the copy is left as it is.
  const std::string mended = bytesOf(copy);
  // A second run finds no difference and returns before writing, so the copy's bytes stay exactly
  // as they were.
  EXPECT_EQ(mendFormulaResults(source, copy).mended, 0u);
  EXPECT_EQ(bytesOf(copy), mended);
}

// A one-worksheet .xlsx written into the folder; its workbook part sits at xl/workbook.xml, the
// path storedFormulaResults reads.
std::string package(const fakes::TempFolder& folder, const std::string& name, const std::string& cells,
                    const std::string& sheet = "数据") {
  const std::string types = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const fakes::zip::Package built = fakes::zip::build({
      fakes::zip::deflated("xl/workbook.xml",
                           R"(<workbook xmlns="main" xmlns:r="rels"><sheets><sheet name=")" + sheet + R"(" sheetId="1" r:id="rId1"/>)"
                           R"(</sheets></workbook>)"),
      fakes::zip::deflated("xl/_rels/workbook.xml.rels",
                           R"(<Relationships><Relationship Id="rId1" Type=")" + types +
                               R"(worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"),
      fakes::zip::stored("xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + cells + "</sheetData></worksheet>"),
  });
  const std::string path = folder.at(name);
  std::ofstream(std::filesystem::u8path(path), std::ios::binary).write(built.bytes.data(), static_cast<std::streamsize>(built.bytes.size()));
  return path;
}

TEST(ResultMending, ATextTheXlsHasNoRoomForIsCountedAndTheRestIsMended) {
  const fakes::TempFolder folder;
  // The corpus workbook as the copy of an .xlsx whose A4 stored a text: its FORMULA record
  // holds the number 10 and no STRING follows it to take the text.
  const std::string copy = folder.at("copy.xls");
  std::filesystem::copy_file(std::filesystem::u8path(kCorpus + "xlconv/stored-results.xls"), std::filesystem::u8path(copy));
  // The source sheet takes the corpus sheet's name, because sheets are paired by name.
  const std::string source = package(folder, "source.xlsx",
                                     R"(<row r="1"><c r="A1"><f>MATCH(5,B1:B3,0)</f><v>3</v></c></row>)"
                                     R"(<row r="4"><c r="A4" t="str"><f>B3*2</f><v>ten</v></c></row>)"
                                     R"(<row r="6"><c r="A6" t="str"><f>IF(B1=1,"yes","no")</f><v>yes</v></c></row>)",
                                     "结果");
  // A1 differs (3 against the copy's #N/A) and is written; A6 matches; A4's text cannot take the
  // place of the copy's number, so the writer reports it unmade and the file is still accepted.
  const ResultMending mending = mendFormulaResults(source, copy);
  EXPECT_EQ(mending.mended, 1u);
  EXPECT_EQ(mending.differing, 1u);
  EXPECT_EQ(mending.sheet, "结果");
  EXPECT_EQ(cellName(mending.row, mending.column), "A4");
  EXPECT_EQ(resultText(mending.stored), "\"ten\"");
  EXPECT_EQ(resultText(mending.copy), "10");
  // A1 now holds the source's 3, while A4 keeps the copy's 10.
  EXPECT_EQ(resultsOf(copy).at(0), "A1=3");
  EXPECT_EQ(resultsOf(copy).at(3), "A4=10");
}

TEST(ResultMending, XlsxCopyGetsEveryKindOfStoredResult) {
  const fakes::TempFolder folder;
  const std::string source = package(folder, "source.xlsx",
                                     R"(<row r="1"><c r="A1" t="e"><f>MATCH(5,B1:B3,0)</f><v>#N/A</v></c>)"
                                     R"(<c r="B1" t="b"><f>ISODD(3)</f><v>1</v></c>)"
                                     R"(<c r="C1" t="str"><f>"a"&amp;B1</f><v>aTRUE</v></c>)"
                                     R"(<c r="D1" t="e"><f ca="1">RAND()</f><v>#N/A</v></c>)"
                                     R"(<c r="E1" t="e"><f>OFFSET(A1,0,1)</f><v>#REF!</v></c>)"
                                     R"(<c r="F1"><v>4</v></c><c r="G1"><f>F1/3</f><v>1.3333333333333333</v></c></row>)");
  const std::string copy = package(folder, "copy.xlsx",
                                   R"(<row r="1"><c r="A1" t="n"><f>MATCH(5,B1:B3,0)</f><v>3</v></c>)"
                                   R"(<c r="B1" t="n"><f>ISODD(3)</f><v>1</v></c>)"
                                   R"(<c r="C1" t="n"><f>"a"&amp;B1</f><v>0</v></c>)"
                                   R"(<c r="D1" t="n"><f>RAND()</f><v>0.5</v></c>)"
                                   R"(<c r="E1" t="n"><f>OFFSET(A1,0,1)</f><v>1</v></c>)"
                                   R"(<c r="F1" t="n"><f>4</f><v>4</v></c><c r="G1"><f>F1/3</f><v>1.3333333333333333</v></c></row>)");
  // A1 (error against number), B1 (logical against number) and C1 (text against number) are
  // mended; D1 and E1 are volatile in the source; F1 has no formula there; G1 already matches.
  const ResultMending mending = mendFormulaResults(source, copy);
  EXPECT_EQ(mending.mended, 3u);
  EXPECT_EQ(mending.differing, 0u);
  EXPECT_EQ(resultsOf(copy), (std::vector<std::string>{"A1=#N/A", "B1=TRUE", "C1=\"aTRUE\"", "D1=0.5", "E1=1", "F1=4",
                                                       "G1=1.33333333333333"}))
      << "volatile RAND and OFFSET keep what was computed; F1, a value in the source, is not the source's formula";
}

TEST(ResultMending, ACopyThatCannotBeReadOrHasNoFormulasStaysAsItIs) {
  const fakes::TempFolder folder;
  const std::string source = kCorpus + "xlconv/stored-results.xls";
  // An empty file, a non-workbook and a workbook without formulas each give nothing to pair, so
  // mending returns before writing.
  for (const std::string& bytes : {std::string(), std::string("not a workbook"), bytesOf(kCorpus + "calamine/date.xls")}) {
    const std::string copy = folder.at("copy.xls");
    // The same path is truncated and rewritten on each pass.
    std::ofstream(std::filesystem::u8path(copy), std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const ResultMending mending = mendFormulaResults(source, copy);
    // Neither count moves when nothing could be compared.
    EXPECT_EQ(mending.mended + mending.differing, 0u);
    EXPECT_EQ(bytesOf(copy), bytes);
  }
}

TEST(ResultMending, CellNamesAndResultTexts) {
  EXPECT_EQ(cellName(0, 0), "A1");
  EXPECT_EQ(cellName(6, 25), "Z7");
  EXPECT_EQ(cellName(0, 26), "AA1");
  // The last place of an .xlsx sheet, which needs three letters.
  EXPECT_EQ(cellName(1048575, 16383), "XFD1048576");
  EXPECT_EQ(resultText(numberResult(3.5)), "3.5");
  // Fifteen significant digits hide the sum's rounding.
  EXPECT_EQ(resultText(numberResult(0.1 + 0.2)), "0.3");
  EXPECT_EQ(resultText(logicalResult(false)), "FALSE");
  EXPECT_EQ(resultText(errorResult(0x2A)), "#N/A");
  // A code outside the known list takes the fallback text.
  EXPECT_EQ(resultText(errorResult(0x55)), "#错误");
  EXPECT_EQ(resultText(textResult(u"北京")), "\"北京\"");
  // The emoji's high surrogate is the 20th unit, so the cut falls before it, at 19.
  EXPECT_EQ(resultText(textResult(std::u16string(19, u'x') + u"\U0001F600")), "\"" + std::string(19, 'x') + "…\"");
}

}  // namespace
}  // namespace xlconv
