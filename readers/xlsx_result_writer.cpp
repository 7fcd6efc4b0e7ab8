// The cells are found as readers/xlsx_results.cpp finds them (sheetData > row > c by the
// depth each was opened at, positions from r or counted on from the cell before), so that
// the reader gives back each result written; the part's text is then copied with a few
// spans replaced, and every other byte stays as it was.
#include "readers/xlsx_result_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "readers/xlsx_positions.h"
#include "readers/xlsx_results.h"
#include "readers/xml_scanner.h"
#include "readers/zip_package.h"
#include "readers/zip_writer.h"

namespace xlconv {

namespace {

using xml::attribute;
using xml::attributeText;
using xml::Markup;
using xml::Scanner;

// As the reader of stored results: more than a workbook a person keeps, little enough for a
// 32-bit process.
const std::size_t kPartLimit = std::size_t{256} << 20;

// ---- positions, counted as the reader counts them ----

using xlsx::kColumns;
using xlsx::kRows;
using xlsx::Position;

std::uint64_t keyOf(std::uint64_t row, std::uint64_t column) { return row * kColumns + column; }

// ---- a result as the part writes it ----

struct Written {
  std::string_view type;  // the t attribute's value; empty: a number, no t needed
  std::string value;      // the text of <v>, escaped
};

// The shortest of 15, 16 and 17 significant digits that reads back as the same number.
std::string numberText(double number) {
  char text[64];
  for (const int digits : {15, 16, 17}) {
    const auto [end, error] = std::to_chars(text, text + sizeof text, number, std::chars_format::general, digits);
    if (error != std::errc()) continue;
    double back = 0;
    const auto [stop, readError] = std::from_chars(text, end, back);
    if (readError == std::errc() && stop == end && back == number) return std::string(text, end);
  }
  const auto [end, error] = std::to_chars(text, text + sizeof text, number, std::chars_format::general, 17);
  return error == std::errc() ? std::string(text, end) : std::string();
}

std::optional<std::string_view> errorName(std::uint8_t code) {
  static constexpr std::pair<std::uint8_t, std::string_view> kErrors[] = {
      {0x00, "#NULL!"}, {0x07, "#DIV/0!"}, {0x0F, "#VALUE!"}, {0x17, "#REF!"},
      {0x1D, "#NAME?"}, {0x24, "#NUM!"},   {0x2A, "#N/A"}};
  for (const auto& [known, name] : kErrors) {
    if (known == code) return name;
  }
  return std::nullopt;
}

// UTF-16 text as element content: a character XML 1.0 cannot hold (a control character, a
// lone surrogate, U+FFFE, U+FFFF) makes it none. A carriage return is written as a
// reference, which a reader keeps, where a bare one would read as a line feed.
std::optional<std::string> escapedText(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) return std::nullopt;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      return std::nullopt;
    }
  }
  std::string escaped;
  for (const char c : xml::utf8(text)) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;  // "]]>" may not stand in text
      case '\r': escaped += "&#13;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// None for a result a cell cannot hold: not finite, an unknown error, no value.
std::optional<Written> writtenOf(const CachedResult& result) {
  switch (result.kind) {
    case CachedResult::Kind::Number:
      if (!std::isfinite(result.number)) return std::nullopt;
      return Written{"", numberText(result.number)};
    case CachedResult::Kind::Logical:
      return Written{"b", result.number != 0 ? "1" : "0"};
    case CachedResult::Kind::Error:
      if (const auto name = errorName(result.error)) return Written{"e", std::string(*name)};
      return std::nullopt;
    case CachedResult::Kind::Text:
      if (auto text = escapedText(result.text)) return Written{"str", std::move(*text)};
      return std::nullopt;
    case CachedResult::Kind::Empty:
      break;
  }
  return std::nullopt;
}

// ---- where markup lies in the text ----

bool endsName(char c) { return xml::isSpace(c) || c == '>' || c == '/'; }

std::size_t offsetOf(std::string_view text, std::string_view part) {
  return static_cast<std::size_t>(part.data() - text.data());
}

// Where a tag's name ends: its local name is the name's end.
std::size_t nameEnd(std::string_view text, const Markup& markup) { return offsetOf(text, markup.name) + markup.name.size(); }

