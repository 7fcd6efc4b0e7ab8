// A forward-only scan of the workbook's XML text: elements are matched by local name (some
// producers prefix every element), entities and character references are resolved where
// text is kept, and comments, processing instructions and declarations are stepped over.
// Every search moves forward and gives up at the end of the text, so damaged parts cost
// no more than good ones.
#include "engine/xlsx_results.h"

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

namespace xlconv {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view localName(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == kNone ? name : name.substr(colon + 1);
}

bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// ---- the scanner ----

struct Markup {
  enum class Kind { Start, End, Text, CData, Done };
  Kind kind = Kind::Done;
  /// Start and End: the element's local name.
  std::string_view name;
  /// Start: the raw text between the name and the closing '>' (or "/>").
  std::string_view attributes;
  /// Start: written as <name/>, so no End follows.
  bool empty = false;
  /// Text: as written, references unresolved; CData: the section's content.
  std::string_view text;
};

class Scanner {
 public:
  explicit Scanner(std::string_view xml) : xml_(xml) {}

  /// The next piece of markup; Done at the end of the text or where it breaks off inside a
  /// tag, comment or section.
  Markup next() {
    Markup markup;
    while (pos_ < xml_.size()) {
      if (xml_[pos_] != '<') {
        const std::size_t open = std::min(xml_.find('<', pos_), xml_.size());
        markup.kind = Markup::Kind::Text;
        markup.text = xml_.substr(pos_, open - pos_);
        pos_ = open;
        return markup;
      }
      const char second = pos_ + 1 < xml_.size() ? xml_[pos_ + 1] : '\0';
      const std::string_view rest = xml_.substr(pos_);
      if (second != '!' && second != '?') {
        if (!tag(markup)) break;
        return markup;
      }
      if (startsWith(rest, "<!--")) {
        if (!skipPast("-->", pos_ + 4)) break;
      } else if (startsWith(rest, "<![CDATA[")) {
        const std::size_t content = pos_ + 9, close = xml_.find("]]>", content);
        if (close == kNone) break;
        markup.kind = Markup::Kind::CData;
        markup.text = xml_.substr(content, close - content);
        pos_ = close + 3;
        return markup;
      } else if (startsWith(rest, "<?")) {
        if (!skipPast("?>", pos_ + 2)) break;
      } else if (!skipDeclaration()) {  // <!DOCTYPE and the like
        break;
      }
    }
    pos_ = xml_.size();
    return Markup{};
  }

 private:
  bool skipPast(std::string_view close, std::size_t from) {
    const std::size_t at = xml_.find(close, from);
    if (at == kNone) return false;
    pos_ = at + close.size();
    return true;
  }

