#include "readers/xls_losses.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>

#include "readers/biff_records.h"
#include "readers/xml_scanner.h"

namespace xlconv {

namespace {

using namespace biff;

const std::uint16_t kName = 0x0018;
const std::uint16_t kWsBool = 0x0081;
const std::uint16_t kCf12 = 0x087A;
// A pivot table's area, and a conditional format's range with its number of rules.
const std::uint16_t kSxView = 0x00B0;
const std::uint16_t kCondFmt = 0x01B0;

// Rows and columns, first and last, counted from 0.
struct Box {
  std::uint16_t firstRow, lastRow, firstColumn, lastColumn;
  bool meets(const Box& other) const {
    return firstRow <= other.lastRow && other.firstRow <= lastRow && firstColumn <= other.lastColumn &&
           other.firstColumn <= lastColumn;
  }
};

// BOUNDSHEET's sheet types.
const unsigned char kWorksheet = 0, kMacroSheet = 1, kChartSheet = 2;
const unsigned char kVeryHidden = 2;

struct Listed {
  BoundSheet entry;
  std::string name;  // UTF-8
};

struct SheetFacts {
  bool dialog = false;
  std::size_t cf12Rules = 0;
  std::vector<Box> pivotAreas;
  std::vector<std::pair<Box, std::size_t>> conditionalFormats;  // a range's box, its rules

