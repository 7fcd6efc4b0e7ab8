// The parts of an .xlsx as this system reads them: the sheet list through the workbook's
// relationships, and each worksheet's cells with the values stored in <v> and <is>, with
// shared strings looked up in the table of xl/sharedStrings.xml.
#include "readers/xlsx_results.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "readers/xlsx_positions.h"
#include "readers/xml_scanner.h"

namespace xlconv {
namespace {

using xml::attribute;
using xml::attributeText;
using xml::endsWith;
using xml::Markup;
using xml::Scanner;
using xml::startsWith;
using xml::utf16;

// ---- the workbook's sheet list ----

/// Calls visit with the attributes of each child element called child of an element called
/// parent.
template <typename Visit>
void forEachChildOf(std::string_view xml, std::string_view parent, std::string_view child, Visit visit) {
  Scanner scanner(xml);
  std::size_t depth = 0, inside = 0;  // inside: the depth of parent's children, 0 outside it
  for (Markup markup = scanner.next(); markup.kind != Markup::Kind::Done; markup = scanner.next()) {
    if (markup.kind == Markup::Kind::Start) {
      if (inside != 0 && depth == inside && markup.name == child) {
        visit(markup.attributes);
      } else if (inside == 0 && markup.name == parent && !markup.empty) {
        inside = depth + 1;
      }
      if (!markup.empty) ++depth;
    } else if (markup.kind == Markup::Kind::End && depth > 0) {
      if (depth == inside) inside = 0;
      --depth;
    }
  }
}

// The package path a relationship of a part in folder (xl/workbook.xml's: "xl") names, its
// '.' and '..' steps taken; none for a target that is empty or climbs out of the package.
std::optional<std::string> partPath(std::string_view target, std::string_view folder = "xl") {
  if (target.empty()) return std::nullopt;
  std::vector<std::string_view> segments;
  if (!startsWith(target, "/") && !folder.empty()) segments.push_back(folder);
  while (!target.empty()) {
    const std::size_t slash = std::min(target.find('/'), target.size());
    const std::string_view segment = target.substr(0, slash);
    target.remove_prefix(std::min(slash + 1, target.size()));
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else {
      segments.push_back(segment);
    }
  }
  if (segments.empty()) return std::nullopt;
  std::string path;
  for (const std::string_view segment : segments) {
    if (!path.empty()) path += '/';
    path += segment;
  }
  return path;
}

// ---- a worksheet's cells ----

using xlsx::decimal;
using xlsx::kColumns;
using xlsx::kRows;
using xlsx::Position;

// The cells a call of xlsxCellsIn gives at most, as the reader of an .xls gives a workbook.
constexpr std::uint64_t kMaxAreaCells = 1000000;

static_assert(std::numeric_limits<decltype(CachedCell::row)>::max() >= kRows - 1 &&
                  std::numeric_limits<decltype(CachedCell::column)>::max() >= kColumns - 1,
              "a cell's fields hold every position of the grid");

std::optional<double> numberText(std::string_view text) {
  text = xml::trimmed(text);
  double value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> logicalText(std::string_view text) {
  text = xml::trimmed(text);
  if (text == "1" || text == "true") return 1.0;
  if (text == "0" || text == "false") return 0.0;
  return std::nullopt;
}

std::optional<std::uint8_t> errorText(std::string_view text) {
  static constexpr std::pair<std::string_view, std::uint8_t> kErrors[] = {
      {"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
      {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A}};
  text = xml::trimmed(text);
  for (const auto& [name, code] : kErrors) {
    if (text == name) return code;
  }
  return std::nullopt;
}

// The kind of value a cell's t attribute announces; Other for dates and anything unknown,
// whose values are not read.
enum class Announced { Number, Text, Logical, Error, Shared, Inline, Other };

Announced announced(std::string_view type) {
  if (type.empty() || type == "n") return Announced::Number;
  if (type == "str") return Announced::Text;
  if (type == "b") return Announced::Logical;
  if (type == "e") return Announced::Error;
  if (type == "s") return Announced::Shared;
  if (type == "inlineStr") return Announced::Inline;
  return Announced::Other;
}

// What the part holds for one cell inside the grid, its text resolved but not yet read as a
// value.
struct StoredCell {
  Position at;
  Announced type = Announced::Number;
  bool formula = false, hasValue = false, hasInline = false;
  /// The text of <v>, and of <is> (its <t>, or the <t>s of its runs).
  std::string value, inlineText;
  /// Whether <f> has text, whether it calls a volatile function or says ca="1" (computed
  /// whenever the workbook opens), and the shared formula it belongs to (its si), if any.
  bool formulaText = false, callsVolatile = false, alwaysCalculated = false;
  std::optional<std::uint64_t> sharedIndex;
};

// Whether the name just before the '(' at `open` is that of a function Excel computes anew
// whenever it opens the workbook.
bool volatileNameBefore(std::string_view formula, std::size_t open) {
  static const std::string_view kVolatile[] = {"NOW",      "TODAY", "RAND", "RANDBETWEEN", "RANDARRAY",
                                               "OFFSET",   "INDIRECT", "CELL", "INFO"};
  const auto isNamePart = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
  };
  const auto sameLetters = [](std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 32) : text[i];
      if (c != upper[i]) return false;
    }
    return true;
  };
  // The names end in one of these letters: most calls are passed over at once.
  if (open == 0) return false;
  switch (formula[open - 1] | 0x20) {
    case 'w': case 'y': case 'd': case 'n': case 't': case 'l': case 'o':
      break;
    default:
      return false;
  }
  std::size_t start = open;
  while (start > 0 && isNamePart(formula[start - 1])) --start;
  std::string_view name = formula.substr(start, open - start);
  if (name.size() > 6 && sameLetters(name.substr(0, 6), "_XLFN.")) name.remove_prefix(6);  // a newer function
  for (std::string_view known : kVolatile) {
    if (sameLetters(name, known)) return true;
  }
  return false;
}

// Whether a formula's text, as the part writes it (references unresolved), calls a
// function Excel computes anew whenever it opens the workbook; text in double quotes
// (" or &quot;) and names in single quotes (' or &apos;) are passed over. Every formula
// cell of a part comes here: the names before each '(' are looked at first, and only a
// formula that names such a function is read through for its quotes.
bool callsVolatileFunction(std::string_view formula, bool cdata) {
  bool named = false;
  for (std::size_t open = formula.find('('); open != std::string_view::npos && !named; open = formula.find('(', open + 1)) {
    named = volatileNameBefore(formula, open);
  }
  if (!named) return false;
  // The quote that starts at i, if one does: 1 double, 2 single; its length in `length`.
  const auto quoteAt = [&](std::size_t i, std::size_t& length) {
    length = 1;
    if (formula[i] == '"') return 1;
    if (formula[i] == '\'') return 2;
    if (cdata || formula[i] != '&') return 0;
    const std::string_view rest = formula.substr(i);
    length = 6;
    if (startsWith(rest, "&quot;")) return 1;
    if (startsWith(rest, "&apos;")) return 2;
    return 0;
  };
  int quote = 0;
  for (std::size_t i = 0; i < formula.size(); ++i) {
    std::size_t length = 1;
    const int here = quoteAt(i, length);
    if (quote != 0) {
      if (here == quote) quote = 0;
    } else if (here != 0) {
      quote = here;
    } else if (formula[i] == '(' && volatileNameBefore(formula, i)) {
      return true;
    }
    i += length - 1;
  }
  return false;
}

CachedResult resultOf(CachedResult::Kind kind) {
  CachedResult result;
  result.kind = kind;
  return result;
}

// A value of the four kinds a formula stores, read from its text.
std::optional<CachedResult> readValue(Announced type, std::string_view text) {
  CachedResult result;
  if (type == Announced::Text) {
    result.kind = CachedResult::Kind::Text;
    result.text = utf16(text);
  } else if (type == Announced::Number) {
    const std::optional<double> number = numberText(text);
    if (!number) return std::nullopt;
    result.number = *number;
  } else if (type == Announced::Logical) {
    const std::optional<double> logical = logicalText(text);
    if (!logical) return std::nullopt;
    result.kind = CachedResult::Kind::Logical;
    result.number = *logical;
  } else if (type == Announced::Error) {
    const std::optional<std::uint8_t> code = errorText(text);
    if (!code) return std::nullopt;
    result.kind = CachedResult::Kind::Error;
    result.error = *code;
  } else {
    return std::nullopt;
  }
  return result;
}

// A formula cell's stored result: a text result may be empty, with <v> or without.
std::optional<CachedResult> formulaResult(const StoredCell& cell) {
  if (!cell.hasValue && cell.type != Announced::Text) return std::nullopt;
  return readValue(cell.type, cell.value);
}

// Any cell's stored value; Empty where the part holds none for it, none where it holds one
// this cannot read.
std::optional<CachedResult> cellValue(const StoredCell& cell, const std::vector<std::u16string>& strings) {
  if (cell.formula) return formulaResult(cell);
  if (cell.type == Announced::Inline) {
    if (!cell.hasInline) return resultOf(CachedResult::Kind::Empty);
    CachedResult result = resultOf(CachedResult::Kind::Text);
    result.text = utf16(cell.inlineText);
    return result;
  }
  if (!cell.hasValue) return resultOf(CachedResult::Kind::Empty);
  if (cell.type != Announced::Shared) return readValue(cell.type, cell.value);
  const std::optional<std::uint64_t> index = decimal(xml::trimmed(cell.value));
  if (!index || *index >= strings.size()) return std::nullopt;
  CachedResult result = resultOf(CachedResult::Kind::Text);
  result.text = strings[static_cast<std::size_t>(*index)];
  return result;
}

// Where the cells a reader keeps go.
class CellSink {
 public:
  virtual ~CellSink() = default;
  /// Whether the cell starting at this position of the grid is wanted: only a wanted
  /// cell's text is collected.
  virtual bool wants(const Position& at) = 0;
  virtual void take(const StoredCell& cell) = 0;
};

// Follows sheetData > row > c > f, v, is (> r) > t by the depth each was opened at (0: not
// open), so that an element of the same name elsewhere (inside <is>, an extension) is never
// taken for one.
class CellReader {
 public:
  explicit CellReader(CellSink& sink) : sink_(sink) {}