  // The '>' that closes the markup going on at from: none inside a quoted value, nor (with
  // brackets) inside a document type's internal subset, whose declarations hold '>' too.
  std::size_t closing(std::size_t from, bool brackets) const {
    std::size_t depth = 0;
    char quote = 0;
    for (std::size_t i = from; i < xml_.size(); ++i) {
      const char c = xml_[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (brackets && c == '[') {
        ++depth;
      } else if (brackets && c == ']') {
        if (depth > 0) --depth;
      } else if (c == '>' && depth == 0) {
        return i;
      }
    }
    return kNone;
  }

  bool skipDeclaration() {
    const std::size_t close = closing(pos_ + 2, true);
    if (close == kNone) return false;
    pos_ = close + 1;
    return true;
  }

  // A start or end tag at pos_.
  bool tag(Markup& markup) {
    const bool end = pos_ + 1 < xml_.size() && xml_[pos_ + 1] == '/';
    const std::size_t nameStart = pos_ + (end ? 2 : 1);
    std::size_t nameEnd = nameStart;
    while (nameEnd < xml_.size() && !isSpace(xml_[nameEnd]) && xml_[nameEnd] != '>' && xml_[nameEnd] != '/') ++nameEnd;
    const std::size_t i = closing(nameEnd, false);
    if (i == kNone) return false;
    markup.kind = end ? Markup::Kind::End : Markup::Kind::Start;
    markup.name = localName(xml_.substr(nameStart, nameEnd - nameStart));
    std::size_t attributesEnd = i;
    if (!end && attributesEnd > nameEnd && xml_[attributesEnd - 1] == '/') {
      markup.empty = true;
      --attributesEnd;
    }
    if (!end) markup.attributes = xml_.substr(nameEnd, attributesEnd - nameEnd);
    pos_ = i + 1;
    return true;
  }

  std::string_view xml_;
  std::size_t pos_ = 0;
};

/// The raw value of the attribute called name, or with anyPrefix of one whose local name it
/// is; none where it is missing or the attributes break off before it.
std::optional<std::string_view> attribute(std::string_view attributes, std::string_view name, bool anyPrefix = false) {
  const std::size_t size = attributes.size();
  std::size_t i = 0;
  for (;;) {
    while (i < size && isSpace(attributes[i])) ++i;
    const std::size_t nameStart = i;
    while (i < size && attributes[i] != '=' && !isSpace(attributes[i])) ++i;
    const std::string_view found = attributes.substr(nameStart, i - nameStart);
    while (i < size && isSpace(attributes[i])) ++i;
    if (i >= size || attributes[i] != '=') return std::nullopt;
    ++i;
    while (i < size && isSpace(attributes[i])) ++i;
    if (i >= size || (attributes[i] != '"' && attributes[i] != '\'')) return std::nullopt;
    const char quote = attributes[i++];
    const std::size_t close = attributes.find(quote, i);
    if (close == kNone) return std::nullopt;
    if (anyPrefix ? localName(found) == name : found == name) return attributes.substr(i, close - i);
    i = close + 1;
  }
}

// ---- text ----

void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (hex && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (hex && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isReferenceChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
}

// The reference at text[at] == '&' appended: the characters it took, 0 where none is there
// (a bare '&' then stands for itself). The ';' is looked for only as far as a reference
// could reach, so a text of ampersands stays cheap.
std::size_t appendReference(std::string& out, std::string_view text, std::size_t at) {
  const std::size_t reach = std::min(text.size(), at + 32);
  std::size_t semicolon = at + 1;
  while (semicolon < reach && isReferenceChar(text[semicolon])) ++semicolon;
  if (semicolon >= reach || text[semicolon] != ';') return 0;
  const std::string_view body = text.substr(at + 1, semicolon - at - 1);
  const std::size_t taken = semicolon - at + 1;
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [entity, c] : kNamed) {
    if (body == entity) {
      out += c;
      return taken;
    }
  }
  if (body.size() < 2 || body[0] != '#') return 0;
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int digit = digitValue(c, hex);
    if (digit < 0) return 0;
    value = std::min<std::uint32_t>(value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit), 0x110000);
  }
  // No character of its own: a null, a surrogate half or past the last plane.
  const bool character = value != 0 && (value < 0xD800 || value > 0xDFFF) && value <= 0x10FFFF;
  appendUtf8(out, character ? value : 0xFFFD);
  return taken;
}

enum class Raw { Text, CData, Attribute };

// Raw text appended as the document means it: references resolved (not in a CDATA section)
// and line ends as one '\n', or in an attribute every line end and tab as one space.
void appendText(std::string& out, std::string_view raw, Raw kind) {
  const char* special = kind == Raw::Text ? "&\r" : kind == Raw::CData ? "\r" : "&\r\n\t";
  std::size_t i = 0;
  while (i < raw.size()) {
    const std::size_t stop = std::min(raw.find_first_of(special, i), raw.size());
    out.append(raw, i, stop - i);
    i = stop;
    if (i >= raw.size()) break;
    const char c = raw[i];
    if (c == '&') {
      const std::size_t taken = appendReference(out, raw, i);
      if (taken == 0) out += '&';
      i += taken == 0 ? 1 : taken;
    } else {
      out += kind == Raw::Attribute ? ' ' : '\n';
      i += c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
    }
  }
}

// An attribute's value as the document means it; the raw text itself where nothing in it
// needs resolving, which is nearly always.
std::string_view attributeText(std::string_view raw, std::string& scratch) {
  if (raw.find_first_of("&\r\n\t") == kNone) return raw;
  scratch.clear();
  appendText(scratch, raw, Raw::Attribute);
  return scratch;
}

// UTF-8 as UTF-16; each broken sequence becomes one U+FFFD.
std::u16string utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t c = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range, narrower where the
                                            // lead allows overlong forms or surrogates
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0Fu;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07u;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      out += u'\xFFFD';
      ++i;
      continue;
    }
    std::size_t k = 1;
    for (; k < length && i + k < text.size(); ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) break;
      c = (c << 6) | (next & 0x3Fu);
    }
    i += k;
    if (k < length) {
      out += u'\xFFFD';
    } else if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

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