// The '<' of a start tag. The scanner starts a tag at the first '<' after the markup
// before it, and a name runs to a space, '>' or '/': so the tag's '<' is the first one in
// the run of such characters before the name's end.
std::size_t startTagAt(std::string_view text, const Markup& markup) {
  std::size_t at = nameEnd(text, markup), open = at;
  while (at > 0 && !endsName(text[at - 1])) {
    --at;
    if (text[at] == '<') open = at;
  }
  return open;
}

// The '<' of an end tag: its name follows "</" and holds no '/'.
std::size_t endTagAt(std::string_view text, const Markup& markup) {
  std::size_t at = nameEnd(text, markup);
  while (at > 0 && !endsName(text[at - 1])) --at;
  return at - 2;
}

// Just past the '>' of an end tag: the first one outside quotes, as the scanner takes it.
std::size_t afterEndTag(std::string_view text, const Markup& markup) {
  char quote = 0;
  for (std::size_t i = nameEnd(text, markup); i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return text.size();  // never: the scanner gave the tag only with its '>'
}

// The prefix of a start tag's name with its colon ("x:" of <x:f>); none where the name is
// one no writer makes.
std::optional<std::string_view> prefixOf(std::string_view text, const Markup& markup) {
  const std::size_t from = startTagAt(text, markup) + 1, to = offsetOf(text, markup.name);
  const std::string_view prefix = text.substr(from, to - from);
  if (prefix.find('<') != std::string_view::npos) return std::nullopt;
  return prefix;
}

// ---- the edits ----

struct Edit {
  std::size_t at, length;
  std::string text;
  std::size_t change = 0;  // the one it makes
};

// A formula cell's <v> as the scan met it.
struct Value {
  bool empty = false;               // <v/>: the "/>" at `at` is replaced
  std::size_t at = 0, length = 0;   // the content, or the "/>"
  std::string_view prefix;
};

// One cell of a changed position, from its start tag to its end.
struct OpenCell {
  std::size_t change = 0;
  std::string_view attributes;
  bool formula = false;
  std::optional<std::size_t> afterFormula;  // just past the last <f>
  std::optional<std::string_view> formulaPrefix;
  std::vector<Value> values;
};

// The cell's edits, in the order of the text; none where the reader would not read back
// the result: its t attribute cannot be set so that the reader finds it, or a name holds
// what no writer writes.
std::optional<std::vector<Edit>> cellEdits(std::string_view text, const OpenCell& cell, const Written& written) {
  std::vector<Edit> edits;
  std::string attributes(cell.attributes);
  const std::size_t attributesAt = offsetOf(text, cell.attributes);
  if (const auto type = attribute(cell.attributes, "t")) {
    const std::string_view wanted = written.type.empty() ? std::string_view("n") : written.type;
    const std::size_t at = offsetOf(text, *type);
    edits.push_back({at, type->size(), std::string(wanted)});
    attributes.replace(at - attributesAt, type->size(), wanted);
  } else if (!written.type.empty()) {
    const std::string added = " t=\"" + std::string(written.type) + "\"";
    edits.push_back({attributesAt + cell.attributes.size(), 0, added});
    attributes += added;
  }
  std::string scratch;
  const auto t = attribute(attributes, "t");
  const std::string_view type = t ? attributeText(*t, scratch) : std::string_view();
  if (type != written.type && !(written.type.empty() && type == "n")) return std::nullopt;
  if (attribute(attributes, "r") != attribute(cell.attributes, "r")) return std::nullopt;

  if (cell.values.empty()) {
    if (!cell.afterFormula || !cell.formulaPrefix) return std::nullopt;
    const std::string v = std::string(*cell.formulaPrefix) + "v";
    edits.push_back({*cell.afterFormula, 0, "<" + v + ">" + written.value + "</" + v + ">"});
  }
  // Every <v> of the cell, though the reader keeps the last: no reader finds the old one.
  for (const Value& value : cell.values) {
    if (value.empty) {
      edits.push_back({value.at, value.length, ">" + written.value + "</" + std::string(value.prefix) + "v>"});
    } else {
      edits.push_back({value.at, value.length, written.value});
    }
  }
  return edits;
}

// Follows sheetData > row > c > f, v as the reader does, for the cells at changed positions.
class CellEditor {
 public:
  CellEditor(std::string_view text, const std::vector<ResultChange>& changes, std::vector<bool>& made)
      : text_(text), changes_(changes), made_(made), failed_(changes.size(), false) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
      const ResultChange& change = changes[i];
      if (change.row < kRows && change.column < kColumns) wanted_[keyOf(change.row, change.column)] = i;
    }
    // The last change of a place counts, also where it holds a result no cell can.
    for (auto i = wanted_.begin(); i != wanted_.end();) {
      i = writtenOf(changes[i->second].result) ? std::next(i) : wanted_.erase(i);
    }
  }

  std::vector<Edit> edits() {
    if (wanted_.empty()) return {};
    Scanner scanner(text_);
    for (Markup markup = scanner.next(); markup.kind != Markup::Kind::Done; markup = scanner.next()) {
      if (markup.kind == Markup::Kind::Start) start(markup);
      if (markup.kind == Markup::Kind::End) end(markup);
    }
    // A change is made only where every formula cell at its place takes it (a part can hold
    // a place twice): the reader must give back the new result, whichever cell it keeps.
    edits_.erase(std::remove_if(edits_.begin(), edits_.end(), [&](const Edit& edit) { return failed_[edit.change]; }),
                 edits_.end());
    for (std::size_t i = 0; i < made_.size(); ++i) made_[i] = made_[i] && !failed_[i];
    return std::move(edits_);
  }

 private:
  void start(const Markup& markup) {
    const std::size_t inner = depth_ + 1;
    if (inCell_ != 0 && depth_ == inCell_) {
      cellChild(markup);
    } else if (row_ != 0 && depth_ == row_ && markup.name == "c") {
      startCell(markup);
    } else if (sheetData_ != 0 && depth_ == sheetData_ && markup.name == "row") {
      startRow(markup.attributes);
      if (!markup.empty) row_ = inner;
    } else if (sheetData_ == 0 && !markup.empty && markup.name == "sheetData") {
      sheetData_ = inner;  // every one, as the reader reads them
    }
    if (!markup.empty) depth_ = inner;
  }

  void cellChild(const Markup& markup) {
    const std::size_t inner = depth_ + 1;
    const std::size_t attributesEnd = offsetOf(text_, markup.attributes) + markup.attributes.size();
    if (markup.name == "f") {
      cell_.formula = true;
      if (markup.empty) {
        cell_.afterFormula = attributesEnd + 2;
        cell_.formulaPrefix = prefixOf(text_, markup);
      } else {
        formula_ = inner;
        formulaPrefix_ = prefixOf(text_, markup);
      }
    } else if (markup.name == "v") {
      const std::optional<std::string_view> prefix = prefixOf(text_, markup);
      if (markup.empty) {
        cell_.values.push_back({true, attributesEnd, 2, prefix.value_or(std::string_view())});
        if (!prefix) unwritable_ = true;
      } else {
        value_ = inner;
        cell_.values.push_back({false, attributesEnd + 1, 0, {}});
      }
    }
  }

  void end(const Markup& markup) {
    if (depth_ == 0) return;
    if (depth_ == value_) {
      Value& value = cell_.values.back();
      value.length = endTagAt(text_, markup) - value.at;
      value_ = 0;
    } else if (depth_ == formula_) {
      cell_.afterFormula = afterEndTag(text_, markup);
      cell_.formulaPrefix = formulaPrefix_;
      formula_ = 0;
    } else if (depth_ == inCell_) {
      finishCell();
      inCell_ = 0;
    } else if (depth_ == row_) {
      row_ = 0;
    } else if (depth_ == sheetData_) {
      sheetData_ = 0;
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
    if (!at || at->row >= kRows || at->column >= kColumns || markup.empty) return;  // an empty <c/> has no <f>
    const auto wanted = wanted_.find(keyOf(at->row, at->column));
    if (wanted == wanted_.end()) return;
    cell_ = OpenCell{};
    cell_.change = wanted->second;
    cell_.attributes = markup.attributes;
    unwritable_ = false;
    inCell_ = depth_ + 1;
  }

  void finishCell() {
    if (!cell_.formula) return;
    const std::optional<Written> written = writtenOf(changes_[cell_.change].result);
    std::optional<std::vector<Edit>> edits = unwritable_ ? std::nullopt : cellEdits(text_, cell_, *written);
    if (!edits) {
      failed_[cell_.change] = true;
      return;
    }
    for (Edit& edit : *edits) {
      edit.change = cell_.change;
      edits_.push_back(std::move(edit));
    }
    made_[cell_.change] = true;
  }

  std::string_view text_;
  const std::vector<ResultChange>& changes_;
  std::vector<bool>& made_;
  std::vector<bool> failed_;  // by change: a formula cell at its place could not take it
  std::unordered_map<std::uint64_t, std::size_t> wanted_;  // change by position
  std::vector<Edit> edits_;
  std::size_t depth_ = 0;
  // The depth of each open element's children; inCell_ only for a cell at a changed position.
  std::size_t sheetData_ = 0, row_ = 0, inCell_ = 0, value_ = 0, formula_ = 0;
  xlsx::Positions positions_;
  OpenCell cell_;
  std::optional<std::string_view> formulaPrefix_;
  bool unwritable_ = false;
  std::string scratch_;
};

