#include "readers/text_table.h"

#include <cstdint>
#include <fstream>

#include "readers/file_path.h"

namespace xlconv {

namespace {

const std::size_t kBlockSize = 64 * 1024;    // even, so a UTF-16 unit never spans two blocks
const std::size_t kMostColumns = 16384;      // as many as a sheet of .xlsx has

enum class Units { Bytes, Utf16Le, Utf16Be };

struct Start {
  Units units = Units::Bytes;
  std::size_t bomSize = 0;
};

Start startOf(const unsigned char* data, std::size_t size) {
  if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) return {Units::Bytes, 3};
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) return {Units::Utf16Le, 2};
  if (size >= 2 && data[0] == 0xFE && data[1] == 0xFF) return {Units::Utf16Be, 2};
  return {};
}

std::size_t widthOf(Units units) { return units == Units::Bytes ? 1 : 2; }

char16_t unitAt(const unsigned char* at, Units units) {
  if (units == Units::Utf16Le) return static_cast<char16_t>(at[0] | at[1] << 8);
  if (units == Units::Utf16Be) return static_cast<char16_t>(at[0] << 8 | at[1]);
  return at[0];
}

char asciiLower(char16_t unit) {
  if (unit >= 'A' && unit <= 'Z') return static_cast<char>(unit - 'A' + 'a');
  return unit < 0x80 ? static_cast<char>(unit) : '\x7F';
}

// Whether bytes is all valid UTF-8 (shortest forms, no surrogates); a character cut short
// by the file's end counts as whole, as an export cut off mid-character.
class Utf8Check {
 public:
  void feed(unsigned char byte) {
    if (!valid_ || (pending_ == 0 && byte < 0x80)) return;
    if (pending_ > 0) {
      valid_ = byte >= low_ && byte <= high_;
      low_ = 0x80;
      high_ = 0xBF;
      --pending_;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
      pending_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      pending_ = 2;
      if (byte == 0xE0) low_ = 0xA0;   // shorter forms
      if (byte == 0xED) high_ = 0x9F;  // surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      pending_ = 3;
      if (byte == 0xF0) low_ = 0x90;
      if (byte == 0xF4) high_ = 0x8F;  // past U+10FFFF
    } else {
      valid_ = false;
    }
  }
  bool valid() const { return valid_; }

 private:
  bool valid_ = true;
  int pending_ = 0;
  unsigned char low_ = 0x80, high_ = 0xBF;
};

// How the non-ASCII bytes read in GB18030: a double-byte character whose second byte is
// past ASCII too, or a four-byte one, looks Chinese (GB2312's hanzi and punctuation, and
// most of GBK's further characters, are such); a double-byte one with an ASCII second byte,
// or a byte that begins no character, does not. Western Windows-1252 text gives almost only
// the latter: its accented letters stand before ASCII letters, spaces and punctuation.
class Gb18030Score {
 public:
  void feed(unsigned char byte) {
    switch (held_) {
      case 0:
        if (byte < 0x80) return;
        if (byte == 0x80 || byte == 0xFF) {
          ++others_;
          return;
        }
        held_ = 1;
        return;
      case 1:
        if (byte >= 0x30 && byte <= 0x39) {  // a four-byte sequence
          held_ = 2;
          return;
        }
        held_ = 0;
        if (byte < 0x40 || byte == 0x7F || byte == 0xFF) break;
        if (byte >= 0x80) {
          ++chinese_;
        } else {
          ++others_;
        }
        return;
      case 2:
        held_ = byte >= 0x81 && byte <= 0xFE ? 3 : 0;
        if (held_ == 0) break;
        return;
      default:
        held_ = 0;
        if (byte < 0x30 || byte > 0x39) break;
        ++chinese_;
        return;
    }
    ++others_;  // the sequence held so far begins no character; the byte may begin one
    feed(byte);
  }
  bool chinese() const { return chinese_ > others_; }

 private:
  int held_ = 0;
  std::size_t chinese_ = 0, others_ = 0;
};

// The fields of the lines split at one separator as the engine's text import splits them:
// a field whose first character but spaces is '"' is quoted, holds separators and line
// ends, and "" in it is one '"'; what follows its closing quote belongs to it too. Marks
// the columns with a field that is digits alone and that a number would not keep.
class DigitColumns {
 public:
  explicit DigitColumns(char16_t separator) : separator_(separator) {}

  void feed(char16_t unit) {
    switch (state_) {
      case State::Start:
        if (unit == ' ') return;
        if (unit == '"') {
          state_ = State::Quoted;
          return;
        }
        state_ = State::Plain;
        break;
      case State::Quoted:
        if (unit == '"') {
          state_ = State::QuoteInQuoted;
        } else {
          take(unit);
        }
        return;
      case State::QuoteInQuoted:
        if (unit == '"') {
          take(unit);
          state_ = State::Quoted;
          return;
        }
        state_ = State::Plain;
        break;
      case State::Plain:
        break;
    }
    tabOutsideQuotes_ = tabOutsideQuotes_ || unit == '\t';
    if (unit == separator_) {
      endField();
    } else if (unit == '\n' || unit == '\r') {
      endField();
      column_ = 0;
    } else {
      take(unit);
    }
  }

