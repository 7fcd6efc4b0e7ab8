#include "readers/cached_results.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "readers/biff_records.h"
#include "readers/compound_file.h"

namespace xlconv {

namespace {

using namespace biff;

const std::uint16_t kCodePage = 0x0042;
const std::uint16_t kSst = 0x00FC;
const std::uint16_t kSxView = 0x00B0;
const std::uint16_t kNumber = 0x0203;
const std::uint16_t kRk = 0x027E;
const std::uint16_t kMulRk = 0x00BD;
const std::uint16_t kLabelSst = 0x00FD;
const std::uint16_t kLabel = 0x0204;
const std::uint16_t kRString = 0x00D6;
const std::uint16_t kBoolErr = 0x0205;
const std::uint16_t kBlank = 0x0201;
const std::uint16_t kMulBlank = 0x00BE;
const std::size_t kCellFixed = 6;      // row, column, format
const std::uint32_t kGridColumns = 256;
// Enough for any pivot table a person reads; a damaged SXVIEW can claim the whole grid.
const std::size_t kMaxPivotCells = 1000000;

// BIFF5 text: a 16-bit length and the bytes, in the workbook's code page.
bool readByteString(Record record, std::string& text) {
  if (record.size < 2 || record.size - 2 < le16(record.data)) return false;
  text.assign(reinterpret_cast<const char*>(record.data + 2), le16(record.data));
  return true;
}

double doubleOf(const unsigned char* p) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

enum class Formula { Done, AwaitsString, Skip };

// The result a FORMULA record holds: a double, or a marked kind in its first bytes.
Formula readFormula(const Record& record, CachedCell& cell) {
  cell.row = le16(record.data);
  cell.column = le16(record.data + 2);
  // fAlwaysCalc, which Excel sets for a volatile formula, or its tAttrVolatile token first.
  const bool firstToken = record.size >= kFormulaFixed + 4 && le16(record.data + kFormulaFixed) >= 2;
  cell.volatileFormula = (le16(record.data + 14) & 0x0001) != 0 ||
                         (firstToken && record.data[22] == 0x19 && (record.data[23] & 0x01) != 0);
  const unsigned char* result = record.data + 6;
  CachedResult& out = cell.result;
  if (le16(result + 6) != 0xFFFF) {
    out.kind = CachedResult::Kind::Number;
    out.number = doubleOf(result);
    return Formula::Done;
  }
  switch (result[0]) {
    case 0:
      out.kind = CachedResult::Kind::Text;
      return Formula::AwaitsString;
    case 1:
      out.kind = CachedResult::Kind::Logical;
      out.number = result[2] ? 1 : 0;
      return Formula::Done;
    case 2:
      out.kind = CachedResult::Kind::Error;
      out.error = result[2];
      return Formula::Done;
    case 3:
      out.kind = CachedResult::Kind::Text;
      return Formula::Done;
    default:
      return Formula::Skip;
  }
}

// RK: a number in 32 bits: bit 0 says divided by 100, bit 1 a signed 30-bit integer in
// the rest, else the upper 30 bits of a double (the lower 34 being 0).
double rkValue(std::uint32_t rk) {
  double value;
  if (rk & 2) {
    value = static_cast<double>(static_cast<std::int32_t>(rk & ~std::uint32_t{3}) / 4);
  } else {
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & ~std::uint32_t{3}) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  return rk & 1 ? value / 100 : value;
}

// The records of the sheet whose BOF is at `at`, handed to the visitor: each FORMULA's place
// and its result once known (a text one with its STRING), each other cell record, and the
// rest of the sheet's own records (not those of a chart embedded in it). A damaged FORMULA
// or STRING, or a cell record the visitor finds damaged, ends the sheet. Returns where the
// reading ended.
template <typename Visitor>
std::size_t walkSheet(const std::vector<unsigned char>& stream, std::size_t at, bool biff8, Visitor& visitor) {
  Records records(stream, at);
  Record record;
  if (!records.next(record) || record.type != kBof) return records.position();
  int depth = 1;  // a chart embedded in the sheet nests a substream of its own
  std::optional<CachedCell> awaiting;
  while (records.next(record)) {
    if (record.type == kBof) {
      ++depth;
    } else if (record.type == kEof) {
      if (--depth == 0) break;
    } else if (depth > 1) {
      continue;
    } else if (isCell(record.type)) {
      awaiting.reset();
      if (record.type != kFormula) {
        if (!visitor.cell(records, record)) break;
        continue;
      }
      if (record.size < kFormulaFixed) break;
      CachedCell cell;
      const Formula formula = readFormula(record, cell);
      visitor.formulaAt(cell.row, cell.column);
      if (formula == Formula::Done) visitor.result(cell);
      if (formula == Formula::AwaitsString) awaiting = cell;
    } else if (record.type == kString && awaiting) {
      CachedResult& result = awaiting->result;
      if (biff8 ? !readUnicodeString(records, record, result.text) : !readByteString(record, result.narrowText)) break;
      visitor.result(*awaiting);
      awaiting.reset();
    } else {
      visitor.other(record);
    }
  }
  return records.position();
}

struct Area {
  std::uint32_t firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
};

// The first reading of a sheet: its formula results, and the areas its SXVIEW records name
// within what is left of the workbook's budget of pivot cells.
class FormulasAndAreas {
 public:
  FormulasAndAreas(CachedSheet& sheet, std::size_t& budget) : sheet_(sheet), budget_(budget) {}

