// Which files are refused before an engine sees them, which convert with a warning and which
// pass: damage that loses cells (the compound file's structure, its workbook stream, the
// package's directory, the parts that hold or find cells, a file of zeros) is refused;
// damage to the document's properties is warned about; everything else an engine reads,
// text of any kind included, passes.
#include "readers/file_integrity.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/compound_file_bytes.h"
#include "fakes/temp_folder.h"
#include "fakes/zip_package_bytes.h"

namespace xlconv {
namespace {

namespace compound = fakes::compound;
namespace zip = fakes::zip;

enum class Outcome { Whole, Warned, Refused };

const char* nameOf(Outcome outcome) {
  return outcome == Outcome::Whole ? "whole" : outcome == Outcome::Warned ? "warned" : "refused";
}

std::string saved(const fakes::TempFolder& folder, const std::string& bytes, const std::string& name) {
  const std::string path = folder.at(name);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

using Refusal = IntegrityVerdict::Refusal;

struct Case {
  const char* what;
  std::string bytes;
  Outcome outcome;
  const char* named = "";  // words the damage (or the sheets lost, and why) must hold
  Refusal refusal = Refusal::Damaged;  // where refused
};

void expectVerdicts(const std::vector<Case>& cases, const std::string& name) {
  for (const Case& c : cases) {
    fakes::TempFolder folder;
    const IntegrityVerdict verdict = checkIntegrity(saved(folder, c.bytes, name));
    const Outcome outcome = verdict.refused ? Outcome::Refused : verdict.warned() ? Outcome::Warned : Outcome::Whole;
    std::string told = verdict.damage;
    for (const std::string& sheet : verdict.lostSheets) told += " [" + sheet + "]";
    told += " " + verdict.lostSheetsDamage;
    EXPECT_STREQ(nameOf(outcome), nameOf(c.outcome)) << c.what << ": " << told;
    EXPECT_NE(told.find(c.named), std::string::npos) << c.what << ": " << told;
    if (c.outcome == Outcome::Refused) {
      EXPECT_EQ(static_cast<int>(verdict.refusal), static_cast<int>(c.refusal)) << c.what;
    }
    if (c.outcome == Outcome::Whole) {
      EXPECT_EQ(told, " ") << c.what;
    }
  }
}

std::string text(const compound::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::uint32_t le32(const compound::Bytes& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16) |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

TEST(FileIntegrity, CompoundFiles) {
  const std::u16string summary = u"\x05" u"SummaryInformation", document = u"\x05" u"DocumentSummaryInformation";
  const compound::Built built = compound::build({{u"Workbook", compound::pattern(5000, 1)},
                                                 {summary, compound::pattern(300, 2)},  // in the mini stream
                                                 {document, compound::pattern(5000, 3)}});
  const compound::Built book = compound::build({{u"Book", compound::pattern(5000, 4)}});
  const compound::Built both =
      compound::build({{u"Workbook", compound::pattern(5000, 5)}, {u"Book", compound::pattern(5000, 6)}});
  using Patch = std::vector<std::pair<std::size_t, std::uint32_t>>;
  const auto patched = [](const compound::Built& file, const Patch& patch, std::size_t grown = 0) {
    compound::Bytes bytes = file.bytes;
    bytes.resize(bytes.size() + grown, 0);
    for (const auto& [at, value] : patch) compound::put32(bytes, at, value);
    return text(bytes);
  };
  const std::uint32_t workbook = built.start.at(u"Workbook"), directory = le32(built.bytes, 0x30);
  const std::size_t workbookEntry = built.entryAt.at(u"Workbook");
  const std::uint32_t loop = built.start.at(summary), pastEnd = 100000;
  const auto brokenSummary = Patch{{built.miniNextAt(loop + 2), loop}};
  const auto brokenDocument = Patch{{built.nextAt(built.start.at(document) + 1), pastEnd}};
  // Bytes past what the allocation table covers need no table sector of their own; the
  // header can still count one, which must then lie in the file.
  const std::size_t oneTableMore = 128 * built.sectorSize;

  expectVerdicts(
      {
          {"a whole workbook", text(built.bytes), Outcome::Whole},
          {"bytes after what the allocation table covers", patched(built, {}, oneTableMore), Outcome::Whole},
          {"the workbook stream's chain back to its first sector",
           patched(built, {{built.nextAt(workbook + 3), workbook}}), Outcome::Refused, "Workbook"},
          {"a workbook stream's sector that is its own next", patched(built, {{built.nextAt(workbook), workbook}}),
           Outcome::Refused, "Workbook"},
          {"the workbook stream's chain past the end of the file",
           patched(built, {{built.nextAt(workbook + 1), pastEnd}}), Outcome::Refused, "Workbook"},
          {"the workbook stream's chain shorter than its size",
           patched(built, {{built.nextAt(workbook + 1), compound::kEndOfChain}}), Outcome::Refused, "Workbook"},
          {"a workbook stream larger than the file", patched(built, {{workbookEntry + 0x78, 0x7FFFFFFF}}),
           Outcome::Refused, "Workbook"},
          {"Excel 5/95's Book stream in a loop",
           patched(book, {{book.nextAt(book.start.at(u"Book") + 2), book.start.at(u"Book")}}), Outcome::Refused,
           "Book"},
          {"a damaged Book beside a whole Workbook, which the engines read",
           patched(both, {{both.nextAt(both.start.at(u"Book") + 2), both.start.at(u"Book")}}), Outcome::Whole},
          {"a directory entry that is its own sibling", patched(built, {{workbookEntry + 0x44, 1}}), Outcome::Refused,
           "目录"},
          {"the directory's chain past the end of the file", patched(built, {{built.nextAt(directory), pastEnd}}),
           Outcome::Refused, "目录"},
          {"the allocation table listed past the end of the file", patched(built, {{0x4C, pastEnd}}), Outcome::Refused,
           "分配表"},
          {"a second table sector counted by the header and listed past the end of the file",
           patched(built, {{0x2C, 2}, {0x50, pastEnd}}, oneTableMore), Outcome::Refused, "分配表"},
          {"a summary stream whose mini chain loops", patched(built, brokenSummary), Outcome::Warned,
           "SummaryInformation"},
          {"a document summary stream that runs past the end", patched(built, brokenDocument), Outcome::Warned,
           "DocumentSummaryInformation"},
          {"both summary streams", patched(built, {brokenSummary[0], brokenDocument[0]}), Outcome::Warned,
           "SummaryInformation 流）已损坏、文档摘要信息（DocumentSummaryInformation"},
          {"a summary stream and the workbook stream",
           patched(built, {brokenSummary[0], {built.nextAt(workbook), workbook}}), Outcome::Refused, "Workbook"},
      },
      "book.xls");
}

const std::string kTypes = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
const std::string kRelationshipTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

std::string relationships(const std::vector<std::pair<std::string, std::string>>& typesAndTargets) {
  std::string xml = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  int id = 0;
  for (const auto& [type, target] : typesAndTargets) {
    xml += "<Relationship Id=\"rId" + std::to_string(++id) + "\" Type=\"" + kRelationshipTypes + type + "\" Target=\"" +
           target + "\"/>";
  }
  return xml + "</Relationships>";
}

const std::string kSheet =
    "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row></sheetData></worksheet>";

// The parts of a workbook package: the workbook at `workbook`, its sheet at `sheet` (a
// target relative to the workbook's folder), with a second sheet "第二" where asked;
// `without` left out.
std::vector<zip::Item> packageItems(const std::string& workbook = "xl/workbook.xml",
                                    const std::string& sheet = "worksheets/sheet1.xml",
                                    const std::string& without = "", bool secondSheet = false) {
  const std::string folder = workbook.substr(0, workbook.rfind('/'));
  const std::string rels = folder + "/_rels/" + workbook.substr(workbook.rfind('/') + 1) + ".rels";
  std::vector<std::pair<std::string, std::string>> workbookRelated = {
      {"worksheet", sheet}, {"sharedStrings", "sharedStrings.xml"}, {"styles", "styles.xml"}};
  if (secondSheet) workbookRelated.emplace_back("worksheet", "worksheets/sheet2.xml");
  std::vector<zip::Item> items = {
      zip::stored("[Content_Types].xml", kTypes),
      zip::deflated("_rels/.rels", relationships({{"officeDocument", workbook},
                                                  {"metadata/core-properties", "docProps/core.xml"},
                                                  {"extended-properties", "docProps/app.xml"}})),
      zip::deflated(workbook, std::string("<workbook><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>") +
                                  (secondSheet ? "<sheet name=\"第二\" sheetId=\"2\" r:id=\"rId4\"/>" : "") +
                                  "</sheets></workbook>"),
      zip::deflated(rels, relationships(workbookRelated)),
      zip::deflated(folder + "/" + sheet, kSheet + std::string(20000, ' ')),
      zip::deflated(folder + "/sharedStrings.xml", "<sst><si><t>a</t></si></sst>"),
      zip::deflated(folder + "/styles.xml", "<styleSheet/>"),
      zip::deflated("docProps/core.xml", "<cp:coreProperties/>"),
      zip::deflated("docProps/app.xml", "<Properties/>"),
      zip::stored(folder + "/media/image1.png", std::string(3000, 'p')),
  };
  if (secondSheet) items.push_back(zip::deflated(folder + "/worksheets/sheet2.xml", kSheet));
  std::vector<zip::Item> kept;
  for (zip::Item& item : items) {
    if (item.name != without) kept.push_back(std::move(item));
  }
  return kept;
}

// A 16-bit (bytes 2) or 32-bit field of a package set to value.
struct Field {
  std::size_t offset;
  std::uint64_t value;
  int bytes = 4;
};

const std::size_t kCrc = 16, kPackedSize = 20, kSize = 24, kLocalOffset = 42;  // in a central record

// A package built from its items, to be damaged field by field.
struct Package {
  explicit Package(std::vector<zip::Item> parts) : items(std::move(parts)), built(zip::build(items)) {}

  std::size_t indexOf(const std::string& name) const {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].name == name) return i;
    }
    throw std::runtime_error("no item " + name);
  }
  /// Where a field of the part's central record is.
  std::size_t central(const std::string& name, std::size_t field) const { return built.central[indexOf(name)] + field; }
  /// The part's CRC-32 made wrong.
  Field damaged(const std::string& name) const { return {central(name, kCrc), items[indexOf(name)].crc ^ 1u}; }
  std::string patched(const std::vector<Field>& fields) const {
    std::string bytes = built.bytes;
    for (const Field& f : fields) {
      if (f.bytes == 2) {
        zip::put16(bytes, f.offset, static_cast<std::uint32_t>(f.value));
      } else {
        zip::put32(bytes, f.offset, f.value);
      }
    }
    return bytes;
  }

