// Formula results written over those a saved .xls holds: each kind over each kind, the
// FORMULA records found as the reader of cached results finds them (past CONTINUE records,
// shared and array formulas, charts, damage, same cells on two sheets), and whole files
// written through the workbook stream's sectors and mini sectors, every other byte kept.
#include "readers/xls_result_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/results.h"

#include "fakes/compound_file_bytes.h"
#include "fakes/corpus_file.h"
#include "fakes/temp_folder.h"
#include "readers/cached_results.h"
#include "readers/compound_file.h"

namespace xlconv {
namespace {

using fakes::errorResult;
using fakes::logicalResult;
using fakes::numberResult;
using fakes::textResult;

using fakes::compound::Bytes;

// Joins b onto a copy of a, so the builders below can put records and fields together with +.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Little-endian 16 bits: 0x0809 gives {0x09, 0x08}. u32 puts the low half first, giving four
// little-endian bytes.
Bytes u16(std::uint32_t value) { return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)}; }
Bytes u32(std::uint32_t value) { return u16(value & 0xFFFF) + u16(value >> 16); }

// A record is a 2-byte type, a 2-byte data size, then the data. Only the low 16 bits of
// data.size() are written, so data must stay under 65536 bytes; the longest used here is 8224.
Bytes record(std::uint16_t type, const Bytes& data) {
  return u16(type) + u16(static_cast<std::uint32_t>(data.size())) + data;
}

// The version a BOF carries in its first two bytes. Only a kBiff8 stream gets results written, as
// the biff5 cases check.
const std::uint16_t kBiff8 = 0x0600, kBiff5 = 0x0500;

// A BOF of the globals (5), a worksheet (0x10) or a chart (0x20).
Bytes bof(std::uint16_t version, std::uint16_t kind) {
  // A BIFF8 BOF has 16 bytes of data and so is 20 bytes long; a BIFF5 one has 8 and is 12 long.
  // The 20 comes back in the offset sums below (sheetAt, listedTwice).
  Bytes data = u16(version) + u16(kind) + u16(0x0DBB) + u16(0x07CC);
  if (version == kBiff8) data = data + u32(0) + u32(0x0006);
  return record(0x0809, data);
}
const Bytes kEof = record(0x000A, {});

// A FORMULA record: the result's 8 bytes, then flags (fAlwaysCalc set, which must stay),
// the cache field and the tokens.
Bytes formula(std::uint16_t row, std::uint16_t column, const Bytes& result, const Bytes& tokens = {}) {
  // The data is row, column and format (6 bytes), the result (8), flags 0x0001, a 4-byte field,
  // then the tokens' length and the tokens: 22 bytes plus tokens. The result therefore lies at
  // bytes 10..17 of the record, as onlyResultsDiffer assumes.
  return record(0x0006, u16(row) + u16(column) + u16(15) + result + u16(0x0001) + u32(0) +
                            u16(static_cast<std::uint32_t>(tokens.size())) + tokens);
}
// The double's bit pattern, low 32 bits first. This is the same little-endian order in which the
// writer's encoded() lays a number out byte by byte.
Bytes numberBytes(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return u32(static_cast<std::uint32_t>(bits)) + u32(static_cast<std::uint32_t>(bits >> 32));
}
Bytes number(std::uint16_t row, std::uint16_t column, double value) { return formula(row, column, numberBytes(value)); }
// A result marked by 0xFFFF in its last bytes: 0 text, 1 logical, 2 error, 3 empty text.
Bytes marked(std::uint16_t row, std::uint16_t column, unsigned char kind, unsigned char value = 0) {
  // The kind goes in byte 0 and the value in byte 2. For kind 0 the characters are not here but in
  // the STRING that text() appends.
  return formula(row, column, Bytes{kind, 0, value, 0, 0, 0, 0xFF, 0xFF});
}
Bytes text(std::uint16_t row, std::uint16_t column, const std::string& chars) {
  // A STRING follows the kind-0 result: character count, a 0 flag byte for one-byte characters,
  // then the characters. For "abc" its data is {3, 0, 0, 'a', 'b', 'c'}.
  return marked(row, column, 0) +
         record(0x0207, u16(static_cast<std::uint32_t>(chars.size())) + Bytes{0} + Bytes(chars.begin(), chars.end()));
}
Bytes continued(const Bytes& data) { return record(0x003C, data); }
// Records placed among a sheet's cells. They show that neither one shifts or hides the FORMULA
// records around it.
const Bytes kSharedFormula = record(0x04BC, u16(0) + u16(3) + Bytes{0, 0} + Bytes{0, 4} + u16(0));
const Bytes kArray = record(0x0221, u16(0) + u16(3) + Bytes{0, 0} + u16(0) + u32(0) + u16(0));

// A sheet to build. offset is set only to make a damaged book whose BOUNDSHEET points somewhere
// other than its own BOF.
struct Sheet {
  std::u16string name;
  Bytes records;  // between its BOF and its EOF
  std::optional<std::uint32_t> offset = {};  // where its BOUNDSHEET says it starts, if not at its records
};