  /// Whether sheetData was read to its end, so that a cell not met is one the part lacks.
  bool read(std::string_view text) {
    Scanner scanner(text);
    for (Markup markup = scanner.next(); markup.kind != Markup::Kind::Done; markup = scanner.next()) {
      switch (markup.kind) {
        case Markup::Kind::Start:
          start(markup);
          break;
        case Markup::Kind::End:
          end();
          break;
        case Markup::Kind::Text:
        case Markup::Kind::CData:
          if (value_ != 0 && depth_ == value_) {
            xml::appendText(cell_.value, markup);
          } else if (formula_ != 0 && depth_ == formula_) {
            cell_.formulaText = cell_.formulaText || !xml::trimmed(markup.text).empty();
            cell_.callsVolatile =
                cell_.callsVolatile || callsVolatileFunction(markup.text, markup.kind == Markup::Kind::CData);
          } else if (text_ != 0 && depth_ == text_) {
            xml::appendText(cell_.inlineText, markup);
          }
          break;
        case Markup::Kind::Done:
          break;
      }
    }
    return complete_;
  }

 private:
  void start(const Markup& markup) {
    const std::size_t inner = depth_ + 1;
    if (inCell_ != 0 && depth_ == inCell_) {
      cellChild(markup);
    } else if (inInline_ != 0 && depth_ == inInline_) {
      if (markup.name == "t" && !markup.empty) text_ = inner;
      if (markup.name == "r" && !markup.empty) run_ = inner;
    } else if (run_ != 0 && depth_ == run_) {
      if (markup.name == "t" && !markup.empty) text_ = inner;
    } else if (row_ != 0 && depth_ == row_ && markup.name == "c") {
      startCell(markup);
    } else if (sheetData_ != 0 && depth_ == sheetData_ && markup.name == "row") {
      startRow(markup.attributes);
      if (!markup.empty) row_ = inner;
    } else if (sheetData_ == 0 && markup.name == "sheetData") {
      if (markup.empty) complete_ = true;
      else sheetData_ = inner;
    }
    if (!markup.empty) depth_ = inner;
  }

