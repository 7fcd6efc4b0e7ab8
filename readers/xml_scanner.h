// A forward-only scan of a workbook's XML text: elements are matched by local name (some
// producers prefix every element), entities and character references are resolved where
// text is kept, and comments, processing instructions and declarations are stepped over.
// Every search moves forward and gives up at the end of the text, so damaged parts cost
// no more than good ones.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xlconv::xml {

inline constexpr std::size_t kNone = std::string_view::npos;

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text);

/// The name without its prefix: "x:row" is "row".
std::string_view localName(std::string_view name);

inline bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

inline bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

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
  Markup next();

 private:
  bool skipPast(std::string_view close, std::size_t from);
  std::size_t closing(std::size_t from, bool brackets) const;
  bool skipDeclaration();
  bool tag(Markup& markup);

  std::string_view xml_;
  std::size_t pos_ = 0;
};

/// The raw value of the attribute called name, or with anyPrefix of one whose local name it
/// is; none where it is missing or the attributes break off before it.
std::optional<std::string_view> attribute(std::string_view attributes, std::string_view name, bool anyPrefix = false);

enum class Raw { Text, CData, Attribute };

/// Raw text appended as the document means it: references resolved (not in a CDATA
/// section) and line ends as one '\n', or in an attribute every line end and tab as one
/// space.
void appendText(std::string& out, std::string_view raw, Raw kind);

/// Text and CDATA markup appended as appendText does.
inline void appendText(std::string& out, const Markup& markup) {
  appendText(out, markup.text, markup.kind == Markup::Kind::CData ? Raw::CData : Raw::Text);
}

/// An attribute's value as the document means it; the raw text itself where nothing in it
/// needs resolving (nearly always), else resolved into scratch.
std::string_view attributeText(std::string_view raw, std::string& scratch);

/// Whether an XML text declares a document type (<!DOCTYPE ...>), told from its start as it
/// arrives a chunk at a time, holding nothing of it: the prolog (a byte order mark, white
/// space, the XML declaration, processing instructions, comments) is stepped over, and the
/// first thing past it decides. UTF-16 text (with its byte order mark, or starting "<?")
/// is read by its ASCII bytes.
class DocumentTypeScan {
 public:
  void feed(const unsigned char* data, std::size_t size);
  /// True once the text has declared a document type; false before, or where it did not.
  bool declared() const { return state_ == State::Declared; }
  bool decided() const { return state_ == State::Declared || state_ == State::None; }

 private:
  enum class State { Start, Prolog, Open, Instruction, Comment, Declared, None };
  void take(char c);

  State state_ = State::Start;
  unsigned char first_[4] = {};  // the text's first bytes, which tell its encoding
  std::size_t seen_ = 0;         // bytes fed so far
  int skipped_ = -1;             // UTF-16: which byte of each pair is left out (0 or 1)
  std::string open_;             // after '<': what follows it, up to what decides
  char last_[2] = {};            // the two characters before, to find "?>" and "-->"
};

/// UTF-8 as UTF-16; each broken sequence becomes one U+FFFD.
std::u16string utf16(std::string_view text);

/// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string utf8(std::u16string_view text);

}  // namespace xlconv::xml