std::string applied(std::string_view text, const std::vector<Edit>& edits) {
  std::string out;
  std::size_t from = 0;
  for (const Edit& edit : edits) {
    out.append(text.substr(from, edit.at - from));
    out.append(edit.text);
    from = edit.at + edit.length;
  }
  out.append(text.substr(from));
  return out;
}

// The stored name of the part the workbook names, found without regard to ASCII case as
// ZipPackage finds it; none where no entry or more than one has that name.
std::optional<std::string> storedName(const ZipPackage& package, const std::string& part) {
  const auto sameName = [&](const std::string& name) {
    return name.size() == part.size() && std::equal(name.begin(), name.end(), part.begin(), [](char a, char b) {
             const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
             return lower(a) == lower(b);
           });
  };
  const std::vector<std::string>& names = package.names();
  const auto found = std::find_if(names.begin(), names.end(), sameName);
  if (found == names.end() || std::find_if(found + 1, names.end(), sameName) != names.end()) return std::nullopt;
  return *found;
}

bool writeWithResults(const std::string& from, const std::string& to, const std::vector<ResultChange>& changes,
                      std::vector<bool>& made) {
  ZipPackage package(from);
  std::string workbook, rels;
  if (!package.sound() || !package.read("xl/workbook.xml", workbook, kPartLimit)) return false;
  package.read("xl/_rels/workbook.xml.rels", rels, kPartLimit);
  // The changes of each worksheet's part, by their index in `changes`.
  std::map<std::string, std::vector<std::size_t>> byPart;
  const std::vector<XlsxSheet> sheets = xlsxSheets(workbook, rels);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const auto sheet = std::find_if(sheets.begin(), sheets.end(), [&](const XlsxSheet& candidate) {
      return candidate.kind == XlsxSheet::Kind::Worksheet && xml::utf16(candidate.name) == changes[i].sheet;
    });
    if (sheet != sheets.end() && !sheet->part.empty()) byPart[sheet->part].push_back(i);
  }
  std::map<std::string, std::string> replaced;
  for (const auto& [part, indices] : byPart) {
    const std::optional<std::string> name = storedName(package, part);
    std::string xml;
    if (!name || !package.read(*name, xml, kPartLimit)) return false;
    std::vector<ResultChange> partChanges;
    for (const std::size_t i : indices) partChanges.push_back(changes[i]);
    std::vector<bool> partMade;
    std::string changed = setXlsxSheetResults(xml, partChanges, partMade);
    bool any = false;
    for (std::size_t k = 0; k < indices.size(); ++k) {
      made[indices[k]] = partMade[k];
      any = any || partMade[k];
    }
    if (any) replaced[*name] = std::move(changed);
  }
  return !replaced.empty() && rewritePackage(from, to, replaced);
}

}  // namespace

std::string setXlsxSheetResults(const std::string& sheetXml, const std::vector<ResultChange>& changes,
                                std::vector<bool>& made) {
  made.assign(changes.size(), false);
  const std::vector<Edit> edits = CellEditor(sheetXml, changes, made).edits();
  return edits.empty() ? sheetXml : applied(sheetXml, edits);
}

bool writeXlsxWithResults(const std::string& from, const std::string& to, const std::vector<ResultChange>& changes,
                          std::vector<bool>& made) {
  made.assign(changes.size(), false);
  bool written = false;
  try {
    written = writeWithResults(from, to, changes, made);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  if (!written) made.assign(changes.size(), false);
  return written;
}

}  // namespace xlconv
