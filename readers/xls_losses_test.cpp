// What an .xls workbook stream's records say its .xlsx copy lacks: sheet kinds and states
// from the sheet list, dialog sheets and CF12 rules from each sheet's own records (not
// those of a chart inside it), names that are cells in .xlsx, BIFF5 names, and streams
// that are encrypted or damaged.
#include "readers/xls_losses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/biff_record_bytes.h"
#include "fakes/little_endian_bytes.h"
#include "readers/xml_scanner.h"

namespace xlconv {
namespace {

using fakes::Bytes;
using fakes::u16;
using fakes::u32;
using fakes::operator+;
using fakes::bof;
using fakes::kEof;
using fakes::record;
const Bytes kCf12 = record(0x087A, Bytes(20, 0));
// A pivot table on rows 4-9, columns A-D (SXVIEW), and conditional formats (CONDFMT: rules,
// an id, the range's box) on its cells and beside it.
const Bytes kPivotTable = record(0x00B0, u16(3) + u16(8) + u16(0) + u16(3) + Bytes(12, 0));
Bytes condFmt(std::uint16_t rules, std::uint16_t firstRow, std::uint16_t lastRow, std::uint16_t firstColumn,
              std::uint16_t lastColumn) {
  return record(0x01B0, u16(rules) + u16(1) + u16(firstRow) + u16(lastRow) + u16(firstColumn) + u16(lastColumn) +
                            u16(1) + u16(firstRow) + u16(lastRow) + u16(firstColumn) + u16(lastColumn));
}

struct Sheet {
  std::u16string name;
  unsigned char state, type;
  Bytes records;  // between the sheet's BOF and EOF
};

// A BIFF8 stream: the globals with one BOUNDSHEET a sheet (offsets filled in), then each
// sheet's substream.
Bytes stream(const std::vector<Sheet>& sheets, std::uint16_t version = 0x0600, const Bytes& globals = {}) {
  const auto boundSheet = [&](const Sheet& s, std::uint32_t offset) {
    Bytes name;
    if (version == 0x0600) {
      name = Bytes{static_cast<unsigned char>(s.name.size()), 1};
      for (const char16_t c : s.name) name = name + u16(c);
    } else {
      name = Bytes{static_cast<unsigned char>(s.name.size())};
      for (const char16_t c : s.name) name.push_back(static_cast<unsigned char>(c));
    }
    return record(0x0085, u32(offset) + Bytes{s.state, s.type} + name);
  };
  std::size_t globalsSize = bof(version).size() + globals.size() + kEof.size();
  for (const Sheet& s : sheets) globalsSize += boundSheet(s, 0).size();
  Bytes head = bof(version) + globals, body;
  for (const Sheet& s : sheets) {
    head = head + boundSheet(s, static_cast<std::uint32_t>(globalsSize + body.size()));
    body = body + bof(version) + s.records + kEof;
  }
  return head + kEof + body;
}

struct Found {
  LossKind kind;
  std::vector<std::string> sheets;
  std::size_t count;
};

void expectLosses(const Bytes& bytes, const std::vector<Found>& expected, const char* what) {
  LossList list;
  xlsLosses(bytes, list);
  const std::vector<Loss>& losses = list.losses();
  ASSERT_EQ(losses.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(losses[i].kind, expected[i].kind) << what << " " << i;
    EXPECT_EQ(losses[i].sheets, expected[i].sheets) << what << " " << i;
    EXPECT_EQ(losses[i].count, expected[i].count) << what << " " << i;
  }
}

TEST(XlsLosses, SheetKindsStatesDialogsAndExcel2007Rules) {
  const Bytes dialog = record(0x0081, u16(0x04D1));
  const Bytes chartInside = bof(0x0600) + kCf12 + kEof;  // a chart's records are its own
  const std::vector<Sheet> sheets = {
      {u"数据", 0, 0, kCf12 + kCf12 + chartInside + record(0x0081, u16(0x04C1))},
      {u"Macro1", 0, 1, {}},
      {u"Chart1", 1, 2, {}},
      {u"Secret", 2, 0, kCf12},
      {u"Dialog1", 0, 0, dialog},
      {u"Pivot", 0, 0, condFmt(2, 6, 7, 1, 3) + condFmt(1, 20, 30, 0, 0) + kPivotTable},
  };
  expectLosses(stream(sheets),
               {{LossKind::Excel2007ConditionalFormats, {"数据", "Secret"}, 3},
                {LossKind::MacroSheets, {"Macro1"}, 1},
                {LossKind::ChartSheets, {"Chart1"}, 1},
                {LossKind::VeryHiddenSheets, {"Secret"}, 1},
                {LossKind::DialogSheets, {"Dialog1"}, 1},
                {LossKind::PivotConditionalFormats, {"Pivot"}, 2}},
               "BIFF8");
  expectLosses(stream({{u"Macro1", 0, 1, {}}, {u"Plain", 1, 0, {}}}, 0x0500), {{LossKind::MacroSheets, {"Macro1"}, 1}},
               "BIFF5");
}

TEST(XlsLosses, NothingFromPlainEncryptedOrDamagedStreams) {
  const std::vector<Sheet> macro = {{u"Macro1", 0, 1, {}}};
  const Bytes good = stream(macro);
  const Bytes cases[] = {
      stream({{u"Sheet1", 1, 0, {}}}),                      // a merely hidden worksheet loses nothing
      stream(macro, 0x0600, record(0x002F, Bytes(54, 0))),  // FILEPASS: the rest is encrypted
      Bytes(good.begin(), good.begin() + 30),               // cut inside the BOUNDSHEET
      Bytes{0x09, 0x08, 0xFF, 0xFF},                        // a BOF that claims more than there is
      {},
  };
  for (const Bytes& bytes : cases) expectLosses(bytes, {}, "plain or unreadable");
  // A sheet that claims to start inside the globals is not read as a sheet.
  Bytes inside = stream({{u"S", 0, 0, kCf12}});
  inside[bof(0x0600).size() + 4] = 0;
  expectLosses(inside, {}, "offset inside the globals");
}

// A NAME record of the globals with no formula: options (0x0020 built-in), the name's
// length, then its characters (8-bit, or UTF-16 when wide) behind a flags byte; those from
// `cut` on go on in a CONTINUE record with a flags byte of its own.
Bytes nameRecord(const std::u16string& name, std::uint16_t options = 0, bool wide = false,
                 std::size_t cut = std::u16string::npos) {
  const auto characters = [&](std::size_t from, std::size_t to) {
    Bytes bytes{static_cast<unsigned char>(wide)};
    for (std::size_t i = from; i < to; ++i) {
      bytes = bytes + (wide ? u16(name[i]) : Bytes{static_cast<unsigned char>(name[i])});
    }
    return bytes;
  };
  const Bytes head = u16(options) + Bytes{0, static_cast<unsigned char>(name.size())} + Bytes(10, 0);
  if (cut >= name.size()) return record(0x0018, head + characters(0, name.size()));
  return record(0x0018, head + characters(0, cut)) + record(0x003C, characters(cut, name.size()));
}

// Excel renames a name that is a cell of the .xlsx grid but not of the .xls one.
TEST(XlsLosses, NamesThatAreCellsOnlyInXlsx) {
  struct NameCase {
    Bytes names;
    std::vector<std::string> found;
  };
  const NameCase cases[] = {
      {nameRecord(u"SW1"), {"SW1"}},
      {nameRecord(u"XFD1048576"), {"XFD1048576"}},  // the last cell of .xlsx
      {nameRecord(u"IV65537"), {"IV65537"}},        // a row past .xls
      {nameRecord(u"xfd1"), {"xfd1"}},
      {nameRecord(u"Sw1", 0, true), {"Sw1"}},
      {nameRecord(u"XFD1048576", 0, false, 4), {"XFD1048576"}},  // the rest in a CONTINUE
      {nameRecord(u"IW1", 0, true, 2), {"IW1"}},
      // A local name on two sheets, whatever its case, is one name.
      {nameRecord(u"SW1") + nameRecord(u"Total") + nameRecord(u"sw1") + nameRecord(u"ZZ9"), {"SW1", "ZZ9"}},
      // Cells of .xls, of neither grid, and no cells at all.
      {nameRecord(u"IV65536") + nameRecord(u"A1") + nameRecord(u"XFE1") + nameRecord(u"A1048577") +
           nameRecord(u"SWAB1"),
       {}},
      {nameRecord(u"A0") + nameRecord(u"A01") + nameRecord(u"AB") + nameRecord(u"SW1_") + nameRecord(u"_SW1") +
           nameRecord(u"1SW") + nameRecord(u"SW1.5") + nameRecord(u"XFD99999999999"),
       {}},
      // Excel's own names, and a name whose record or CONTINUE is cut short.
      {nameRecord(u"SW1", 0x0020) + nameRecord(u"SW1", 0x0021), {}},
      {record(0x0018, u16(0) + Bytes{0, 3} + Bytes(10, 0) + Bytes{0, 'S', 'W'}), {}},
      {record(0x0018, u16(0) + Bytes{0, 3} + Bytes(10, 0) + Bytes{1} + u16('S')) + record(0x003C, Bytes{1} + u16('W')),
       {}},
  };
  for (const NameCase& c : cases) {
    std::vector<Found> expected;
    if (!c.found.empty()) expected.push_back({LossKind::NamesLikeCells, c.found, c.found.size()});
    expectLosses(stream({}, 0x0600, c.names), expected, c.found.empty() ? "none" : c.found.front().c_str());
  }
  // BIFF5: the name's bytes follow the fixed fields, with no flags byte.
  const Bytes biff5 = record(0x0018, u16(0) + Bytes{0, 3} + Bytes(10, 0) + Bytes{'S', 'W', '1'});
  expectLosses(stream({}, 0x0500, biff5), {{LossKind::NamesLikeCells, {"SW1"}, 1}}, "BIFF5");
}

// Names of BIFF8 sheets are UTF-16, told as UTF-8.
TEST(XlsLosses, Utf8OfUtf16) {
  EXPECT_EQ(xml::utf8(u"Sheet1"), "Sheet1");
  EXPECT_EQ(xml::utf8(u"预算 \U0001F600"), "预算 \xF0\x9F\x98\x80");
  EXPECT_EQ(xml::utf8(std::u16string(1, static_cast<char16_t>(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace xlconv