// The package path a relationship of xl/workbook.xml names, its '.' and '..' steps taken;
// none for a target that is empty or climbs out of the package.
std::optional<std::string> partPath(std::string_view target) {
  if (target.empty()) return std::nullopt;
  std::vector<std::string_view> segments;
  if (!startsWith(target, "/")) segments.push_back("xl");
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

constexpr std::uint64_t kRows = 1048576, kColumns = 16384;
// Positions count on past the grid up to this, so that "the cell after" never wraps.
constexpr std::uint64_t kFar = std::uint64_t{1} << 40;

struct Position {
  std::uint64_t row = 0, column = 0;
};

// A 1-based row number as a 0-based row.
std::optional<std::uint64_t> rowNumber(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), kFar);
  }
  if (value == 0) return std::nullopt;
  return value - 1;
}

// "AB12": column letters, then the row.
std::optional<Position> cellReference(std::string_view reference) {
  std::uint64_t column = 0;
  std::size_t i = 0;
  for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z'; ++i) {
    column = std::min<std::uint64_t>(column * 26 + static_cast<std::uint64_t>(reference[i] - 'A' + 1), kFar);
  }
  if (i == 0) return std::nullopt;
  const std::optional<std::uint64_t> row = rowNumber(reference.substr(i));
  if (!row) return std::nullopt;
  return Position{*row, column - 1};
}

std::optional<double> numberText(std::string_view text) {
  text = trimmed(text);
  double value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<double> logicalText(std::string_view text) {
  text = trimmed(text);
  if (text == "1" || text == "true") return 1.0;
  if (text == "0" || text == "false") return 0.0;
  return std::nullopt;
}

std::optional<std::uint8_t> errorText(std::string_view text) {
  static constexpr std::pair<std::string_view, std::uint8_t> kErrors[] = {
      {"#NULL!", 0x00}, {"#DIV/0!", 0x07}, {"#VALUE!", 0x0F}, {"#REF!", 0x17},
      {"#NAME?", 0x1D}, {"#NUM!", 0x24},   {"#N/A", 0x2A}};
  text = trimmed(text);
  for (const auto& [name, code] : kErrors) {
    if (text == name) return code;
  }
  return std::nullopt;
}

// The kind of result a cell's t attribute announces; Other for shared and inline strings,
// dates and anything unknown, whose results are not read.
enum class Announced { Number, Text, Logical, Error, Other };

Announced announced(std::string_view type) {
  if (type.empty() || type == "n") return Announced::Number;
  if (type == "str") return Announced::Text;
  if (type == "b") return Announced::Logical;
  if (type == "e") return Announced::Error;
  return Announced::Other;
}

// Follows sheetData > row > c > f, v by the depth each was opened at (0: not open), so that
// an element of the same name elsewhere (inside <is>, an extension) is never taken for one.
class SheetReader {
 public:
  CachedSheet read(std::string_view xml) {
    Scanner scanner(xml);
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
            appendText(text_, markup.text, markup.kind == Markup::Kind::Text ? Raw::Text : Raw::CData);
          }
          break;
        case Markup::Kind::Done:
          break;
      }
    }
    return std::move(sheet_);
  }

 private:
  void start(const Markup& markup) {
    const std::size_t inner = depth_ + 1;
    if (cell_ != 0 && depth_ == cell_) {
      if (markup.name == "f") {
        formula_ = true;
      } else if (markup.name == "v") {
        hasValue_ = true;
        text_.clear();
        if (!markup.empty) value_ = inner;
      }
    } else if (row_ != 0 && depth_ == row_ && markup.name == "c") {
      startCell(markup);
    } else if (sheetData_ != 0 && depth_ == sheetData_ && markup.name == "row") {
      startRow(markup.attributes);
      if (!markup.empty) row_ = inner;
    } else if (sheetData_ == 0 && markup.name == "sheetData" && !markup.empty) {
      sheetData_ = inner;
    }
    if (!markup.empty) depth_ = inner;
  }

  void end() {
    if (depth_ == 0) return;
    if (depth_ == value_) {
      value_ = 0;
    } else if (depth_ == cell_) {
      finishCell();
      cell_ = 0;
    } else if (depth_ == row_) {
      row_ = 0;
    } else if (depth_ == sheetData_) {
      sheetData_ = 0;
    }
    --depth_;
  }

  // A row without r is the one after the last; after an unreadable r no position is known
  // until a readable one comes.
  void startRow(std::string_view attributes) {
    std::optional<std::uint64_t> row = nextRow_;
    if (const auto r = attribute(attributes, "r")) row = rowNumber(attributeText(*r, scratch_));
    nextRow_ = row ? std::optional<std::uint64_t>(std::min(*row + 1, kFar)) : std::nullopt;
    nextCell_ = row ? std::optional<Position>(Position{*row, 0}) : std::nullopt;
  }

  // Every cell, formula or not, moves the position a cell without r takes.
  void startCell(const Markup& markup) {
    std::optional<Position> at = nextCell_;
    if (const auto r = attribute(markup.attributes, "r")) at = cellReference(attributeText(*r, scratch_));
    nextCell_ = at ? std::optional<Position>(Position{at->row, std::min(at->column + 1, kFar)}) : std::nullopt;
    if (markup.empty) return;
    cell_ = depth_ + 1;
    at_ = at;
    const auto t = attribute(markup.attributes, "t");
    announced_ = announced(t ? attributeText(*t, scratch_) : std::string_view());
    formula_ = false;
    hasValue_ = false;
    text_.clear();
  }

  void finishCell() {
    using Row = decltype(CachedCell::row);
    using Column = decltype(CachedCell::column);
    if (!formula_ || !at_ || at_->row >= kRows || at_->column >= kColumns) return;
    // Never put a result where a narrower field would wrap its position.
    if (at_->row > std::numeric_limits<Row>::max() || at_->column > std::numeric_limits<Column>::max()) return;
    CachedCell cell;
    cell.row = static_cast<Row>(at_->row);
    cell.column = static_cast<Column>(at_->column);
    CachedResult& result = cell.result;
    if (announced_ == Announced::Text) {
      result.kind = CachedResult::Kind::Text;
      result.text = utf16(text_);
    } else if (!hasValue_) {
      return;
    } else if (announced_ == Announced::Number) {
      const std::optional<double> number = numberText(text_);
      if (!number) return;
      result.number = *number;
    } else if (announced_ == Announced::Logical) {
      const std::optional<double> logical = logicalText(text_);
      if (!logical) return;
      result.kind = CachedResult::Kind::Logical;
      result.number = *logical;
    } else if (announced_ == Announced::Error) {
      const std::optional<std::uint8_t> code = errorText(text_);
      if (!code) return;
      result.kind = CachedResult::Kind::Error;
      result.error = *code;
    } else {
      return;
    }
    sheet_.cells.push_back(std::move(cell));
  }

  CachedSheet sheet_;
  std::size_t depth_ = 0;
  // The depth of each open element's children.
  std::size_t sheetData_ = 0, row_ = 0, cell_ = 0, value_ = 0;
  std::optional<std::uint64_t> nextRow_ = 0;
  std::optional<Position> nextCell_;
  // The open cell.
  std::optional<Position> at_;
  Announced announced_ = Announced::Number;
  bool formula_ = false, hasValue_ = false;
  std::string text_, scratch_;
};

}  // namespace