// A workbook stream: the globals with a BOUNDSHEET for each sheet, then the sheets.
Bytes stream(const std::vector<Sheet>& sheets, std::uint16_t version = kBiff8, const Bytes& globals = {}) {
  // A BOUNDSHEET holds the offset, two zero bytes, the name's length, in BIFF8 a 0 flag byte, then
  // each character cut to its low byte. A one-character name makes it 13 bytes in BIFF8.
  const auto boundSheet = [&](const Sheet& sheet, std::uint32_t offset) {
    Bytes name{static_cast<unsigned char>(sheet.name.size())};
    if (version == kBiff8) name.push_back(0);
    for (const char16_t c : sheet.name) name.push_back(static_cast<unsigned char>(c));
    return record(0x0085, u32(offset) + Bytes{0, 0} + name);
  };
  Bytes head = bof(version, 5) + globals;
  // Where the first sheet's BOF lands: after the globals' BOF and records, every BOUNDSHEET, and
  // the globals' EOF. A BOUNDSHEET's size does not depend on its offset, so measuring with 0 is
  // exact. For one sheet S and no globals this is 20 + 13 + 4 = 37.
  std::size_t at = head.size() + kEof.size();
  for (const Sheet& sheet : sheets) at += boundSheet(sheet, 0).size();
  Bytes body;
  for (const Sheet& sheet : sheets) {
    // A sheet's default offset is the start of the body plus what earlier sheets took: their BOF,
    // records and EOF.
    head = head + boundSheet(sheet, sheet.offset.value_or(static_cast<std::uint32_t>(at + body.size())));
    body = body + bof(version, 0x10) + sheet.records + kEof;
  }
  return head + kEof + body;
}

// Not a real encoder: ASCII is kept and anything else becomes '?'. That is enough for test
// messages and describe() strings.
std::string utf8(const std::u16string& name) {
  std::string out;
  for (const char16_t c : name) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

std::string shown(const CachedResult& r) {
  char value[40] = "";
  // %.17g prints every double so that it round-trips, which is why -0.1 reads back as
  // -0.10000000000000001.
  if (r.kind == CachedResult::Kind::Number) std::snprintf(value, sizeof value, "%.17g", r.number);
  if (r.kind == CachedResult::Kind::Error) std::snprintf(value, sizeof value, "#%02X", r.error);
  // A logical shows TRUE only for exactly 1; any other number shows FALSE.
  if (r.kind == CachedResult::Kind::Logical) std::snprintf(value, sizeof value, "%s", r.number == 1 ? "TRUE" : "FALSE");
  if (r.kind == CachedResult::Kind::Text) return "'" + utf8(r.text) + "'";
  // Any other kind, such as Empty, shows as an empty string.
  return value;
}

// "sheet: row,column=result ... | sheet: ...", as the reader of cached results reads them.
std::string describe(const CachedResults& results) {
  std::string out;
  for (const CachedSheet& sheet : results.sheets) {
    if (!out.empty()) out += " | ";
    // Both the wide and the narrow name are appended, so whichever one a sheet has is shown. A
    // sheet with no cells shows as "T:".
    out += utf8(sheet.name) + sheet.narrowName + ":";
    for (const CachedCell& cell : sheet.cells) {
      out += " " + std::to_string(cell.row) + "," + std::to_string(cell.column) + "=" + shown(cell.result);
    }
  }
  return out;
}

// One character per change, '1' where it was made, in the form the Case strings expect.
std::string describe(const std::vector<bool>& made) {
  std::string out;
  for (const bool m : made) out += m ? '1' : '0';
  return out;
}

ResultChange change(const std::u16string& sheet, std::uint32_t row, std::uint32_t column, CachedResult result) {
  return {sheet, row, column, std::move(result)};
}

// Whether the two streams differ only inside the 8-byte results of FORMULA records
// (found by the records' headers in the first), so that no flag, token or header changed.
bool onlyResultsDiffer(const Bytes& before, const Bytes& after) {
  // A size change always counts as a difference. Then each FORMULA found by walking record headers
  // from offset 0 has bytes at+10..at+17 marked as result bytes; the 4-byte header and the row,
  // column and format come first.
  if (before.size() != after.size()) return false;
  std::vector<bool> result(before.size());
  for (std::size_t at = 0; at + 4 <= before.size();) {
    const std::size_t type = before[at] | before[at + 1] << 8, size = before[at + 2] | before[at + 3] << 8;
    // Only records with at least 20 bytes of data that fit in the stream are marked. A FORMULA
    // lying inside a CONTINUE's data is never reached by this walk, so any write into one makes
    // the check fail.
    if (type == 0x0006 && size >= 20 && at + 4 + size <= before.size()) {
      for (std::size_t i = at + 10; i < at + 18; ++i) result[i] = true;
    }
    // The walk steps by headers alone. A size that runs past the end stops the loop, because at +
    // 4 then exceeds before.size().
    at += 4 + size;
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i] && !result[i]) return false;
  }
  return true;
}

