// The VBA project reader: compressed containers decompressed chunk by chunk, the dir
// stream's records stepped over to the module list, procedures told apart from comments,
// strings and the statements that only look like them, and real workbooks with and
// without a project.
#include "readers/vba_project.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/little_endian_bytes.h"
#include "fakes/temp_folder.h"
#include "readers/compound_file.h"

namespace xlconv {
namespace {

using fakes::Bytes;
using fakes::operator+;

// Each byte of s becomes one byte, so a std::string with any bytes, zero bytes included, turns
// into Bytes unchanged.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Little-endian: the low byte first, so le16(0x3E8) gives 0xE8 then 0x03; the bits above 16 are
// dropped.
Bytes le16(std::uint32_t v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)}; }
// The low half goes first, then the high half, so le32(0x00012345) gives 0x45, 0x23, 0x01, 0x00.
Bytes le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// Each UTF-16 code unit becomes two little-endian bytes. A character outside the BMP is written as
// its two surrogate units, each on its own.
Bytes utf16(const std::u16string& s) {
  Bytes bytes;
  for (const char16_t c : s) bytes = bytes + le16(c);
  return bytes;
}

// A compressed chunk's header: its size less 3, the signature 0b011, the compressed flag.
Bytes chunkHeader(std::size_t size, bool compressed) {
  // The size counts the 2 header bytes as well. For example, chunkHeader(4098, false) stores 4095
  // | 0x3000 = 0x3FFF, which marks a stored chunk of 4096 raw bytes.
  return le16(static_cast<std::uint32_t>((size - 3) | 0x3000 | (compressed ? 0x8000 : 0)));
}
// The +2 adds the header's own two bytes to the size, so the size the header states covers the
// whole chunk.
Bytes compressedChunk(const Bytes& tokens) { return chunkHeader(tokens.size() + 2, true) + tokens; }

// A chunk holding s as literal tokens only (s short enough for one chunk).
Bytes literalChunk(const std::string& s) {
  // For "Attribute" (9 characters) the tokens are a flag byte, 8 characters, a flag byte and 1
  // character: 11 bytes, which gives a chunk of 13 bytes and a header of 0xB00A.
  Bytes tokens;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A zero flag byte comes before each group of eight tokens; its 0 bits mark all eight as
    // literals.
    if (i % 8 == 0) tokens.push_back(0x00);
    tokens.push_back(static_cast<unsigned char>(s[i]));
  }
  return compressedChunk(tokens);
}
// The leading 0x01 is the container's signature byte. The "no signature byte" case shows that 0x00
// in its place is rejected.
Bytes literalContainer(const std::string& s) { return Bytes{0x01} + literalChunk(s); }

// With XLCONV_WRITE_SEEDS naming a folder, bytes are written there as a seed for fuzzing.
void writeSeed(const std::string& name, const Bytes& bytes) {
  // With the variable unset, the helper does nothing, so an ordinary test run writes no files.
  const char* folder = std::getenv("XLCONV_WRITE_SEEDS");
  if (!folder) return;
  std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A write that fails is reported as a test failure that names the seed.
  ASSERT_TRUE(out.good()) << name;
}

