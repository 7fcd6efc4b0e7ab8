// The results an .xls stored for its formula cells, read from the workbook stream's
// records: each kind of result, the sheet list, BIFF5's narrow text, and streams that are
// encrypted, cut short or lie about their lengths (what came before the damage is kept).
#include "engine/cached_results.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

namespace xlconv {
namespace {

using Bytes = std::vector<unsigned char>;

// These are the only BOF versions the parser accepts; any other version in the first BOF yields no
// sheets.
const std::uint16_t kBiff8 = 0x0600, kBiff5 = 0x0500;

// Joins byte runs. It builds every record and stream below; a is taken by value so it can be
// extended and returned.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Values are written little-endian, as le16 and le32 read them back. Only the low 16 bits of the
// value are kept.
Bytes u16(std::uint32_t value) { return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)}; }
Bytes u32(std::uint32_t value) { return u16(value & 0xFFFF) + u16(value >> 16); }
// One byte per character, the width a flags byte of 0 selects.
Bytes chars8(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Two little-endian bytes per UTF-16 unit, the width a flags byte of 1 selects.
Bytes chars16(const std::u16string& text) {
  Bytes bytes;
  for (const char16_t c : text) bytes = bytes + u16(c);
  return bytes;
}

// A record is its 16-bit type, its 16-bit data length, then the data: the layout Records::next
// walks.
Bytes record(std::uint16_t type, const Bytes& data) { return u16(type) + u16(static_cast<std::uint32_t>(data.size())) + data; }

// A BOF of the globals (5), a worksheet (0x10) or a chart (0x20).
Bytes bof(std::uint16_t version, std::uint16_t kind) {
  // The BIFF8 BOF carries 8 more bytes than BIFF5's, so its record is 20 bytes long against 12.
  // The damage tests count offsets on these sizes.
  Bytes data = u16(version) + u16(kind) + u16(0x0DBB) + u16(0x07CC);
  if (version == kBiff8) data = data + u32(0) + u32(0x0006);
  return record(0x0809, data);
}
// An EOF has no data, so it is 4 bytes in all; the stream builder counts this size for the
// globals' end.
const Bytes kEof = record(0x000A, {});

// A FORMULA record: the result's 8 bytes, then flags, the cache field and no tokens.
Bytes formula(std::uint16_t row, std::uint16_t column, const Bytes& result) {
  // The data is row, column, format 15, the 8 result bytes, 2 flag bytes, 4 cache bytes and a
  // token length of 0. That makes 22 data bytes (26 with the header), over the 20 the parser
  // needs.
  return record(0x0006, u16(row) + u16(column) + u16(15) + result + u16(0) + u32(0) + u16(0));
}
Bytes number(std::uint16_t row, std::uint16_t column, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // The double's bits go in low half first, so the 8 result bytes are in the little-endian order
  // doubleOf reassembles.
  return formula(row, column, u32(static_cast<std::uint32_t>(bits)) + u32(static_cast<std::uint32_t>(bits >> 32)));
}
// A result marked by 0xFFFF in its last bytes: 0 text, 1 logical, 2 error, 3 empty text.
Bytes marked(std::uint16_t row, std::uint16_t column, unsigned char kind, unsigned char value = 0) {
  // The kind goes in byte 0 and the value in byte 2, where readFormula looks once bytes 6 and 7
  // read 0xFFFF.
  return formula(row, column, Bytes{kind, 0, value, 0, 0, 0, 0xFF, 0xFF});
}
// Kind 0 makes the parser wait for the next STRING record to supply the text.
Bytes textFormula(std::uint16_t row, std::uint16_t column) { return marked(row, column, 0); }

// A BIFF8 STRING is a count, flags byte 0 and one byte per character; string16 below uses flags
// byte 1 and two bytes per character.
Bytes string8(const std::string& text) {
  return record(0x0207, u16(static_cast<std::uint32_t>(text.size())) + Bytes{0} + chars8(text));
}
Bytes string16(const std::u16string& text) {
  return record(0x0207, u16(static_cast<std::uint32_t>(text.size())) + Bytes{1} + chars16(text));
}
// BIFF5's STRING has no flags byte: the count is followed directly by the code-page bytes.
Bytes string5(const std::string& text) { return record(0x0207, u16(static_cast<std::uint32_t>(text.size())) + chars8(text)); }
// For text, a CONTINUE's data opens with its own flags byte, which sets the width of the
// characters after it.
Bytes continued(const Bytes& data) { return record(0x003C, data); }
// A NUMBER cell at row 9, column 9. It is one of the cell records that end a text formula's wait
// for its STRING.
const Bytes kNumberCell = record(0x0203, u16(9) + u16(9) + u16(15) + Bytes(8, 0));
// Shared-formula and array records are not cell records, so a STRING after them still belongs to
// the text formula before them.
const Bytes kSharedFormula = record(0x04BC, u16(0) + u16(3) + Bytes{0, 0} + Bytes{0, 4} + u16(0));
const Bytes kArray = record(0x0221, u16(0) + u16(3) + Bytes{0, 0} + u16(0) + u32(0) + u16(0));

// One sheet to write: its BOUNDSHEET entry and the records of its substream. stream() opens every
// substream with a worksheet BOF whatever the type, so only the BOUNDSHEET type decides whether
// the parser keeps the sheet.
struct Sheet {
  Sheet(std::u16string name_, Bytes records_, unsigned char type_ = 0, std::optional<std::uint32_t> offset_ = {})
      : name(std::move(name_)), records(std::move(records_)), type(type_), offset(offset_) {}
  std::u16string name;
  Bytes records;           // between its BOF and its EOF
  unsigned char type = 0;  // 0 worksheet, 1 macro sheet, 2 chart, 6 module
  // Where its BOUNDSHEET says its BOF is, instead of its own substream's place.
  std::optional<std::uint32_t> offset;
};

// A whole workbook stream: the globals BOF, any extra globals records, one BOUNDSHEET per sheet,
// the globals EOF, then the substreams.
struct Book {
  explicit Book(std::vector<Sheet> sheets_ = {}, std::uint16_t version_ = kBiff8)
      : version(version_), sheets(std::move(sheets_)) {}
  std::uint16_t version = kBiff8;
  Bytes globals;  // records before the sheet list
  std::vector<Sheet> sheets;
  bool backwards = false;  // the substreams in the opposite order of the sheet list
};

// The BOUNDSHEET holds a 4-byte offset, a visibility byte 0, the type byte, then the name. A BIFF8
// name switches to two bytes per character only when some character is above 0xFF, as in "Лист"
// but not "Ünïcode".
Bytes boundSheet(const Book& book, const Sheet& sheet, std::uint32_t offset) {
  Bytes name;
  if (book.version == kBiff5) {
    for (const char16_t c : sheet.name) name.push_back(static_cast<unsigned char>(c));
    // The length byte goes in front once the characters are in place.
    name.insert(name.begin(), static_cast<unsigned char>(sheet.name.size()));
  } else {
    const bool wide = std::any_of(sheet.name.begin(), sheet.name.end(), [](char16_t c) { return c > 0xFF; });
    name = Bytes{static_cast<unsigned char>(sheet.name.size()), wide ? std::uint8_t{1} : std::uint8_t{0}};
    for (const char16_t c : sheet.name) name = name + (wide ? u16(c) : Bytes{static_cast<unsigned char>(c)});
  }
  return record(0x0085, u32(offset) + Bytes{0, sheet.type} + name);
}

Bytes stream(const Book& book) {
  std::vector<Bytes> substreams;
  for (const Sheet& sheet : book.sheets) substreams.push_back(bof(book.version, 0x10) + sheet.records + kEof);
  Bytes globals = bof(book.version, 5) + book.globals;
  // The first substream starts after the globals, every BOUNDSHEET and the EOF. The BOUNDSHEETs
  // are measured with offset 0, since an offset never changes a record's length.
  std::size_t at = globals.size() + kEof.size();
  for (const Sheet& sheet : book.sheets) at += boundSheet(book, sheet, 0).size();
  std::vector<std::uint32_t> offsets(book.sheets.size());
  for (std::size_t k = 0; k < book.sheets.size(); ++k) {
    // With backwards set, the last sheet is laid out first, so offsets descend along the sheet
    // list and only the parser's sort by offset reads them in stream order.
    const std::size_t i = book.backwards ? book.sheets.size() - 1 - k : k;
    offsets[i] = static_cast<std::uint32_t>(at);
    at += substreams[i].size();
  }
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    // A sheet's own offset, when given, replaces the real one so the BOUNDSHEET can point
    // anywhere.
    globals = globals + boundSheet(book, book.sheets[i], book.sheets[i].offset.value_or(offsets[i]));
  }
  Bytes all = globals + kEof;
  for (std::size_t k = 0; k < book.sheets.size(); ++k) all = all + substreams[book.backwards ? book.sheets.size() - 1 - k : k];
  return all;
}

