// The import filter named from a file's first bytes: "MS Excel 97" only for a sound compound
// file whose top level holds a Workbook stream and nothing of an older or encrypted book;
// whatever is damaged, short or unusual is left to the engine's own detection.
#include "readers/file_facts.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

namespace xlconv {
namespace {

using Bytes = std::vector<unsigned char>;

// Written as a sibling, child or allocation entry that points nowhere, and also the mark of a free
// sector in the table.
const std::uint32_t kNone = 0xFFFFFFFF;  // no sibling or child; a free sector
// Closes a sector chain in the allocation table, and stands as the start sector of each empty
// stream.
const std::uint32_t kEndOfChain = 0xFFFFFFFE;
// Marks, in the allocation table, a sector that holds part of the table itself.
const std::uint32_t kTableSector = 0xFFFFFFFD;
const char* const kExcel97 = "MS Excel 97";

// Header fields, and where the allocation table of a default layout lists sector k.
const std::size_t kShiftAt = 0x1E;
// Header offsets of the first directory sector and of the 109 header slots that list the table's
// sectors; tests patch them to damage a sound file.
const std::size_t kFirstDirectoryAt = 0x30;
const std::size_t kTableListAt = 0x4C;
// Holds only for 512-byte sectors with the table in sector 0 and k below 128: the table starts at
// file offset 512, so nextOf(1) is 516.
std::size_t nextOf(std::uint32_t sector) { return 512 + 4 * std::size_t{sector}; }

// Little-endian, low byte first: put16(b, 0x18, 0x3E) writes 3E 00.
void put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<unsigned char>(value);
  bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// A directory entry before compoundFile lays it into a 128-byte slot; unused slots are written
// from a default Entry, with no name, type 0 and every link kNone.
struct Entry {
  std::u16string name;
  std::uint8_t type = 2;  // 1 storage, 2 stream, 5 root
  std::uint32_t left = kNone, right = kNone, child = kNone;
  std::uint16_t nameBytes = 0;  // as recorded: UTF-16 with the terminator
};

// The recorded length counts the terminator: "Workbook" has 8 units, so (8 + 1) * 2 = 18 bytes.
Entry entry(const std::u16string& name, std::uint8_t type = 2) {
  Entry made;
  made.name = name;
  made.type = type;
  made.nameBytes = static_cast<std::uint16_t>((name.size() + 1) * 2);
  return made;
}

// What compoundFile varies between tests; every other header field is fixed.
struct Layout {
  std::vector<Entry> entries;  // [0] is the root storage
  std::uint16_t shift = 9;
  std::uint32_t firstDirectorySector = 1;  // no lower than the allocation table's sectors
  bool directoryBackwards = false;         // its chain runs from the highest sector down
};

// Links entries [from, to] as a balanced tree under their parent, so that some are reached
// only through a left link and some only through a right one; returns the subtree's top.
std::uint32_t linkTree(std::vector<Entry>& entries, std::uint32_t from, std::uint32_t to) {
  // The from > to guard ends each branch. The middle == from test keeps middle - 1 from wrapping
  // when middle is 0. For entries 1..5 the top is 3, with 3.left = 1, 1.right = 2, 3.right = 4 and
  // 4.right = 5.
  if (from > to) return kNone;
  const std::uint32_t middle = from + (to - from) / 2;
  entries[middle].left = middle == from ? kNone : linkTree(entries, from, middle - 1);
  entries[middle].right = linkTree(entries, middle + 1, to);
  return middle;
}

// Entry 0 is the root (type 5) and the names are streams 1..n. With no names, linkTree(1, 0)
// returns kNone and the root has no child.
Layout topLevel(const std::vector<std::u16string>& names) {
  Layout layout;
  layout.entries.push_back(entry(u"Root Entry", 5));
  for (const auto& name : names) layout.entries.push_back(entry(name));
  layout.entries[0].child = linkTree(layout.entries, 1, static_cast<std::uint32_t>(names.size()));
  return layout;
}

// A minimal valid compound file: header, allocation table from sector 0, the directory
// from layout.firstDirectorySector; streams are empty, so no data sectors.
Bytes compoundFile(const Layout& layout) {
  // With shift 9 there are 512-byte sectors, 128 table entries and 4 directory entries each. Three
  // entries then need 1 directory sector; with the directory at sector 1 there are 2 sectors and 1
  // table sector, so the file is (1 + 2) * 512 bytes, the leading 1 being the header.
  const std::size_t sectorSize = std::size_t{1} << layout.shift;
  const std::size_t perTable = sectorSize / 4;
  const std::size_t perDirectory = sectorSize / 128;
  const std::size_t directorySectors = (layout.entries.size() + perDirectory - 1) / perDirectory;
  const std::size_t sectors = layout.firstDirectorySector + directorySectors;
  const std::size_t tableSectors = (sectors + perTable - 1) / perTable;
  EXPECT_LE(tableSectors, layout.firstDirectorySector) << "the directory overlaps the allocation table";
  Bytes bytes((1 + sectors) * sectorSize, 0);

  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(signature, signature + 8, bytes.begin());
  // Minor version 0x3E; the major version is 4 for 4096-byte sectors, else 3; then the byte-order
  // mark 0xFFFE.
  put16(bytes, 0x18, 0x3E);
  put16(bytes, 0x1A, layout.shift == 12 ? 4 : 3);
  put16(bytes, 0x1C, 0xFFFE);
  put16(bytes, kShiftAt, layout.shift);
  // Mini sector shift 6. The directory sector count is written only for version 4, and stays 0 for
  // version 3.
  put16(bytes, 0x20, 6);
  if (layout.shift == 12) put32(bytes, 0x28, static_cast<std::uint32_t>(directorySectors));
  // Count of table sectors, then the mini-stream cutoff of 4096, then no mini table and no further
  // table list.
  put32(bytes, 0x2C, static_cast<std::uint32_t>(tableSectors));
  put32(bytes, 0x38, 0x1000);
  put32(bytes, 0x3C, kEndOfChain);
  put32(bytes, 0x44, kEndOfChain);
  // Table sectors are sectors 0..tableSectors-1; the other header slots are free.
  for (std::uint32_t i = 0; i < 109; ++i) put32(bytes, kTableListAt + 4 * i, i < tableSectors ? i : kNone);

  // The table's sectors follow one another, so sector k's entry is at sectorSize + 4k.
  const auto next = [&](std::size_t sector) { return sectorSize + 4 * sector; };
  // Every entry starts free; the table's own sectors are then marked, and the directory chain is
  // written over them below.
  for (std::size_t k = 0; k < tableSectors * perTable; ++k) put32(bytes, next(k), kNone);
  for (std::size_t k = 0; k < tableSectors; ++k) put32(bytes, next(k), kTableSector);
  std::vector<std::uint32_t> chain;
  for (std::size_t j = 0; j < directorySectors; ++j) {
    // Backwards, three sectors from 126 give the chain 128, 127, 126, so the header points at 128.
    const std::size_t step = layout.directoryBackwards ? directorySectors - 1 - j : j;
    chain.push_back(static_cast<std::uint32_t>(layout.firstDirectorySector + step));
  }
  put32(bytes, kFirstDirectoryAt, chain[0]);
  for (std::size_t j = 0; j < chain.size(); ++j) {
    // Each chain sector's table entry names the next one, and the last gets kEndOfChain.
    put32(bytes, next(chain[j]), j + 1 < chain.size() ? chain[j + 1] : kEndOfChain);
  }

  for (std::size_t j = 0; j < directorySectors * perDirectory; ++j) {
    // Entry j goes in slot j % perDirectory of sector chain[j / perDirectory], and the 1 skips the
    // header. With 512-byte sectors, j = 5 lands at (1 + chain[1]) * 512 + 128.
    const std::size_t at = (1 + std::size_t{chain[j / perDirectory]}) * sectorSize + (j % perDirectory) * 128;
    const Entry unused;
    const Entry& e = j < layout.entries.size() ? layout.entries[j] : unused;
    // At most 32 UTF-16 units fit the 64-byte name field.
    for (std::size_t c = 0; c < e.name.size() && c < 32; ++c) put16(bytes, at + 2 * c, e.name[c]);
    put16(bytes, at + 0x40, j < layout.entries.size() ? e.nameBytes : 0);
    bytes[at + 0x42] = j < layout.entries.size() ? e.type : 0;
    put32(bytes, at + 0x44, e.left);
    put32(bytes, at + 0x48, e.right);
    put32(bytes, at + 0x4C, e.child);
    // The start sector sits at 0x74. Every stream is empty, so its size field stays 0.
    put32(bytes, at + 0x74, j < layout.entries.size() ? kEndOfChain : 0);
  }
  return bytes;
}

// The layout comes by value, so one const Layout serves many edited variants; patched and cut do
// the same with bytes.
Bytes edited(Layout layout, const std::function<void(Layout&)>& edit) {
  edit(layout);
  return compoundFile(layout);
}

Bytes patched(Bytes bytes, const std::function<void(Bytes&)>& patch) {
  patch(bytes);
  return bytes;
}

// Used here only to shorten a file.
Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

// The ofstream is a temporary, so it is flushed and closed at the end of its statement, before
// certainImportFilter opens the path.
std::string filterOf(const Bytes& bytes) {
  fakes::TempFolder folder;
  const std::string path = folder.at("book.xls");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return certainImportFilter(path);
}

struct Case {
  const char* what;
  Bytes bytes;
  std::string filter;
};

// Every case is checked even after a failure, and c.what names the one that failed.
void expectFilters(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(filterOf(c.bytes), c.filter) << c.what;
}

// Workbook is entry 2: linkTree puts 3 at the top, so Workbook is reached by 3's left link and
// then 1's right link.
const std::vector<std::u16string> kExcelStreams = {u"\x05SummaryInformation", u"Workbook", u"\x01" u"CompObj",
                                                   u"\x05" u"DocumentSummaryInformation", u"_VBA_PROJECT_CUR"};

TEST(CertainImportFilter, SoundCompoundFilesByWhatTheirTopLevelHolds) {
  // 31 units plus the terminator make a nameBytes of 64, the whole field.
  const std::u16string longest(31, u'x');  // the most a name may have: 64 bytes with the terminator
  // Nine names and the root are 10 entries, which need 3 directory sectors, 126..128. That makes
  // 129 sectors and 2 table sectors, and sector 128's entry lies in table sector 1.
  Layout beyondFirstTableSector = topLevel({u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"Workbook"});
  beyondFirstTableSector.firstDirectorySector = 126;  // sectors 126-128: the last is listed in table sector 1
  beyondFirstTableSector.directoryBackwards = true;
  Layout wideSectors = topLevel(kExcelStreams);
  // 4096-byte sectors hold 1024 table entries and 32 directory entries, and the table for sector k
  // sits at 4096 + 4k.
  wideSectors.shift = 12;
  Layout nested = topLevel({u"Storage"});
  // Entry 1 becomes a storage whose child is entry 2, so Workbook sits one level down and not at
  // the top.
  nested.entries[1].type = 1;
  nested.entries[1].child = 2;
  nested.entries.push_back(entry(u"Workbook"));

  expectFilters({
      {"a lone Workbook stream", compoundFile(topLevel({u"Workbook"})), kExcel97},
      {"Workbook among the streams Excel writes, reached through left and right links",
       compoundFile(topLevel(kExcelStreams)), kExcel97},
      {"4096-byte sectors", compoundFile(wideSectors), kExcel97},
      {"a directory of three sectors in backward order past the first table sector",
       compoundFile(beyondFirstTableSector), kExcel97},
      {"a name of the longest length beside Workbook", compoundFile(topLevel({longest, u"Workbook"})), kExcel97},
      {"a Book stream of Excel 5/95", compoundFile(topLevel({u"\x05SummaryInformation", u"Book"})), ""},
      {"Book beside Workbook", compoundFile(topLevel({u"Workbook", u"Book"})), ""},
      {"names compared without regard to case", compoundFile(topLevel({u"WORKBOOK"})), kExcel97},
      {"BOOK beside Workbook", compoundFile(topLevel({u"Workbook", u"BOOK"})), ""},
      {"encryptedpackage beside Workbook", compoundFile(topLevel({u"Workbook", u"encryptedpackage"})), ""},
      {"a storage named Workbook", edited(topLevel({u"Workbook"}), [](Layout& l) { l.entries[1].type = 1; }), ""},
      {"an encrypted package", compoundFile(topLevel({u"\x06" u"DataSpaces", u"EncryptionInfo", u"EncryptedPackage"})),
       ""},
      {"EncryptedPackage beside Workbook", compoundFile(topLevel({u"Workbook", u"EncryptedPackage"})), ""},
      {"no Workbook at all", compoundFile(topLevel({u"\x05SummaryInformation", u"WordDocument"})), ""},
      {"an empty root storage", compoundFile(topLevel({})), ""},
      {"Workbook only inside a storage", compoundFile(nested), ""},
      {"a longer name that starts as Workbook", compoundFile(topLevel({u"Workbook1"})), ""},
      {"a character whose low byte is W", compoundFile(topLevel({u"\u0157orkbook"})), ""},
      {"a recorded length that leaves out the last letter",
       edited(topLevel({u"Workbook"}), [](Layout& l) { l.entries[1].nameBytes = 16; }), ""},
  });
}

TEST(CertainImportFilter, DamagedCompoundFilesAreUncertain) {
  // Three entries fill one directory sector at sector 1, so sound is 1536 bytes long.
  const Layout book = topLevel({u"Workbook", u"\x05SummaryInformation"});
  const Bytes sound = compoundFile(book);
  ASSERT_EQ(filterOf(sound), kExcel97);
  // Six entries need directory sectors 1 and 2, chained 1 to 2; setting nextOf(2) back to 1 makes
  // the loop case.
  const Layout twoSectors = topLevel({u"Workbook", u"a", u"b", u"c", u"d"});
  const Bytes longer = compoundFile(twoSectors);
  ASSERT_EQ(filterOf(longer), kExcel97);
  // Sector 13952 leaves 13953 sectors, which need 110 table sectors, but the header lists only
  // 109.
  Layout farDirectory = book;  // the end of its chain is in table sector 109, which needs a further list
  farDirectory.firstDirectorySector = 109 * 128;
  // Each helper changes a fresh copy of sound or book, and the captured offsets and values are
  // copied into the patch.
  const auto header16 = [&](std::size_t at, std::uint16_t value) {
    return patched(sound, [=](Bytes& b) { put16(b, at, value); });
  };
  const auto header32 = [&](std::size_t at, std::uint32_t value) {
    return patched(sound, [=](Bytes& b) { put32(b, at, value); });
  };
  const auto nameBytes = [&](std::size_t id, std::uint16_t value) {
    return edited(book, [=](Layout& l) { l.entries[id].nameBytes = value; });
  };

  // Cutting 64 bytes leaves 1472 of 1536, inside the directory sector at 1024..1535. Child 4 and
  // left 3 point at or past the 4 slots, of which 3 hold entries. A name length of 66 overruns the
  // 64-byte field.
  expectFilters({
      {"the header cut short", cut(sound, 100), ""},
      {"nothing after the header", cut(sound, 512), ""},
      {"the file ending inside the directory", cut(sound, sound.size() - 64), ""},
      {"a sector shift of 10", header16(kShiftAt, 10), ""},
      {"a sector shift of 0", header16(kShiftAt, 0), ""},
      {"a sector shift too wide to shift by", header16(kShiftAt, 0xFFFF), ""},
      {"4096-byte sectors in a file laid out in 512", header16(kShiftAt, 12), ""},
      {"a directory that starts past the end", header32(kFirstDirectoryAt, 1000), ""},
      {"a directory that starts at a free sector", header32(kFirstDirectoryAt, kNone), ""},
      {"no directory sector at all", header32(kFirstDirectoryAt, kEndOfChain), ""},
      {"an allocation table past the end", header32(kTableListAt, 1000), ""},
      {"an allocation table listed as free", header32(kTableListAt, kNone), ""},
      {"a directory sector that is its own next", header32(nextOf(1), 1), ""},
      {"a directory chain that loops through two sectors", patched(longer, [](Bytes& b) { put32(b, nextOf(2), 1); }),
       ""},
      {"a directory chain that runs past the end", header32(nextOf(1), 1000), ""},
      {"an allocation table longer than the header lists", compoundFile(farDirectory), ""},
      {"a root that is a stream", edited(book, [](Layout& l) { l.entries[0].type = 2; }), ""},
      {"a child past the directory's end", edited(book, [](Layout& l) { l.entries[0].child = 4; }), ""},
      {"a sibling far past the directory's end", edited(book, [](Layout& l) { l.entries[1].right = 0x7FFFFFFF; }), ""},
      {"a sibling that is an unused entry", edited(book, [](Layout& l) { l.entries[1].left = 3; }), ""},
      {"an entry that is its own sibling", edited(book, [](Layout& l) { l.entries[1].left = 1; }), ""},
      {"siblings linked in a cycle", edited(book, [](Layout& l) { l.entries[2].left = 1; }), ""},
      {"a sibling link back to the root", edited(book, [](Layout& l) { l.entries[1].right = 0; }), ""},
      // On the entry beside Workbook: any entry read wrong makes the whole top level unsure.
      {"a name length of 0", nameBytes(2, 0), ""},
      {"a name length of 1", nameBytes(2, 1), ""},
      {"a name length past the name field", nameBytes(2, 66), ""},
      {"a name length past the directory", nameBytes(2, 0xFFFF), ""},
  });
}

TEST(CertainImportFilter, WhatIsNoCompoundFileIsUncertain) {
  // The ZIP local header signature padded with zeros to 2048 bytes.
  Bytes zip = {'P', 'K', 3, 4};
  zip.resize(2048, 0);
  const std::string text = "Workbook\nBook\n";
  expectFilters({
      {"an empty file", {}, ""},
      {"a zip package (.xlsx)", zip, ""},
      {"text", Bytes(text.begin(), text.end()), ""},
      {"the signature alone", cut(compoundFile(topLevel({u"Workbook"})), 8), ""},
  });
  fakes::TempFolder folder;
  // A path that does not exist and one that names a folder both give "".
  EXPECT_EQ(certainImportFilter(folder.at("missing.xls")), "");
  EXPECT_EQ(certainImportFilter(folder.folder("a folder.xls")), "");
}

// The corpus root comes from XLCONV_CORPUS, else the relative tests/corpus, which is resolved
// against the working directory.
std::string corpusFile(const std::string& name) {
  const char* corpus = std::getenv("XLCONV_CORPUS");
  return std::string(corpus ? corpus : "tests/corpus") + "/" + name;
}

TEST(CertainImportFilter, RealWorkbooks) {
  const struct {
    const char* name;
    const char* filter;
  } cases[] = {
      {"calamine/date.xls", kExcel97},
      {"calamine/any_sheets.xls", kExcel97},  // with macros
      {"calamine/picture.xls", kExcel97},
      {"xlrd/corrupted_error.xls", kExcel97},  // damaged records in a sound container
      {"xlrd/invalid_formula.xls", kExcel97},
      {"xlrd/profiles.xls", kExcel97},
      {"calamine/biff5_write.xls", ""},                // Excel 5/95
      {"calamine/too_small.xls", ""},                  // not a compound file
      {"xlrd/biff4_no_format_no_window2.xls", ""},     // Excel 4: bare records
      {"calamine/any_sheets.xlsx", ""},
  };
  for (const auto& c : cases) {
    const std::string path = corpusFile(c.name);
    // A missing corpus file ends the test, so that it cannot pass as an uncertain "" verdict.
    ASSERT_TRUE(std::ifstream(path).good()) << path;
    EXPECT_EQ(certainImportFilter(path), c.filter) << c.name;
  }
}

}  // namespace
}  // namespace xlconv

namespace xlconv {
namespace {

// Like filterOf, but it asks readFileFacts of a file named book.xlsx.
FileFacts factsOf(const Bytes& bytes) {
  fakes::TempFolder folder;
  const std::string path = folder.at("book.xlsx");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
  return readFileFacts(path);
}

// Rights management is no password: its package needs a sign-in, and says so apart.
TEST(FileFacts, RightsManagedPackagesAreToldFromPasswordOnes) {
  // A DataSpaces storage with a DRMContent stream and no EncryptionInfo, beside the password
  // package's streams below.
  const FileFacts irm = factsOf(compoundFile(topLevel({u"\x06" u"DataSpaces", u"\x09" u"DRMContent"})));
  EXPECT_TRUE(irm.rightsManaged);
  EXPECT_FALSE(irm.encrypted);
  const FileFacts password = factsOf(compoundFile(topLevel({u"\x06" u"DataSpaces", u"EncryptionInfo", u"EncryptedPackage"})));
  EXPECT_FALSE(password.rightsManaged);
  EXPECT_TRUE(password.encrypted);
}

}  // namespace
}  // namespace xlconv