  std::vector<zip::Item> items;
  zip::Package built;
};

TEST(FileIntegrity, ZipPackages) {
  const Package book(packageItems());
  const std::string sheet = "xl/worksheets/sheet1.xml";
  const std::uint64_t count = book.items.size(), end = book.built.end;
  const auto central = [&](const std::string& name, std::size_t field) { return book.central(name, field); };
  const auto damaged = [&](const std::string& name) { return book.damaged(name); };
  const Package elsewhere(packageItems("book/main.xml", "sheets/one.xml"));
  const Package unrelated(packageItems("xl/workbook.xml", "worksheets/sheet1.xml", "xl/_rels/workbook.xml.rels"));
  const Package noWorkbook({zip::stored("mimetype", "application/x"), zip::deflated("content.xml", "<a/>")});

  expectVerdicts(
      {
          {"a whole workbook", book.built.bytes, Outcome::Whole},
          {"an end record counting one entry more", book.patched({{end + 10, count + 1, 2}, {end + 8, count + 1, 2}}),
           Outcome::Refused, "目录"},
          {"an end record counting one entry fewer", book.patched({{end + 10, count - 1, 2}, {end + 8, count - 1, 2}}),
           Outcome::Refused, "目录"},
          {"counts on this disk and in all disagreeing", book.patched({{end + 8, count - 1, 2}}), Outcome::Refused,
           "目录"},
          {"two entries at one local header",
           book.patched({{central("docProps/app.xml", kLocalOffset), book.built.local[book.indexOf(sheet)]}}),
           Outcome::Refused, "目录"},
          {"an entry whose data runs into the next one",
           book.patched({{central(sheet, kPackedSize), book.items[book.indexOf(sheet)].data.size() + 40}}),
           Outcome::Refused, "目录"},
          {"an entry past the end of the file", book.patched({{central("docProps/app.xml", kLocalOffset), 10000000}}),
           Outcome::Refused, "目录"},
          {"a worksheet whose CRC-32 is wrong", book.patched({damaged(sheet)}), Outcome::Refused, sheet.c_str()},
          {"a worksheet that inflates past its declared size",
           book.patched({{central(sheet, kSize), book.items[book.indexOf(sheet)].size / 2}}), Outcome::Refused, "已损坏"},
          {"a worksheet declared past 2 GiB", book.patched({{central(sheet, kSize), 0x80000001}}), Outcome::Refused,
           "2 GB"},
          // Only the directory's size is wrong where the content ends early with its CRC-32 right.
          {"a worksheet declared at 2 GiB, larger than it inflates to",
           book.patched({{central(sheet, kSize), 0x80000000}}), Outcome::Whole},
          {"the shared strings", book.patched({damaged("xl/sharedStrings.xml")}), Outcome::Refused,
           "xl/sharedStrings.xml"},
          {"the workbook part", book.patched({damaged("xl/workbook.xml")}), Outcome::Refused, "xl/workbook.xml"},
          {"the workbook's relationships", book.patched({damaged("xl/_rels/workbook.xml.rels")}), Outcome::Refused,
           "xl/_rels/workbook.xml.rels"},
          {"the package's relationships", book.patched({damaged("_rels/.rels")}), Outcome::Refused, "_rels/.rels"},
          {"the content types", book.patched({damaged("[Content_Types].xml")}), Outcome::Refused,
           "[Content_Types].xml"},
          {"a worksheet the relationships name and the package lacks",
           zip::build(packageItems("xl/workbook.xml", "worksheets/sheet1.xml", sheet)).bytes, Outcome::Refused,
           "缺少部件 xl/worksheets/sheet1.xml"},
          {"a workbook part the package's relationships name elsewhere", elsewhere.built.bytes, Outcome::Whole},
          {"that workbook's sheet, found relative to it", elsewhere.patched({elsewhere.damaged("book/sheets/one.xml")}),
           Outcome::Refused, "book/sheets/one.xml"},
          {"a sheet by its usual name where no relationships name it", unrelated.patched({unrelated.damaged(sheet)}),
           Outcome::Refused, sheet.c_str()},
          {"the core properties", book.patched({damaged("docProps/core.xml")}), Outcome::Warned, "docProps/core.xml"},
          {"both properties parts", book.patched({damaged("docProps/core.xml"), damaged("docProps/app.xml")}),
           Outcome::Warned, "docProps/core.xml）已损坏、文档属性（部件 docProps/app.xml"},
          {"properties declared past 2 GiB", book.patched({{central("docProps/app.xml", kSize), 0x80000001}}),
           Outcome::Warned, "docProps/app.xml"},
          {"the properties and a worksheet", book.patched({damaged("docProps/core.xml"), damaged(sheet)}),
           Outcome::Refused, sheet.c_str()},
          {"a picture, which holds no cells: the engine's own verdict", book.patched({damaged("xl/media/image1.png")}),
           Outcome::Whole},
          {"a package that names no workbook", noWorkbook.built.bytes, Outcome::Whole},
      },
      "book.xlsx");
}

// The package's parts with one part's content replaced (deflated; stored where asked).
std::string withPart(const std::string& name, const std::string& content, bool secondSheet = false, bool stored = false) {
  std::vector<zip::Item> items = packageItems("xl/workbook.xml", "worksheets/sheet1.xml", "", secondSheet);
  for (zip::Item& item : items) {
    if (item.name == name) item = stored ? zip::stored(name, content) : zip::deflated(name, content);
  }
  return zip::build(items).bytes;
}

// A DTD in a part that holds or finds cells refuses the file, whatever precedes it in the
// prolog; the same words anywhere past the prolog are text.
TEST(FileIntegrity, DocumentTypeDeclarations) {
  const std::string strings = "xl/sharedStrings.xml";
  const std::string sst = "<sst><si><t>a</t></si></sst>";
  const std::string laughs = "<!DOCTYPE sst [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>";
  const std::string external = "<!DOCTYPE sst [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>";
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  const auto utf16 = [](const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) out += std::string(1, c) + '\0';
    return out;
  };
  expectVerdicts(
      {
          {"shared strings whose entities nest", withPart(strings, declaration + laughs + sst), Outcome::Refused,
           "xl/sharedStrings.xml 里有 <!DOCTYPE", Refusal::DocumentType},
          {"shared strings naming a local file", withPart(strings, external + sst), Outcome::Refused, "xl/sharedStrings.xml",
           Refusal::DocumentType},
          {"after a byte order mark, a comment and a processing instruction",
           withPart(strings, "\xEF\xBB\xBF" + declaration + "<!-- a > b -- c --><?pi x?>\n" + external + sst),
           Outcome::Refused, "xl/sharedStrings.xml", Refusal::DocumentType},
          {"in UTF-16 behind its byte order mark", withPart(strings, utf16(declaration + external + sst)),
           Outcome::Refused, "xl/sharedStrings.xml", Refusal::DocumentType},
          {"the workbook part", withPart("xl/workbook.xml", declaration + "<!DOCTYPE workbook><workbook/>"),
           Outcome::Refused, "xl/workbook.xml", Refusal::DocumentType},
          {"a worksheet", withPart("xl/worksheets/sheet1.xml", "<!DOCTYPE worksheet>" + kSheet), Outcome::Refused,
           "xl/worksheets/sheet1.xml", Refusal::DocumentType},
          {"the styles, which format every cell", withPart("xl/styles.xml", "<!DOCTYPE x><styleSheet/>"),
           Outcome::Refused, "xl/styles.xml", Refusal::DocumentType},
          {"the content types", withPart("[Content_Types].xml", "<!DOCTYPE Types>" + kTypes, false, true),
           Outcome::Refused, "[Content_Types].xml", Refusal::DocumentType},
          {"the words in a comment and in a cell's text",
           withPart(strings, declaration + "<!-- <!DOCTYPE sst> --><sst><si><t>&lt;!DOCTYPE sst&gt;</t></si></sst>"),
           Outcome::Whole},
          {"a picture's bytes", withPart("xl/media/image1.png", "<!DOCTYPE png>", false, true), Outcome::Whole},
      },
      "book.xlsx");
}

