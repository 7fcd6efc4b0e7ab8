// The calculation mode a workbook was saved with: an .xls's CALCMODE record, from its first
// worksheet's calculation settings (or the globals, where a writer put it), an .xlsx's
// calcPr in the workbook part its package names; Automatic wherever none is told.
#include "readers/calculation_mode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fakes/compound_file_bytes.h"
#include "fakes/corpus_file.h"
#include "fakes/biff_record_bytes.h"
#include "fakes/little_endian_bytes.h"
#include "fakes/temp_folder.h"
#include "fakes/zip_package_bytes.h"

namespace xlconv {
namespace {

using fakes::Bytes;
using fakes::u16;
using fakes::u32;
using fakes::operator+;
using fakes::bof;
using fakes::kEof;
using fakes::record;

// A CALCMODE record (type 0x000D) whose two-byte payload is value.
Bytes calcMode(std::uint16_t value) { return record(0x000D, u16(value)); }
// A sheet's row index record. The sheets put it before CALCMODE, so the reader must walk past
// other records inside a sheet.
const Bytes kIndex = record(0x020B, u32(0) + u32(0) + u32(10) + u32(0));
// A record of the globals that is neither the sheet list nor the mode (a FONT, say).
Bytes filler(std::size_t size) { return record(0x0031, Bytes(size, 0)); }

// One sheet's substream, as workbookStream lays it out.
struct Sheet {
  unsigned char type;  // 0 worksheet, 2 chart
  Bytes records;       // between its BOF and EOF
};

// A workbook stream: the globals (one BOUNDSHEET a sheet, then their other records, as
// Excel lays them out), then each sheet's substream.
Bytes workbookStream(const std::vector<Sheet>& sheets, const Bytes& globals = {}, std::uint16_t version = 0x0600) {
  // A BOUNDSHEET record holds the sheet's offset, a zero byte, its type and the one-letter name S.
  // For BIFF8 (0x0600) an extra zero byte sits between the name's length and its letter.
  const auto boundSheet = [&](const Sheet& s, std::uint32_t offset) {
    const Bytes name = version == 0x0600 ? Bytes{1, 0, 'S'} : Bytes{1, 'S'};
    return record(0x0085, u32(offset) + Bytes{0, s.type} + name);
  };
  // Every BOUNDSHEET has the same size whatever its offset, so the globals' size can be summed
  // first with offset 0. Each sheet's offset is then that size plus the bytes of the sheets before
  // it: with one sheet and no other globals, it is the BOF, one BOUNDSHEET and the EOF added up.
  std::size_t globalsSize = bof(version).size() + globals.size() + kEof.size();
  for (const Sheet& s : sheets) globalsSize += boundSheet(s, 0).size();
  Bytes head = bof(version), body;
  for (const Sheet& s : sheets) {
    head = head + boundSheet(s, static_cast<std::uint32_t>(globalsSize + body.size()));
    body = body + bof(version) + s.records + kEof;
  }
  // The caller's globals come before the globals' EOF, so a CALCMODE passed in as globals lies
  // inside the globals substream.
  return head + globals + kEof + body;
}

std::string written(const fakes::TempFolder& folder, const std::string& name, const std::string& bytes) {
  const std::string path = folder.at(name);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Writes a compound file holding stream under name, as book.xls in folder, and returns its path.
std::string xls(const fakes::TempFolder& folder, const Bytes& stream, const std::u16string& name = u"Workbook") {
  const fakes::compound::Built built = fakes::compound::build({{name, stream}});
  return written(folder, "book.xls", std::string(built.bytes.begin(), built.bytes.end()));
}

const std::string kRelationshipTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Writes book.xlsx, whose root relationships point officeDocument at part. That part holds a
// workbook with calcPr after its sheets; an empty calcPr leaves the element out.
std::string xlsx(const fakes::TempFolder& folder, const std::string& calcPr, const std::string& part = "xl/workbook.xml") {
  const std::string root = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                           R"(<Relationship Id="rId1" Type=")" +
                           kRelationshipTypes + R"(officeDocument" Target=")" + part + R"("/></Relationships>)";
  const std::string workbook = R"(<?xml version="1.0" encoding="UTF-8"?><x:workbook xmlns:x="main"><x:sheets>)"
                               R"(<x:sheet name="S" sheetId="1"/></x:sheets>)" +
                               calcPr + "</x:workbook>";
  const fakes::zip::Package package = fakes::zip::build(
      {fakes::zip::deflated("_rels/.rels", root), fakes::zip::deflated(part, workbook)});
  return written(folder, "book.xlsx", package.bytes);
}

// The .xls cases: each stream is built as a one-stream compound file, under the name the case
// gives.
TEST(CalculationMode, XlsFromTheFirstWorksheetsSettings) {
  const struct {
    const char* what;
    Bytes stream;
    std::u16string name;
    CalculationMode mode;
  } cases[] = {
      {"manual", workbookStream({{0, kIndex + calcMode(0)}, {0, kIndex + calcMode(0)}}), u"Workbook",
       CalculationMode::Manual},
      {"automatic", workbookStream({{0, kIndex + calcMode(1)}}), u"Workbook", CalculationMode::Automatic},
      {"automatic except tables", workbookStream({{0, kIndex + calcMode(0xFFFF)}}), u"Workbook",
       CalculationMode::AutomaticExceptTables},
      {"no CALCMODE anywhere", workbookStream({{0, kIndex}}), u"Workbook", CalculationMode::Automatic},
      {"a chart sheet first", workbookStream({{2, {}}, {0, kIndex + calcMode(0)}}), u"Workbook",
       CalculationMode::Manual},
      {"in the globals", workbookStream({{0, kIndex}}, calcMode(0)), u"Workbook", CalculationMode::Manual},
      {"past a megabyte of globals", workbookStream({{0, kIndex + calcMode(0)}}, [] {
         Bytes many;
         // Twenty 60,000-byte payloads, 1,200,000 bytes before their record headers, push the
         // sheet past the reader's first 1,048,576 bytes. The reader must then read the stream
         // again.
         for (int i = 0; i < 20; ++i) many = many + filler(60000);
         return many;
       }()),
       u"Workbook", CalculationMode::Manual},
      {"Excel 5's Book stream", workbookStream({{0, kIndex + calcMode(0)}}, {}, 0x0500), u"Book",
       CalculationMode::Manual},
      {"a value of its own", workbookStream({{0, calcMode(7)}}), u"Workbook", CalculationMode::Automatic},
      {"a record cut short", workbookStream({{0, record(0x000D, Bytes{0})}}), u"Workbook",
       CalculationMode::Automatic},
  };
  // Each case writes its book.xls into a new folder.
  for (const auto& c : cases) {
    fakes::TempFolder folder;
    EXPECT_EQ(readCalculationMode(xls(folder, c.stream, c.name)), c.mode) << c.what;
  }
  // A sheet list that points past the stream, or into the middle of a record.
  fakes::TempFolder folder;
  // One worksheet whose only record is CALCMODE manual.
  Bytes pastTheEnd = workbookStream({{0, calcMode(0)}});
  // Cutting the sheet's BOF, CALCMODE and EOF leaves only the globals. Their BOUNDSHEET offset now
  // equals the stream's size, so there is no sheet to read and the result stays Automatic.
  pastTheEnd.resize(pastTheEnd.size() - calcMode(0).size() - kEof.size() - bof(0x0600).size());
  EXPECT_EQ(readCalculationMode(xls(folder, pastTheEnd)), CalculationMode::Automatic);
}

// The .xlsx cases cover calcMode's three values, no attribute, no element, and a workbook part
// whose name only the relationships tell.
TEST(CalculationMode, XlsxFromTheWorkbookPartsCalcPr) {
  const struct {
    const char* what;
    std::string calcPr;
    std::string part;
    CalculationMode mode;
  } cases[] = {
      {"manual", R"(<x:calcPr calcId="191029" calcMode="manual"/>)", "xl/workbook.xml", CalculationMode::Manual},
      {"autoNoTable", R"(<x:calcPr calcMode="autoNoTable"/>)", "xl/workbook.xml",
       CalculationMode::AutomaticExceptTables},
      {"auto", R"(<x:calcPr calcMode="auto"/>)", "xl/workbook.xml", CalculationMode::Automatic},
      {"no calcMode", R"(<x:calcPr calcId="191029"/>)", "xl/workbook.xml", CalculationMode::Automatic},
      {"no calcPr", "", "xl/workbook.xml", CalculationMode::Automatic},
      {"a part of another name", R"(<x:calcPr calcMode="manual"/>)", "xl/book.xml", CalculationMode::Manual},
  };
  for (const auto& c : cases) {
    fakes::TempFolder folder;
    EXPECT_EQ(readCalculationMode(xlsx(folder, c.calcPr, c.part)), c.mode) << c.what;
  }
}

TEST(CalculationMode, RealWorkbooksAndWhatIsNoWorkbook) {
  for (const char* name : {"calamine/any_sheets.xls", "xlrd/formula_test_sjmachin.xls", "xlrd/profiles.xls",
                           "calamine/biff5_write.xls", "calamine/any_sheets.xlsx", "calamine/date_1904.xlsx",
                           "calamine/too_small.xls"}) {
    // Each corpus file must exist, so a missing one fails here instead of passing as an unreadable
    // file that gives Automatic.
    ASSERT_TRUE(std::filesystem::exists(fakes::corpusFile(name))) << name;
    EXPECT_EQ(readCalculationMode(fakes::corpusFile(name)), CalculationMode::Automatic) << name;
  }
  // A real workbook whose sheets' CALCMODE records (each after its row index) say manual.
  std::ifstream in(fakes::corpusFile("calamine/any_sheets.xls"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A CALCMODE record laid out little-endian: type 0x000D, length 2, value 1.
  const std::string automatic("\x0D\x00\x02\x00\x01\x00", 6);
  std::size_t patched = 0;
  // After each match the search goes on from at + 1, and patched counts the matches. Setting the
  // byte at at + 4 to 0 turns each value from 1 to 0, which is manual.
  for (std::size_t at = bytes.find(automatic); at != std::string::npos; at = bytes.find(automatic, at + 1), ++patched) {
    bytes[at + 4] = 0;
  }
  // Exactly three matches are patched before the file is read.
  EXPECT_EQ(patched, 3u);
  fakes::TempFolder manual;
  EXPECT_EQ(readCalculationMode(written(manual, "manual.xls", bytes)), CalculationMode::Manual);
  fakes::TempFolder folder;
  // Text that is neither a compound file nor a ZIP package gives Automatic, whatever words it
  // holds.
  EXPECT_EQ(readCalculationMode(written(folder, "text.xls", "MANUAL calcMode=\"manual\"")), CalculationMode::Automatic);
  // A path with no file behind it gives Automatic too.
  EXPECT_EQ(readCalculationMode(folder.at("missing.xlsx")), CalculationMode::Automatic);
}

}  // namespace
}  // namespace xlconv