// made holds the expected 0/1 string, one character per change. cells holds describe() of what
// parseCachedResults reads back after the write.
struct Case {
  const char* what;
  Bytes stream;
  std::vector<ResultChange> changes;
  std::string made;
  std::string cells;  // as read back
};

void expectWritten(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The case's stream is copied, so the original stays available for the byte comparison.
    Bytes written = c.stream;
    std::vector<bool> made;
    setXlsFormulaResults(written, c.changes, made);
    EXPECT_EQ(describe(made), c.made) << c.what;
    EXPECT_EQ(describe(parseCachedResults(written)), c.cells) << c.what;
    EXPECT_TRUE(onlyResultsDiffer(c.stream, written)) << c.what;
    // When nothing was made, the stream must be identical byte for byte, not just differ only in
    // result bytes.
    if (c.made.find('1') == std::string::npos) {
      EXPECT_TRUE(written == c.stream) << c.what << ": nothing made";
    }
  }
}

// One cell of each kind of current result; the text one has its STRING after it.
const Bytes kEachKind = number(0, 0, 2.5) + marked(0, 1, 1, 1) + marked(0, 2, 2, 0x2A) + marked(0, 3, 3) +
                        text(0, 4, "abc");

// The same result for each of kEachKind's five cells, columns 0 to 4 of S. Made strings therefore
// read left to right as number, logical, error, empty text, text.
std::vector<ResultChange> allOf(const CachedResult& result) {
  std::vector<ResultChange> changes;
  for (std::uint32_t column = 0; column < 5; ++column) changes.push_back(change(u"S", 0, column, result));
  return changes;
}

TEST(XlsResultWriter, EachKindOverEachKind) {
  const Bytes book = stream({{u"S", kEachKind}});
  // Guards the fixture: the reader must see all five kinds before any write is judged.
  ASSERT_EQ(describe(parseCachedResults(book)), "S: 0,0=2.5 0,1=TRUE 0,2=#2A 0,3='' 0,4='abc'");
  // Every case expects 11110. The four cells holding a number, logical, error or empty text are
  // overwritten whatever kind they held. Column 4's text result, with its STRING after it, keeps
  // 'abc'.
  expectWritten({
      {"a negative fraction", book, allOf(numberResult(-0.1)), "11110",
       "S: 0,0=-0.10000000000000001 0,1=-0.10000000000000001 0,2=-0.10000000000000001 0,3=-0.10000000000000001 "
       "0,4='abc'"},
      {"the largest number", book, allOf(numberResult(std::numeric_limits<double>::max())), "11110",
       "S: 0,0=1.7976931348623157e+308 0,1=1.7976931348623157e+308 0,2=1.7976931348623157e+308 "
       "0,3=1.7976931348623157e+308 0,4='abc'"},
      {"TRUE", book, allOf(logicalResult(true)), "11110", "S: 0,0=TRUE 0,1=TRUE 0,2=TRUE 0,3=TRUE 0,4='abc'"},
      {"FALSE", book, allOf(logicalResult(false)), "11110", "S: 0,0=FALSE 0,1=FALSE 0,2=FALSE 0,3=FALSE 0,4='abc'"},
      {"#DIV/0!", book, allOf(errorResult(0x07)), "11110", "S: 0,0=#07 0,1=#07 0,2=#07 0,3=#07 0,4='abc'"},
      {"#NULL!, whose code is 0", book, allOf(errorResult(0x00)), "11110", "S: 0,0=#00 0,1=#00 0,2=#00 0,3=#00 0,4='abc'"},
      {"an empty text", book, allOf(textResult(u"")), "11110", "S: 0,0='' 0,1='' 0,2='' 0,3='' 0,4='abc'"},
  });
}

TEST(XlsResultWriter, ResultsThatNeedMoreThanTheRecordAreNotMade) {
  const Bytes book = stream({{u"S", kEachKind}});
  const std::string unchanged = "S: 0,0=2.5 0,1=TRUE 0,2=#2A 0,3='' 0,4='abc'";
  // A CachedResult set to Empty, a kind encoded() has no case for, so it is refused like the
  // others.
  CachedResult empty;
  empty.kind = CachedResult::Kind::Empty;
  // None of these fits in 8 bytes. A non-empty text needs a STRING, NaN and infinities fail the
  // isfinite check, and 0x99 is not an error code. Every case therefore expects 00000 and an
  // untouched stream.
  expectWritten({
      {"a text with characters", book, allOf(textResult(u"x")), "00000", unchanged},
      {"no number", book, allOf(numberResult(std::nan(""))), "00000", unchanged},
      {"an infinity", book, allOf(numberResult(-std::numeric_limits<double>::infinity())), "00000", unchanged},
      {"an error of no known code", book, allOf(errorResult(0x99)), "00000", unchanged},
      {"an empty pivot cell", book, allOf(empty), "00000", unchanged},
  });
}

