#include "readers/xls_losses.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "readers/biff_records.h"
#include "readers/xml_scanner.h"

namespace xlconv {

namespace {

using namespace biff;

const std::uint16_t kFilePass = 0x002F;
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

// The globals' sheet list, names as UTF-8, and where the globals end; false for an encrypted
// stream or anything but BIFF5 and BIFF8. A damaged BOUNDSHEET ends the list.
bool readSheetList(const std::vector<unsigned char>& stream, std::vector<Listed>& sheets, std::size_t& globalsEnd) {
  Records records(stream, 0);
  Record record;
  if (!records.next(record) || record.type != kBof || record.size < 2) return false;
  const std::uint16_t version = le16(record.data);
  if (version != kBiff8 && version != kBiff5) return false;
  while (records.next(record) && record.type != kEof) {
    if (record.type == kFilePass) return false;
    if (record.type != kBoundSheet) continue;
    Listed listed;
    if (!readBoundSheet(record, version == kBiff8, listed.entry)) break;
    listed.name = version == kBiff8 ? xml::utf8(listed.entry.name) : utf8OfNarrow(listed.entry.narrowName);
    sheets.push_back(std::move(listed));
  }
  globalsEnd = records.position();
  return true;
}

}  // namespace

bool xlsListsMacroSheets(const std::vector<unsigned char>& stream) {
  std::vector<Listed> sheets;
  std::size_t globalsEnd = 0;
  if (!readSheetList(stream, sheets, globalsEnd)) return false;
  return std::any_of(sheets.begin(), sheets.end(), [](const Listed& s) { return s.entry.type == kMacroSheet; });
}

void xlsLosses(const std::vector<unsigned char>& stream, LossList& into) {
  std::vector<Listed> sheets;
  std::size_t globalsEnd = 0;
  if (!readSheetList(stream, sheets, globalsEnd)) return;
  for (const Listed& sheet : sheets) {
    const BoundSheet& entry = sheet.entry;
    if (entry.type == kMacroSheet) into.add(LossKind::MacroSheets, sheet.name);
    if (entry.type == kChartSheet) into.add(LossKind::ChartSheets, sheet.name);
    if (entry.state == kVeryHidden) into.add(LossKind::VeryHiddenSheets, sheet.name);
    // A substream that starts inside the globals is damage, not a sheet.
    if (entry.type != kWorksheet || entry.offset < globalsEnd) continue;
    const SheetFacts facts = readSheet(stream, entry.offset);
    if (facts.dialog) into.add(LossKind::DialogSheets, sheet.name);
    if (facts.cf12Rules > 0) into.add(LossKind::Excel2007ConditionalFormats, sheet.name, facts.cf12Rules);
    if (facts.pivotRules() > 0) into.add(LossKind::PivotConditionalFormats, sheet.name, facts.pivotRules());
  }
}

}  // namespace xlconv
