// The results an .xls stored for its formula cells, read from the workbook stream's
// records: each kind of result, the sheet list, BIFF5's narrow text, and streams that are
// encrypted, cut short or lie about their lengths (what came before the damage is kept).
// Then the cells of pivot table areas: each kind of value record, the shared strings as
// they are split over CONTINUE records, damaged cell records and the bound on their number.
#include "readers/cached_results.h"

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

// The version words each BOF carries; bof() adds more data only for kBiff8, and boundSheet() picks
// the name's layout by comparing against kBiff5.
const std::uint16_t kBiff8 = 0x0600, kBiff5 = 0x0500;

// a is taken by value, so the left operand's vector stays as it was and the sum is a new vector;
// every builder below joins fields this way, left to right in stream order.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Little-endian, low byte first, keeping only the low 16 bits: u16(0x0809) gives {0x09, 0x08}. u32
// is the low half then the high half, so u32(6) gives {6, 0, 0, 0}.
Bytes u16(std::uint32_t value) { return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)}; }
Bytes u32(std::uint32_t value) { return u16(value & 0xFFFF) + u16(value >> 16); }
// The string's bytes as they are, with no count or flags byte; the record builders add those.
Bytes chars8(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Each UTF-16 unit becomes two little-endian bytes, so u"Жж" becomes four bytes; a character
// outside the BMP would take its two surrogate units.
Bytes chars16(const std::u16string& text) {
  Bytes bytes;
  for (const char16_t c : text) bytes = bytes + u16(c);
  return bytes;
}

// Every record is a 4-byte header, type then data length, both 16-bit, followed by the data; kEof
// below is only that header, {0x0A, 0, 0, 0}.
Bytes record(std::uint16_t type, const Bytes& data) { return u16(type) + u16(static_cast<std::uint32_t>(data.size())) + data; }

// A BOF of the globals (5), a worksheet (0x10) or a chart (0x20).
Bytes bof(std::uint16_t version, std::uint16_t kind) {
  // Version, kind and two more words make 8 bytes of data, and BIFF8 adds 8 more, so a BIFF8 BOF
  // record is 4 + 16 = 20 bytes and a BIFF5 one is 12; the damage tests count with these sizes.
  Bytes data = u16(version) + u16(kind) + u16(0x0DBB) + u16(0x07CC);
  if (version == kBiff8) data = data + u32(0) + u32(0x0006);
  return record(0x0809, data);
}
const Bytes kEof = record(0x000A, {});

// A FORMULA record: the result's 8 bytes, then flags, the cache field and no tokens.
Bytes formula(std::uint16_t row, std::uint16_t column, const Bytes& result) {
  // The data is row, column, format 15, the 8 result bytes, zero flags, the zero 4-byte field and
  // a token count of 0: 22 bytes, so each FORMULA built here takes 26 bytes of the stream.
  return record(0x0006, u16(row) + u16(column) + u16(15) + result + u16(0) + u32(0) + u16(0));
}
Bytes number(std::uint16_t row, std::uint16_t column, double value) {
  // The double's bits are copied out whole and written low word first, the little-endian IEEE
  // layout: 1.5 is 0x3FF8000000000000, so the result bytes are 00 00 00 00 00 00 F8 3F.
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return formula(row, column, u32(static_cast<std::uint32_t>(bits)) + u32(static_cast<std::uint32_t>(bits >> 32)));
}
// A result marked by 0xFFFF in its last bytes: 0 text, 1 logical, 2 error, 3 empty text.
Bytes marked(std::uint16_t row, std::uint16_t column, unsigned char kind, unsigned char value = 0) {
  // Kind in byte 0, value in byte 2, 0xFF 0xFF in bytes 6 and 7. Read as a double, 16 top bits
  // that are all set make a NaN, so these 8 bytes cannot pass for a number result.
  return formula(row, column, Bytes{kind, 0, value, 0, 0, 0, 0xFF, 0xFF});
}
// A text result carries no characters itself; the tests put them in the STRING record that follows
// it.
Bytes textFormula(std::uint16_t row, std::uint16_t column) { return marked(row, column, 0); }

Bytes string8(const std::string& text) {
  // BIFF8 STRING: a 16-bit character count, a flags byte of 0 for one byte per character, then the
  // bytes. string16 sets the flags to 1 and writes two bytes per character, and string5 has no
  // flags byte at all.
  return record(0x0207, u16(static_cast<std::uint32_t>(text.size())) + Bytes{0} + chars8(text));
}
Bytes string16(const std::u16string& text) {
  return record(0x0207, u16(static_cast<std::uint32_t>(text.size())) + Bytes{1} + chars16(text));
}
Bytes string5(const std::string& text) { return record(0x0207, u16(static_cast<std::uint32_t>(text.size())) + chars8(text)); }
// A CONTINUE record. Callers put any flags byte at the start of its data themselves, so a test can
// leave the flags byte out.
Bytes continued(const Bytes& data) { return record(0x003C, data); }
// A NUMBER cell at 9,9 whose eight zero bytes are +0.0; the tests put it between a text formula
// and its STRING.
const Bytes kNumberCell = record(0x0203, u16(9) + u16(9) + u16(15) + Bytes(8, 0));
// The 0x04BC and ARRAY (0x0221) records that the tests put between a text formula and its STRING.
// Their fields are filler; the cases check only that a STRING after them still belongs to the
// formula.
const Bytes kSharedFormula = record(0x04BC, u16(0) + u16(3) + Bytes{0, 0} + Bytes{0, 4} + u16(0));
const Bytes kArray = record(0x0221, u16(0) + u16(3) + Bytes{0, 0} + u16(0) + u32(0) + u16(0));

struct Sheet {
  // The type defaults to a worksheet and the offset to none, so that stream() points the
  // BOUNDSHEET at the BOF where the sheet's substream really lands.
  Sheet(std::u16string name_, Bytes records_, unsigned char type_ = 0, std::optional<std::uint32_t> offset_ = {})
      : name(std::move(name_)), records(std::move(records_)), type(type_), offset(offset_) {}
  std::u16string name;
  Bytes records;           // between its BOF and its EOF
  unsigned char type = 0;  // 0 worksheet, 1 macro sheet, 2 chart, 6 module
  // Where its BOUNDSHEET says its BOF is, instead of its own substream's place.
  std::optional<std::uint32_t> offset;
};

// A BIFF8 book by default, its globals empty, its substreams written in the order of the sheet
// list.
struct Book {
  explicit Book(std::vector<Sheet> sheets_ = {}, std::uint16_t version_ = kBiff8)
      : version(version_), sheets(std::move(sheets_)) {}
  std::uint16_t version = kBiff8;
  Bytes globals;  // records before the sheet list
  std::vector<Sheet> sheets;
  bool backwards = false;  // the substreams in the opposite order of the sheet list
};

Bytes boundSheet(const Book& book, const Sheet& sheet, std::uint32_t offset) {
  // BIFF5 writes a count byte and one byte per character, each cut to its low byte. BIFF8 writes a
  // count byte, a flags byte, then one or two bytes per character; names over 255 characters would
  // lose count bits.
  Bytes name;
  if (book.version == kBiff5) {
    for (const char16_t c : sheet.name) name.push_back(static_cast<unsigned char>(c));
    name.insert(name.begin(), static_cast<unsigned char>(sheet.name.size()));
  } else {
    // A name with any character above 0xFF is written wholly in two-byte units, so "Лист" takes 8
    // bytes after its count and flags. "Ünïcode" keeps one byte per character because Ü and ï are
    // below 0x100.
    const bool wide = std::any_of(sheet.name.begin(), sheet.name.end(), [](char16_t c) { return c > 0xFF; });
    name = Bytes{static_cast<unsigned char>(sheet.name.size()), wide ? std::uint8_t{1} : std::uint8_t{0}};
    for (const char16_t c : sheet.name) name = name + (wide ? u16(c) : Bytes{static_cast<unsigned char>(c)});
  }
  // The data is the BOF offset, a 0 byte and the sheet's type, then the name. For "A" in BIFF8
  // that is 4 + 2 + 3 = 9 bytes, a 13-byte record, and the name's count byte sits 6 bytes into the
  // data.
  return record(0x0085, u32(offset) + Bytes{0, sheet.type} + name);
}

Bytes stream(const Book& book) {
  std::vector<Bytes> substreams;
  // Every substream opens with a worksheet BOF (kind 0x10) whatever the sheet's type, so only the
  // BOUNDSHEET's type byte sets chart, macro and module sheets apart.
  for (const Sheet& sheet : book.sheets) substreams.push_back(bof(book.version, 0x10) + sheet.records + kEof);
  Bytes globals = bof(book.version, 5) + book.globals;
  // The first substream starts after the globals' BOF and records, all the BOUNDSHEETs and the
  // globals' EOF. The BOUNDSHEETs are sized with offset 0 because the offset field takes 4 bytes
  // whatever its value.
  std::size_t at = globals.size() + kEof.size();
  for (const Sheet& sheet : book.sheets) at += boundSheet(book, sheet, 0).size();
  std::vector<std::uint32_t> offsets(book.sheets.size());
  // Offsets are given out in the order the substreams will be written, last sheet first when
  // backwards. They are stored by sheet index, so each BOUNDSHEET still points at its own sheet's
  // BOF.
  for (std::size_t k = 0; k < book.sheets.size(); ++k) {
    const std::size_t i = book.backwards ? book.sheets.size() - 1 - k : k;
    offsets[i] = static_cast<std::uint32_t>(at);
    at += substreams[i].size();
  }
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    // BOUNDSHEETs keep the sheet list's order. A sheet's own offset, when set, replaces the
    // computed one and may point anywhere, even past the stream.
    globals = globals + boundSheet(book, book.sheets[i], book.sheets[i].offset.value_or(offsets[i]));
  }
  Bytes all = globals + kEof;
  // The substreams are written in the same order the offsets were computed in, so every computed
  // offset lands on its sheet's BOF.
  for (std::size_t k = 0; k < book.sheets.size(); ++k) all = all + substreams[book.backwards ? book.sheets.size() - 1 - k : k];
  return all;
}