// A BIFF8 book with one worksheet, S, holding the given records.
Bytes oneSheet(const Bytes& records) { return stream(Book({{u"S", records}})); }

// Each UTF-16 unit is encoded on its own in one to three bytes, so expected strings can be written
// as UTF-8 literals.
std::string utf8(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Code-page bytes, with those past ASCII as \xHH.
std::string narrow(const std::string& bytes) {
  // Code-page bytes are shown without being decoded, so BIFF5 text compares byte for byte.
  std::string out;
  for (const char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
    out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : hex;
  }
  return out;
}

// "sheet: row,column=result ... | sheet: ...": numbers as %.17g, text in quotes (BIFF5's
// code-page text after an n), TRUE/FALSE, errors as #hex.
std::string describe(const CachedResults& results) {
  std::string out;
  for (const CachedSheet& sheet : results.sheets) {
    if (!out.empty()) out += " | ";
    // A BIFF8 sheet fills name and a BIFF5 sheet fills narrowName; the n prefix shows which one
    // was set.
    out += utf8(sheet.name) + (sheet.narrowName.empty() ? "" : "n" + narrow(sheet.narrowName)) + ":";
    for (const CachedCell& cell : sheet.cells) {
      const CachedResult& r = cell.result;
      char value[40] = "";
      if (r.kind == CachedResult::Kind::Number) std::snprintf(value, sizeof value, "%.17g", r.number);
      if (r.kind == CachedResult::Kind::Error) std::snprintf(value, sizeof value, "#%02X", r.error);
      // A logical result other than 0 or 1 prints "?", so a stray value fails the comparison.
      if (r.kind == CachedResult::Kind::Logical) std::snprintf(value, sizeof value, "%s", r.number == 1 ? "TRUE" : r.number == 0 ? "FALSE" : "?");
      std::string shown = value;
      if (r.kind == CachedResult::Kind::Text) {
        shown = r.narrowText.empty() ? "'" + utf8(r.text) + "'" : "n'" + narrow(r.narrowText) + "'";
        // If a result held both forms, the wide text is appended after "+", so neither form can go
        // unseen.
        if (!r.narrowText.empty() && !r.text.empty()) shown += "+'" + utf8(r.text) + "'";
      }
      out += " " + std::to_string(cell.row) + "," + std::to_string(cell.column) + "=" + shown;
    }
  }
  return out;
}

// what labels a failure; cells is the describe() text expected for the parsed stream.
struct Case {
  const char* what;
  Bytes stream;
  std::string cells;
};

void expectCells(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(describe(parseCachedResults(c.stream)), c.cells) << c.what;
}

TEST(CachedResults, EachKindOfResult) {
  // -1e300 prints at full precision as -1.0000000000000001e+300. The CONTINUE case splits 7
  // characters 2, 2, 0 and 3 across records whose widths are 1, 2, 1 and 1. A NUMBER cell or a new
  // formula ends a text formula's wait, so "late" is dropped and only 0,2 gets "own". The embedded
  // chart's BOF raises the depth, so its FORMULA at 5,5 is skipped.
  expectCells({
      {"a number", oneSheet(number(0, 0, 1.5) + number(1, 2, -1e300)), "S: 0,0=1.5 1,2=-1.0000000000000001e+300"},
      {"logical results, any nonzero byte true", oneSheet(marked(0, 0, 1, 1) + marked(0, 1, 1, 0) + marked(0, 2, 1, 7)),
       "S: 0,0=TRUE 0,1=FALSE 0,2=TRUE"},
      {"errors by their code", oneSheet(marked(0, 0, 2, 0x07) + marked(0, 1, 2, 0x2A)), "S: 0,0=#07 0,1=#2A"},
      {"an empty text result, which has no STRING", oneSheet(marked(3, 4, 3) + number(3, 5, 2)), "S: 3,4='' 3,5=2"},
      {"text of 8-bit characters", oneSheet(textFormula(0, 0) + string8("caf\xE9")), "S: 0,0='café'"},
      {"text of UTF-16 characters", oneSheet(textFormula(0, 0) + string16(u"Москва")), "S: 0,0='Москва'"},
      {"an empty STRING", oneSheet(textFormula(0, 0) + string8("")), "S: 0,0=''"},
      {"text continued in CONTINUE records, each of its own width",
       oneSheet(textFormula(0, 0) +
                record(0x0207, u16(7) + Bytes{0} + chars8("ab")) + continued(Bytes{1} + chars16(u"Жж")) +
                continued(Bytes{0}) + continued(Bytes{0} + chars8("cde"))),
       "S: 0,0='abЖжcde'"},
      {"a STRING after the SHRFMLA of a shared formula",
       oneSheet(textFormula(1, 0) + kSharedFormula + string8("shared") + textFormula(2, 0) + string8("next")),
       "S: 1,0='shared' 2,0='next'"},
      {"a STRING after an ARRAY", oneSheet(textFormula(1, 0) + kArray + string8("array")), "S: 1,0='array'"},
      {"a STRING after no text formula is no result", oneSheet(string8("stray") + number(0, 0, 1) + string8("x")),
       "S: 0,0=1"},
      {"a text formula whose STRING never comes before the next cell",
       oneSheet(textFormula(0, 0) + kNumberCell + string8("late") + textFormula(0, 1) + textFormula(0, 2) +
                string8("own")),
       "S: 0,2='own'"},
      {"a text formula at the sheet's end", oneSheet(number(0, 0, 1) + textFormula(0, 1)), "S: 0,0=1"},
      {"a marked result of no known kind", oneSheet(marked(0, 0, 4) + number(0, 1, 3)), "S: 0,1=3"},
      {"cells in the stream's order, the last row and column as stored",
       oneSheet(number(65535, 255, 1) + number(0, 0, 2) + number(7, 3, 3)), "S: 65535,255=1 0,0=2 7,3=3"},
      {"a chart embedded in the sheet, its records not the sheet's",
       oneSheet(number(0, 0, 1) + bof(kBiff8, 0x20) + number(5, 5, 9) + kEof + number(0, 1, 2)), "S: 0,0=1 0,1=2"},
  });
}

// The chart, macro sheet and module are dropped for their BOUNDSHEET types. The backwards layout
// shows that results follow the sheet list, not the order of the substreams.
TEST(CachedResults, WorksheetsInTheSheetListsOrder) {
  Book book;
  book.globals = record(0x0042, u16(1200));
  book.sheets = {{u"Data", number(0, 0, 1)},
                 {u"Chart1", {}, 2},
                 {u"Лист", textFormula(1, 1) + string8("x")},
                 {u"Macro1", number(0, 0, 3), 1},
                 {u"Module1", {}, 6},
                 {u"Ünïcode", number(2, 2, 4)}};
  book.backwards = true;
  const CachedResults results = parseCachedResults(stream(book));
  EXPECT_TRUE(results.biff8);
  EXPECT_EQ(results.codePage, 1200);
  EXPECT_EQ(describe(results), "Data: 0,0=1 | Лист: 1,1='x' | Ünïcode: 2,2=4");
}

// Sheet names and STRING text stay as code-page bytes, shown as \xHH, and the chart is dropped
// here as in BIFF8.
TEST(CachedResults, Biff5TextAndNamesInTheCodePage) {
  Book book;
  book.version = kBiff5;
  book.globals = record(0x0042, u16(1251));
  book.sheets = {{u"\xC4\xE0\xED", textFormula(0, 0) + string5("\xCF\xF0\xE8") + marked(0, 1, 1, 1) + number(0, 2, 5)},
                 {u"Chart", {}, 2},
                 {u"Two", textFormula(1, 0) + kSharedFormula + string5("ok")}};
  const CachedResults results = parseCachedResults(stream(book));
  EXPECT_FALSE(results.biff8);
  EXPECT_EQ(results.codePage, 1251);
  EXPECT_EQ(describe(results), "n\\xC4\\xE0\\xED: 0,0=n'\\xCF\\xF0\\xE8' 0,1=TRUE 0,2=5 | nTwo: 1,0=n'ok'");
  book.globals = {};
  // With no CODEPAGE record among the globals, the test expects 1252.
  EXPECT_EQ(parseCachedResults(stream(book)).codePage, 1252) << "no CODEPAGE record";
}

TEST(CachedResults, NoSheetsFromWhatIsNoReadableWorkbookStream) {
  // Each broken stream below is checked against this sound one, which is known to read.
  const Bytes sound = oneSheet(number(0, 0, 1));
  ASSERT_EQ(describe(parseCachedResults(sound)), "S: 0,0=1");
  Book encrypted;
  // FILEPASS comes before the sheet list, so the parser returns nothing even though a sheet with a
  // formula follows.
  encrypted.globals = record(0x002F, u16(1) + Bytes(52, 0));
  encrypted.sheets = {{u"S", number(0, 0, 1)}};
  // Byte 5 is the version's high byte after the 4-byte header, so 0x0600 becomes 0x0400, which
  // matches neither accepted version.
  Bytes biff4 = sound;
  biff4[5] = 0x04;  // the BOF's version
  // These records are valid, but the first is a CODEPAGE, so no BOF opens the stream.
  const Bytes records = record(0x0042, u16(1200)) + sound;
  // The short BOF has 1 data byte, under the 2 a version needs, and the sound stream's records
  // from byte 20 (past its real BOF) follow it. Cutting at 10 bytes leaves a BOF header that
  // claims 16 data bytes with only 6 present.
  expectCells({
      {"an empty stream", {}, ""},
      {"an encrypted stream (FILEPASS)", stream(encrypted), ""},
      {"an older version's BOF", biff4, ""},
      {"a stream that starts with no BOF", records, ""},
      {"a BOF too short for its version", record(0x0809, Bytes{0}) + Bytes(sound.begin() + 20, sound.end()), ""},
      {"a stream that ends inside the BOF", Bytes(sound.begin(), sound.begin() + 10), ""},
  });
}

TEST(CachedResults, DamageEndsTheSheetKeepingWhatCameBefore) {
  const Bytes sheet2 = number(5, 5, 5);
  const auto twoSheets = [&](const Bytes& first) { return stream(Book({{u"A", first}, {u"B", sheet2}})); };
  // Removing the final 4-byte EOF and 26-byte FORMULA and putting 10 bytes back leaves a header
  // claiming 22 bytes with 6 present. Records::next stops there, and only 0,0 survives.
  const Bytes cut = oneSheet(number(0, 0, 1) + number(0, 1, 2));
  const auto bookWith = [](std::vector<Sheet> sheets) { return stream(Book(std::move(sheets))); };
  // The second BOUNDSHEET has 9 data bytes, which leaves 1 byte after the fixed 8 for a
  // 9-character name. readBoundSheet fails, so the list stops after A and B is never listed.
  Bytes lyingName = bookWith({{u"A", number(0, 0, 1)}, {u"B", number(0, 0, 2)}});
  // The second BOUNDSHEET (after the BOF's 20 bytes and the first one's 13) claims 9 characters.
  lyingName[20 + 13 + 4 + 6] = 9;
  // A's BOUNDSHEET points past the substreams, at FORMULA records put there.
  const auto size = static_cast<std::uint32_t>(bookWith({{u"A", {}, 0, 0u}, {u"B", sheet2}}).size());
  // A finds a FORMULA instead of a BOF at that offset and yields no cells; B lies at a lower
  // offset, is read first and is unaffected.
  const Bytes noBof = bookWith({{u"A", {}, 0, size}, {u"B", sheet2}}) + number(9, 9, 9) + number(9, 9, 8);
  // A record that fails to read ends only its sheet: B's offset lies past where reading stopped,
  // so B is still read. A sheet pointing into the globals lies before the globals' end and is
  // skipped.
  expectCells({
      {"a record whose length runs past the stream's end", Bytes(cut.begin(), cut.end() - 4 - 26 + 10),
       "S: 0,0=1"},
      {"a FORMULA record too short for its result",
       twoSheets(number(0, 0, 1) + record(0x0006, Bytes(12, 0)) + number(0, 2, 3)), "A: 0,0=1 | B: 5,5=5"},
      {"a STRING that claims more characters than it holds",
       twoSheets(number(0, 0, 1) + textFormula(0, 1) + record(0x0207, u16(5) + Bytes{0} + chars8("abc")) +
                 number(0, 2, 3)),
       "A: 0,0=1 | B: 5,5=5"},
      {"a STRING that goes on in no CONTINUE record",
       twoSheets(textFormula(0, 1) + record(0x0207, u16(5) + Bytes{0} + chars8("abc")) + record(0x0201, Bytes(6, 0)) +
                 number(0, 2, 3)),
       "A: | B: 5,5=5"},
      {"a CONTINUE with no flags byte",
       twoSheets(textFormula(0, 1) + record(0x0207, u16(5) + Bytes{0} + chars8("abc")) + continued({}) +
                 continued(Bytes{0} + chars8("de"))),
       "A: | B: 5,5=5"},
      {"a STRING too short for its own count", twoSheets(textFormula(0, 1) + record(0x0207, Bytes{1, 0})),
       "A: | B: 5,5=5"},
      {"a BIFF5 STRING longer than its record",
       stream(Book({{u"A", number(0, 0, 1) + textFormula(0, 1) + record(0x0207, u16(9) + chars8("abc"))}}, kBiff5)),
       "nA: 0,0=1"},
      {"a sheet name longer than its BOUNDSHEET: the sheet list ends", lyingName, "A: 0,0=1"},
      {"a sheet whose BOF would be past the stream's end", bookWith({{u"A", {}, 0, 100000u}, {u"B", sheet2}}),
       "A: | B: 5,5=5"},
      {"a sheet whose offset is no BOF but a FORMULA", noBof, "A: | B: 5,5=5"},
      {"a sheet that points into the globals", bookWith({{u"A", {}, 0, 0u}, {u"B", sheet2}}), "A: | B: 5,5=5"},
  });
}

// However the stream is cut, the sheets read are those listed before the cut, and each
// holds a leading part of its cells.
TEST(CachedResults, EveryCutOfAStreamReadsALeadingPartOfItsCells) {
  // Text split across a CONTINUE, a shared-formula record between a text formula and its STRING,
  // and logical and error results put cuts inside each structure the parser follows.
  Book book;
  book.sheets = {{u"One", number(0, 0, 1) + textFormula(0, 1) + record(0x0207, u16(4) + Bytes{0} + chars8("ab")) +
                              continued(Bytes{1} + chars16(u"Жж")) + marked(0, 2, 1, 1)},
                 {u"Two", textFormula(1, 1) + kSharedFormula + string16(u"Москва") + marked(1, 2, 2, 7)}};
  const Bytes whole = stream(book);
  const CachedResults full = parseCachedResults(whole);
  ASSERT_EQ(describe(full), "One: 0,0=1 0,1='abЖж' 0,2=TRUE | Two: 1,1='Москва' 1,2=#07");
  // Every prefix is parsed, from empty to whole. None may add sheets, change a name, or give a
  // cell that the full stream lacks at that place.
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    const CachedResults part = parseCachedResults(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    ASSERT_LE(part.sheets.size(), full.sheets.size()) << size;
    for (std::size_t s = 0; s < part.sheets.size(); ++s) {
      const CachedSheet& got = part.sheets[s];
      const CachedSheet& all = full.sheets[s];
      EXPECT_EQ(utf8(got.name), utf8(all.name)) << size;
      ASSERT_LE(got.cells.size(), all.cells.size()) << size;
      CachedResults leading;
      leading.sheets = {got};
      CachedResults expected;
      expected.sheets = {all};
      // Cutting the full sheet's cells to the number read lets describe compare the prefix cell by
      // cell.
      expected.sheets[0].cells.resize(got.cells.size());
      EXPECT_EQ(describe(leading), describe(expected)) << size;
    }
  }
}

// The corpus folder comes from XLCONV_CORPUS when it is set; otherwise it is tests/corpus,
// relative to the working folder.
std::string corpusFile(const std::string& name) {
  const char* corpus = std::getenv("XLCONV_CORPUS");
  return std::string(corpus ? corpus : "tests/corpus") + "/" + name;
}

TEST(CachedResults, RealWorkbooks) {
  const struct {
    const char* name;
    const char* cells;
  } cases[] = {
      {"xlrd/formula_test_sjmachin.xls",
       "Sheet1: 2,1=0.14285714285714285 3,1='ABCDEF' 4,1='' 5,1=TRUE 6,1=#07 7,1='МОСКВА Москва' | Sheet2: | Sheet3:"},
      {"calamine/issues.xls",
       "datatypes: 2,0='ab' 3,0=FALSE | Sheet1: 1,0=0 | issue2: | issue5: | issue6: 2,0='ab' 3,0=FALSE"},
      {"calamine/xls_formula.xls", "Sheet1: 1,0=20 2,0=110 3,0=65 | Sheet2:"},
      {"xlrd/invalid_formula.xls", "Sheet1: 0,0=#17 | Sheet2: | Sheet3:"},
      {"calamine/biff5_write.xls", "nSheetJS:"},  // Excel 5/95: a Book stream
      {"calamine/any_sheets.xls", "Visible: | Hidden: | VeryHidden:"},  // hidden ones kept, a chart sheet left out
      {"xlconv/password.xls", ""},                                    // encrypted
      {"calamine/too_small.xls", ""},                                 // no compound file
      {"calamine/any_sheets.xlsx", ""},
  };
  for (const auto& c : cases) {
    const std::string path = corpusFile(c.name);
    // A missing corpus file fails here, rather than passing as the empty result several cases
    // expect.
    ASSERT_TRUE(std::ifstream(path).good()) << path;
    EXPECT_EQ(describe(readCachedResults(path)), c.cells) << c.name;
  }
  // A sheet of many shared formulas in a larger stream: the first and last of its results.
  const CachedResults profiles = readCachedResults(corpusFile("xlrd/profiles.xls"));
  // The fifth sheet's 336 results come from a larger stream than the hand-built ones; its first
  // result's place and value are checked.
  ASSERT_EQ(profiles.sheets.size(), 5u);
  const std::vector<CachedCell>& levels = profiles.sheets[4].cells;
  ASSERT_EQ(levels.size(), 336u);
  EXPECT_EQ(levels.front().row, 1);
  EXPECT_EQ(levels.front().column, 2);
  EXPECT_DOUBLE_EQ(levels.front().result.number, 265.21206);
  fakes::TempFolder folder;
  // A path that does not exist gives no sheets.
  EXPECT_TRUE(readCachedResults(folder.at("missing.xls")).sheets.empty());
}

}  // namespace
}  // namespace xlconv