  void cellChild(const Markup& markup) {
    const std::size_t inner = depth_ + 1;
    if (markup.name == "f") {
      cell_.formula = true;
      // Each attribute is looked for only where its name is in the text at all: a part's
      // every formula comes here.
      const std::string_view attributes = markup.attributes;
      const auto named = [&](std::string_view name) {  // as a whole name, not inside aca
        for (std::size_t at = attributes.find(name); at != std::string_view::npos; at = attributes.find(name, at + 1)) {
          if (at == 0 || attributes[at - 1] == ' ' || attributes[at - 1] == '\t' || attributes[at - 1] == '\n' ||
              attributes[at - 1] == '\r' || attributes[at - 1] == ':') {
            return true;
          }
        }
        return false;
      };
      if (named("ca")) {
        if (const auto ca = attribute(attributes, "ca")) {
          const std::string_view value = attributeText(*ca, scratch_);
          cell_.alwaysCalculated = value == "1" || value == "true";
        }
      }
      if (named("si")) {
        const auto t = attribute(attributes, "t");
        const auto si = attribute(attributes, "si");
        if (t && si && attributeText(*t, scratch_) == "shared") cell_.sharedIndex = decimal(attributeText(*si, scratch_));
      }
      if (!markup.empty) formula_ = inner;
    } else if (markup.name == "v") {
      cell_.hasValue = true;
      cell_.value.clear();
      if (!markup.empty) value_ = inner;
    } else if (markup.name == "is") {
      cell_.hasInline = true;
      cell_.inlineText.clear();
      if (!markup.empty) inInline_ = inner;
    }
  }

