// Whether a workbook may link to files by paths from its own folder: the targets of a
// package's relationships, the paths of an .xls's SUPBOOK and EXTERNSHEET records and the
// monikers of its HLINK records (some as LibreOffice writes them), real and built files,
// and files that cannot be read, which keep the safe answer.
#include "readers/relative_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fakes/compound_file_bytes.h"
#include "fakes/corpus_file.h"
#include "fakes/biff_record_bytes.h"
#include "fakes/little_endian_bytes.h"
#include "fakes/temp_folder.h"
#include "fakes/zip_package_bytes.h"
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

// ---- packages ----

const std::string kRelationshipTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// The package's root relationships part, naming xl/workbook.xml as its officeDocument. Each
// package case includes it, because a package without it answers true (see "no relationships of
// the package's own").
const std::string kRootRelationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type=")" +
    kRelationshipTypes + R"(officeDocument" Target="xl/workbook.xml"/></Relationships>)";

// Builds a relationships part with exactly one relationship. TargetMode is written only when mode
// is non-empty, so an empty mode tests a relationship with no mode at all. Example: ("…hyperlink",
// "Book2.xlsx", "External") gives one Relationship with Target="Book2.xlsx" TargetMode="External".
std::string relationships(const std::string& type, const std::string& target, const std::string& mode) {
  return R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type=")" +
         type + R"(" Target=")" + target + "\"" + (mode.empty() ? "" : " TargetMode=\"" + mode + "\"") +
         "/></Relationships>";
}

using Parts = std::map<std::string, std::string>;

// Puts an in-memory package through packageMayHoldRelativeFileLinks. The entry names are the map's
// keys in its sorted order, and the lambda serves each part's text. When read is given, every name
// the reader is asked for is recorded, found or not, so a test can check which parts were opened.
bool packageAnswer(const Parts& parts, std::vector<std::string>* read = nullptr) {
  std::vector<std::string> names;
  for (const auto& part : parts) names.push_back(part.first);
  return packageMayHoldRelativeFileLinks(names, [&](const std::string& name, std::string& into) {
    if (read) read->push_back(name);
    const auto found = parts.find(name);
    // A name absent from the map, or a part whose text is the marker "unreadable", makes the
    // reader fail. This lets a case stand for a part that cannot be read.
    if (found == parts.end() || found->second == "unreadable") return false;
    into = found->second;
    return true;
  });
}

// Each case puts one relationship into a worksheet's or an external link's relationships part,
// beside the root part. Expected false covers URLs, file URLs, drive, server and root paths,
// places inside the workbook and parts of the package. Expected true covers paths taken from the
// workbook's folder.
TEST(RelativeLinks, PackageRelationshipTargets) {
  const std::string hyperlink = kRelationshipTypes + "hyperlink";
  const std::string linkPath = kRelationshipTypes + "externalLinkPath";
  const std::string missingPath =
      "http://schemas.microsoft.com/office/2006/relationships/xlExternalLinkPath/xlPathMissing";
  struct Case {
    const char* part;
    std::string type, target, mode;
    bool relative;
  };
  const char* const sheet = "xl/worksheets/_rels/sheet1.xml.rels";
  const char* const link = "xl/externalLinks/_rels/externalLink1.xml.rels";
  const Case cases[] = {
      {sheet, hyperlink, "https://example.com/x?a=1&amp;b=2", "External", false},
      {sheet, hyperlink, "mailto:someone@example.com", "External", false},
      {sheet, hyperlink, "file:///C:\\Temp\\Book1.xlsx", "External", false},
      // A file URL, however its path reads: the engine takes it from the root.
      {sheet, hyperlink, "file:///..\\Sales\\Book2.xlsx", "External", false},
      {sheet, hyperlink, "\\\\server\\share\\Book2.xlsx", "External", false},
      {sheet, hyperlink, "C:\\Temp\\Book2.xlsx", "External", false},
      {sheet, hyperlink, "d:/Book2.xlsx", "External", false},
      {link, linkPath, "/Users/me/Book2.xlsx", "External", false},
      {sheet, hyperlink, "#Sheet2!A1", "External", false},
      {sheet, hyperlink, "", "External", false},
      {sheet, hyperlink, "Book2.xlsx", "External", true},
      {sheet, hyperlink, "../Sales/Book2.xlsx", "External", true},
      {sheet, hyperlink, "&#x2E;&#x2E;/Book2.xlsx", "External", true},
      {sheet, hyperlink, "sub%20folder/Book2.xlsx", "External", true},
      {sheet, hyperlink, "C:Book2.xlsx", "External", true},  // the drive's current folder
      {link, linkPath, "Book2.xlsx", "External", true},
      {link, missingPath, "Feuil8", "External", true},
      {link, linkPath, "..\\Book2.xlsx", "", true},  // an external workbook's path, however marked
      // Parts of the package itself.
      {sheet, kRelationshipTypes + "drawing", "../drawings/drawing1.xml", "", false},
      {sheet, hyperlink, "../Book2.xlsx", "Internal", false},
  };
  for (const Case& c : cases) {
    // A fresh two-part package per case, so no case's relationship can change another's answer.
    const Parts parts = {{"_rels/.rels", kRootRelationships}, {c.part, relationships(c.type, c.target, c.mode)}};
    EXPECT_EQ(packageAnswer(parts), c.relative) << c.target << " in " << c.part;
  }
}

