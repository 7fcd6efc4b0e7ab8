/*
 * Provides a small XML reader over a string_view. Scanner::next hands out text, CDATA, start tags
 * and end tags one at a time, stepping over comments, processing instructions and declarations.
 * Tag names are stripped of any prefix, and attributes are left as raw text for attribute() to
 * search and for attributeText or appendText to decode into UTF-8. utf16 and utf8 convert between
 * the two encodings and put U+FFFD where the input is malformed. DocumentTypeScan is fed the start
 * of a document in chunks, in UTF-8 or UTF-16 of either byte order, and follows its prolog to see
 * whether a document type declaration comes before the root element.
 */
#include "readers/xml_scanner.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace xlconv::xml {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view localName(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  // The last colon wins, so "a:b:c" gives "c". A name with no colon comes back whole.
  return colon == kNone ? name : name.substr(colon + 1);
}

Markup Scanner::next() {
  Markup markup;
  while (pos_ < xml_.size()) {
    if (xml_[pos_] != '<') {
      // Text runs to the next '<' or to the end, so a trailing run without markup is still
      // returned.
      const std::size_t open = std::min(xml_.find('<', pos_), xml_.size());
      markup.kind = Markup::Kind::Text;
      markup.text = xml_.substr(pos_, open - pos_);
      pos_ = open;
      return markup;
    }
    // A '<' at the very end reads as '\0' here. tag() then finds no '>' and the scan ends.
    const char second = pos_ + 1 < xml_.size() ? xml_[pos_ + 1] : '\0';
    const std::string_view rest = xml_.substr(pos_);
    if (second != '!' && second != '?') {
      // Any construct left unclosed breaks out of the loop. pos_ then moves to the end, so every
      // later call also returns the empty Markup.
      if (!tag(markup)) break;
      return markup;
    }
    if (startsWith(rest, "<!--")) {
      if (!skipPast("-->", pos_ + 4)) break;
    } else if (startsWith(rest, "<![CDATA[")) {
      // The content starts after the 9 characters of "<![CDATA[" and is returned raw, up to the
      // first "]]>".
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

bool Scanner::skipPast(std::string_view close, std::size_t from) {
  // On success pos_ lands just past close. Otherwise pos_ is left unchanged.
  const std::size_t at = xml_.find(close, from);
  if (at == kNone) return false;
  pos_ = at + close.size();
  return true;
}

// The '>' that closes the markup going on at from: none inside a quoted value, nor (with
// brackets) inside a document type's internal subset, whose declarations hold '>' too.
std::size_t Scanner::closing(std::size_t from, bool brackets) const {
  // Example with brackets: in <!DOCTYPE r [<!ENTITY e "a>b">]> the first '>' is quoted and the
  // second lies at depth 1, so the last one is returned. An unmatched ']' leaves depth at 0
  // instead of wrapping.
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

bool Scanner::skipDeclaration() {
  const std::size_t close = closing(pos_ + 2, true);
  if (close == kNone) return false;
  pos_ = close + 1;
  return true;
}

// A start or end tag at pos_.
bool Scanner::tag(Markup& markup) {
  // An end tag is told by "</". The name runs to white space, '>' or '/', so in <b/> the name is
  // "b".
  const bool end = pos_ + 1 < xml_.size() && xml_[pos_ + 1] == '/';
  const std::size_t nameStart = pos_ + (end ? 2 : 1);
  std::size_t nameEnd = nameStart;
  while (nameEnd < xml_.size() && !isSpace(xml_[nameEnd]) && xml_[nameEnd] != '>' && xml_[nameEnd] != '/') ++nameEnd;
  // The search starts at the name's end and respects quotes, so a '>' inside an attribute value
  // does not end the tag.
  const std::size_t i = closing(nameEnd, false);
  if (i == kNone) return false;
  markup.kind = end ? Markup::Kind::End : Markup::Kind::Start;
  markup.name = localName(xml_.substr(nameStart, nameEnd - nameStart));
  std::size_t attributesEnd = i;
  // Only a start tag with '/' just before '>' is self-closing, and that '/' is cut from the
  // attributes. Example: <xf fontId="0"/> gives the attributes text ` fontId="0"` with its leading
  // space.
  if (!end && attributesEnd > nameEnd && xml_[attributesEnd - 1] == '/') {
    markup.empty = true;
    --attributesEnd;
  }
  if (!end) markup.attributes = xml_.substr(nameEnd, attributesEnd - nameEnd);
  pos_ = i + 1;
  return true;
}

// Walks name="value" pairs in order and returns the raw, undecoded value of the first pair whose
// name matches, whole or, with anyPrefix, by local name. Any break in the pattern ends the search
// with none, even if the wanted name comes later. A break is a name with no '=', or a value that
// is unquoted or unclosed.
std::optional<std::string_view> attribute(std::string_view attributes, std::string_view name, bool anyPrefix) {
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

namespace {

void appendUtf8(std::string& out, std::uint32_t c) {
  // Encodes one code point in one to four bytes. Its callers pass values up to 0x10FFFF only,
  // since appendReference and utf8 turn anything else into U+FFFD.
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
  // A reference body holds only letters, digits and '#', so the search for ';' stops at the first
  // other character.
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '#';
}

// The reference at text[at] == '&' appended: the characters it took, 0 where none is there
// (a bare '&' then stands for itself). The ';' is looked for only as far as a reference
// could reach, so a text of ampersands stays cheap.
std::size_t appendReference(std::string& out, std::string_view text, std::size_t at) {
  // Example: for "&#x41;" the body is "#x41", taken is 6 and 'A' is appended. "&AMP;" matches no
  // name and has no '#', so it is kept as text.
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
  // Only a lowercase 'x' marks hex. In "&#X41;" the 'X' fails as a decimal digit, so the text is
  // kept.
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int digit = digitValue(c, hex);
    if (digit < 0) return 0;
    // Clamping at 0x110000 keeps a long run of digits from wrapping the 32-bit value. The clamped
    // value is out of range and becomes U+FFFD.
    value = std::min<std::uint32_t>(value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit), 0x110000);
  }
  // No character of its own: a null, a surrogate half or past the last plane.
  const bool character = value != 0 && (value < 0xD800 || value > 0xDFFF) && value <= 0x10FFFF;
  appendUtf8(out, character ? value : 0xFFFD);
  return taken;
}

}  // namespace

void appendText(std::string& out, std::string_view raw, Raw kind) {
  // Text decodes references and line ends, CDATA decodes only line ends, and attribute values also
  // turn newline and tab into a space.
  const char* special = kind == Raw::Text ? "&\r" : kind == Raw::CData ? "\r" : "&\r\n\t";
  std::size_t i = 0;
  while (i < raw.size()) {
    // Plain runs between special characters are copied with one append.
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
      // A \r\n pair and a lone \r each become one character, and so do \n and \t in attribute
      // values. Characters produced by references are appended directly and skip this rewriting,
      // so &#10; stays a newline.
      out += kind == Raw::Attribute ? ' ' : '\n';
      i += c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n' ? 2 : 1;
    }
  }
}

std::string_view attributeText(std::string_view raw, std::string& scratch) {
  // A value needing no decoding comes back as the raw view. Otherwise the result views scratch and
  // is valid only until scratch next changes.
  if (raw.find_first_of("&\r\n\t") == kNone) return raw;
  scratch.clear();
  appendText(scratch, raw, Raw::Attribute);
  return scratch;
}

std::u16string utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // ASCII bytes map straight across. A lead byte outside C2 to F4 gives one U+FFFD and is
    // consumed alone; such a byte is a stray continuation byte, an overlong lead or one past the
    // last plane.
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
    // Example: E2 82 AC builds c as 0x2, then 0x82, then 0x20AC. A missing or out-of-range
    // continuation stops the loop. The bytes read so far are consumed and one U+FFFD stands for
    // them, and the offending byte is decoded afresh.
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
      // Code points past 0xFFFF become a surrogate pair: U+1F600 gives 0xD83D, then 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string utf8(std::u16string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t c = text[i];
    // A high surrogate followed by a low one is combined into one code point. Any unpaired
    // surrogate is written as U+FFFD.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

void DocumentTypeScan::feed(const unsigned char* data, std::size_t size) {
  // Bytes may arrive over several calls, and seen_ counts every byte ever fed. The loop stops as
  // soon as decided() holds and leaves the rest unread.
  for (std::size_t i = 0; i < size && !decided(); ++i, ++seen_) {
    const unsigned char byte = data[i];
    // The first bytes are kept so the encoding can be judged once the second byte is in.
    if (seen_ < sizeof first_) first_[seen_] = byte;
    if (state_ == State::Start) {
      // The encoding is told from the first two bytes: a UTF-16 byte order mark, or "<"
      // with a NUL beside it; else UTF-8 or another ASCII-compatible encoding.
      if (seen_ == 0) continue;
      const unsigned char a = first_[0], b = first_[1];
      const bool little = (a == 0xFF && b == 0xFE) || (a == '<' && b == 0);
      const bool big = (a == 0xFE && b == 0xFF) || (a == 0 && b == '<');
      // skipped_ is the byte parity dropped from each UTF-16 code unit. It is 1 for little-endian,
      // whose high bytes sit at odd offsets, 0 for big-endian, and -1 to keep every byte.
      skipped_ = little ? 1 : big ? 0 : -1;
      state_ = State::Prolog;
      const bool mark = (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF);
      // Without UTF-16, both held bytes are replayed into take(). UTF-16 without a byte order mark
      // began with '<', which is passed on once. A byte order mark itself is dropped.
      if (skipped_ < 0) {
        take(static_cast<char>(a));
        if (!decided()) take(static_cast<char>(b));
      } else if (!mark) {
        take('<');
      }
      continue;
    }
    // Example: FF FE 3C 00 3F 00 is little-endian. Offsets 3 and 5 are dropped, so take() gets '<'
    // and then '?'.
    if (skipped_ >= 0 && static_cast<int>(seen_ % 2) == skipped_) continue;
    take(static_cast<char>(byte));
  }
}

void DocumentTypeScan::take(char c) {
  // closes is judged from the two characters before c, so it must be computed before last_ shifts.
  // "?>" ends an instruction and "-->" ends a comment.
  const bool closes = (state_ == State::Instruction && last_[1] == '?' && c == '>') ||
                      (state_ == State::Comment && last_[0] == '-' && last_[1] == '-' && c == '>');
  last_[0] = last_[1];
  last_[1] = c;
  switch (state_) {
    case State::Prolog:
      // The UTF-8 byte order mark's bytes are stepped over with the white space.
      if (c == '<') {
        state_ = State::Open;
        open_.clear();
      } else if (!isSpace(c) && static_cast<unsigned char>(c) < 0x80) {
        state_ = State::None;  // text before the root element: the engine's to judge
      }
      return;
    case State::Open: {
      open_ += c;
      static const std::string_view kComment = "!--", kDocumentType = "!DOCTYPE";
      // open_ holds what follows '<'. While it is still a prefix of "!--" or "!DOCTYPE" the state
      // stays Open, so "<!D" waits for more. The match is case-sensitive.
      if (open_ == "?") {
        state_ = State::Instruction;
      } else if (open_ == kComment) {
        state_ = State::Comment;
        // last_ is cleared so the dashes of "<!--" cannot close the comment, and "<!-->" stays
        // open.
        last_[0] = last_[1] = 0;
      } else if (open_ == kDocumentType) {
        // Declared is reached only when "<!DOCTYPE" comes first, after nothing but white space,
        // non-ASCII bytes, comments and instructions.
        state_ = State::Declared;
      } else if (!startsWith(kComment, open_) && !startsWith(kDocumentType, open_)) {
        state_ = State::None;  // the root element, or markup that is no prolog's
      }
      return;
    }
    case State::Instruction:
    case State::Comment:
      if (closes) state_ = State::Prolog;
      return;
    default:
      return;
  }
}

}  // namespace xlconv::xml