  void end() {
    if (depth_ == 0) return;
    if (depth_ == value_) {
      value_ = 0;
    } else if (depth_ == formula_) {
      formula_ = 0;
    } else if (depth_ == text_) {
      text_ = 0;
    } else if (depth_ == run_) {
      run_ = 0;
    } else if (depth_ == inInline_) {
      inInline_ = 0;
    } else if (depth_ == inCell_) {
      sink_.take(cell_);
      inCell_ = 0;
    } else if (depth_ == row_) {
      row_ = 0;
    } else if (depth_ == sheetData_) {
      sheetData_ = 0;
      complete_ = true;
    }
    --depth_;
  }

  void startRow(std::string_view attributes) {
    const auto r = attribute(attributes, "r");
    positions_.row(r ? std::optional<std::string_view>(attributeText(*r, scratch_)) : std::nullopt);
  }

  void startCell(const Markup& markup) {
    const auto r = attribute(markup.attributes, "r");
    const std::optional<Position> at =
        positions_.cell(r ? std::optional<std::string_view>(attributeText(*r, scratch_)) : std::nullopt);
    if (!at || at->row >= kRows || at->column >= kColumns || !sink_.wants(*at)) return;
    cell_.at = *at;
    const auto t = attribute(markup.attributes, "t");
    cell_.type = announced(t ? attributeText(*t, scratch_) : std::string_view());
    cell_.formula = cell_.hasValue = cell_.hasInline = false;
    cell_.value.clear();
    cell_.inlineText.clear();
    cell_.formulaText = cell_.callsVolatile = cell_.alwaysCalculated = false;
    cell_.sharedIndex.reset();
    if (markup.empty) {
      sink_.take(cell_);
    } else {
      inCell_ = depth_ + 1;
    }
  }

  CellSink& sink_;
  std::size_t depth_ = 0;
  // The depth of each open element's children; inCell_ only for a wanted cell.
  std::size_t sheetData_ = 0, row_ = 0, inCell_ = 0, value_ = 0, formula_ = 0, inInline_ = 0, run_ = 0, text_ = 0;
  bool complete_ = false;
  xlsx::Positions positions_;
  StoredCell cell_;
  std::string scratch_;
};

class FormulaResults : public CellSink {
 public:
  bool wants(const Position&) override { return true; }

  void take(const StoredCell& cell) override {
    if (!cell.formula) return;
    std::optional<CachedResult> result = formulaResult(cell);
    if (!result) return;
    CachedCell& kept = sheet.cells.emplace_back();
    kept.row = static_cast<std::uint32_t>(cell.at.row);
    kept.column = static_cast<std::uint32_t>(cell.at.column);
    kept.result = std::move(*result);
    // A shared formula's text is in its first cell only; the others are what it is.
    bool isVolatile = cell.alwaysCalculated || cell.callsVolatile;
    if (cell.sharedIndex) {
      if (cell.formulaText) {
        volatileShared_[*cell.sharedIndex] = isVolatile;
      } else if (const auto found = volatileShared_.find(*cell.sharedIndex); found != volatileShared_.end()) {
        isVolatile = isVolatile || found->second;
      }
    }
    kept.volatileFormula = isVolatile;
  }