// Checks the answer and also that the reader is asked only for names ending in .rels. In the first
// case xl/workbook.xml holds a relative relationship, and the answer must stay false, so that part
// must not be read.
TEST(RelativeLinks, PackageReadsOnlyRelationshipParts) {
  const std::string relative = relationships(kRelationshipTypes + "hyperlink", "Book2.xlsx", "External");
  const std::string internal = relationships(kRelationshipTypes + "worksheet", "worksheets/sheet1.xml", "");
  struct Case {
    const char* what;
    Parts parts;
    bool relative;
  };
  // Upper-case names and prefixed element names must still find the relationship. An unreadable
  // relationships part, a package lacking _rels/.rels and an empty package all answer true.
  const Case cases[] = {
      {"internal relationships only",
       {{"_rels/.rels", kRootRelationships}, {"xl/_rels/workbook.xml.rels", internal}, {"xl/workbook.xml", relative}},
       false},
      {"names in upper case",
       {{"_rels/.rels", kRootRelationships}, {"XL/WORKSHEETS/_RELS/SHEET1.XML.RELS", relative}},
       true},
      {"prefixed elements",
       {{"_rels/.rels", kRootRelationships},
        {"xl/worksheets/_rels/sheet1.xml.rels",
         R"(<p:Relationships xmlns:p="x"><p:Relationship Id="r" Type="t" Target="a.xlsx" TargetMode="External"/>)"
         R"(</p:Relationships>)"}},
       true},
      {"a relationships part that cannot be read",
       {{"_rels/.rels", kRootRelationships}, {"xl/_rels/workbook.xml.rels", "unreadable"}}, true},
      {"no relationships of the package's own", {{"xl/_rels/workbook.xml.rels", internal}}, true},
      {"nothing at all", {}, true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> read;
    EXPECT_EQ(packageAnswer(c.parts, &read), c.relative) << c.what;
    for (const std::string& name : read) {
      // Both endings are accepted because the "names in upper case" case offers only an upper-case
      // part name.
      EXPECT_TRUE(xml::endsWith(name, ".rels") || xml::endsWith(name, ".RELS")) << c.what << ": " << name;
    }
  }
}

// ---- workbook streams ----

Bytes hex(const std::string& text) {
  // Turns hex digit pairs into bytes, two characters per byte. The at + 1 < size bound drops a
  // trailing odd character. Example: "d0c9" gives {0xd0, 0xc9}.
  Bytes bytes;
  for (std::size_t at = 0; at + 1 < text.size(); at += 2) {
    bytes.push_back(static_cast<unsigned char>(std::stoi(text.substr(at, 2), nullptr, 16)));
  }
  return bytes;
}
// Copies each char as one byte, with no length and no terminator.
Bytes chars8(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Appends u16 of each UTF-16 unit in turn, with no length or terminator added, so callers prefix
// those themselves.
Bytes chars16(const std::u16string& text) {
  Bytes bytes;
  for (const char16_t c : text) bytes = bytes + u16(c);
  return bytes;
}

// A stream: the globals with a BOUNDSHEET for each sheet, then each sheet's substream.
Bytes stream(const Bytes& globals, const std::vector<Bytes>& sheets, std::uint16_t version = 0x0600) {
  // The sheet name "S" as a one-character string. The BIFF8 form has an extra zero byte after the
  // length that the BIFF5 form lacks.
  const Bytes name = version == 0x0600 ? Bytes{1, 0, 'S'} : Bytes{1, 'S'};
  // Each BOUNDSHEET's size: the 4 counts the record's header, and the 6 counts the 4-byte offset
  // plus two flag bytes written below. If record() wrote a header of another size, every offset
  // would miss its BOF.
  const std::size_t boundSheetSize = 4 + 6 + name.size();
  // The first substream starts after the globals' BOF, the globals, every BOUNDSHEET and the
  // globals' EOF, so offsets are known before the head is built. Example: with BIFF8's 3-byte
  // name, each BOUNDSHEET takes 13 bytes.
  std::size_t offset = bof(version).size() + globals.size() + sheets.size() * boundSheetSize + kEof.size();
  Bytes head = bof(version) + globals, body;
  for (const Bytes& sheet : sheets) {
    // Record 0x0085 holds the absolute stream offset of its sheet's BOF, then two zero bytes, then
    // the name.
    head = head + record(0x0085, u32(static_cast<std::uint32_t>(offset)) + Bytes{0, 0} + name);
    const Bytes substream = bof(version) + sheet + kEof;
    // The offset advances by the whole substream, BOF and EOF included, so the next BOUNDSHEET
    // points just past it.
    offset += substream.size();
    body = body + substream;
  }
  // The globals' EOF comes after the last BOUNDSHEET, exactly where the offset arithmetic assumed
  // it.
  return head + kEof + body;
}

// SUPBOOK of another workbook: its count of sheets, then its path as BIFF8 text.
Bytes supBook(const std::u16string& path, bool wide = true) {
  // When wide, each unit goes in through u16; otherwise only its low byte is kept by the cast. The
  // flag byte after the length is 1 or 0 to match. Example: u"\x01b.xls" gives u16(1), u16(6), 1,
  // then six u16 values.
  Bytes chars;
  for (const char16_t c : path) chars = chars + (wide ? u16(c) : Bytes{static_cast<unsigned char>(c)});
  // The length counts characters, not bytes, in both forms.
  const Bytes length = u16(static_cast<std::uint32_t>(path.size()));
  return record(0x01AE, u16(1) + length + Bytes{static_cast<unsigned char>(wide)} + chars);
}
Bytes externSheet5(const std::string& path) {
  // BIFF5 EXTERNSHEET: a one-byte length and 8-bit characters. A path over 255 characters would
  // have its length cut by the cast.
  return record(0x0017, Bytes{static_cast<unsigned char>(path.size())} + chars8(path));
}

// HLINK of cell A1: the standard link's class, then the hyperlink's version, flags and body.
const std::uint32_t kMoniker = 0x01, kAbsolute = 0x02, kDisplayName = 0x14, kAsString = 0x100;
// Besides the display-name bits, 0x80 is set, and the body then starts with two strings, display
// then frame, as `named` builds below.
const std::uint32_t kNamed = kDisplayName | 0x80;  // and a frame's name
// Record 0x01B8 with eight zero bytes, the 16 class bytes as given, version 2, the flags and then
// the body the caller assembles.
Bytes hyperlink(std::uint32_t flags, const Bytes& body) {
  return record(0x01B8, Bytes(8, 0) + hex("d0c9ea79f9bace118c8200aa004ba90b") + u32(2) + u32(flags) + body);
}
// The class bytes that begin the URL and file monikers in a hyperlink's body, as their names give.
const Bytes kUrlMoniker = hex("e0c9ea79f9bace118c8200aa004ba90b");
const Bytes kFileMoniker = hex("0303000000000000c000000000000046");
// The count includes the terminating null. Example: u"_top" gives u32(5), then the four units and
// u16(0).
Bytes linkString(const std::u16string& text) {
  return u32(static_cast<std::uint32_t>(text.size() + 1)) + chars16(text) + u16(0);
}
Bytes urlMoniker(const std::u16string& url) {
  // The length is in bytes, terminator included. Example: u"sub/b.xlsx" (10 units) gives 22.
  return kUrlMoniker + u32(static_cast<std::uint32_t>(2 * url.size() + 2)) + chars16(url) + u16(0);
}
// up is the count of folders to climb before the path, and the path's length counts its null byte.
// The fixed fields after the path are written the same way for every case. "a file named absolute,
// one folder up" shows that up = 1 makes the answer true even with kAbsolute set.
Bytes fileMoniker(std::uint16_t up, const std::string& path) {
  return kFileMoniker + u16(up) + u32(static_cast<std::uint32_t>(path.size() + 1)) + chars8(path) + Bytes{0} +
         u16(0xFFFF) + u16(0xDEAD) + Bytes(20, 0) + u32(0);
}
// A sheet of its own around a hyperlink.
Bytes linked(std::uint32_t flags, const Bytes& body) { return stream({}, {hyperlink(flags, body)}); }

// As LibreOffice 7.4 writes them: a hyperlink to other.xlsx one folder up, one to
// https://example.com/x, one to a cell of another sheet; an external workbook by its path
// from the root (/tmp/abs/other.ods) and one on drive C (C:\Temp\other.ods).
const Bytes kFileOneUp = record(
    0x01B8, hex("0000000000000000d0c9ea79f9bace118c8200aa004ba90b020000001500000002000000780000000303000000000000c00000"
                "000000004601000b0000006f746865722e786c737800ffffadde000000000000000000000000000000000000000"
                "01a0000001400000003006f0074006800650072002e0078006c0073007800"));
const Bytes kHttps = record(
    0x01B8, hex("0000000000000000d0c9ea79f9bace118c8200aa004ba90b02000000170000000200000078000000e0c9ea79f9bace118c82"
                "00aa004ba90b2c000000680074007400700073003a002f002f006500780061006d0070006c0065002e0063006f006d"
                "002f0078000000"));
const Bytes kOtherSheet = record(
    0x01B8, hex("0200020000000000d0c9ea79f9bace118c8200aa004ba90b020000001c0000001200000067006f00200074006f0020006f00"
                "740068006500720020007300680065006500740000000c000000270053006800650065007400320027002100420035"
                "000000"));
// The two external workbooks described above, with kSelf and kAddIns as two further SUPBOOKs. The
// "no links" case pairs kSelf and kAddIns and expects false.
const Bytes kFromRoot = record(0x01AE, hex("00001300000102746d7003616273036f746865722e6f6473"));
const Bytes kOnDrive = record(0x01AE, hex("000011000001014354656d70036f746865722e6f6473"));
const Bytes kSelf = record(0x01AE, hex("01000104"));
const Bytes kAddIns = record(0x01AE, hex("0100013a"));

TEST(RelativeLinks, WorkbookStreamRecords) {
  // A 14-byte record used as filler, so sheets are not empty and a hyperlink can follow other
  // records.
  const Bytes cell = record(0x0203, Bytes(14, 0));
  // A whole BOF-to-EOF substream placed inside a sheet. "after a chart inside the sheet" expects
  // the hyperlink after it to be found, so the inner EOF must not end the sheet's scan.
  const Bytes chart = bof(0x0600) + cell + kEof;
  // Declares 9 characters but holds 2 wide ones. Alone, it is "cut short" and answers true.
  // Followed by a CONTINUE with flag byte 0 and 7 more 8-bit characters (1 + 1 + 5), the path
  // completes and answers false.
  const Bytes pathStart = record(0x01AE, u16(1) + u16(9) + Bytes{1} + chars16(u"\x01\x01"));  // 2 of 9 characters
  // The display and frame names that kNamed cases put before the moniker, so the reader must step
  // over two counted strings to reach it.
  const Bytes named = linkString(u"文件") + linkString(u"_top");
  struct Case {
    const char* what;
    Bytes stream;
    bool relative;
  };
  const Case cases[] = {
      {"no links", stream(kSelf + kAddIns, {cell, cell}), false},
      // External workbooks.
      {"a path from the root", stream(kSelf + kFromRoot, {cell}), false},
      {"a path on a drive", stream(kOnDrive, {cell}), false},
      {"a server's share", stream(supBook(u"\x01\x03\x03server\x03share\x03" u"b.xls"), {cell}), false},
      {"a path from the root by a separator", stream(supBook(u"\x01\x03tmp\x03" u"b.xls"), {cell}), false},
      {"a URL", stream(supBook(u"\x01\x05\x13http://x.org/b.xls"), {cell}), false},
      {"a name in the workbook's folder", stream(supBook(u"\x01" u"b.xls"), {cell}), true},
      {"in 8-bit characters", stream(supBook(u"\x01" u"b.xls", false), {cell}), true},
      {"in a folder below", stream(supBook(u"\x01sub\x03" u"b.xls"), {cell}), true},
      {"a folder up", stream(supBook(u"\x01\x04" u"b.xls"), {cell}), true},
      {"in Excel's startup folder", stream(supBook(u"\x01\x06" u"addin.xla"), {cell}), true},
      {"a plain name", stream(supBook(u"b.xls"), {cell}), true},
      {"a plain drive's path", stream(supBook(u"C:\\b.xls"), {cell}), false},
      {"the same sheet", stream(supBook(std::u16string(1, u'\0')), {cell}), false},
      {"an unused link", stream(supBook(u" "), {cell}), false},
      {"a DDE source", stream(supBook(u"Excel\x03" u"Book1"), {cell}), false},
      {"a path going on in CONTINUE", stream(pathStart + record(0x003C, Bytes{0} + chars8("C\x03" "b.xls")), {cell}),
       false},
      {"a path cut short", stream(pathStart, {cell}), true},
      {"a SUPBOOK of 3 bytes", stream(record(0x01AE, Bytes{1, 0, 1}), {cell}), true},
      // BIFF5's external sheets.
      {"BIFF5: a name in the workbook's folder", stream(externSheet5("\x01[b.xls]Sheet1"), {cell}, 0x0500), true},
      {"BIFF5: a sheet of its own", stream(externSheet5("\x03Sheet2"), {cell}, 0x0500), false},
      {"BIFF5: on a drive", stream(externSheet5("\x01\x01" "C\x03[b.xls]Sheet1"), {cell}, 0x0500), false},
      {"BIFF5: a length past the record", stream(record(0x0017, Bytes{9, 1, 'b'}), {cell}, 0x0500), true},
      {"BIFF5: SUPBOOK is no BIFF5 record", stream(supBook(u"\x01" u"b.xls"), {cell}, 0x0500), false},
      // Hyperlinks.
      {"a file one folder up", stream({}, {cell + kFileOneUp}), true},
      {"https", stream({}, {kHttps}), false},
      {"another sheet", stream({}, {kOtherSheet}), false},
      {"a file in the folder", linked(kMoniker, fileMoniker(0, "other.xlsx")), true},
      {"a file on a drive", linked(kMoniker | kAbsolute, fileMoniker(0, "C:\\Temp\\b.xlsx")), false},
      {"a file on a server", linked(kMoniker, fileMoniker(0, "\\\\server\\share\\b.xlsx")), false},
      {"a file named absolute, one folder up", linked(kMoniker | kAbsolute, fileMoniker(1, "b.xlsx")), true},
      // As LibreOffice writes file:///C:/Temp/b.xlsx from a folder three down from the root.
      {"a drive's path three folders up", linked(kMoniker, fileMoniker(3, "C:/Temp/b.xlsx")), true},
      {"a file URL", linked(kMoniker | kAbsolute, urlMoniker(u"file:///C:/b.xlsx")), false},
      {"a URL moniker's relative path", linked(kMoniker, urlMoniker(u"sub/b.xlsx")), true},
      {"a moniker as a server's path", linked(kMoniker | kAsString, linkString(u"\\\\server\\b.xlsx")), false},
      {"a moniker as a name", linked(kMoniker | kAsString, linkString(u"b.xlsx")), true},
      {"after a display and a frame name", linked(kMoniker | kNamed, named + fileMoniker(0, "b.xlsx")), true},
      {"after them, a drive's path", linked(kMoniker | kNamed, named + fileMoniker(0, "C:\\b.xlsx")), false},
      {"a composite moniker", linked(kMoniker, hex("0903000000000000c000000000000046") + u32(0)), true},
      {"a moniker cut short", linked(kMoniker, kFileMoniker + u16(0) + u32(99)), true},
      {"a display name past the record", linked(kMoniker | kDisplayName, u32(40) + chars16(u"ab")), true},
      {"in the second sheet", stream({}, {kHttps, cell + kFileOneUp}), true},
      {"after a chart inside the sheet", stream({}, {cell + chart + kFileOneUp}), true},
      // Streams that cannot be told.
      {"encrypted", stream(record(0x002F, Bytes(6, 0)), {cell}), true},
      {"Excel 4.0", bof(0x0400) + kEof, true},
      {"no BOF", cell + kEof, true},
      {"globals without an end", bof(0x0600) + kSelf, true},
      {"nothing", {}, true},
  };
  // The message names the case, since all cases share one loop.
  for (const Case& c : cases) EXPECT_EQ(workbookStreamMayHoldRelativeFileLinks(c.stream), c.relative) << c.what;

  // A sheet the list leads to where there is none (inside the globals, past the stream, at
  // a record that is no BOF), and one without its EOF.
  Bytes stray = stream({}, {cell});
  // Where the first BOUNDSHEET's offset field sits: after the globals' BOF and that record's
  // 4-byte header.
  const std::size_t offsetAt = bof(0x0600).size() + 4;
  // An untouched copy. stray is overwritten in place, each offset replacing the one before.
  const Bytes wholeOne = stray;
  // Three offsets that lead nowhere. 0 lands on the globals' own BOF, 100000 is past the end, and
  // the last 4 bytes hold a record that is no BOF. Each must answer true.
  for (const std::uint32_t offset : {0u, 100000u, static_cast<std::uint32_t>(wholeOne.size() - 4)}) {
    const Bytes field = u32(offset);
    std::copy(field.begin(), field.end(), stray.begin() + static_cast<std::ptrdiff_t>(offsetAt));
    EXPECT_TRUE(workbookStreamMayHoldRelativeFileLinks(stray)) << offset;
  }
  // The untouched stream answers false. This shows the true answers above come only from the
  // altered offsets.
  EXPECT_FALSE(workbookStreamMayHoldRelativeFileLinks(wholeOne));
  // Dropping the final 4 bytes leaves the sheet without its end, and the answer turns true.
  EXPECT_TRUE(workbookStreamMayHoldRelativeFileLinks(Bytes(wholeOne.begin(), wholeOne.end() - 4)));
}

// ---- files ----

TEST(RelativeLinks, RealWorkbooks) {
  struct Case {
    const char* file;
    bool relative;
  };
  // Expected true covers an encrypted file, a file too small to read, one outside any container
  // and a path that does not exist, as well as a real relative link.
  const Case cases[] = {
      {"calamine/hyperlinks.xlsx", false},  // https, mailto and file:/// URLs
      {"calamine/errors.xlsx", true},  // an external workbook by its name alone
      {"xlrd/invalid_formula.xls", false},  // external workbooks on a server's share
      {"calamine/any_sheets.xls", false},
      {"calamine/any_sheets.xlsx", false},
      {"calamine/biff5_write.xls", false},
      {"xlconv/password.xls", true},  // encrypted
      {"calamine/too_small.xls", true},
      {"xlrd/biff4_no_format_no_window2.xls", true},  // no container
      {"calamine/missing.xls", true},
  };
  for (const Case& c : cases) EXPECT_EQ(mayHoldRelativeFileLinks(fakes::corpusFile(c.file)), c.relative) << c.file;
}

// Writes the bytes in binary mode under name in the folder and returns the path. The unnamed
// stream is closed at the end of its statement, so the file is complete before the path is used.
std::string written(const fakes::TempFolder& folder, const std::string& name, const std::string& bytes) {
  const std::string path = folder.at(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}
// Wraps one stream, under the given name, in a compound file. "no-workbook.xls" names it Other and
// expects true. "biff5.xls" names it Book and expects its EXTERNSHEET to be found.
std::string compound(const std::u16string& name, const Bytes& stream) {
  const Bytes bytes = fakes::compound::build({{name, stream}}).bytes;
  return std::string(bytes.begin(), bytes.end());
}
// The sheet's relationships are deflated while the other parts are stored, so the file-level path
// must inflate an entry to reach the link.
std::string package(const std::string& sheetRelationships) {
  return fakes::zip::build({fakes::zip::stored("_rels/.rels", kRootRelationships),
                            fakes::zip::deflated("xl/worksheets/_rels/sheet1.xml.rels", sheetRelationships),
                            fakes::zip::stored("xl/workbook.xml", "<workbook/>")})
      .bytes;
}

TEST(RelativeLinks, BuiltFiles) {
  const fakes::TempFolder folder;
  const std::string hyperlink = kRelationshipTypes + "hyperlink";
  // Built once and reused: "cut.xlsx" drops its last 30 bytes, where a zip keeps its
  // end-of-central-directory record, and expects true.
  const std::string relativePackage = package(relationships(hyperlink, "../b.xlsx", "External"));
  struct Case {
    const char* name;
    std::string bytes;
    bool relative;
  };
  const Case cases[] = {
      {"relative.xls", compound(u"Workbook", stream({}, {kFileOneUp})), true},
      {"https.xls", compound(u"Workbook", stream({}, {kHttps})), false},
      {"biff5.xls", compound(u"Book", stream(externSheet5("\x01" "b.xls"), {}, 0x0500)), true},
      {"no-workbook.xls", compound(u"Other", stream({}, {kHttps})), true},
      {"relative.xlsx", relativePackage, true},
      {"https.xlsx", package(relationships(hyperlink, "https://example.com/", "External")), false},
      {"cut.xlsx", relativePackage.substr(0, relativePackage.size() - 30), true},
      {"text.xls", "a\tb\n1\t2\n", true},
      {"page.xls", "<html><body><a href=\"b.xls\">b</a></body></html>", true},
  };
  for (const Case& c : cases) {
    // Every case is written under its own name in one folder, then answered from disk.
    EXPECT_EQ(mayHoldRelativeFileLinks(written(folder, c.name, c.bytes)), c.relative) << c.name;
  }
}

}  // namespace
}  // namespace xlconv