// The run case, traced: flag byte 0x02 makes the second token a copy. After 1 byte of output,
// 0x0007 gives offset 0 + 1 = 1 and length 7 + 3 = 10. Copying from one byte back repeats 'a',
// which gives 1 + 10 = 11 bytes.
TEST(VbaDecompression, Containers) {
  // 4096 bytes fill a chunk exactly, the most a chunk may decompress to; they make up the stored
  // chunks below.
  const Bytes raw(4096, 'x');
  const struct {
    const char* what;
    Bytes container;
    bool sound;
    std::string text;
    // A limit of 1 MiB, far above every case's output, applies unless a case sets its own.
    std::size_t limit = 1 << 20;
  } cases[] = {
      {"no chunk", {0x01}, true, ""},
      {"literals", literalContainer("Attribute"), true, "Attribute"},
      // After 3 bytes a copy token's 4 high bits are the offset less 1, the rest the length less 3.
      {"a copy that overlaps what it writes", Bytes{0x01} + compressedChunk(Bytes{0x08, 'a', 'b', 'c'} + le16(0x2003)),
       true, "abcabcabc"},
      {"a run from one byte", Bytes{0x01} + compressedChunk(Bytes{0x02, 'a'} + le16(0x0007)), true, "aaaaaaaaaaa"},
      // Past 16 bytes of the chunk the offset takes 5 bits: 0x8000 is offset 17, length 3.
      {"the offset widens with the chunk",
       Bytes{0x01} + compressedChunk(Bytes{0x00} + text("abcdefgh") + Bytes{0x00} + text("ijklmnop") +
                                     Bytes{0x02, 'q'} + le16(0x8000)),
       true, "abcdefghijklmnopqabc"},
      {"a chunk stored as it is", Bytes{0x01} + chunkHeader(4098, false) + raw, true, std::string(4096, 'x')},
      {"a stored chunk, then a compressed one", Bytes{0x01} + chunkHeader(4098, false) + raw + literalChunk("ab"), true,
       std::string(4096, 'x') + "ab"},
      {"a stored chunk cut short", Bytes{0x01} + chunkHeader(4098, false) + Bytes(4000, 'x'), false, ""},
      {"no signature byte", Bytes{0x00} + literalChunk("ab"), false, ""},
      {"a chunk without its signature", Bytes{0x01} + le16(0x8003) + Bytes{0x00, 'a', 'b', 'c'}, false, ""},
      {"a chunk longer than the container", Bytes{0x01} + chunkHeader(10, true) + Bytes{0x00, 'a'}, false, ""},
      {"a copy before the container's start", Bytes{0x01} + compressedChunk(Bytes{0x01} + le16(0x0000)), false, ""},
      {"a copy further back than the chunk has", Bytes{0x01} + compressedChunk(Bytes{0x04, 'a', 'b'} + le16(0x2000)),
       false, "ab"},
      // A copy reaches back within its own chunk only, though the one before has bytes.
      {"a copy into the chunk before",
       Bytes{0x01} + chunkHeader(4098, false) + raw + compressedChunk(Bytes{0x02, 'a'} + le16(0x1000)), false,
       std::string(4096, 'x') + "a"},
      {"a chunk past 4096 bytes", Bytes{0x01} + compressedChunk(Bytes{0x02, 'a'} + le16(0x0FFC) + Bytes{'b'}), false,
       std::string(4096, 'a')},
      {"a copy past 4096 bytes", Bytes{0x01} + compressedChunk(Bytes{0x02, 'a'} + le16(0x0FFF)), false, "a"},
      {"a copy token cut short", Bytes{0x01} + compressedChunk(Bytes{0x02, 'a', 0x07}), false, "a"},
      {"at the limit", Bytes{0x01} + compressedChunk(Bytes{0x08, 'a', 'b', 'c'} + le16(0x2003)), true, "abcabcabc", 9},
      {"past the limit", Bytes{0x01} + compressedChunk(Bytes{0x08, 'a', 'b', 'c'} + le16(0x2003)), false, "abcabcab",
       8},
      {"a stored chunk past the limit", Bytes{0x01} + chunkHeader(4098, false) + raw, false, std::string(100, 'x'),
       100},
  };
  for (const auto& c : cases) {
    // out is seeded with other text, so that each case's expected text proves decompressVba
    // replaces out rather than appending to it.
    std::string out = "left over";
    // Both results are checked: the cases that fail still expect exactly the bytes decoded before
    // the damage, and never more than the limit.
    EXPECT_EQ(decompressVba(c.container.data(), c.container.size(), out, c.limit), c.sound) << c.what;
    EXPECT_EQ(out, c.text) << c.what;
  }
  std::string out;
  // A null pointer of size zero has no signature byte, so it must fail without being read.
  EXPECT_FALSE(decompressVba(nullptr, 0, out, 100)) << "no bytes at all";
}

// A dir record: a 2-byte id, a 4-byte size counting only the data, then the data.
Bytes record(std::uint16_t id, const Bytes& data) {
  return le16(id) + le32(static_cast<std::uint32_t>(data.size())) + data;
}