  CachedSheet sheet;

 private:
  std::unordered_map<std::uint64_t, bool> volatileShared_;
};

// The positions of the areas' cells, each with its number in the order first met: an
// open-addressing table, one allocation for a million positions where a node-based map
// would make a million.
class PositionTable {
 public:
  explicit PositionTable(std::size_t positions) {
    std::size_t capacity = 16;
    for (shift_ = 60; capacity < positions * 2; --shift_) capacity *= 2;
    keys_.assign(capacity, kFree);
    numbers_.resize(capacity);
  }

  /// The position's number, given the next one where it is new.
  std::uint32_t add(std::uint64_t key) {
    std::size_t i = home(key);
    while (keys_[i] != kFree && keys_[i] != key) i = (i + 1) & (keys_.size() - 1);
    if (keys_[i] == kFree) {
      keys_[i] = key;
      numbers_[i] = count_++;
    }
    return numbers_[i];
  }

  std::optional<std::uint32_t> find(std::uint64_t key) const {
    for (std::size_t i = home(key); keys_[i] != kFree; i = (i + 1) & (keys_.size() - 1)) {
      if (keys_[i] == key) return numbers_[i];
    }
    return std::nullopt;
  }

  std::uint32_t size() const { return count_; }

 private:
  static constexpr std::uint64_t kFree = std::numeric_limits<std::uint64_t>::max();

  // Fibonacci hashing: the rows and columns of a rectangle spread over the whole table.
  std::size_t home(std::uint64_t key) const { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> shift_); }

  std::vector<std::uint64_t> keys_;
  std::vector<std::uint32_t> numbers_;
  unsigned shift_ = 60;  // 64 less the bits of the table's size
  std::uint32_t count_ = 0;
};

// The cells of the areas, each position of the grid read once however many areas hold it:
// the part's cells are looked up by position, the last cell the part holds for a position
// is the one kept, and its value goes straight to the first cell of the areas at that
// position.
class AreaCells : public CellSink {
 public:
  AreaCells(const std::vector<XlsxArea>& areas, const std::vector<std::u16string>& strings)
      : strings_(strings), areas_(keptAreas(areas)) {
    std::size_t count = 0;
    for (const Area& area : areas_) count += static_cast<std::size_t>(cellCount(area));
    positions_ = PositionTable(count);
    cells_.reserve(count);
    numbers_.reserve(count);
    firstCells_.reserve(count);
    for (const Area& area : areas_) {
      bounds_.first = {std::min(bounds_.first.row, area.first.row), std::min(bounds_.first.column, area.first.column)};
      bounds_.last = {std::max(bounds_.last.row, area.last.row), std::max(bounds_.last.column, area.last.column)};
      for (std::uint64_t row = area.first.row; row <= area.last.row; ++row) {
        for (std::uint64_t column = area.first.column; column <= area.last.column; ++column) {
          const std::uint32_t number = positions_.add(key({row, column}));
          if (number == firstCells_.size()) firstCells_.push_back(static_cast<std::uint32_t>(cells_.size()));
          numbers_.push_back(number);
          CachedCell& cell = cells_.emplace_back();
          cell.row = static_cast<std::uint32_t>(row);
          cell.column = static_cast<std::uint32_t>(column);
          cell.result.kind = CachedResult::Kind::Empty;
        }
      }
    }
    states_.assign(positions_.size(), State::NotMet);
  }

  bool wants(const Position& at) override {
    if (at.row < bounds_.first.row || at.row > bounds_.last.row || at.column < bounds_.first.column ||
        at.column > bounds_.last.column) {
      return false;
    }
    return positions_.find(key(at)).has_value();
  }

  void take(const StoredCell& cell) override {
    const std::uint32_t number = *positions_.find(key(cell.at));
    std::optional<CachedResult> read = cellValue(cell, strings_);
    states_[number] = read ? State::Read : State::Unreadable;
    cells_[firstCells_[number]].result = read ? std::move(*read) : resultOf(CachedResult::Kind::Empty);
  }