  /// The rules of conditional formats on a pivot table's cells.
  std::size_t pivotRules() const {
    std::size_t rules = 0;
    for (const auto& format : conditionalFormats) {
      const Box& box = format.first;
      if (std::any_of(pivotAreas.begin(), pivotAreas.end(), [&](const Box& area) { return area.meets(box); })) {
        rules += format.second;
      }
    }
    return rules;
  }
};

// The sheet's own records (not those of a chart embedded in it), up to its EOF.
SheetFacts readSheet(const std::vector<unsigned char>& stream, std::size_t at) {
  SheetFacts facts;
  Records records(stream, at);
  Record record;
  if (!records.next(record) || record.type != kBof) return facts;
  int depth = 1;
  while (records.next(record)) {
    if (record.type == kBof) {
      ++depth;
    } else if (record.type == kEof) {
      if (--depth == 0) break;
    } else if (depth == 1 && record.type == kWsBool && record.size >= 1) {
      facts.dialog = record.data[0] & 0x10;
    } else if (depth == 1 && record.type == kCf12) {
      ++facts.cf12Rules;
    } else if (depth == 1 && record.type == kSxView && record.size >= 8) {
      facts.pivotAreas.push_back({le16(record.data), le16(record.data + 2), le16(record.data + 4), le16(record.data + 6)});
    } else if (depth == 1 && record.type == kCondFmt && record.size >= 12) {
      const Box box{le16(record.data + 4), le16(record.data + 6), le16(record.data + 8), le16(record.data + 10)};
      facts.conditionalFormats.emplace_back(box, le16(record.data));
    }
  }
  return facts;
}

}  // namespace

std::string utf8OfNarrow(const std::string& bytes) {
  std::string name;
  for (const char c : bytes) name += static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : "\xEF\xBF\xBD";
  return name;
}

namespace {

const std::uint16_t kBuiltInName = 0x0020;
// A NAME record's fixed fields, before the name (BIFF5 and BIFF8 alike); its length is at 3.
const std::size_t kNameHead = 14;
const std::uint32_t kXlsColumns = 256, kXlsRows = 65536, kXlsxColumns = 16384, kXlsxRows = 1048576;

// Whether a name, read case-insensitively as 1 to 3 letters then a row number without a
// leading zero, is a cell of the .xlsx grid (A..XFD, 1,048,576 rows) and not of the .xls
// one (A..IV, 65,536 rows): Excel renames it when it saves the workbook as .xlsx.
bool cellOnlyInXlsx(const std::u16string& name) {
  std::size_t letters = 0;
  std::uint32_t column = 0;
  for (; letters < name.size() && letters <= 3; ++letters) {
    const char16_t c = name[letters] >= u'a' && name[letters] <= u'z' ? name[letters] - u'a' + u'A' : name[letters];
    if (c < u'A' || c > u'Z') break;
    column = column * 26 + (c - u'A' + 1);
  }
  if (letters == 0 || letters > 3 || letters == name.size() || name[letters] == u'0') return false;
  std::uint32_t row = 0;
  for (std::size_t at = letters; at < name.size(); ++at) {
    if (name[at] < u'0' || name[at] > u'9') return false;
    row = row * 10 + (name[at] - u'0');
    if (row > kXlsxRows) return false;
  }
  return column <= kXlsxColumns && (column > kXlsColumns || row > kXlsRows);
}

// What the scan takes from the globals.
struct Globals {
  std::vector<Listed> sheets;          // names as UTF-8
  std::vector<std::string> cellNames;  // user names that are cells only in .xlsx, UTF-8, each once
  std::size_t end = 0;                 // just after the globals
};

// A user name of a NAME record, if it is a cell only in .xlsx, added once whatever its case.
void readName(Records& records, const Record& record, bool biff8, Globals& into) {
  if (record.size < kNameHead || le16(record.data) & kBuiltInName) return;
  const std::size_t length = record.data[3];
  std::u16string name;
  if (biff8) {
    if (!readCharacters(records, record, kNameHead, length, name)) return;
  } else {
    if (record.size - kNameHead < length) return;
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char16_t>(record.data[kNameHead + i]);
  }
  if (!cellOnlyInXlsx(name)) return;
  std::string text;
  for (const char16_t c : name) text += static_cast<char>(c);  // letters and digits only
  const auto same = [&](const std::string& other) {
    return std::equal(text.begin(), text.end(), other.begin(), other.end(),
                      [](char a, char b) { return std::toupper(a) == std::toupper(b); });
  };
  if (std::none_of(into.cellNames.begin(), into.cellNames.end(), same)) into.cellNames.push_back(text);
}

// The globals' sheet list and names; false for an encrypted stream or anything but BIFF5
// and BIFF8. A damaged BOUNDSHEET ends the globals.
bool readGlobals(const std::vector<unsigned char>& stream, Globals& globals) {
  Records records(stream, 0);
  Record record;
  if (!records.next(record) || record.type != kBof || record.size < 2) return false;
  const std::uint16_t version = le16(record.data);
  if (version != kBiff8 && version != kBiff5) return false;
  while (records.next(record) && record.type != kEof) {
    if (record.type == kFilePass) return false;
    if (record.type == kName) readName(records, record, version == kBiff8, globals);
    if (record.type != kBoundSheet) continue;
    Listed listed;
    if (!readBoundSheet(record, version == kBiff8, listed.entry)) break;
    listed.name = version == kBiff8 ? xml::utf8(listed.entry.name) : utf8OfNarrow(listed.entry.narrowName);
    globals.sheets.push_back(std::move(listed));
  }
  globals.end = records.position();
  return true;
}

}  // namespace

bool xlsListsMacroSheets(const std::vector<unsigned char>& stream) {
  Globals globals;
  if (!readGlobals(stream, globals)) return false;
  return std::any_of(globals.sheets.begin(), globals.sheets.end(),
                     [](const Listed& s) { return s.entry.type == kMacroSheet; });
}

void xlsLosses(const std::vector<unsigned char>& stream, LossList& into) {
  Globals globals;
  if (!readGlobals(stream, globals)) return;
  for (const Listed& sheet : globals.sheets) {
    const BoundSheet& entry = sheet.entry;
    if (entry.type == kMacroSheet) into.add(LossKind::MacroSheets, sheet.name);
    if (entry.type == kChartSheet) into.add(LossKind::ChartSheets, sheet.name);
    if (entry.state == kVeryHidden) into.add(LossKind::VeryHiddenSheets, sheet.name);
    // A substream that starts inside the globals is damage, not a sheet.
    if (entry.type != kWorksheet || entry.offset < globals.end) continue;
    const SheetFacts facts = readSheet(stream, entry.offset);
    if (facts.dialog) into.add(LossKind::DialogSheets, sheet.name);
    if (facts.cf12Rules > 0) into.add(LossKind::Excel2007ConditionalFormats, sheet.name, facts.cf12Rules);
    if (facts.pivotRules() > 0) into.add(LossKind::PivotConditionalFormats, sheet.name, facts.pivotRules());
  }
  for (const std::string& name : globals.cellNames) into.add(LossKind::NamesLikeCells, name);
}

}  // namespace xlconv