  bool cell(Records&, const Record&) { return true; }
  void formulaAt(std::uint32_t, std::uint32_t) {}
  void result(const CachedCell& cell) { sheet_.cells.push_back(cell); }
  void other(const Record& record) {
    if (record.type != kSxView || record.size < 8) return;
    Area area{le16(record.data), le16(record.data + 2), le16(record.data + 4), le16(record.data + 6)};
    area.lastColumn = std::min(area.lastColumn, kGridColumns - 1);
    if (area.firstRow > area.lastRow || area.firstColumn > area.lastColumn) return;
    const std::size_t cells = std::size_t{area.lastRow - area.firstRow + 1} * (area.lastColumn - area.firstColumn + 1);
    if (cells > budget_) return;
    budget_ -= cells;
    areas.push_back(area);
  }

  std::vector<Area> areas;

 private:
  CachedSheet& sheet_;
  std::size_t& budget_;
};

// The texts of the globals' SST, read when a LABELSST first asks for one. Its strings go on
// in CONTINUE records; a damaged one ends the table.
class SharedStrings {
 public:
  explicit SharedStrings(const std::vector<unsigned char>& stream) : stream_(stream) {}

  /// Where the SST record is (BIFF8 only: BIFF5 has none).
  void foundAt(std::size_t at) {
    if (!at_) at_ = at;
  }

  /// The index-th text; null when the table lacks it.
  const std::u16string* at(std::uint32_t index) {
    if (!table_) table_ = read();
    return index < table_->size() ? &(*table_)[index] : nullptr;
  }

 private:
  std::vector<std::u16string> read() const;

  const std::vector<unsigned char>& stream_;
  std::optional<std::size_t> at_;
  std::optional<std::vector<std::u16string>> table_;
};

// A record and the CONTINUE records after it, read as one run of bytes; but where a
// string's characters go on in the next record, that one starts with a flags byte whose
// bit 0 gives the width of the characters from there.
class Continued {
 public:
  Continued(Records& records, const Record& first) : records_(records), record_(first) {}

  /// The next count bytes into out, or past them when out is null.
  bool bytes(std::size_t count, unsigned char* out) {
    while (count > 0) {
      if (at_ == record_.size && !advance()) return false;
      const std::size_t step = std::min(count, record_.size - at_);
      if (out) out = std::copy(record_.data + at_, record_.data + at_ + step, out);
      at_ += step;
      count -= step;
    }
    return true;
  }