  // complete: whether the part's cells were read to their end, so that a cell not met is
  // one the part holds nothing for, not one it broke off before.
  std::vector<CachedCell> cells(bool complete) && {
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      const std::uint32_t first = firstCells_[numbers_[i]];
      if (first != i) cells_[i].result = cells_[first].result;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
      const State state = states_[numbers_[i]];
      if (state == State::Unreadable || (state == State::NotMet && !complete)) continue;
      if (kept != i) cells_[kept] = std::move(cells_[i]);
      ++kept;
    }
    cells_.resize(kept);
    return std::move(cells_);
  }

 private:
  struct Area {
    Position first, last;
  };

  enum class State : std::uint8_t { NotMet, Read, Unreadable };

  static std::uint64_t key(const Position& at) { return at.row * kColumns + at.column; }

  static std::uint64_t cellCount(const Area& area) {
    return (area.last.row - area.first.row + 1) * (area.last.column - area.first.column + 1);
  }

  // The areas clipped to the grid, those past it gone, and within the budget.
  static std::vector<Area> keptAreas(const std::vector<XlsxArea>& areas) {
    std::vector<Area> kept;
    std::uint64_t budget = kMaxAreaCells;
    for (const XlsxArea& area : areas) {
      const Area clipped = {{area.firstRow, area.firstColumn},
                            {std::min<std::uint64_t>(area.lastRow, kRows - 1),
                             std::min<std::uint64_t>(area.lastColumn, kColumns - 1)}};
      if (clipped.first.row > clipped.last.row || clipped.first.column > clipped.last.column) continue;
      if (cellCount(clipped) > budget) continue;  // left out whole, as the .xls reader does
      budget -= cellCount(clipped);
      kept.push_back(clipped);
    }
    return kept;
  }

  const std::vector<std::u16string>& strings_;
  std::vector<Area> areas_;
  std::vector<CachedCell> cells_;       // in the areas' order, Empty until the part tells
  std::vector<std::uint32_t> numbers_;  // each of cells_'s position number
  PositionTable positions_{0};
  std::vector<std::uint32_t> firstCells_;  // by position number: the first of cells_ there
  std::vector<State> states_;              // by position number
  Area bounds_{{kRows, kColumns}, {0, 0}};
};

// Follows sst > si (> r) > t as the cell reader follows a cell's <is>.
std::vector<std::u16string> sharedStrings(std::string_view text) {
  std::vector<std::u16string> strings;
  std::string joined;
  std::size_t depth = 0, table = 0, item = 0, run = 0, kept = 0;  // the depth of children, 0: not open
  Scanner scanner(text);
  for (Markup markup = scanner.next(); markup.kind != Markup::Kind::Done; markup = scanner.next()) {
    if (markup.kind == Markup::Kind::Start) {
      const std::size_t inner = depth + 1;
      if (item != 0 && depth == item) {
        if (markup.name == "t" && !markup.empty) kept = inner;
        if (markup.name == "r" && !markup.empty) run = inner;
      } else if (run != 0 && depth == run) {
        if (markup.name == "t" && !markup.empty) kept = inner;
      } else if (table != 0 && depth == table && markup.name == "si") {
        if (markup.empty) strings.emplace_back();
        else item = inner;
        joined.clear();
      } else if (table == 0 && markup.name == "sst" && !markup.empty) {
        table = inner;
      }
      if (!markup.empty) depth = inner;
    } else if (markup.kind == Markup::Kind::End && depth > 0) {
      if (depth == kept) {
        kept = 0;
      } else if (depth == run) {
        run = 0;
      } else if (depth == item) {
        strings.push_back(utf16(joined));
        item = 0;
      } else if (depth == table) {
        table = 0;
      }
      --depth;
    } else if ((markup.kind == Markup::Kind::Text || markup.kind == Markup::Kind::CData) && kept != 0 &&
               depth == kept) {
      xml::appendText(joined, markup);
    }
  }
  return strings;
}

}  // namespace