// A BIFF8 book with no globals records and a single worksheet named "S".
Bytes oneSheet(const Bytes& records) { return stream(Book({{u"S", records}})); }

// Each UTF-16 unit is encoded alone into one to three bytes: 'Ж' (0x0416) gives 0xC0 | 0x10 and
// 0x80 | 0x16, that is D0 96, and '€' (0x20AC) gives E2 82 AC. Surrogate units are not paired.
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
  std::string out;
  for (const char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
    out += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : hex;
  }
  return out;
}

// A result as the cases show it: numbers as %.17g, text in quotes (BIFF5's code-page text
// after an n), TRUE/FALSE, errors as #hex, an empty cell as _.
std::string shown(const CachedResult& r) {
  // 40 characters hold any %.17g of a double. A kind with no branch below leaves the value empty.
  char value[40] = "";
  if (r.kind == CachedResult::Kind::Number) std::snprintf(value, sizeof value, "%.17g", r.number);
  if (r.kind == CachedResult::Kind::Error) std::snprintf(value, sizeof value, "#%02X", r.error);
  // A logical result is held in number: 1 shows TRUE, 0 shows FALSE, and any other value "?", so
  // the cases also check that the reader stores exactly 1 for true.
  if (r.kind == CachedResult::Kind::Logical) std::snprintf(value, sizeof value, "%s", r.number == 1 ? "TRUE" : r.number == 0 ? "FALSE" : "?");
  if (r.kind == CachedResult::Kind::Empty) std::snprintf(value, sizeof value, "_");
  std::string out = value;
  if (r.kind == CachedResult::Kind::Text) {
    // A text result shows its code-page bytes when narrowText holds any and its UTF-16 text
    // otherwise. One that holds both shows both, and one that holds neither shows '', the empty
    // text result.
    out = r.narrowText.empty() ? "'" + utf8(r.text) + "'" : "n'" + narrow(r.narrowText) + "'";
    if (!r.narrowText.empty() && !r.text.empty()) out += "+'" + utf8(r.text) + "'";
  }
  // Text left on a result of another kind is marked, so a case's expected string would catch it.
  if (r.kind != CachedResult::Kind::Text && (!r.text.empty() || !r.narrowText.empty())) out += "+text";
  return out;
}

// "sheet: row,column=result ... | sheet: ...", of the formula cells or of the pivot cells.
std::string describe(const CachedResults& results, std::vector<CachedCell> CachedSheet::*cells = &CachedSheet::cells) {
  std::string out;
  for (const CachedSheet& sheet : results.sheets) {
    if (!out.empty()) out += " | ";
    // BIFF5 names come back only as narrowName, so they show as n and their bytes, after an empty
    // UTF-16 part.
    out += utf8(sheet.name) + (sheet.narrowName.empty() ? "" : "n" + narrow(sheet.narrowName)) + ":";
    for (const CachedCell& cell : sheet.*cells) {
      out += " " + std::to_string(cell.row) + "," + std::to_string(cell.column) + "=" + shown(cell.result);
    }
  }
  return out;
}