// Damage confined to some sheets' parts converts without their cells; with every sheet
// damaged, or anything else that finds or holds cells, the file is refused.
TEST(FileIntegrity, DamagedSheets) {
  const Package two(packageItems("xl/workbook.xml", "worksheets/sheet1.xml", "", true));
  const std::string first = "xl/worksheets/sheet1.xml", second = "xl/worksheets/sheet2.xml";
  const std::string cut = kSheet.substr(0, kSheet.size() - 20);
  expectVerdicts(
      {
          {"two whole sheets", two.built.bytes, Outcome::Whole},
          {"the second sheet does not inflate to its CRC-32", two.patched({two.damaged(second)}), Outcome::Warned,
           "[第二] 部件 xl/worksheets/sheet2.xml 已损坏"},
          {"the second sheet's XML breaks off", withPart(second, cut, true), Outcome::Warned,
           "[第二] 部件 xl/worksheets/sheet2.xml 的 XML 不完整"},
          {"the first sheet's XML ends in white space after its root", withPart(first, kSheet + "\r\n  ", true),
           Outcome::Whole},
          {"both sheets", two.patched({two.damaged(first), two.damaged(second)}), Outcome::Refused, first.c_str()},
          {"a sheet and the shared strings", two.patched({two.damaged(second), two.damaged("xl/sharedStrings.xml")}),
           Outcome::Refused, "xl/sharedStrings.xml"},
          {"a sheet and the workbook part", two.patched({two.damaged(second), two.damaged("xl/workbook.xml")}),
           Outcome::Refused, "xl/workbook.xml"},
          {"a sheet and the properties", two.patched({two.damaged(second), two.damaged("docProps/core.xml")}),
           Outcome::Warned, "docProps/core.xml"},
          {"the one sheet of a workbook breaks off", withPart(first, cut), Outcome::Refused, "XML 不完整"},
          {"the shared strings break off", withPart("xl/sharedStrings.xml", "<sst><si><t>a</t></si>", true),
           Outcome::Refused, "xl/sharedStrings.xml 的 XML 不完整"},
          {"the shared strings break off after an empty element",
           withPart("xl/sharedStrings.xml", "<sst count=\"2\"><si><t/></si><si><t/>", true), Outcome::Refused,
           "xl/sharedStrings.xml 的 XML 不完整"},
          {"a sheet that breaks off after an empty cell", withPart(second, "<worksheet><sheetData><row><c r=\"A1\"/>", true),
           Outcome::Warned, "[第二]"},
          {"the workbook part breaks off", withPart("xl/workbook.xml", "<workbook><sheets><sheet name=\"S\"", true),
           Outcome::Refused, "xl/workbook.xml 的 XML 不完整"},
          {"roots ended in other ways: a prefix, empty, a comment after",
           [&] {
             std::vector<zip::Item> items = packageItems("xl/workbook.xml", "worksheets/sheet1.xml", "", true);
             for (zip::Item& item : items) {
               if (item.name == first) item = zip::deflated(first, "<x:worksheet><x:sheetData/></x:worksheet>");
               if (item.name == second) item = zip::deflated(second, "<worksheet/>");
               if (item.name == "xl/sharedStrings.xml") item = zip::deflated(item.name, "<sst count=\"0\"/>\n<!-- by -->\n");
             }
             return zip::build(items).bytes;
           }(),
           Outcome::Whole},
      },
      "book.xlsx");
}