  bool chars(std::size_t count, bool wide, std::u16string& text) {
    text.clear();
    while (text.size() < count) {
      if (at_ == record_.size) {
        if (!advance() || record_.size == 0) return false;
        wide = record_.data[0] & 1;
        at_ = 1;
        continue;
      }
      if (wide && record_.size - at_ < 2) return false;  // a character cut in two
      text += wide ? static_cast<char16_t>(le16(record_.data + at_)) : static_cast<char16_t>(record_.data[at_]);
      at_ += wide ? 2 : 1;
    }
    return true;
  }

 private:
  bool advance() {
    Record next;
    if (!records_.next(next) || next.type != kContinue) return false;
    record_ = next;
    at_ = 0;
    return true;
  }

  Records& records_;
  Record record_;
  std::size_t at_ = 0;
};

// Two counts (all uses, then the strings), then each string: its count of characters, flags
// (0x01 UTF-16, 0x04 phonetic data, 0x08 formatting runs), the runs' count and the phonetic
// data's size where flagged, the characters, 4 bytes per run and the phonetic data.
std::vector<std::u16string> SharedStrings::read() const {
  std::vector<std::u16string> table;
  if (!at_) return table;
  Records records(stream_, *at_);
  Record record;
  if (!records.next(record) || record.type != kSst) return table;
  Continued in(records, record);
  unsigned char counts[8];
  if (!in.bytes(sizeof counts, counts)) return table;
  const std::uint32_t strings = le32(counts + 4);
  for (std::uint32_t i = 0; i < strings; ++i) {
    unsigned char head[3], field[4];
    if (!in.bytes(sizeof head, head)) break;
    const unsigned char flags = head[2];
    std::size_t runs = 0, phonetic = 0;
    if (flags & 0x08) {
      if (!in.bytes(2, field)) break;
      runs = le16(field);
    }
    if (flags & 0x04) {
      if (!in.bytes(4, field)) break;
      phonetic = le32(field);
    }
    std::u16string text;
    if (!in.chars(le16(head), flags & 0x01, text)) break;
    table.push_back(std::move(text));
    if (!in.bytes(runs * 4, nullptr) || !in.bytes(phonetic, nullptr)) break;
  }
  return table;
}

// The second reading of a sheet that has pivot table areas: the values of the cells inside
// them, kept by place (a later record for the same cell wins).
class PivotCells {
 public:
  PivotCells(std::vector<Area> areas, bool biff8, SharedStrings& strings)
      : areas_(std::move(areas)), biff8_(biff8), strings_(strings) {
    firstRow_ = areas_.front().firstRow;
    std::uint32_t lastRow = 0;
    for (const Area& area : areas_) {
      firstRow_ = std::min(firstRow_, area.firstRow);
      lastRow = std::max(lastRow, area.lastRow);
    }
    covered_.resize(lastRow - firstRow_ + 1);
    for (const Area& area : areas_) {
      for (std::uint32_t row = area.firstRow; row <= area.lastRow; ++row) {
        for (std::uint32_t column = area.firstColumn; column <= area.lastColumn; ++column) {
          covered_[row - firstRow_].set(column);
        }
      }
    }
  }

  bool cell(Records& records, const Record& record);
  void formulaAt(std::uint32_t row, std::uint32_t column) { put(row, column, std::nullopt); }
  void result(const CachedCell& cell) { put(cell.row, cell.column, cell.result); }
  void other(const Record&) {}

  /// Each area's cells in turn, row by row.
  std::vector<CachedCell> cells() const {
    std::vector<CachedCell> out;
    CachedCell empty;
    empty.result.kind = CachedResult::Kind::Empty;
    for (const Area& area : areas_) {
      for (std::uint32_t row = area.firstRow; row <= area.lastRow; ++row) {
        for (std::uint32_t column = area.firstColumn; column <= area.lastColumn; ++column) {
          const auto found = found_.find(key(row, column));
          if (found != found_.end() && !found->second) continue;
          out.push_back(found == found_.end() ? empty : CachedCell{0, 0, *found->second});
          out.back().row = row;
          out.back().column = column;
        }
      }
    }
    return out;
  }

 private:
  static std::uint32_t key(std::uint32_t row, std::uint32_t column) { return row << 8 | column; }