TEST(XlsResultWriter, FindsTheFormulaRecordsTheReaderFinds) {
  // A drawing whose CONTINUE holds bytes that read as a FORMULA of 0,0 from its second byte.
  const Bytes fakeFormula = number(0, 0, 7);
  // Expecting only 0,0 made, with onlyResultsDiffer true, checks that the header walk steps over
  // both CONTINUE records and writes only the real FORMULA after them.
  const Bytes drawing = record(0x00EC, Bytes(30, 0xAA)) + continued(Bytes{0} + fakeFormula) + continued(Bytes(9, 1));
  // A FORMULA of the longest record and its tokens going on in a CONTINUE that looks like one.
  const Bytes longFormula =
      formula(0, 0, numberBytes(1), Bytes(8224 - 22, 0x03)) + continued(fakeFormula) + number(0, 1, 2);
  // Two sheets with a cell at the same 3,3. They test that the sheet name, not only the key, picks
  // the record.
  const Bytes twoSheets = stream({{u"A", number(3, 3, 1)}, {u"B", number(3, 3, 2)}});
  const Bytes shared = stream({{u"S", number(0, 0, 1) + kSharedFormula + number(0, 1, 2) + number(0, 2, 3)}});
  const Bytes array = stream({{u"S", number(0, 0, 1) + kArray + marked(0, 1, 1) + marked(0, 2, 2, 7)}});
  const Bytes chart = stream({{u"S", number(0, 0, 1) + bof(kBiff8, 0x20) + number(5, 5, 9) + kEof + number(0, 1, 2)}});
  const Bytes textThenNumber = stream({{u"S", text(0, 0, "t") + continued(fakeFormula) + number(0, 1, 2)}});
  // The 12-byte FORMULA is too short for a result, so S's walk stops there and its 0,1 is never
  // found. T is walked on its own and is still written.
  const Bytes shortFormula = stream({{u"S", number(0, 0, 1) + record(0x0006, Bytes(12, 0)) + number(0, 1, 2)},
                                     {u"T", number(0, 1, 3)}});
  // S's BOUNDSHEET points at the globals' BOF, whose records hold a FORMULA; T's at U's records.
  const Bytes intoGlobals = stream({{u"S", {}, 0u}, {u"T", number(0, 0, 2)}}, kBiff8, number(0, 0, 9));
  // 20 + 2 * 13 + 4 = 50 is where U's BOF lands: the globals' BOF, two one-character BOUNDSHEETs,
  // and the globals' EOF. T thus points into U, which is walked first, so T gets no cells.
  const Bytes listedTwice = stream({{u"U", number(0, 0, 1)}, {u"T", {}, 20 + 2 * 13 + 4u}});
  // The STRING claims 5 characters but carries only 'a', so reading it fails. That ends S: 0,1 and
  // 0,2 are then neither read nor written.
  const Bytes damagedString = stream(
      {{u"S", number(0, 0, 1) + marked(0, 1, 0) + record(0x0207, u16(5) + Bytes{0, 'a'}) + number(0, 2, 3)}});
  // The 0x0203 record is another cell's record, which ends the wait for a STRING. The damaged
  // STRING after it is therefore ignored rather than ending the sheet.
  const Bytes strayString = stream({{u"S", marked(0, 0, 0) + record(0x0203, Bytes(14, 0)) +
                                              record(0x0207, u16(5) + Bytes{0, 'a'}) + number(0, 1, 3)}});
  // Cell 0,0 has a text FORMULA and a number FORMULA. resultsToWrite refuses the whole cell when
  // any of its records holds a text.
  const Bytes textAndNumber = stream({{u"S", text(0, 0, "t") + number(0, 0, 2) + number(0, 1, 3)}});
  const Bytes twoRecords = stream({{u"S", number(0, 0, 1) + number(0, 0, 2)}});
  // A marked result of kind 4 is neither read nor written, so the reader shows only 0,1.
  const Bytes unknownKind = stream({{u"S", marked(0, 0, 4) + number(0, 1, 2)}});
  // Both sheets named S get the write, because resultsToWrite visits every sheet with the change's
  // name.
  const Bytes twice = stream({{u"S", number(1, 1, 1)}, {u"S", number(1, 1, 2)}});
  const Bytes biff5 = stream({{u"S", number(0, 0, 1)}}, kBiff5);
  // With this record in the globals, worksheetsOf returns no sheets. Nothing is made, and the
  // reader shows no sheets either.
  const Bytes encrypted = stream({{u"S", number(0, 0, 1)}}, kBiff8, record(0x002F, u16(1) + Bytes(52, 0)));
  // Row 3 + 65536 is refused by the row limit. Without that limit, keyOf would shift 65539 << 16,
  // which wraps in 32 bits to 3 << 16, the key of row 3, and A's 3,3 would be written.
  expectWritten({
      {"a FORMULA after a record with CONTINUE records", stream({{u"S", drawing + number(0, 0, 1)}}),
       {change(u"S", 0, 0, errorResult(0x2A))}, "1", "S: 0,0=#2A"},
      {"a FORMULA continued: its result in the first record, the CONTINUE untouched",
       stream({{u"S", longFormula}}), {change(u"S", 0, 0, logicalResult(true)), change(u"S", 0, 1, errorResult(0x17))}, "11",
       "S: 0,0=TRUE 0,1=#17"},
      {"only the named sheet's cell", twoSheets, {change(u"B", 3, 3, errorResult(0x0F))}, "1", "A: 3,3=1 | B: 3,3=#0F"},
      {"a sheet's name compared exactly", twoSheets, {change(u"b", 3, 3, errorResult(0x0F))}, "0", "A: 3,3=1 | B: 3,3=2"},
      {"no such sheet, no such cell", twoSheets,
       {change(u"C", 3, 3, logicalResult(true)), change(u"A", 3, 4, logicalResult(true)),
        change(u"A", 3 + 65536, 3, logicalResult(true))},
       "000", "A: 3,3=1 | B: 3,3=2"},
      {"a shared formula's cells, before and after its SHRFMLA", shared,
       {change(u"S", 0, 0, errorResult(0x24)), change(u"S", 0, 2, errorResult(0x1D))}, "11", "S: 0,0=#24 0,1=2 0,2=#1D"},
      {"an array formula's cells", array, {change(u"S", 0, 1, numberResult(4)), change(u"S", 0, 2, logicalResult(true))},
       "11", "S: 0,0=1 0,1=4 0,2=TRUE"},
      {"a chart embedded in the sheet holds none of its cells", chart,
       {change(u"S", 5, 5, logicalResult(true)), change(u"S", 0, 1, logicalResult(true))}, "01", "S: 0,0=1 0,1=TRUE"},
      {"past a text result's STRING and a CONTINUE", textThenNumber,
       {change(u"S", 0, 0, logicalResult(true)), change(u"S", 0, 1, logicalResult(true))}, "01", "S: 0,0='t' 0,1=TRUE"},
      {"a FORMULA too short for a result ends its sheet", shortFormula,
       {change(u"S", 0, 1, logicalResult(true)), change(u"T", 0, 1, logicalResult(true))}, "01", "S: 0,0=1 | T: 0,1=TRUE"},
      {"a sheet that starts in the globals has no cells", intoGlobals,
       {change(u"S", 0, 0, logicalResult(true)), change(u"T", 0, 0, logicalResult(true))}, "01", "S: | T: 0,0=TRUE"},
      {"a sheet that starts in one read before has no cells", listedTwice,
       {change(u"T", 0, 0, logicalResult(true))}, "0", "U: 0,0=1 | T:"},
      {"a damaged STRING ends its sheet", damagedString,
       {change(u"S", 0, 0, logicalResult(true)), change(u"S", 0, 2, logicalResult(true))}, "10", "S: 0,0=TRUE"},
      {"a STRING after another cell's record is none: its damage ends nothing", strayString,
       {change(u"S", 0, 1, logicalResult(true))}, "1", "S: 0,1=TRUE"},
      {"a cell with a text record and another: neither written", textAndNumber,
       {change(u"S", 0, 0, errorResult(0x07)), change(u"S", 0, 1, errorResult(0x07))}, "01", "S: 0,0='t' 0,0=2 0,1=#07"},
      {"two records of one cell, both", twoRecords, {change(u"S", 0, 0, errorResult(0x07))}, "1", "S: 0,0=#07 0,0=#07"},
      {"a result of no known kind is no cell", unknownKind, {change(u"S", 0, 0, errorResult(0x07))}, "0", "S: 0,1=2"},
      {"two sheets of one name, both", twice, {change(u"S", 1, 1, logicalResult(false))}, "1", "S: 1,1=FALSE | S: 1,1=FALSE"},
      {"a BIFF5 stream", biff5, {change(u"S", 0, 0, logicalResult(true))}, "0", "S: 0,0=1"},
      {"an encrypted stream", encrypted, {change(u"S", 0, 0, logicalResult(true))}, "0", ""},
      {"no workbook stream", Bytes(100, 0), {change(u"S", 0, 0, logicalResult(true))}, "0", ""},
  });
}

