#include "readers/xls_losses.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "readers/biff_records.h"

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
  std::uint32_t offset = 0;
  unsigned char state = 0;
  unsigned char type = 0;
  std::string name;
};

bool readBoundSheet(const Record& record, bool biff8, Listed& listed) {
  if (record.size < 7) return false;
  listed.offset = le32(record.data);
  listed.state = record.data[4] & 3;
  listed.type = record.data[5];
  const std::size_t count = record.data[6];
  if (!biff8) {
    if (record.size - 7 < count) return false;
    listed.name = utf8OfNarrow(std::string(reinterpret_cast<const char*>(record.data + 7), count));
    return true;
  }
  if (record.size < 8) return false;
  const std::size_t width = record.data[7] & 1 ? 2 : 1;
  if (record.size - 8 < count * width) return false;
  std::u16string name;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* c = record.data + 8 + i * width;
    name += width == 2 ? static_cast<char16_t>(le16(c)) : static_cast<char16_t>(*c);
  }
  listed.name = utf8Of(name);
  return true;
}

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

std::string utf8Of(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void xlsLosses(const std::vector<unsigned char>& stream, LossList& into) {
  Records records(stream, 0);
  Record record;
  if (!records.next(record) || record.type != kBof || record.size < 2) return;
  const std::uint16_t version = le16(record.data);
  if (version != kBiff8 && version != kBiff5) return;
  std::vector<Listed> sheets;
  while (records.next(record) && record.type != kEof) {
    if (record.type == kFilePass) return;
    if (record.type != kBoundSheet) continue;
    Listed listed;
    if (!readBoundSheet(record, version == kBiff8, listed)) break;
    sheets.push_back(std::move(listed));
  }
  const std::size_t globalsEnd = records.position();
  for (const Listed& sheet : sheets) {
    if (sheet.type == kMacroSheet) into.add(LossKind::MacroSheets, sheet.name);
    if (sheet.type == kChartSheet) into.add(LossKind::ChartSheets, sheet.name);
    if (sheet.state == kVeryHidden) into.add(LossKind::VeryHiddenSheets, sheet.name);
    // A substream that starts inside the globals is damage, not a sheet.
    if (sheet.type != kWorksheet || sheet.offset < globalsEnd) continue;
    const SheetFacts facts = readSheet(stream, sheet.offset);
    if (facts.dialog) into.add(LossKind::DialogSheets, sheet.name);
    if (facts.cf12Rules > 0) into.add(LossKind::Excel2007ConditionalFormats, sheet.name, facts.cf12Rules);
    if (facts.pivotRules() > 0) into.add(LossKind::PivotConditionalFormats, sheet.name, facts.pivotRules());
  }
}

}  // namespace xlconv
