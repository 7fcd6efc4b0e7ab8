// The sheets a workbook lists, counted from its sheet list alone: an .xls's BOUNDSHEET
// records (every kind of sheet), an .xlsx's <sheet> elements under <sheets>.
#include "readers/sheet_count.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fakes/biff_record_bytes.h"
#include "fakes/compound_file_bytes.h"
#include "fakes/corpus_file.h"
#include "fakes/little_endian_bytes.h"
#include "fakes/temp_folder.h"
#include "fakes/zip_package_bytes.h"

namespace xlconv {
namespace {

using fakes::Bytes;
using fakes::operator+;
using fakes::u32;

std::string written(const fakes::TempFolder& folder, const std::string& name, const std::string& bytes) {
  const std::string path = folder.at(name);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The globals of a workbook stream with one BOUNDSHEET of each type given, and then
// `after` (records that follow the sheet list); no sheet substreams: only the list is read.
std::string xls(const fakes::TempFolder& folder, const std::vector<unsigned char>& types, const Bytes& after = {},
                bool ended = true) {
  Bytes stream = fakes::bof(0x0600);
  for (const unsigned char type : types) stream = stream + fakes::record(0x0085, u32(0) + Bytes{0, type, 1, 0, 'S'});
  stream = stream + after;
  if (ended) stream = stream + fakes::kEof;
  const fakes::compound::Built built = fakes::compound::build({{u"Workbook", stream}});
  return written(folder, "book.xls", std::string(built.bytes.begin(), built.bytes.end()));
}

std::string xlsx(const fakes::TempFolder& folder, const std::string& inside) {
  const std::string workbook = R"(<?xml version="1.0"?><x:workbook xmlns:x="main">)" + inside + "</x:workbook>";
  return written(folder, "book.xlsx", fakes::zip::build({fakes::zip::deflated("xl/workbook.xml", workbook)}).bytes);
}

std::string sheets(int count) {
  std::string list = "<x:sheets>";
  for (int i = 1; i <= count; ++i) list += R"(<x:sheet name="S)" + std::to_string(i) + R"(" sheetId="1" r:id="r"/>)";
  return list + "</x:sheets>";
}

TEST(SheetCount, XlsCountsEveryBoundSheet) {
  fakes::TempFolder folder;
  EXPECT_EQ(countSheets(xls(folder, {0, 2, 0, 6, 1})), 5u);  // worksheets, a chart, a module, a macro sheet
  fakes::TempFolder many;
  EXPECT_EQ(countSheets(xls(many, std::vector<unsigned char>(5000, 0))), 5000u);
  // A record after the list is no sheet; a globals without its EOF counts what it has.
  fakes::TempFolder other;
  EXPECT_EQ(countSheets(xls(other, {0, 0}, fakes::record(0x0031, Bytes(20, 0)) + fakes::record(0x00FC, Bytes(8, 0)))),
            2u);
  fakes::TempFolder unended;
  EXPECT_EQ(countSheets(xls(unended, {0, 0, 0}, {}, false)), 3u);
}

TEST(SheetCount, XlsxCountsTheSheetsOfItsList) {
  const struct {
    const char* what;
    std::string inside;
    std::size_t count;
  } cases[] = {
      {"three", sheets(3), 3},
      {"4,000", sheets(4000), 4000},
      {"an empty list", "<x:sheets/>", 0},
      {"a sheet element outside the list is none",
       sheets(2) + R"(<x:extLst><x:ext><x:sheets><x:sheet name="E"/></x:sheets></x:ext></x:extLst>)", 2},
  };
  for (const auto& c : cases) {
    fakes::TempFolder folder;
    EXPECT_EQ(countSheets(xlsx(folder, c.inside)), c.count) << c.what;
  }
}

TEST(SheetCount, RealWorkbooksAndWhatIsNone) {
  EXPECT_EQ(countSheets(fakes::corpusFile("calamine/any_sheets.xls")), 4u);
  EXPECT_EQ(countSheets(fakes::corpusFile("calamine/any_sheets.xlsx")), 4u);
  fakes::TempFolder folder;
  EXPECT_EQ(countSheets(written(folder, "text.xls", "<x:sheets><x:sheet/></x:sheets>")), std::nullopt);
  EXPECT_EQ(countSheets(folder.at("missing.xlsx")), std::nullopt);
}

}  // namespace
}  // namespace xlconv