// The records of a project and its references before the modules, each variant of a
// reference among them. The references' size fields are ones a reader must not believe.
Bytes projectAndReferences() {
  // The version record is written field by field, because its data runs past the 4 bytes its size
  // field states. A parser that trusted that size would land 2 bytes early.
  const Bytes information = record(0x0001, le32(1)) + record(0x004A, le32(2)) + record(0x0002, le32(0x409)) +
                            record(0x0014, le32(0x409)) + record(0x0003, le16(1251)) +
                            record(0x0004, text("VBAProject")) + record(0x0005, text("doc")) +
                            record(0x0040, utf16(u"doc")) + record(0x0006, text("help")) +
                            record(0x003D, utf16(u"help")) + record(0x0007, le32(0)) + record(0x0008, le32(0)) +
                            // The version: its size field says 4, a 4-byte major and a 2-byte minor follow.
                            le16(0x0009) + le32(4) + le32(0x5A1E) + le16(0x0019) + record(0x000C, text("A = 1")) +
                            record(0x003C, utf16(u"A = 1"));
  const Bytes name = record(0x0016, text("stdole")) + record(0x003E, utf16(u"stdole"));
  const Bytes libid = text("*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#stdole2.tlb#OLE Automation");
  // The outer size field is 0, although a length, the libid text and two trailing fields follow.
  // The parser has to step over them by their own lengths.
  const Bytes registered =
      le16(0x000D) + le32(0) + le32(static_cast<std::uint32_t>(libid.size())) + libid + le32(0) + le16(0);
  const Bytes twiddled = text("*\\G{00000000-0000-0000-0000-000000000000}#0.0#0#MSForms.twd");
  // The size fields written here, 1 and 3, match none of the bytes that follow them. The 16 bytes
  // of 0xAB and the final le32 stand in for fields the parser must skip by position.
  const Bytes control = record(0x0033, text("*\\G{0D452EE1-E08F-101A-852E-02608C4D0BB4}#2.0#0#FM20.DLL")) +
                        le16(0x002F) + le32(1) + le32(static_cast<std::uint32_t>(twiddled.size())) + twiddled +
                        le32(0) + le16(0) + record(0x0016, text("MSForms")) + record(0x003E, utf16(u"MSForms")) +
                        le16(0x0030) + le32(3) + le32(static_cast<std::uint32_t>(libid.size())) + libid + le32(0) +
                        le16(0) + Bytes(16, 0xAB) + le32(0x1234);
  // Again the outer size is 0. The first length (5) covers "C:\a" plus the 'b' appended after it.
  const Bytes project =
      le16(0x000E) + le32(0) + le32(5) + text("C:\\a") + Bytes{'b'} + le32(1) + text("b") + le32(1) + le16(0);
  // Every reference is preceded by its name records, so the parser meets names followed by each
  // kind of reference in turn.
  return information + name + registered + record(0x0016, text("MSForms")) + record(0x003E, utf16(u"MSForms")) +
         control + record(0x0016, text("Other")) + record(0x003E, utf16(u"Other")) + project;
}

// One module's records. It ends with 0x002B, the record whose absence makes the "a module without
// a terminator" case fail. The 0x0031 record carries the text offset as 4 bytes.
Bytes moduleRecords(const std::string& name, const std::u16string& unicodeName, const std::u16string& stream,
                    std::uint32_t offset) {
  return record(0x0019, text(name)) + record(0x0047, utf16(unicodeName)) + record(0x001A, text(name)) +
         record(0x0032, utf16(stream)) + record(0x001C, Bytes{}) + record(0x0048, Bytes{}) +
         record(0x0031, le32(offset)) + record(0x001E, le32(0)) + record(0x002C, le16(0xFFFF)) +
         record(0x0021, Bytes{}) + record(0x0025, Bytes{}) + record(0x002B, Bytes{});
}

