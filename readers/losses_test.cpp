// The scan of real workbook files, whole: what each direction reports, nothing for the
// target's own format or an encrypted workbook, and the bound on what a hostile package
// costs (a part that inflates past the bound is passed over).
#include "readers/losses.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/compound_file_bytes.h"
#include "fakes/temp_folder.h"
#include "fakes/zip_package_bytes.h"
#include "readers/compound_file.h"

namespace xlconv {
namespace {

// Workbooks come from the folder XLCONV_CORPUS names, else from tests/corpus relative to the
// working directory.
std::string corpus(const std::string& name) {
  const char* folder = std::getenv("XLCONV_CORPUS");
  return std::string(folder ? folder : "tests/corpus") + "/" + name;
}

// Loss without procedures, so the table's expected values stay short; procedures are checked
// separately below.
struct Summary {
  LossKind kind;
  std::vector<std::string> sheets;
  std::size_t count;
};

std::vector<Summary> summary(const std::vector<Loss>& losses) {
  std::vector<Summary> out;
  for (const Loss& loss : losses) out.push_back({loss.kind, loss.sheets, loss.count});
  return out;
}

bool operator==(const Summary& a, const Summary& b) { return a.kind == b.kind && a.sheets == b.sheets && a.count == b.count; }
// gtest prints a failing Summary as the kind's underlying integer and its count, since LossKind
// has no names to print.
void PrintTo(const Summary& s, std::ostream* out) { *out << static_cast<int>(s.kind) << " x" << s.count; }

TEST(ScanLosses, RealWorkbooksBothWays) {
  struct Case {
    const char* file;
    Target target;
    std::vector<Summary> expected;
  };
  // Covers each direction, the target's own format, an encrypted workbook and a file that does not
  // exist; the last three all yield empty lists.
  const Case cases[] = {
      {"calamine/issues.xls", Target::Xlsx, {{LossKind::VbaMacros, {}, 1}}},
      // Its VBA project holds sheet modules without a procedure: nothing of it is lost.
      {"calamine/any_sheets.xls", Target::Xlsx,
       {{LossKind::VeryHiddenSheets, {"VeryHidden"}, 1}, {LossKind::ChartSheets, {"Chart"}, 1}}},
      {"calamine/any_sheets.xlsx", Target::Xls,
       {{LossKind::VeryHiddenSheets, {"VeryHidden"}, 1}, {LossKind::ChartSheets, {"Chart"}, 1}}},
      {"calamine/date.xls", Target::Xlsx, {}},
      {"calamine/errors.xlsx", Target::Xls, {}},
      {"calamine/any_sheets.xlsx", Target::Xlsx, {}},  // the target's own format
      {"calamine/any_sheets.xls", Target::Xls, {}},
      {"xlconv/password.xls", Target::Xlsx, {}},
      {"calamine/missing.xls", Target::Xlsx, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(summary(scanLosses(corpus(c.file), c.target)), c.expected) << c.file;
  // issues.xls's one module holds one procedure, which Summary does not compare.
  const std::vector<Loss> macros = scanLosses(corpus("calamine/issues.xls"), Target::Xlsx);
  ASSERT_EQ(macros.size(), 1u);
  EXPECT_EQ(macros[0].procedures, 1u);
}

// A package of stored entries, or deflated ones where asked.
class PackageWriter {
 public:
  // Appends one entry as a local header with its data, plus a matching central directory record;
  // stored entries hold the data as is, deflated ones use method 8.
  void add(const std::string& name, const std::string& data, bool deflated = false) {
    std::string stored = data;
    if (deflated) {
      z_stream z{};
      // Window bits of -15 give raw deflate with no zlib header or trailer, which is what a ZIP
      // entry of method 8 holds; a buffer sized by deflateBound lets one Z_FINISH call finish the
      // stream.
      deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
      stored.resize(deflateBound(&z, static_cast<uLong>(data.size())));
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      z.avail_in = static_cast<uInt>(data.size());
      z.next_out = reinterpret_cast<Bytef*>(&stored[0]);
      z.avail_out = static_cast<uInt>(stored.size());
      deflate(&z, Z_FINISH);
      stored.resize(z.total_out);
      deflateEnd(&z);
    }
    // The CRC is taken over the uncompressed data, since ZIP readers check it after inflating.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    const std::uint32_t offset = static_cast<std::uint32_t>(out_.size());
    // Fields shared by both headers: version 20, no flags, the method, a zero time and date, the
    // CRC, both sizes, the name's length and no extra field.
    const auto common = [&] {
      return u16(20) + u16(0) + u16(deflated ? 8 : 0) + u32(0) + u32(crc) + u32(static_cast<std::uint32_t>(stored.size())) +
             u32(static_cast<std::uint32_t>(data.size())) + u16(static_cast<std::uint32_t>(name.size())) + u16(0);
    };
    out_ += u32(0x04034B50) + common() + name + stored;
    // The central record adds version made by, no comment, disk 0, zero attributes and the offset
    // of the local header, taken before that header was appended.
    central_ += u32(0x02014B50) + u16(20) + common() + u16(0) + u16(0) + u16(0) + u32(0) + u32(offset) + name;
    ++entries_;
  }

  // End of central directory: disks 0, the entry count twice, the directory's size and its offset,
  // which is where the local entries end, then no comment.
  std::string bytes() const {
    return out_ + central_ + u32(0x06054B50) + u16(0) + u16(0) + u16(entries_) + u16(entries_) +
           u32(static_cast<std::uint32_t>(central_.size())) + u32(static_cast<std::uint32_t>(out_.size())) + u16(0);
  }

 private:
  // Little-endian, as every ZIP field is: u16(0x0102) yields the bytes 0x02, 0x01.
  static std::string u16(std::uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
  static std::string u32(std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); }
  std::string out_, central_;
  std::uint32_t entries_ = 0;
};

const char* const kWorkbook =
    R"(<workbook xmlns:r="r"><sheets><sheet name="A" sheetId="1" r:id="rId1"/><sheet name="B" sheetId="2" r:id="rId2"/></sheets></workbook>)";
const char* const kRels =
    R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="x/worksheet" Target="worksheets/sheet2.xml"/></Relationships>)";

// An .xls of WPS's with pictures in cells, both ways it keeps them: the pictures of the
// package in its ETCellImageData stream, or none counted where that cannot be read.
TEST(ScanLosses, WpsPicturesInAnXlsStream) {
  fakes::TempFolder folder;
  std::vector<unsigned char> workbookStream;
  CompoundFile source(corpus("xlrd/Formate.xls"));
  ASSERT_TRUE(source.readStream(u"Workbook", workbookStream));
  std::string part = "<etc:cellImages>";
  for (int i = 0; i < 3; ++i) part += "<etc:cellImage><xdr:pic/></etc:cellImage>";
  part += "</etc:cellImages>";
  const std::string package =
      fakes::zip::build({fakes::zip::deflated("xl/cellimages.xml", part), fakes::zip::stored("xl/media/image1.png", std::string(5000, 'p'))}).bytes;
  const struct {
    std::string images;
    std::size_t count;
  } cases[] = {{package, 3}, {package.substr(0, 4800), 0}};
  for (const auto& c : cases) {
    const fakes::compound::Built built = fakes::compound::build(
        {{u"Workbook", workbookStream}, {u"ETCellImageData", fakes::compound::Bytes(c.images.begin(), c.images.end())}});
    const std::string path = folder.at("wps.xls");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(built.bytes.data()),
                                                static_cast<std::streamsize>(built.bytes.size()));
    EXPECT_EQ(summary(scanLosses(path, Target::Xlsx)), (std::vector<Summary>{{LossKind::CellImages, {}, c.count}}))
        << c.count;
    // Toward .xls a compound file is the target's own format, so nothing is scanned.
    EXPECT_EQ(summary(scanLosses(path, Target::Xls)), std::vector<Summary>{});
  }
}

// 45,001 cell formats are counted whole; a sheet part that inflates past the scan's bound
// is passed over, and the sheet after it is still read.
TEST(ScanLosses, ManyFormatsAndAPartPastTheBound) {
  fakes::TempFolder folder;
  std::string styles = "<styleSheet><cellXfs count=\"45001\">";
  for (int i = 0; i < 45001; ++i) styles += "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
  styles += "</cellXfs></styleSheet>";
  std::string bomb = "<worksheet><sheetData><row><c><f>_xlfn.IFS(1,1)</f></c></row></sheetData>";
  // 300 MiB of spaces inflate past the 256 MiB read bound, so sheet A's IFS call must not be
  // reported.
  bomb += std::string(std::size_t{300} << 20, ' ') + "</worksheet>";
  PackageWriter package;
  package.add("xl/workbook.xml", kWorkbook);
  package.add("xl/_rels/workbook.xml.rels", kRels);
  package.add("xl/styles.xml", styles, true);
  package.add("xl/worksheets/sheet1.xml", bomb, true);
  // Frees the 300 MiB text once it is deflated, so the test keeps only the compressed copy.
  bomb = std::string();
  package.add("xl/worksheets/sheet2.xml", "<worksheet><sheetData><row><c><f>_xlfn.XOR(1)</f></c></row></sheetData></worksheet>");
  const std::string path = folder.at("big.xlsx");
  std::ofstream(path, std::ios::binary) << package.bytes();

  // The cell formats count for the workbook as a whole, and NewFunctions names only sheet B, which
  // is read after the part past the bound.
  EXPECT_EQ(summary(scanLosses(path, Target::Xls)),
            (std::vector<Summary>{{LossKind::ManyCellFormats, {}, 45001}, {LossKind::NewFunctions, {"B"}, 1}}));
}

}  // namespace
}  // namespace xlconv