// One case: a label for failure messages, the stream to read, and the describe() text it must
// give.
struct Case {
  const char* what;
  Bytes stream;
  std::string cells;
};

void expectCells(const std::vector<Case>& cases) {
  // EXPECT rather than ASSERT, so every failing case is reported with its label, not only the
  // first one.
  for (const Case& c : cases) EXPECT_EQ(describe(parseCachedResults(c.stream)), c.cells) << c.what;
}

// Cells come in stream order. -1e300 prints with 17 significant digits of its nearest double as
// -1.0000000000000001e+300, and the 8-bit byte 0xE9 reads as é, the code point of the same value.
// A text formula whose STRING is not the next value record gives no cell: at 0,0 the NUMBER comes
// first and at 0,1 another formula comes first. A formula that ends the sheet gives none either,
// and neither does a marked kind of 4. STRINGs with no pending text formula are dropped.
TEST(CachedResults, EachKindOfResult) {
  // In the CONTINUE case the STRING counts 7 characters but holds 2. The CONTINUEs bring 2 UTF-16
  // characters, then none, then 3 8-bit ones, each led by its own flags byte, even the one with no
  // characters.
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

TEST(CachedResults, VolatileFormulasByTheirFlagsOrFirstToken) {
  // Eight zero bytes make a number result, so the cells differ only in their flags and tokens.
  const Bytes result = u32(0) + u32(0);
  // A FORMULA with the given flags, and with the token bytes after the 4-byte field, led by their
  // count.
  const auto withTokens = [&](std::uint16_t column, std::uint16_t flags, const Bytes& tokens) {
    return record(0x0006, u16(0) + u16(column) + u16(15) + result + u16(flags) + u32(0) +
                              u16(static_cast<std::uint32_t>(tokens.size())) + tokens);
  };
  const Bytes now = Bytes{0x21, 74, 0};  // tFunc NOW
  // By column: 0 sets flag 0x0001 over a NOW, 1 opens with 0x19 0x01, 2 is NOW alone, 3 sets flag
  // 0x0008 and opens with 0x19 0x10, 4 holds a lone 0x19, and 5 is a plain number result.
  const CachedResults read = parseCachedResults(oneSheet(
      withTokens(0, 0x0001, now) + withTokens(1, 0, Bytes{0x19, 0x01, 0, 0} + now) + withTokens(2, 0, now) +
      withTokens(3, 0x0008, Bytes{0x19, 0x10, 0, 0}) + withTokens(4, 0, Bytes{0x19}) + number(0, 5, 1)));
  std::string volatileOnes;
  // One character per cell in the sheet's order, so the expected string reads from column 0 to
  // column 5.
  for (const CachedCell& cell : read.sheets.at(0).cells) volatileOnes += cell.volatileFormula ? '1' : '0';
  EXPECT_EQ(volatileOnes, "110000")
      << "fAlwaysCalc, tAttrVolatile first; not a function token alone, another tAttr, a token cut short, none";
}

TEST(CachedResults, WorksheetsInTheSheetListsOrder) {
  // CODEPAGE 1200 is read into codePage. With backwards set, the substreams lie last sheet first,
  // yet the results follow the BOUNDSHEETs' order, and sheets of type 2, 1 and 6 are left out even
  // when, like Macro1, they hold formulas.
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

TEST(CachedResults, Biff5TextAndNamesInTheCodePage) {
  Book book;
  book.version = kBiff5;
  book.globals = record(0x0042, u16(1251));
  // The names are UTF-16 units below 0x100, so boundSheet's cut to one byte keeps them whole. In
  // BIFF5 names come back only as narrowName and text only as narrowText, which is why even "Two"
  // shows as nTwo; the type-2 sheet is left out.
  book.sheets = {{u"\xC4\xE0\xED", textFormula(0, 0) + string5("\xCF\xF0\xE8") + marked(0, 1, 1, 1) + number(0, 2, 5)},
                 {u"Chart", {}, 2},
                 {u"Two", textFormula(1, 0) + kSharedFormula + string5("ok")}};
  const CachedResults results = parseCachedResults(stream(book));
  EXPECT_FALSE(results.biff8);
  EXPECT_EQ(results.codePage, 1251);
  EXPECT_EQ(describe(results), "n\\xC4\\xE0\\xED: 0,0=n'\\xCF\\xF0\\xE8' 0,1=TRUE 0,2=5 | nTwo: 1,0=n'ok'");
  // With no globals records the stream has no CODEPAGE, and codePage falls back to 1252.
  book.globals = {};
  EXPECT_EQ(parseCachedResults(stream(book)).codePage, 1252) << "no CODEPAGE record";
}

TEST(CachedResults, NoSheetsFromWhatIsNoReadableWorkbookStream) {
  // The sound stream is checked first, so each damaged variant below differs from a stream known
  // to read.
  const Bytes sound = oneSheet(number(0, 0, 1));
  ASSERT_EQ(describe(parseCachedResults(sound)), "S: 0,0=1");
  Book encrypted;
  // A FILEPASS record (0x002F) in the globals; its case expects no sheets at all, though the sheet
  // behind it is sound.
  encrypted.globals = record(0x002F, u16(1) + Bytes(52, 0));
  encrypted.sheets = {{u"S", number(0, 0, 1)}};
  Bytes biff4 = sound;
  // Byte 5 is the high byte of the BOF's version word, after the 4-byte header, so 0x0600 becomes
  // 0x0400.
  biff4[5] = 0x04;  // the BOF's version
  // A CODEPAGE record comes first, so the stream does not open with a BOF even though a whole
  // sound stream follows.
  const Bytes records = record(0x0042, u16(1200)) + sound;
  // The short-BOF case is a 5-byte BOF followed by the sound stream from byte 20 on, past its
  // 20-byte BOF. The stream that ends inside the BOF keeps the 4-byte header and 6 of its 16 data
  // bytes.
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
  // Sheet B is read in every twoSheets case, showing that damage in A ends only A.
  const Bytes sheet2 = number(5, 5, 5);
  const auto twoSheets = [&](const Bytes& first) { return stream(Book({{u"A", first}, {u"B", sheet2}})); };
  // This stream ends with the second FORMULA (26 bytes) and the EOF (4). The first case keeps 10
  // bytes of that FORMULA: its header and 6 of the 22 data bytes it claims.
  const Bytes cut = oneSheet(number(0, 0, 1) + number(0, 1, 2));
  const auto bookWith = [](std::vector<Sheet> sheets) { return stream(Book(std::move(sheets))); };
  // The 13 bytes are the 4-byte header, the 4-byte offset, 2 bytes, the count, the flags and "A".
  // The extra 6 skip B's offset and the next 2 bytes to its count, so B claims 9 characters but
  // gives one.
  Bytes lyingName = bookWith({{u"A", number(0, 0, 1)}, {u"B", number(0, 0, 2)}});
  // The second BOUNDSHEET (after the BOF's 20 bytes and the first one's 13) claims 9 characters.
  lyingName[20 + 13 + 4 + 6] = 9;
  // A's BOUNDSHEET points past the substreams, at FORMULA records put there.
  const auto size = static_cast<std::uint32_t>(bookWith({{u"A", {}, 0, 0u}, {u"B", sheet2}}).size());
  // size is the length of the stream with A's offset 0, the same length as with any offset. A
  // therefore points just past the end of its own book, where two FORMULA records are appended
  // with no BOF before them.
  const Bytes noBof = bookWith({{u"A", {}, 0, size}, {u"B", sheet2}}) + number(9, 9, 9) + number(9, 9, 8);
  // The 12-byte FORMULA is 2 bytes short of the 6-byte cell head and the 8-byte result. Damage
  // ends A there, dropping A's later cells, while B is still read. The "too short" STRING holds a
  // count and no flags byte, and offset 0 lands on the globals' BOF.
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
  Book book;
  // One's STRING counts 4 characters, 2 in the record and 2 UTF-16 ones in a CONTINUE, and Two's
  // STRING comes after a SHRFMLA, so some cuts fall inside continued text.
  book.sheets = {{u"One", number(0, 0, 1) + textFormula(0, 1) + record(0x0207, u16(4) + Bytes{0} + chars8("ab")) +
                              continued(Bytes{1} + chars16(u"Жж")) + marked(0, 2, 1, 1)},
                 {u"Two", textFormula(1, 1) + kSharedFormula + string16(u"Москва") + marked(1, 2, 2, 7)}};
  const Bytes whole = stream(book);
  const CachedResults full = parseCachedResults(whole);
  ASSERT_EQ(describe(full), "One: 0,0=1 0,1='abЖж' 0,2=TRUE | Two: 1,1='Москва' 1,2=#07");
  // Every prefix, from the empty stream to the whole one, one byte longer each time.
  for (std::size_t size = 0; size <= whole.size(); ++size) {
    const CachedResults part = parseCachedResults(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
    // Each sheet read from a prefix must match the full read's sheet at the same place by name,
    // and must hold no more cells than it.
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
      // The ASSERT_LE above means this only shrinks the list, keeping the full read's first cells,
      // and describe() then compares them with the prefix's cells value by value.
      expected.sheets[0].cells.resize(got.cells.size());
      EXPECT_EQ(describe(leading), describe(expected)) << size;
    }
  }
}

// The records of pivot tables' sheets: an SXVIEW's range (with the rest of its fields as
// zeros) and the value cells, each with its row, column and format.
Bytes sxview(std::uint16_t firstRow, std::uint16_t lastRow, std::uint16_t firstColumn, std::uint16_t lastColumn) {
  // The range is first row, last row, first column, last column, followed by 36 zero bytes; the
  // damage case's 6-byte SXVIEW stops inside the range.
  return record(0x00B0, u16(firstRow) + u16(lastRow) + u16(firstColumn) + u16(lastColumn) + Bytes(36, 0));
}
// The 6-byte head of every cell record: row, column and format 15.
Bytes at(std::uint16_t row, std::uint16_t column) { return u16(row) + u16(column) + u16(15); }
// NUMBER: the head, then the double, little-endian as in number(); 14 data bytes, so the 13-byte
// NUMBER in the damage test is one byte short.
Bytes numberCell(std::uint16_t row, std::uint16_t column, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return record(0x0203, at(row, column) + u32(static_cast<std::uint32_t>(bits)) + u32(static_cast<std::uint32_t>(bits >> 32)));
}
// RK: the head, then the 4-byte RK value, 10 bytes in all.
Bytes rk(std::uint16_t row, std::uint16_t column, std::uint32_t value) { return record(0x027E, at(row, column) + u32(value)); }
// MULRK: row and first column, then a format and an RK for each cell (6 bytes), then the last
// column. mulrk(1, 0, five values) covers columns 0 to 4 and ends with 4.
Bytes mulrk(std::uint16_t row, std::uint16_t column, const std::vector<std::uint32_t>& values) {
  Bytes data = u16(row) + u16(column);
  for (const std::uint32_t value : values) data = data + u16(15) + u32(value);
  return record(0x00BD, data + u16(static_cast<std::uint32_t>(column + values.size() - 1)));
}
// MULBLANK: only a 2-byte format per cell. mulblank(2, 2, 3) covers columns 2 to 4 in 4 + 6 + 2 =
// 12 data bytes.
Bytes mulblank(std::uint16_t row, std::uint16_t column, std::size_t count) {
  Bytes data = u16(row) + u16(column);
  for (std::size_t i = 0; i < count; ++i) data = data + u16(15);
  return record(0x00BE, data + u16(static_cast<std::uint32_t>(column + count - 1)));
}
// LABELSST: the head, then a 32-bit index into the SST.
Bytes labelSst(std::uint16_t row, std::uint16_t column, std::uint32_t index) { return record(0x00FD, at(row, column) + u32(index)); }
// BOOLERR: the value byte, then 1 for an error code or 0 for a logical.
Bytes boolerr(std::uint16_t row, std::uint16_t column, unsigned char value, bool error) {
  return record(0x0205, at(row, column) + Bytes{value, error ? std::uint8_t{1} : std::uint8_t{0}});
}
// BLANK: only the 6-byte head.
Bytes blank(std::uint16_t row, std::uint16_t column) { return record(0x0201, at(row, column)); }
// LABEL and RSTRING (with one formatting run) of BIFF8 and of BIFF5.
Bytes label(std::uint16_t row, std::uint16_t column, const std::u16string& text) {
  // LABEL always has flags 1 and UTF-16 characters; RSTRING has flags 0 and 8-bit characters, then
  // a run count of 1 and one 4-byte run.
  return record(0x0204, at(row, column) + u16(static_cast<std::uint32_t>(text.size())) + Bytes{1} + chars16(text));
}
Bytes rstring(std::uint16_t row, std::uint16_t column, const std::string& text) {
  return record(0x00D6, at(row, column) + u16(static_cast<std::uint32_t>(text.size())) + Bytes{0} + chars8(text) + u16(1) +
                             u16(0) + u16(5));
}
// BIFF5's LABEL: the count and code-page bytes with no flags byte. rstring5 has the same layout
// and adds three bytes of run data.
Bytes label5(std::uint16_t row, std::uint16_t column, const std::string& text) {
  return record(0x0204, at(row, column) + u16(static_cast<std::uint32_t>(text.size())) + chars8(text));
}
Bytes rstring5(std::uint16_t row, std::uint16_t column, const std::string& text) {
  return record(0x00D6, at(row, column) + u16(static_cast<std::uint32_t>(text.size())) + chars8(text) + Bytes{1, 0, 5});
}

// RK numbers: a 30-bit integer, or a double's upper 30 bits; either divided by 100 when bit 0 is set.
std::uint32_t rkInteger(std::int32_t value, bool hundredths = false) {
  // The value is shifted past two flag bits, with bit 1 set to mark an integer and bit 0 for
  // hundredths. rkInteger(1234, true) is 1234 << 2 | 3 = 4939, read back as 12.34, and -7 becomes
  // 0xFFFFFFE6, its sign kept in the top bits.
  return static_cast<std::uint32_t>(value) << 2 | 2 | (hundredths ? 1 : 0);
}
std::uint32_t rkDouble(double value, bool hundredths = false) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // The double's high word with its two low bits cleared; bit 1 left at 0 marks a double. The low
  // word is lost, so only values whose low 34 bits are zero come through exactly: 1.25
  // (0x3FF4000000000000) gives 0x3FF40000.
  return (static_cast<std::uint32_t>(bits >> 32) & ~3u) | (hundredths ? 1 : 0);
}

// The SST: counts of uses and of strings, then the strings, the first record's part as given
// and the rest in CONTINUE records.
Bytes sst(std::uint32_t strings, const Bytes& first, const std::vector<Bytes>& continues = {}) {
  // The count of uses is strings + 10 and the count of unique strings is strings, so the two
  // counts never match.
  Bytes out = record(0x00FC, u32(strings + 10) + u32(strings) + first);
  for (const Bytes& part : continues) out = out + continued(part);
  return out;
}
// A string's head: its count of characters and flags (0x01 UTF-16, 0x04 phonetic, 0x08 runs).
Bytes head(std::size_t count, unsigned char flags) { return u16(static_cast<std::uint32_t>(count)) + Bytes{flags}; }
Bytes sst8(const std::string& text) { return head(text.size(), 0) + chars8(text); }
Bytes sst16(const std::u16string& text) { return head(text.size(), 1) + chars16(text); }

// A BIFF8 book with the SST in its globals and one sheet of these records.
Bytes withSst(const Bytes& table, const Bytes& records) {
  // The SST goes into the globals, ahead of the BOUNDSHEETs.
  Book book({{u"S", records}});
  book.globals = table;
  return stream(book);
}

// With XLCONV_WRITE_SEEDS naming a folder, a stream is written there as a seed for fuzzing
// (tests/fuzz/seeds/ holds those made so).
void writeSeed(const std::string& name, const Bytes& stream) {
  // Without the variable the call does nothing; with it set, a folder that can't be written to
  // fails the test through the ASSERT.
  const char* folder = std::getenv("XLCONV_WRITE_SEEDS");
  if (!folder) return;
  std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
  ASSERT_TRUE(out.good()) << name;
}

// The pivot cells rather than the formula cells.
std::string pivotCells(const Bytes& stream) { return describe(parseCachedResults(stream), &CachedSheet::pivotCells); }

void expectPivotCells(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(pivotCells(c.stream), c.cells) << c.what;
}

TEST(CachedResultsPivot, EachKindOfValueInsideTheAreas) {
  // Index 0 is the 8-bit "Row Labels" and index 1 the UTF-16 "Итог".
  const Bytes strings = sst(2, sst8("Row Labels") + sst16(u"Итог"));
  // Rows 0 to 3 and columns 0 to 4 get one record each, formula results among them, except 3,3 and
  // 3,4, which have no record and read as _. rk(0, 2) and rk(0, 4) both come out as 12.34.
  const Bytes kinds = numberCell(0, 0, 1.5) + rk(0, 1, rkInteger(-7)) + rk(0, 2, rkInteger(1234, true)) +
                      rk(0, 3, rkDouble(1.25)) + rk(0, 4, rkDouble(1234, true)) + labelSst(1, 0, 1) +
                      labelSst(1, 1, 0) + boolerr(1, 2, 1, false) + boolerr(1, 3, 0, false) +
                      boolerr(1, 4, 0x2A, true) + blank(2, 0) + label(2, 1, u"Жж") + rstring(2, 2, "rich") +
                      number(2, 3, 4.5) + textFormula(2, 4) + string8("formula") + marked(3, 0, 1, 1) +
                      marked(3, 1, 2, 0x07) + marked(3, 2, 3);
  // One entry for each of the 20 cells of the 4 by 5 area, row by row.
  const std::string all =
      "S: 0,0=1.5 0,1=-7 0,2=12.34 0,3=1.25 0,4=12.34 1,0='Итог' 1,1='Row Labels' 1,2=TRUE 1,3=FALSE 1,4=#2A "
      "2,0=_ 2,1='Жж' 2,2='rich' 2,3=4.5 2,4='formula' 3,0=TRUE 3,1=#07 3,2='' 3,3=_ 3,4=_";
  // In this BIFF5 sheet the LABELSST at 0,2 gives no cell at all, not _, while the other records
  // read as code-page text and a number.
  Book biff5({{u"S", label5(0, 0, "\xCF\xF0") + rstring5(0, 1, "r5") + labelSst(0, 2, 0) + numberCell(0, 3, 2) +
                         sxview(0, 0, 0, 3)}},
             kBiff5);
  biff5.globals = strings;  // BIFF5 has no shared strings: a LABELSST there reads nothing
  // Cases: only cells inside the 1..3 area are kept, so the MULRK at 1,0..4 is cut to columns
  // 1..3. The shared cell 1,0 is listed once for each area that holds it. Column 256 falls beyond
  // the clipped edge at 255. An SXVIEW inside the chart is not the sheet's, and the chart's number
  // leaves 0,1 empty.
  expectPivotCells({
      {"every kind in an area, the SXVIEW after the cells as Excel writes it",
       withSst(strings, kinds + sxview(0, 3, 0, 4)), all},
      {"the SXVIEW before the cells", withSst(strings, sxview(0, 3, 0, 4) + kinds), all},
      {"no SXVIEW: no pivot cells", withSst(strings, kinds), "S:"},
      {"cells around the area left out, those it has no record for empty",
       withSst(strings, numberCell(0, 0, 1) + numberCell(1, 1, 2) + numberCell(1, 4, 3) + numberCell(3, 2, 4) +
                            labelSst(2, 3, 0) + numberCell(4, 2, 5) + sxview(1, 3, 1, 3)),
       "S: 1,1=2 1,2=_ 1,3=_ 2,1=_ 2,2=_ 2,3='Row Labels' 3,1=_ 3,2=4 3,3=_"},
      {"MULRK and MULBLANK runs crossing the area's edges",
       withSst({}, mulrk(1, 0, {rkInteger(1), rkInteger(2), rkDouble(0.5), rkInteger(4), rkInteger(5)}) +
                       mulblank(2, 2, 3) + mulrk(3, 3, {rkInteger(6), rkInteger(7)}) + sxview(1, 3, 1, 3)),
       "S: 1,1=2 1,2=0.5 1,3=4 2,1=_ 2,2=_ 2,3=_ 3,1=_ 3,2=_ 3,3=6"},
      {"a later record for a cell wins", withSst({}, numberCell(0, 0, 1) + blank(0, 0) + numberCell(0, 1, 2) +
                                                     rk(0, 1, rkInteger(3)) + sxview(0, 0, 0, 1)),
       "S: 0,0=_ 0,1=3"},
      {"two areas, each row by row in the order of their SXVIEWs, a shared cell in both",
       withSst({}, numberCell(0, 0, 1) + numberCell(0, 1, 2) + numberCell(1, 0, 3) + numberCell(5, 5, 4) +
                       sxview(5, 5, 5, 6) + sxview(0, 1, 0, 1) + sxview(1, 1, 0, 0)),
       "S: 5,5=4 5,6=_ 0,0=1 0,1=2 1,0=3 1,1=_ 1,0=3"},
      {"an area past the grid's last column clipped to it",
       withSst({}, numberCell(0, 254, 1) + numberCell(0, 255, 2) + numberCell(0, 256, 3) + sxview(0, 0, 254, 300)),
       "S: 0,254=1 0,255=2"},
      {"areas whose first row or column comes after the last, or that start past the grid: none",
       withSst({}, numberCell(0, 0, 1) + sxview(1, 0, 0, 0) + sxview(0, 0, 1, 0) + sxview(0, 0, 256, 300)), "S:"},
      {"an SXVIEW too short for its range: no area",
       withSst({}, numberCell(0, 0, 1) + record(0x00B0, u16(0) + u16(0) + u16(0))), "S:"},
      {"a formula whose result is no value: left out",
       withSst({}, textFormula(0, 0) + numberCell(0, 1, 1) + marked(0, 2, 4) + numberCell(0, 3, 2) + sxview(0, 0, 0, 3)),
       "S: 0,1=1 0,3=2"},
      {"a chart embedded in the sheet: its cells and SXVIEW not the sheet's",
       withSst({}, numberCell(0, 0, 1) + bof(kBiff8, 0x20) + numberCell(0, 1, 2) + sxview(0, 0, 0, 2) + kEof +
                       sxview(0, 0, 0, 1)),
       "S: 0,0=1 0,1=_"},
      {"BIFF5: code-page text of LABEL and RSTRING, a LABELSST left out", stream(biff5),
       "nS: 0,0=n'\\xCF\\xF0' 0,1=n'r5' 0,3=2"},
  });
  // Each sheet its own areas; the formula results as they were. The shared strings: a rich
  // one whose characters and runs go on in a CONTINUE.
  Book book({{u"A", kinds + sxview(0, 3, 0, 4) + sxview(3, 3, 3, 3)},
             {u"B", numberCell(0, 0, 3)},
             {u"C", number(0, 0, 4) + labelSst(1, 1, 0) + labelSst(1, 2, 1) + sxview(1, 1, 1, 2)}});
  // C's second string has flags 0x09 (UTF-16 and runs), a run count of 1, then 2 of its 4
  // characters; the CONTINUE brings its flags byte, the other 2 characters and the run's 4 bytes.
  book.globals = sst(2, sst8("Row Labels") + head(4, 0x09) + u16(1) + chars16(u"Ит"), {Bytes{1} + chars16(u"ог") + u32(7)});
  const CachedResults results = parseCachedResults(stream(book));
  // A lists its first area's 20 cells, then 3,3 again from its 3,3 area; B has no area; C's area
  // reads both shared strings.
  EXPECT_EQ(describe(results, &CachedSheet::pivotCells), "A: " + all.substr(3) + " 3,3=_ | B: | C: 1,1='Row Labels' 1,2='Итог'");
  // The same stream's formula results: only the FORMULA cells of each sheet, apart from the pivot
  // cells.
  EXPECT_EQ(describe(results), "A: 2,3=4.5 2,4='formula' 3,0=TRUE 3,1=#07 3,2='' | B: | C: 0,0=4");
  // The same streams the test checked above, written out for fuzzing only when the variable is
  // set.
  writeSeed("pivot-biff8.bin", stream(book));
  writeSeed("pivot-biff5.bin", stream(biff5));
}

// The shared strings as Excel splits them over CONTINUE records, each read through an area
// of LABELSST cells 0..n.
TEST(CachedResultsPivot, SharedStrings) {
  // Count LABELSST cells in row 0 pointing at strings 0 to count-1, all in one area of count
  // columns.
  const auto cells = [](std::uint32_t count) {
    Bytes records;
    for (std::uint32_t i = 0; i < count; ++i) records = records + labelSst(0, static_cast<std::uint16_t>(i), i);
    return records + sxview(0, 0, 0, static_cast<std::uint16_t>(count - 1));
  };
  const Bytes runs = u16(0) + u16(1) + u16(2) + u16(3);  // two formatting runs
  // Ten bytes, the size the phonetic strings' 32-bit field claims.
  const Bytes phonetic = Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  expectPivotCells({
      {"8-bit, UTF-16 and empty strings", withSst(sst(3, sst8("abc") + sst16(u"Жж€") + sst8("")), cells(3)),
       "S: 0,0='abc' 0,1='Жж€' 0,2=''"},
      {"characters split over two CONTINUEs, 8-bit to UTF-16 to 8-bit, the next string after them",
       withSst(sst(2, head(6, 0) + chars8("ab"), {Bytes{1} + chars16(u"Жж"), Bytes{0} + chars8("cd") + sst8("next")}),
               cells(2)),
       "S: 0,0='abЖжcd' 0,1='next'"},
      {"UTF-16 to 8-bit", withSst(sst(1, head(3, 1) + chars16(u"Ж"), {Bytes{0} + chars8("\xE9z")}), cells(1)),
       "S: 0,0='Жéz'"},
      {"characters that start in the CONTINUE, after its flags byte",
       withSst(sst(2, sst8("one") + head(3, 0), {Bytes{1} + chars16(u"Ывф") + sst8("two")}), cells(2)),
       "S: 0,0='one' 0,1='Ывф'"},
      {"a CONTINUE that starts with the next string's head: no flags byte",
       withSst(sst(2, sst8("one"), {sst16(u"Жж")}), cells(2)), "S: 0,0='one' 0,1='Жж'"},
      {"rich and phonetic strings, their runs and phonetic data skipped",
       withSst(sst(4, head(4, 0x08) + u16(2) + chars8("rich") + runs + head(2, 0x05) + u32(10) + chars16(u"漢字") +
                          phonetic + head(4, 0x0C) + u16(2) + u32(10) + chars8("both") + runs + phonetic + sst8("end")),
               cells(4)),
       "S: 0,0='rich' 0,1='漢字' 0,2='both' 0,3='end'"},
      {"runs and phonetic data split anywhere, with no flags byte",
       withSst(sst(3, head(4, 0x08) + u16(2) + chars8("rich") + Bytes(runs.begin(), runs.begin() + 3),
                   {Bytes(runs.begin() + 3, runs.end()) + head(2, 0x04) + u32(10) + chars8("ph") + Bytes{1, 2, 3},
                    Bytes{4, 5, 6, 7, 8, 9, 10} + sst8("end")}),
               cells(3)),
       "S: 0,0='rich' 0,1='ph' 0,2='end'"},
      {"an index beyond the table: left out", withSst(sst(1, sst8("only")), labelSst(0, 0, 1) + labelSst(0, 1, 0) +
                                                                              labelSst(0, 2, 0xFFFFFFFF) + sxview(0, 0, 0, 2)),
       "S: 0,1='only'"},
      {"no SST at all", withSst({}, cells(1)), "S:"},
      {"a second SST: the first is the table", withSst(sst(1, sst8("first")) + sst(1, sst8("second")), cells(1)),
       "S: 0,0='first'"},
      {"more strings counted than the records hold: those there are",
       withSst(sst(5, sst8("a") + sst8("b")), cells(3)), "S: 0,0='a' 0,1='b'"},
      {"a string longer than its records: the table ends before it",
       withSst(sst(3, sst8("a") + head(5, 0) + chars8("bc")) + numberCell(0, 0, 1), cells(3)), "S: 0,0='a'"},
      {"a continued string whose CONTINUE has no flags byte",
       withSst(sst(2, sst8("a") + head(3, 0) + chars8("b"), {{}, Bytes{0} + chars8("cd")}), cells(2)),
       "S: 0,0='a'"},
      {"a UTF-16 character cut in two by the record's end",
       withSst(sst(2, sst8("a") + head(2, 1) + u16(0x416) + Bytes{0x16}, {Bytes{0x04, 1} + u16(0x416)}), cells(2)),
       "S: 0,0='a'"},
      {"a SST too short for its counts", withSst(record(0x00FC, u32(1) + Bytes{1}), cells(1)), "S:"},
      {"phonetic data that claims more than the records hold: the string itself kept",
       withSst(sst(2, head(2, 0x04) + u32(0xFFFFFFFF) + chars8("ph") + Bytes{1, 2}), cells(2)), "S: 0,0='ph'"},
  });
}

TEST(CachedResultsPivot, DamagedCellRecordsEndTheAreasCells) {
  // After the damage the areas' cells read empty; the formula results read on.
  const Bytes before = numberCell(0, 0, 1) + number(0, 1, 2);
  // The area covers rows 0-1 and columns 0-1, and every damaged record sits at 0,5, outside it.
  // What is lost is therefore the area's later cells 1,0 and 1,1, not the damaged cell itself.
  const Bytes after = numberCell(1, 0, 3) + number(1, 1, 4) + sxview(0, 1, 0, 1);
  const std::string empties = "S: 0,0=1 0,1=2 1,0=_ 1,1=_";
  // Damaged records: NUMBER 13 of 14 bytes, RK 9 of 10, BLANK 4 of 6, BOOLERR 7 of 8, LABELSST 8
  // of 10. The first MULRK's second cell has only 2 RK bytes, the second holds only a last column,
  // the MULBLANK is 7 bytes and the RSTRING 7.
  const std::vector<std::pair<const char*, Bytes>> damaged = {
      {"a NUMBER too short for its value", record(0x0203, at(0, 5) + Bytes(7, 0))},
      {"an RK too short", record(0x027E, at(0, 5) + Bytes(3, 0))},
      {"a BLANK too short for its format", record(0x0201, u16(0) + u16(5))},
      {"a BOOLERR too short", record(0x0205, at(0, 5) + Bytes{1})},
      {"a LABELSST too short", record(0x00FD, at(0, 5) + Bytes{0, 0})},
      {"a MULRK with a cell cut short", record(0x00BD, u16(0) + u16(5) + u16(15) + u32(2) + u16(15) + u16(6))},
      {"a MULRK of no cell", record(0x00BD, u16(0) + u16(5) + u16(5))},
      {"a MULBLANK of an odd length", record(0x00BE, u16(0) + u16(5) + u16(15) + Bytes{6})},
      {"a LABEL that claims more characters than it holds", record(0x0204, at(0, 5) + u16(9) + Bytes{0} + chars8("ab"))},
      {"an RSTRING too short for its text's head", record(0x00D6, at(0, 5) + Bytes{1})},
  };
  for (const auto& [what, bad] : damaged) {
    // Each damage as the only difference from a sound stream, so that the reading ends at it.
    const CachedResults results = parseCachedResults(oneSheet(before + bad + after));
    EXPECT_EQ(describe(results, &CachedSheet::pivotCells), empties) << what;
    // The FORMULA at 1,1, after the damage, is still read as a formula result, while the same cell
    // reads _ as an area cell.
    EXPECT_EQ(describe(results), "S: 0,1=2 1,1=4") << what;
  }
  // With a sound NUMBER at 0,5 instead, all four area cells are read.
  EXPECT_EQ(pivotCells(oneSheet(before + numberCell(0, 5, 9) + after)), "S: 0,0=1 0,1=2 1,0=3 1,1=4");
  EXPECT_EQ(pivotCells(oneSheet(before + record(0x0006, Bytes(12, 0)) + after)), "S:")
      << "a damaged FORMULA ends the sheet before its SXVIEW";
}

TEST(CachedResultsPivot, TheWorkbooksAreasHoldAMillionCellsAtMost) {
  // 65,536 rows of 15 columns (983,040 cells) fit; then one of 65,536 cells does not, and a
  // smaller one still does, on another sheet too.
  Book book({{u"A", numberCell(65535, 14, 7) + sxview(0, 65535, 0, 14) + sxview(0, 65535, 20, 20) + sxview(0, 0, 30, 31)},
             {u"B", numberCell(0, 0, 8) + sxview(0, 199, 0, 99) + sxview(0, 0, 0, 0)}});
  // A's first area is 65,536 × 15 = 983,040 cells. The second would bring the total to 1,048,576
  // and is dropped, and the third adds 2. B's 200 × 100 = 20,000 would make 1,003,042 and is
  // dropped, while its single cell fits.
  const CachedResults results = parseCachedResults(stream(book));
  ASSERT_EQ(results.sheets.size(), 2u);
  const std::vector<CachedCell>& a = results.sheets[0].pivotCells;
  ASSERT_EQ(a.size(), 983040u + 2);
  // Index 983,039 is 65,535 × 15 + 14, the first area's last cell at row 65535, column 14.
  EXPECT_EQ(a[983039].row, 65535u);
  EXPECT_EQ(a[983039].column, 14u);
  EXPECT_EQ(shown(a[983039].result), "7");
  // The next cell starts the third area at column 30, so the second area added nothing.
  EXPECT_EQ(a[983040].column, 30u);
  ASSERT_EQ(results.sheets[1].pivotCells.size(), 1u);
  EXPECT_EQ(shown(results.sheets[1].pivotCells[0].result), "8");
  // Alone, 65,536 × 16 = 1,048,576 cells is over the bound, so this sheet's area gives no cells.
  EXPECT_EQ(pivotCells(oneSheet(sxview(0, 65535, 0, 15))), "S:") << "65,536 x 16 cells";
}

// Around the tables: the page field LibreOffice renders above a table, and the totals past
// it, are read as the box from the sheet's first cell; a box beyond the million falls back
// to the areas.
TEST(CachedResultsPivot, AroundTheTablesReadsTheBoxFromTheFirstCell) {
  // The area is the single cell 3,1; the cell at 0,1 lies above it, inside the box but outside the
  // area.
  const Bytes sheet = numberCell(0, 1, 5) + numberCell(3, 1, 6) + sxview(3, 3, 1, 1);
  const std::vector<CachedCell> box =
      parseCachedResults(oneSheet(sheet), PivotReach::AroundTables).sheets.at(0).pivotCells;
  // The box runs from row 0 to 32 rows past the area and from column 0 to 8 columns past it: 36
  // rows of 10 columns, 360 cells in row order.
  ASSERT_EQ(box.size(), std::size_t{(3 + 32 + 1) * (1 + 8 + 1)});
  EXPECT_EQ(box[1].row, 0u);
  EXPECT_EQ(box[1].column, 1u);
  EXPECT_EQ(shown(box[1].result), "5") << "a cell above the area";
  // Index 3 × 10 + 1 is row 3, column 1, the area's own cell.
  EXPECT_EQ(shown(box[3 * 10 + 1].result), "6");
  EXPECT_EQ(pivotCells(oneSheet(sheet)), "S: 3,1=6") << "the areas alone by default";
  const std::vector<CachedCell> large =
      parseCachedResults(oneSheet(sxview(65000, 65535, 0, 100)), PivotReach::AroundTables).sheets.at(0).pivotCells;
  // The box here would be 65,536 rows by 109 columns (100 + 8 + 1), so only the area is read: 536
  // rows of 101 columns, 54,136 cells.
  EXPECT_EQ(large.size(), std::size_t{536 * 101}) << "65,536 rows of 109 columns exceed the million";
}

std::string corpusFile(const std::string& name) {
  // XLCONV_CORPUS names the corpus folder; without it the relative path tests/corpus is used,
  // resolved against the working directory.
  const char* corpus = std::getenv("XLCONV_CORPUS");
  return std::string(corpus ? corpus : "tests/corpus") + "/" + name;
}

TEST(CachedResults, RealWorkbooks) {
  // Each corpus file's expected describe() text; an encrypted file, or one that is no compound
  // document, reads as "".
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
    // A missing corpus file fails here outright rather than reading as a workbook with no sheets.
    ASSERT_TRUE(std::ifstream(path).good()) << path;
    EXPECT_EQ(describe(readCachedResults(path)), c.cells) << c.name;
  }
  // A sheet of many shared formulas in a larger stream: the first and last of its results.
  const CachedResults profiles = readCachedResults(corpusFile("xlrd/profiles.xls"));
  ASSERT_EQ(profiles.sheets.size(), 5u);
  // The fifth sheet's formula results; front() is its first cell in stream order.
  const std::vector<CachedCell>& levels = profiles.sheets[4].cells;
  ASSERT_EQ(levels.size(), 336u);
  EXPECT_EQ(levels.front().row, 1);
  EXPECT_EQ(levels.front().column, 2);
  EXPECT_DOUBLE_EQ(levels.front().result.number, 265.21206);
  fakes::TempFolder folder;
  // A path with no file behind it gives no sheets rather than an error.
  EXPECT_TRUE(readCachedResults(folder.at("missing.xls")).sheets.empty());
}

}  // namespace
}  // namespace xlconv