// The count record states how many modules follow; parseVbaDir compares this number with the
// modules it reads.
Bytes modulesRecord(std::uint32_t count) { return record(0x000F, le16(count)) + record(0x0013, le16(0xFFFF)); }
const Bytes kFirst = moduleRecords("Module1", u"Module1", u"Module1", 0x3E8);
// The name record holds non-ASCII code-page bytes, which must come back exactly as stored. The
// stream name must instead come from the Unicode stream record.
const Bytes kSecond = moduleRecords("\xcb\xe8\xf1\xf2\x31", u"Лист1", u"Лист1", 0x2F1);
// The dir's terminator has no data. Without it, no dir is whole, as CutAnywhere checks.
const Bytes kTerminator = record(0x0010, Bytes{});

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(VbaDir, ModulesAfterTheProjectAndItsReferences) {
  const Bytes dir = projectAndReferences() + modulesRecord(2) + kFirst + kSecond + kTerminator;
  // The seeds are written in two forms: the raw dir, and the dir wrapped in a compressed
  // container, for fuzzing each reader.
  writeSeed("vba-dir.bin", dir);
  writeSeed("vba-dir-container.bin", literalContainer(asText(dir)));
  bool whole = false;
  const std::vector<VbaModuleEntry> modules = parseVbaDir(asText(dir), whole);
  EXPECT_TRUE(whole);
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].name, "Module1");
  EXPECT_EQ(modules[0].unicodeName, u"Module1");
  EXPECT_EQ(modules[0].streamName, u"Module1");
  EXPECT_EQ(modules[0].textOffset, 0x3E8u);
  EXPECT_EQ(modules[1].name, "\xcb\xe8\xf1\xf2\x31") << "the code page's bytes";
  EXPECT_EQ(modules[1].streamName, u"Лист1") << "the stream's name from its Unicode record";
  EXPECT_EQ(modules[1].textOffset, 0x2F1u);

  // Without the Unicode record the stream's name is the bytes of the other.
  const Bytes plain =
      record(0x0019, text("A")) + record(0x001A, text("A")) + record(0x0031, le32(9)) + record(0x002B, Bytes{});
  const std::vector<VbaModuleEntry> one = parseVbaDir(asText(modulesRecord(1) + plain + kTerminator), whole);
  EXPECT_TRUE(whole);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].streamName, u"A");
  EXPECT_TRUE(one[0].unicodeName.empty());
}

// Wherever the dir ends early, the modules before the cut are kept, and the dir is not whole.
TEST(VbaDir, CutAnywhere) {
  const Bytes head = projectAndReferences() + modulesRecord(2);
  const Bytes dir = head + kFirst + kSecond + kTerminator;
  const std::size_t firstEnd = head.size() + kFirst.size(), secondEnd = firstEnd + kSecond.size();
  // Every prefix shorter than the whole dir is tried, from size 0 up to the one that lacks only
  // the terminator's last byte.
  for (std::size_t size = 0; size < dir.size(); ++size) {
    bool whole = true;
    const std::vector<VbaModuleEntry> modules = parseVbaDir(asText(dir).substr(0, size), whole);
    EXPECT_FALSE(whole) << size;
    // A module counts from the prefix that ends exactly at its last record. At size == firstEnd
    // one module is expected; one byte less gives none.
    EXPECT_EQ(modules.size(), std::size_t{size >= firstEnd} + std::size_t{size >= secondEnd}) << size;
  }
}

// Each damaged module sits between kFirst and kSecond. A result of exactly one module therefore
// shows that reading stopped there and that kSecond, though sound, was not recovered.
TEST(VbaDir, DamagedRecordsStopTheReading) {
  const Bytes head = projectAndReferences() + modulesRecord(2);
  const Bytes shortOffset =
      record(0x0019, text("B")) + record(0x001A, text("B")) + record(0x0031, le16(9)) + record(0x002B, Bytes{});
  const Bytes noOffset = record(0x0019, text("B")) + record(0x001A, text("B")) + record(0x002B, Bytes{});
  const Bytes unterminated = record(0x0019, text("B")) + record(0x001A, text("B")) + record(0x0031, le32(9));
  // The size 0xFFFFFFF0 lies far beyond the dir. The parser must stop without reading past the
  // end, whatever a sum of position and size would give.
  const Bytes oversized = le16(0x0019) + le32(0xFFFFFFF0) + text("B");
  const struct {
    const char* what;
    Bytes dir;
    std::size_t modules;
  } cases[] = {
      {"an offset of two bytes", head + kFirst + shortOffset + kSecond + kTerminator, 1},
      {"a module without an offset", head + kFirst + noOffset + kSecond + kTerminator, 1},
      {"a module without a terminator", head + kFirst + unterminated + kSecond + kTerminator, 1},
      {"a size past the end", head + kFirst + oversized + kSecond + kTerminator, 1},
      {"fewer modules than counted", projectAndReferences() + modulesRecord(3) + kFirst + kSecond + kTerminator, 2},
  };
  // Each case must return only the modules read whole, and must still report the dir as not whole.
  for (const auto& c : cases) {
    bool whole = true;
    EXPECT_EQ(parseVbaDir(asText(c.dir), whole).size(), c.modules) << c.what;
    EXPECT_FALSE(whole) << c.what;
  }
}