std::vector<XlsxSheetPart> xlsxSheetParts(const std::string& workbookXml, const std::string& workbookRelsXml) {
  std::unordered_map<std::string, std::string> worksheets;  // by relationship id
  std::string scratch;
  forEachChildOf(workbookRelsXml, "Relationships", "Relationship", [&](std::string_view attributes) {
    const auto id = attribute(attributes, "Id"), type = attribute(attributes, "Type");
    const auto target = attribute(attributes, "Target"), mode = attribute(attributes, "TargetMode");
    if (!id || !type || !target) return;
    if (mode && attributeText(*mode, scratch) == "External") return;
    if (!endsWith(attributeText(*type, scratch), "/worksheet")) return;
    std::optional<std::string> part = partPath(attributeText(*target, scratch));
    if (part) worksheets.emplace(std::string(attributeText(*id, scratch)), std::move(*part));
  });
  std::vector<XlsxSheetPart> parts;
  forEachChildOf(workbookXml, "sheets", "sheet", [&](std::string_view attributes) {
    const auto name = attribute(attributes, "name"), id = attribute(attributes, "id", true);
    if (!name || !id) return;
    const auto found = worksheets.find(std::string(attributeText(*id, scratch)));
    if (found == worksheets.end()) return;
    parts.push_back(XlsxSheetPart{utf16(attributeText(*name, scratch)), found->second});
  });
  return parts;
}

CachedSheet parseXlsxSheetResults(const std::string& sheetXml) { return SheetReader().read(sheetXml); }

}  // namespace xlconv