// The bytes of the file at path.
Bytes contents(const std::string& path) {
  // Reads the whole file into bytes; a file that cannot be opened gives none.
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the bytes to a file in the folder and returns its path. It is also used to plant a file
// at a target that must be kept.
std::string put(const fakes::TempFolder& folder, const std::string& name, const Bytes& bytes) {
  const std::string path = folder.at(name);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

Bytes workbookOf(const std::string& path) {
  CompoundFile file(path);
  Bytes stream;
  // Reads the stream back through the compound file, so comparisons see its bytes in stream order
  // however its sectors lie.
  file.readStream(u"Workbook", stream);
  return stream;
}

// A filler record that puts the next record's start `at` bytes into the stream.
Bytes padTo(const Bytes& before, std::size_t at) { return record(0x00EF, Bytes(at - before.size() - 4, 0)); }

TEST(XlsResultWriter, StreamExtentsGiveTheStreamsBytes) {
  using fakes::compound::build;
  using fakes::compound::pattern;
  // Small and Edge stay under the 4096-byte cutoff (Edge by one byte), so they live in mini
  // sectors. Big fills regular sectors, and Empty has no data.
  const std::vector<fakes::compound::Stream> streams = {
      {u"Small", pattern(700, 1)}, {u"Big", pattern(9000, 2), 3}, {u"Edge", pattern(4095, 3)}, {u"Empty", {}}};
  // Three layouts: the build's default, and sector shifts 9 and 12 laid out backwards, 12 giving
  // the 4096-byte sectors its label names. In each, the extents must rebuild every stream from the
  // file's bytes.
  for (const auto& [what, built] : {std::pair{"forward", build(streams)},
                                    std::pair{"backwards", build(streams, 9, true)},
                                    std::pair{"4096-byte sectors", build(streams, 12, true)}}) {
    fakes::TempFolder folder;
    const std::string path = put(folder, "f.xls", built.bytes);
    CompoundFile file(path);
    for (const auto& stream : streams) {
      std::vector<CompoundFile::Extent> extents;
      ASSERT_TRUE(file.streamExtents(stream.name, extents)) << what;
      Bytes through;
      for (const auto& extent : extents) {
        through.insert(through.end(), built.bytes.begin() + static_cast<std::ptrdiff_t>(extent.offset),
                       built.bytes.begin() + static_cast<std::ptrdiff_t>(extent.offset + extent.length));
      }
      EXPECT_TRUE(through == stream.data) << what << ", " << utf8(stream.name);
      // Only in the forward layout do a stream's sectors follow each other, so there they must
      // come back merged into at most one extent.
      if (std::string(what) == "forward") {
        EXPECT_LE(extents.size(), 1u) << "sectors that follow each other, joined";
      }
    }
  }
  const fakes::compound::Built built = build(streams);
  // Returns the built file with one 32-bit value overwritten, to break a chain link or a directory
  // size.
  const auto damaged = [&](std::size_t at, std::uint32_t value) {
    Bytes bytes = built.bytes;
    fakes::compound::put32(bytes, at, value);
    return bytes;
  };
  const struct {
    const char* what;
    Bytes file;
    std::u16string name;
  } failures[] = {
      {"a chain that comes back", damaged(built.nextAt(built.start.at(u"Big") + 2), built.start.at(u"Big")), u"Big"},
      {"a chain that runs past the file", damaged(built.nextAt(built.start.at(u"Big") + 1), 100000), u"Big"},
      {"a mini chain that comes back",
       damaged(built.miniNextAt(built.start.at(u"Small") + 3), built.start.at(u"Small")), u"Small"},
      {"a mini chain that leaves the mini stream", damaged(built.miniNextAt(built.start.at(u"Small") + 1), 1000),
       u"Small"},
      {"a size beyond the file", damaged(built.entryAt.at(u"Big") + 0x78, 0x7FFFFFFF), u"Big"},
      {"no such stream", built.bytes, u"Bigger"},
  };
  for (const auto& f : failures) {
    fakes::TempFolder folder;
    CompoundFile file(put(folder, "f.xls", f.file));
    // The extents start non-empty, so the check shows that a failing call clears them.
    std::vector<CompoundFile::Extent> extents = {{1, 1}};
    EXPECT_FALSE(file.streamExtents(f.name, extents)) << f.what;
    EXPECT_TRUE(extents.empty()) << f.what;
  }
}

TEST(XlsResultWriter, WritesResultsAcrossSectorsAndMiniSectors) {
  // A result whose 8 bytes start 4 before a sector's end, sectors laid out backwards so that
  // the two halves lie apart in the file; likewise across two mini sectors.
  const auto straddling = [](std::size_t unit, std::size_t size) {
    // The sheet's records start after the globals (BOF, BOUNDSHEET, EOF: 20 + 13 + 4) and its BOF.
    const std::size_t sheetAt = 20 + 13 + 4 + 20;
    // Only lead's size matters: it tells padTo that the sheet's records begin at byte 57 of the
    // stream.
    const Bytes lead = Bytes(sheetAt, 0);
    // padTo makes the next record start at 2 * unit - 14, which puts the FORMULA's result at 2 *
    // unit - 4. For 512-byte sectors it covers bytes 1020..1027, across the boundary at 1024. For
    // 64-byte mini sectors it covers 124..131, across 128.
    const Bytes pad = padTo(lead, 2 * unit - 4 - 10);
    // The second FORMULA, at 0,1, must read back as 2, showing the bytes after the straddling
    // result stay as they were.
    const Bytes records = pad + number(0, 0, 1) + number(0, 1, 2);
    const std::size_t used = sheetAt + records.size() + 30;  // and the filler's header, the EOFs
    // The filler brings the stream to about size bytes. 6000 puts it in regular sectors and 600 in
    // the mini stream, as the asserts below check.
    const Bytes fill = record(0x00EF, Bytes(size > used ? size - used : 0, 0));
    return stream({{u"S", records + fill}});
  };
  const Bytes big = straddling(512, 6000), small = straddling(64, 600);
  ASSERT_GE(big.size(), 4096u);
  ASSERT_LT(small.size(), 4096u);
  for (const auto& [what, book] : {std::pair{"sectors", big}, std::pair{"mini sectors", small}}) {
    // Sectors laid out backwards put the result's two halves apart in the file, so each byte must
    // be mapped through the stream's extents.
    const fakes::compound::Built built = fakes::compound::build({{u"Workbook", book}}, 9, true);
    fakes::TempFolder folder;
    const std::string from = put(folder, "from.xls", built.bytes), to = folder.at("to.xls");
    std::vector<bool> made;
    ASSERT_TRUE(writeXlsWithResults(from, to, {change(u"S", 0, 0, errorResult(0x2A))}, made)) << what;
    EXPECT_EQ(describe(made), "1") << what;
    EXPECT_EQ(describe(readCachedResults(to)), "S: 0,0=#2A 0,1=2") << what;
    EXPECT_TRUE(CompoundFile(to).sound()) << what;
    const Bytes before = contents(from), after = contents(to);
    std::size_t differ = 0;
    // Counted over the shorter length; the size check after it catches any difference in length.
    for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) differ += before[i] != after[i];
    EXPECT_EQ(before.size(), after.size()) << what;
    // At most the result's 8 bytes may differ, and fewer where an old byte equals its new one.
    EXPECT_TRUE(differ > 0 && differ <= 8) << what << ": " << differ << " bytes differ";
    EXPECT_TRUE(onlyResultsDiffer(book, workbookOf(to))) << what;
  }
}

TEST(XlsResultWriter, WritesNothingItCannotWriteWhole) {
  const fakes::compound::Built built = fakes::compound::build({{u"Workbook", stream({{u"S", number(0, 0, 1)}})}});
  // Besides being BIFF5, this stream is named Book, so writeXlsWithResults finds no "Workbook"
  // stream and returns false at that step.
  const fakes::compound::Built biff5 =
      fakes::compound::build({{u"Book", stream({{u"S", number(0, 0, 1)}}, kBiff5)}});
  // 0,0 could be made and 9,9 names no cell. Whenever the whole call fails, both must come back
  // false.
  const std::vector<ResultChange> changes = {change(u"S", 0, 0, logicalResult(true)), change(u"S", 9, 9, logicalResult(true))};
  const struct {
    const char* what;
    Bytes from;
    bool toExists;
    std::vector<ResultChange> changes;
  } cases[] = {
      {"the target exists", built.bytes, true, changes},
      {"no change can be made", built.bytes, false, {change(u"S", 9, 9, logicalResult(true))}},
      {"no changes", built.bytes, false, {}},
      {"a BIFF5 book", biff5.bytes, false, changes},
      {"no compound file", Bytes(2000, 'x'), false, changes},
      {"a damaged directory", Bytes(built.bytes.begin(), built.bytes.begin() + 1000), false, changes},
  };
  for (const auto& c : cases) {
    fakes::TempFolder folder;
    const std::string from = put(folder, "from.xls", c.from), to = folder.at("to.xls");
    // A file already at the target must keep its bytes, because the output is created exclusively
    // and that fails when a file exists.
    if (c.toExists) put(folder, "to.xls", Bytes{'k', 'e', 'e', 'p'});
    // made starts with three trues, whatever the number of changes, so the check shows it is reset
    // to one false per change.
    std::vector<bool> made = {true, true, true};
    EXPECT_FALSE(writeXlsWithResults(from, to, c.changes, made)) << c.what;
    EXPECT_EQ(made, std::vector<bool>(c.changes.size(), false)) << c.what;
    if (c.toExists) {
      EXPECT_TRUE(contents(to) == (Bytes{'k', 'e', 'e', 'p'})) << c.what << ": the file there kept";
    } else {
      // A failed call must leave nothing at the target, not even an empty or partial file.
      EXPECT_FALSE(std::filesystem::exists(to)) << c.what;
    }
  }
  fakes::TempFolder folder;
  std::vector<bool> made;
  const std::string from = put(folder, "from.xls", built.bytes);
  // A target in a folder that does not exist cannot be created. The call fails after the changes
  // were already planned, and made must still be all false.
  EXPECT_FALSE(writeXlsWithResults(from, folder.at("no/such/folder.xls"), changes, made))
      << "a target no one can create";
  EXPECT_EQ(describe(made), "00");
}

// Each formula cell of a real file flipped: numbers to #N/A, errors to TRUE, logical values
// to a number, empty texts to FALSE, texts to an empty text (not made).
std::vector<ResultChange> flipped(const CachedResults& results) {
  // Changes are listed sheet by sheet and cell by cell in the reader's order. Index i in changes
  // thus lines up with made[i] and with the read-back loop's index.
  std::vector<ResultChange> changes;
  for (const CachedSheet& sheet : results.sheets) {
    for (const CachedCell& cell : sheet.cells) {
      const CachedResult& was = cell.result;
      // The default covers numbers and any kind not handled below.
      CachedResult now = errorResult(0x2A);
      if (was.kind == CachedResult::Kind::Error) now = logicalResult(true);
      // A logical becomes its number plus 40.25: TRUE gives 41.25 and FALSE gives 40.25, both
      // finite and so writable.
      if (was.kind == CachedResult::Kind::Logical) now = numberResult(was.number + 40.25);
      // An empty text becomes FALSE. A non-empty one gets an empty text, which the writer refuses
      // because the cell's record holds a text result.
      if (was.kind == CachedResult::Kind::Text) now = was.text.empty() ? logicalResult(false) : textResult(u"");
      changes.push_back(change(sheet.name, cell.row, cell.column, now));
    }
  }
  return changes;
}

// Exact comparison of kind, number, error and text. Doubles compare with ==, which the bit-for-bit
// writes allow.
bool same(const CachedResult& a, const CachedResult& b) {
  return a.kind == b.kind && a.number == b.number && a.error == b.error && a.text == b.text;
}

// Each corpus file is read, every formula cell flipped, and the written copy compared with the
// original cell by cell and byte by byte.
TEST(XlsResultWriter, RealFilesReadBackWithTheirChanges) {
  const struct {
    const char* file;
    const char* holds;
  } files[] = {
      {"xlrd/formula_test_sjmachin.xls", "each kind of result"},
      {"xlrd/formula_test_names.xls", "a workbook stream in the mini stream, a result across two mini sectors"},
      {"xlconv/logical-runs.xls", "shared formulas, results across two sectors"},
      {"xlrd/invalid_formula.xls", "an array formula"},
      {"calamine/issues.xls", "text results"},
  };
  for (const auto& f : files) {
    const std::string from = fakes::corpusFile(f.file);
    const CachedResults before = readCachedResults(from);
    ASSERT_FALSE(before.sheets.empty()) << f.file;
    const std::vector<ResultChange> changes = flipped(before);
    fakes::TempFolder folder;
    const std::string to = folder.at("to.xls");
    std::vector<bool> made;
    // The call returns false when no change is made, so this also requires each file to have at
    // least one writable cell.
    ASSERT_TRUE(writeXlsWithResults(from, to, changes, made)) << f.file;
    EXPECT_TRUE(CompoundFile(to).sound()) << f.file;
    const CachedResults after = readCachedResults(to);
    ASSERT_EQ(after.sheets.size(), before.sheets.size()) << f.file;
    std::size_t index = 0;
    for (std::size_t s = 0; s < before.sheets.size(); ++s) {
      ASSERT_EQ(after.sheets[s].cells.size(), before.sheets[s].cells.size()) << f.file;
      for (std::size_t c = 0; c < before.sheets[s].cells.size(); ++c, ++index) {
        const CachedResult& was = before.sheets[s].cells[c].result;
        // Only a non-empty text is expected unmade. Every other cell, an empty text included, must
        // read back as its change.
        const bool isText = was.kind == CachedResult::Kind::Text && !was.text.empty();
        EXPECT_EQ(made[index], !isText) << f.file << " cell " << index;
        EXPECT_TRUE(same(after.sheets[s].cells[c].result, isText ? was : changes[index].result))
            << f.file << " cell " << index << ": " << shown(after.sheets[s].cells[c].result);
      }
    }
    // Every byte of the file outside the results written is as it was: the stream differs
    // only in its results, and the file in no more bytes than the stream.
    const Bytes was = contents(from), now = contents(to), wasStream = workbookOf(from), nowStream = workbookOf(to);
    ASSERT_EQ(was.size(), now.size()) << f.file;
    std::size_t inFile = 0, inStream = 0;
    for (std::size_t i = 0; i < was.size(); ++i) inFile += was[i] != now[i];
    for (std::size_t i = 0; i < wasStream.size(); ++i) inStream += wasStream[i] != nowStream[i];
    // Each stream byte lies at exactly one file byte. Equal counts therefore mean no byte of the
    // file outside the stream's written results changed.
    EXPECT_EQ(inFile, inStream) << f.file;
    // Some byte must differ; otherwise no write reached the file at all.
    EXPECT_GT(inStream, 0u) << f.file;
    EXPECT_TRUE(onlyResultsDiffer(wasStream, nowStream)) << f.file;
  }
}

}  // namespace
}  // namespace xlconv