// What Excel writes for a sheet that never had code.
const char kEmptySheet[] =
    "Attribute VB_Name = \"Sheet1\"\r\n"
    "Attribute VB_Base = \"0{00020820-0000-0000-C000-000000000046}\"\r\n"
    "Attribute VB_GlobalNameSpace = False\r\nAttribute VB_Creatable = False\r\n"
    "Attribute VB_PredeclaredId = True\r\nAttribute VB_Exposed = True\r\n"
    "Attribute VB_TemplateDerived = False\r\nAttribute VB_Customizable = True\r\nOption Explicit\r\n";

// Each case is a whole module source. The counts show which lines open procedures and which only
// look as though they do.
TEST(VbaSource, CountsProcedures) {
  const struct {
    const char* what;
    std::string source;
    std::size_t procedures;
  } cases[] = {
      {"a sheet's attributes", kEmptySheet, 0},
      {"nothing", "", 0},
      {"Sub", std::string(kEmptySheet) + "Sub Main()\r\n  MsgBox 1\r\nEnd Sub\r\n", 1},
      {"Function and each Property",
       "Function F() As Long\r\nEnd Function\r\nProperty Get P()\r\nEnd Property\r\n"
       "Property Let P(v)\r\nEnd Property\r\nProperty Set Q(o)\r\nEnd Property\r\n",
       4},
      {"modifiers", "Private Static Function F()\r\nPublic Sub A()\r\nFriend Property Get B()\r\nStatic Sub C()\r\n",
       4},
      {"any letter case", "public sub a()\r\nPRIVATE FUNCTION b()\r\nproperty LET c(v)\r\n", 3},
      {"a bracketed name", "Sub [Do It]()\r\n", 1},
      {"lines ended by LF or CR alone", "Sub a()\nEnd Sub\rSub b()\r\n", 2},
      {"End, Exit", "End Sub\r\nExit Function\r\nEnd Property\r\nExit Sub\r\n", 0},
      {"Declare",
       "Private Declare PtrSafe Function GetTickCount Lib \"kernel32\" () As Long\r\n"
       "Declare Sub Sleep Lib \"kernel32\" (ByVal ms As Long)\r\n",
       0},
      {"no procedure but words like one",
       "Subtotal = 1\r\nSub_x = 2\r\nFunctions = 3\r\nStatic count As Long\r\n"
       "Private value As Integer\r\nPublic Event Changed()\r\nProperty = 1\r\n",
       0},
      {"a quote comment", "' Sub x()\r\n  x = 1 ' Sub y()\r\n", 0},
      {"Rem", "Rem Sub x\r\nx = 1: Rem Sub y\r\nREM\tFunction z\r\n", 0},
      {"Rem makes ':' no separator", "Rem note: Sub x()\r\n", 0},
      {"Rem ends with its line", "Rem note\r\nSub x()\r\n", 1},
      {"a string on a line that starts with a statement", "MsgBox \"Sub x\"\r\nx = \"a\"\": Sub y\"\r\n", 0},
      {"statements after ':'", "Sub a(): End Sub\r\n", 1},
      {"a declaration over continued lines", "Private _\r\n    Sub x( _\r\n a)\r\n", 1},
      {"a comment continued", "' note _\r\nSub x()\r\nRem note _\r\nFunction y()\r\n", 0},
      {"a continuation ends", "x = a _\r\n  & b\r\nSub y()\r\n", 1},
      {"an underscore ending a name is no continuation", "x = a_\r\nSub y()\r\n", 1},
  };
  // Each case's name is printed beside a failure, so the mismatching source can be found.
  for (const auto& c : cases) EXPECT_EQ(countProcedures(c.source), c.procedures) << c.what;
}