TEST(FileIntegrity, FilesOfNoContainer) {
  const auto bytes = [](std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out += static_cast<char>(v);
    return out + std::string(40, 'x');
  };
  expectVerdicts(
      {
          {"an empty file", "", Outcome::Refused, "", Refusal::Empty},
          {"a few NUL bytes", std::string(10, '\0'), Outcome::Refused, "空字节"},
          {"a block of NUL bytes with text after it", std::string(4096, '\0') + "a,b\n", Outcome::Refused, "空字节"},
          {"CSV", "名称,数量\n苹果,3\n", Outcome::Whole},
          {"HTML", "<html><body><table><tr><td>1</td></tr></table></body></html>", Outcome::Whole},
          {"Excel 2003 XML",
           "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"/>", Outcome::Whole},
          {"SYLK", "ID;PWXL;N;E\nC;Y1;X1;K1\nE\n", Outcome::Whole},
          {"UTF-16 text with its byte order mark", bytes({0xFF, 0xFE, 'a', 0, '\t', 0, 'b', 0}), Outcome::Whole},
          {"an Excel 2 worksheet (BOF)", bytes({0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00}), Outcome::Whole},
          {"an Excel 3 worksheet", bytes({0x09, 0x02, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00}), Outcome::Whole},
          {"an Excel 5 worksheet stream", bytes({0x09, 0x08, 0x08, 0x00, 0x00, 0x05, 0x10, 0x00}), Outcome::Whole},
          {"a Lotus 1-2-3 worksheet, whose first bytes are NUL", bytes({0x00, 0x00, 0x02, 0x00, 0x06, 0x04}),
           Outcome::Whole},
      },
      "book.xls");
}

// Read at their start only: a 2 GiB file costs no more than a small one (no disk either:
// they are sparse).
TEST(FileIntegrity, LargeFilesOfZeros) {
  const struct {
    const char* what;
    std::string start;
    const char* name;
  } cases[] = {
      {"zeros named .xls", "", "zeros.xls"},
      {"zeros named .xlsx", "", "zeros.xlsx"},
      {"a ZIP signature, then zeros", "PK\x03\x04", "zeros.xlsx"},
      {"a compound file signature, then zeros", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "zeros.xls"},
  };
  for (const auto& c : cases) {
    fakes::TempFolder folder;
    const std::string path = saved(folder, c.start, c.name);
    std::filesystem::resize_file(path, std::uintmax_t{2} << 30);
    EXPECT_TRUE(checkIntegrity(path).refused) << c.what;
  }
}

TEST(FileIntegrity, WhatIsNoRegularFileIsLeftToTheEngine) {
  fakes::TempFolder folder;
  EXPECT_FALSE(checkIntegrity(folder.at("missing.xls")).refused);
  EXPECT_FALSE(checkIntegrity(folder.folder("folder.xls")).refused);
}

TEST(FileIntegrity, RealWorkbooksAreWhole) {
  const char* corpus = std::getenv("XLCONV_CORPUS");
  const std::filesystem::path root = corpus ? corpus : "tests/corpus";
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".xls" && extension != ".xlsx")) continue;
    const IntegrityVerdict verdict = checkIntegrity(entry.path().string());
    EXPECT_FALSE(verdict.refused || verdict.warned()) << entry.path() << ": " << verdict.damage;
    ++checked;
  }
  EXPECT_GE(checked, 30);  // encrypted, Excel 4 and 5, text under an .xls name among them
}

}  // namespace
}  // namespace xlconv