  /// Whether a tab stood outside the quoted fields.
  bool tabOutsideQuotes() const { return tabOutsideQuotes_; }

  /// The marked columns, 1 for the first, once the last unit has been fed.
  std::vector<std::size_t> columns() {
    endField();
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < marked_.size(); ++i) {
      if (marked_[i]) found.push_back(i + 1);
    }
    return found;
  }

 private:
  enum class State { Start, Plain, Quoted, QuoteInQuoted };

  void take(char16_t unit) {
    if (unit >= '0' && unit <= '9') {
      if (spaceAfterDigits_) onlyDigits_ = false;
      if (digits_ == 0) zeroFirst_ = unit == '0';
      ++digits_;
    } else if (unit == ' ') {
      spaceAfterDigits_ = digits_ > 0;
    } else {
      onlyDigits_ = false;
    }
  }

  void endField() {
    if (onlyDigits_ && (digits_ >= 16 || (zeroFirst_ && digits_ >= 2)) && column_ < kMostColumns) {
      if (marked_.size() <= column_) marked_.resize(column_ + 1);
      marked_[column_] = true;
    }
    ++column_;
    state_ = State::Start;
    digits_ = 0;
    onlyDigits_ = true;
    zeroFirst_ = false;
    spaceAfterDigits_ = false;
  }

  char16_t separator_;
  State state_ = State::Start;
  std::size_t column_ = 0;
  std::size_t digits_ = 0;
  bool onlyDigits_ = true;
  bool zeroFirst_ = false;
  bool spaceAfterDigits_ = false;
  bool tabOutsideQuotes_ = false;
  std::vector<bool> marked_;
};

bool isCsvName(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.size() - dot != 4) return false;
  std::string extension;
  for (std::size_t i = dot + 1; i < path.size(); ++i) extension += asciiLower(static_cast<unsigned char>(path[i]));
  return extension == "csv";
}

}  // namespace

bool isPlainText(const unsigned char* head, std::size_t size) {
  const Start start = startOf(head, size);
  const std::size_t width = widthOf(start.units);
  std::string ascii;  // the head's characters, lower-cased, anything past ASCII as 0x7F
  ascii.reserve(size);
  for (std::size_t at = start.bomSize; at + width <= size; at += width) {
    const char16_t unit = unitAt(head + at, start.units);
    if (unit < 0x20 && unit != '\t' && unit != '\n' && unit != '\r') return false;
    ascii += asciiLower(unit);
  }
  const std::size_t first = ascii.find_first_not_of(" \t\r\n");
  if (ascii.empty() || (first != std::string::npos && ascii[first] == '<')) return false;
  return ascii.find("<table") == std::string::npos && ascii.find("<html") == std::string::npos;
}

TextTable readTextTable(const std::string& path) {
  std::ifstream in(readerPath(path), std::ios::binary);
  std::vector<unsigned char> block(kBlockSize);
  Start start;
  bool utf8Bom = false, first = true, comma = false;
  Utf8Check utf8;
  Gb18030Score gb18030;
  DigitColumns byTabs('\t'), byCommas(',');
  while (in) {
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
    const std::size_t size = static_cast<std::size_t>(in.gcount());
    std::size_t at = 0;
    if (first) {
      start = startOf(block.data(), size);
      utf8Bom = start.units == Units::Bytes && start.bomSize == 3;
      at = start.bomSize;
      first = false;
    }
    const std::size_t width = widthOf(start.units);
    for (; at + width <= size; at += width) {
      const char16_t unit = unitAt(&block[at], start.units);
      if (width == 1) {
        utf8.feed(block[at]);
        gb18030.feed(block[at]);
      }
      comma = comma || unit == ',';
      byTabs.feed(unit);
      byCommas.feed(unit);
    }
  }
  TextTable table;
  if (start.units != Units::Bytes) {
    table.encoding = TextEncoding::Utf16;
  } else if (utf8Bom || utf8.valid()) {
    table.encoding = TextEncoding::Utf8;
  } else {
    table.encoding = gb18030.chinese() ? TextEncoding::Gb18030 : TextEncoding::Windows1252;
  }
  // A tab inside a quoted field of comma-separated text (a pasted remark) makes no tab
  // separator; nor does one in a .csv, which Excel splits at its commas alone (exports put
  // a tab before an ID number there so that Excel keeps it as text).
  table.separator = comma && (!byCommas.tabOutsideQuotes() || isCsvName(path)) ? ',' : '\t';
  table.digitColumns = table.separator == ',' ? byCommas.columns() : byTabs.columns();
  return table;
}

}  // namespace xlconv