std::string corpusFile(const std::string& name) {
  const char* corpus = std::getenv("XLCONV_CORPUS");
  // XLCONV_CORPUS, when set, replaces the default corpus folder.
  return std::string(corpus ? corpus : "/work/main/tests/corpus") + "/" + name;
}

std::string describe(const VbaProject& project) {
  // All four fields go into one string, so one comparison shows the whole project on a mismatch.
  // For example, "present readable 1/1" means a project storage, read fully, with 1 module holding
  // 1 procedure.
  return std::string(project.present ? "present" : "absent") + (project.readable ? " readable " : " unreadable ") +
         std::to_string(project.modules) + "/" + std::to_string(project.procedures);
}

TEST(VbaProject, RealWorkbooks) {
  const struct {
    const char* name;
    const char* project;
  } cases[] = {
      {"calamine/issues.xls", "present readable 1/1"},      // a module with one Sub beside empty sheet modules
      {"calamine/any_sheets.xls", "present readable 0/0"},  // empty modules only, their streams named in Cyrillic
      {"calamine/date.xls", "absent unreadable 0/0"},
      {"calamine/too_small.xls", "absent unreadable 0/0"},  // no compound file
      {"calamine/any_sheets.xlsx", "absent unreadable 0/0"},
  };
  for (const auto& c : cases) {
    const std::string path = corpusFile(c.name);
    // A missing corpus file fails here. Otherwise readVbaProject would report it as "absent",
    // which could pass the cases that expect absence.
    ASSERT_TRUE(std::ifstream(path).good()) << path;
    EXPECT_EQ(describe(readVbaProject(path)), c.project) << c.name;
  }
  fakes::TempFolder folder;
  // A path that does not exist gives the same result as a workbook without a project; it does not
  // raise an error.
  EXPECT_EQ(describe(readVbaProject(folder.at("missing.xls"))), "absent unreadable 0/0");
}

// A module whose source cannot be decompressed leaves the project unreadable; the file's
// other modules are still read.
TEST(VbaProject, DamagedModule) {
  const std::string path = corpusFile("calamine/issues.xls");
  std::ifstream in(path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file is opened a second time as a compound file, to find the module's stream and its
  // offset; the raw bytes above are what gets changed.
  CompoundFile compound(path);
  Bytes dir, module;
  ASSERT_TRUE(compound.readStreamAt(u"_VBA_PROJECT_CUR/VBA/dir", dir));
  std::string dirText;
  // The dir is decompressed and parsed here as readVbaProject would do it, to learn the module's
  // text offset.
  ASSERT_TRUE(decompressVba(dir.data(), dir.size(), dirText, 1 << 20));
  const std::vector<VbaModuleEntry> modules = parseVbaDir(dirText);
  const auto code =
      std::find_if(modules.begin(), modules.end(), [](const VbaModuleEntry& m) { return m.name == "testVBA"; });
  ASSERT_NE(code, modules.end());
  ASSERT_TRUE(compound.readStreamAt(u"_VBA_PROJECT_CUR/VBA/testVBA", module));
  // The source's first bytes as the file holds them, its signature byte made wrong.
  const auto source = module.begin() + code->textOffset;
  // The source's first 32 bytes are looked up in the raw file, which works only where they lie
  // together in one place. The first match is taken.
  const auto at = std::search(file.begin(), file.end(), source, source + 32);
  ASSERT_NE(at, file.end());
  // The container's signature byte must be 0x01. Setting it to 0x02 damages only this module, and
  // keeps the stream's size and every other byte as they were.
  ASSERT_EQ(*at, 0x01);
  *at = 0x02;
  fakes::TempFolder folder;
  const std::string damaged = folder.at("damaged.xls");
  std::ofstream(damaged, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // The project stays present but is unreadable. The count is 0/0 because the damaged module was
  // the only one with a procedure, and the other modules read are empty.
  EXPECT_EQ(describe(readVbaProject(damaged)), "present unreadable 0/0");
}

}  // namespace
}  // namespace xlconv