  bool covers(std::uint32_t row, std::uint32_t column) const {
    return column < kGridColumns && row >= firstRow_ && row - firstRow_ < covered_.size() &&
           covered_[row - firstRow_][column];
  }

  // An empty value: the cell is left out.
  void put(std::uint32_t row, std::uint32_t column, std::optional<CachedResult> value) {
    if (covers(row, column)) found_[key(row, column)] = std::move(value);
  }

  std::vector<Area> areas_;
  bool biff8_;
  SharedStrings& strings_;
  std::uint32_t firstRow_ = 0;
  std::vector<std::bitset<kGridColumns>> covered_;  // by row from firstRow_
  std::unordered_map<std::uint32_t, std::optional<CachedResult>> found_;
};

// A value cell's record: its row, column and format, then the value; MULRK and MULBLANK
// hold a run of cells of one row from a first column, their last column at the end.
bool PivotCells::cell(Records& records, const Record& record) {
  if (record.size < kCellFixed) return false;
  const unsigned char* data = record.data;
  const std::uint32_t row = le16(data);
  const std::uint32_t column = le16(data + 2);
  CachedResult value;
  switch (record.type) {
    case kNumber:
      if (record.size < kCellFixed + 8) return false;
      value.number = doubleOf(data + 6);
      break;
    case kRk:
      if (record.size < kCellFixed + 4) return false;
      value.number = rkValue(le32(data + 6));
      break;
    case kMulRk: {
      if (record.size < kCellFixed + 6 || (record.size - kCellFixed) % 6 != 0) return false;
      for (std::size_t i = 0; i < (record.size - kCellFixed) / 6; ++i) {
        value.number = rkValue(le32(data + 4 + 6 * i + 2));
        put(row, column + static_cast<std::uint32_t>(i), value);
      }
      return true;
    }
    case kBlank:
      value.kind = CachedResult::Kind::Empty;
      break;
    case kMulBlank: {
      if (record.size < kCellFixed + 2 || (record.size - kCellFixed) % 2 != 0) return false;
      value.kind = CachedResult::Kind::Empty;
      for (std::size_t i = 0; i < (record.size - kCellFixed) / 2; ++i) {
        put(row, column + static_cast<std::uint32_t>(i), value);
      }
      return true;
    }
    case kBoolErr:
      if (record.size < kCellFixed + 2) return false;
      value.kind = data[7] ? CachedResult::Kind::Error : CachedResult::Kind::Logical;
      value.error = data[7] ? data[6] : 0;
      value.number = !data[7] && data[6] ? 1 : 0;
      break;
    case kLabelSst: {
      if (record.size < kCellFixed + 4) return false;
      if (!covers(row, column)) return true;
      const std::u16string* text = biff8_ ? strings_.at(le32(data + 6)) : nullptr;
      if (!text) {
        put(row, column, std::nullopt);
        return true;
      }
      value.kind = CachedResult::Kind::Text;
      value.text = *text;
      break;
    }
    case kLabel:
    case kRString: {
      // The text as a STRING record holds it; RSTRING's formatting runs follow it.
      const Record text{record.type, data + kCellFixed, record.size - kCellFixed};
      value.kind = CachedResult::Kind::Text;
      if (biff8_ ? !readUnicodeString(records, text, value.text) : !readByteString(text, value.narrowText)) return false;
      break;
    }
    default:
      return true;
  }
  put(row, column, std::move(value));
  return true;
}

// The box of PivotReach::AroundTables, else the areas where the box holds too many cells.
std::vector<Area> aroundTables(std::vector<Area> areas, std::size_t& budget) {
  Area box{0, 0, 0, 0};
  std::size_t inAreas = 0;
  for (const Area& area : areas) {
    box.lastRow = std::max(box.lastRow, area.lastRow);
    box.lastColumn = std::max(box.lastColumn, area.lastColumn);
    inAreas += std::size_t{area.lastRow - area.firstRow + 1} * (area.lastColumn - area.firstColumn + 1);
  }
  box.lastRow = std::min<std::uint32_t>(box.lastRow + 32, 65535);
  box.lastColumn = std::min<std::uint32_t>(box.lastColumn + 8, kGridColumns - 1);
  const std::size_t cells = std::size_t{box.lastRow + 1} * (box.lastColumn + 1);
  if (cells > budget + inAreas) return areas;  // the areas' cells are already counted
  budget -= cells - std::min(cells, inAreas);
  return {box};
}

// A sheet's formula results and areas; then, where it has areas, their cells. Returns where
// the first reading ended.
std::size_t readSheet(const std::vector<unsigned char>& stream, std::size_t at, bool biff8, SharedStrings& strings,
                      PivotReach reach, std::size_t& budget, CachedSheet& sheet) {
  FormulasAndAreas first(sheet, budget);
  const std::size_t end = walkSheet(stream, at, biff8, first);
  if (!first.areas.empty()) {
    if (reach == PivotReach::AroundTables) first.areas = aroundTables(std::move(first.areas), budget);
    PivotCells pivot(std::move(first.areas), biff8, strings);
    walkSheet(stream, at, biff8, pivot);
    sheet.pivotCells = pivot.cells();
  }
  return end;
}

struct Listed {
  std::uint32_t offset = 0;
  CachedSheet sheet;
};

// A BOUNDSHEET record of a worksheet joins the list; false when damaged.
bool readWorksheet(const Record& record, bool biff8, std::vector<Listed>& worksheets) {
  BoundSheet entry;
  if (!readBoundSheet(record, biff8, entry)) return false;
  if (entry.type != 0) return true;
  Listed listed;
  listed.offset = entry.offset;
  listed.sheet.name = std::move(entry.name);
  listed.sheet.narrowName = std::move(entry.narrowName);
  worksheets.push_back(std::move(listed));
  return true;
}

CachedResults parse(const std::vector<unsigned char>& stream, PivotReach reach) {
  CachedResults results;
  Records records(stream, 0);
  Record record;
  if (!records.next(record) || record.type != kBof || record.size < 2) return results;
  const std::uint16_t version = le16(record.data);
  if (version != kBiff8 && version != kBiff5) return results;
  results.biff8 = version == kBiff8;

  std::vector<Listed> worksheets;
  SharedStrings strings(stream);
  for (std::size_t at = records.position(); records.next(record) && record.type != kEof; at = records.position()) {
    if (record.type == kFilePass) return {};
    if (record.type == kSst && results.biff8) strings.foundAt(at);
    if (record.type == kCodePage && record.size >= 2) results.codePage = le16(record.data);
    if (record.type == kBoundSheet && !readWorksheet(record, results.biff8, worksheets)) break;
  }

  // Each sheet's records are read once: a substream that starts inside the globals or
  // inside one read before is damage, and reading it again would only repeat work.
  std::vector<std::size_t> byOffset(worksheets.size());
  std::iota(byOffset.begin(), byOffset.end(), std::size_t{0});
  std::stable_sort(byOffset.begin(), byOffset.end(),
                   [&](std::size_t a, std::size_t b) { return worksheets[a].offset < worksheets[b].offset; });
  std::size_t readUpTo = records.position();
  std::size_t budget = kMaxPivotCells;
  for (const std::size_t index : byOffset) {
    Listed& listed = worksheets[index];
    if (listed.offset < readUpTo) continue;
    readUpTo = readSheet(stream, listed.offset, results.biff8, strings, reach, budget, listed.sheet);
  }
  for (Listed& listed : worksheets) results.sheets.push_back(std::move(listed.sheet));
  return results;
}

}  // namespace

CachedResults parseCachedResults(const std::vector<unsigned char>& stream, PivotReach reach) {
  // The results take memory in proportion to the stream, which a 32-bit process may lack.
  try {
    return parse(stream, reach);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

CachedResults readCachedResults(const std::string& path, PivotReach reach) {
  CompoundFile file(path);
  std::vector<unsigned char> stream;
  const std::u16string name = file.hasStream(u"Workbook") ? u"Workbook" : u"Book";
  if (!file.readStream(name, stream)) return {};
  return parseCachedResults(stream, reach);
}

}  // namespace xlconv