std::vector<XlsxSheet> xlsxSheets(const std::string& workbookXml, const std::string& workbookRelsXml) {
  struct Target {
    XlsxSheet::Kind kind;
    std::string part;
  };
  std::unordered_map<std::string, Target> targets;  // by relationship id
  std::string scratch;
  forEachChildOf(workbookRelsXml, "Relationships", "Relationship", [&](std::string_view attributes) {
    const auto id = attribute(attributes, "Id"), type = attribute(attributes, "Type");
    const auto target = attribute(attributes, "Target"), mode = attribute(attributes, "TargetMode");
    if (!id || !type || !target) return;
    if (mode && attributeText(*mode, scratch) == "External") return;
    const std::string_view typeText = attributeText(*type, scratch);
    XlsxSheet::Kind kind = XlsxSheet::Kind::Other;
    if (endsWith(typeText, "/worksheet")) kind = XlsxSheet::Kind::Worksheet;
    if (endsWith(typeText, "/chartsheet")) kind = XlsxSheet::Kind::Chart;
    if (endsWith(typeText, "/dialogsheet")) kind = XlsxSheet::Kind::Dialog;
    if (endsWith(typeText, "/xlMacrosheet") || endsWith(typeText, "/xlIntlMacrosheet")) kind = XlsxSheet::Kind::Macro;
    std::optional<std::string> part = partPath(attributeText(*target, scratch));
    targets.emplace(std::string(attributeText(*id, scratch)), Target{kind, part ? std::move(*part) : std::string()});
  });
  std::vector<XlsxSheet> sheets;
  forEachChildOf(workbookXml, "sheets", "sheet", [&](std::string_view attributes) {
    const auto name = attribute(attributes, "name"), id = attribute(attributes, "id", true);
    if (!name) return;
    XlsxSheet sheet;
    sheet.name = std::string(attributeText(*name, scratch));
    const auto state = attribute(attributes, "state");
    sheet.veryHidden = state && attributeText(*state, scratch) == "veryHidden";
    const auto found = id ? targets.find(std::string(attributeText(*id, scratch))) : targets.end();
    if (found != targets.end()) {
      sheet.kind = found->second.kind;
      sheet.part = found->second.part;
    }
    sheets.push_back(std::move(sheet));
  });
  return sheets;
}

std::vector<XlsxSheetPart> xlsxSheetParts(const std::string& workbookXml, const std::string& workbookRelsXml) {
  std::vector<XlsxSheetPart> parts;
  for (const XlsxSheet& sheet : xlsxSheets(workbookXml, workbookRelsXml)) {
    if (sheet.kind == XlsxSheet::Kind::Worksheet && !sheet.part.empty()) parts.push_back({utf16(sheet.name), sheet.part});
  }
  return parts;
}

std::string xlsxWorkbookPart(const std::string& workbookRelsXml, const std::string& typeEnd) {
  const std::vector<std::string> parts = xlsxRelatedParts(workbookRelsXml, typeEnd, "xl");
  return parts.empty() ? std::string() : parts.front();
}

std::vector<std::string> xlsxRelatedParts(const std::string& relsXml, const std::string& typeEnd,
                                          const std::string& folder) {
  std::vector<std::string> found;
  std::string scratch;
  forEachChildOf(relsXml, "Relationships", "Relationship", [&](std::string_view attributes) {
    const auto type = attribute(attributes, "Type"), target = attribute(attributes, "Target");
    const auto mode = attribute(attributes, "TargetMode");
    if (!type || !target || !endsWith(attributeText(*type, scratch), typeEnd)) return;
    if (mode && attributeText(*mode, scratch) == "External") return;
    std::optional<std::string> part = partPath(attributeText(*target, scratch), folder);
    if (part) found.push_back(std::move(*part));
  });
  return found;
}

CachedSheet parseXlsxSheetResults(const std::string& sheetXml) {
  FormulaResults results;
  CellReader(results).read(sheetXml);
  return std::move(results.sheet);
}

std::vector<std::u16string> xlsxSharedStrings(const std::string& sharedStringsXml) {
  return sharedStrings(sharedStringsXml);
}

std::vector<CachedCell> xlsxCellsIn(const std::string& sheetXml, const std::vector<XlsxArea>& areas,
                                    const std::vector<std::u16string>& strings) {
  AreaCells cells(areas, strings);
  const bool complete = CellReader(cells).read(sheetXml);
  return std::move(cells).cells(complete);
}

}  // namespace xlconv
