// The records of an .xls workbook stream (BIFF5 and BIFF8): a 16-bit type, a 16-bit size
// and the data, read within the stream's bytes only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xlconv::biff {

inline constexpr std::uint16_t kBof = 0x0809;
inline constexpr std::uint16_t kEof = 0x000A;
inline constexpr std::uint16_t kContinue = 0x003C;
inline constexpr std::uint16_t kBoundSheet = 0x0085;
inline constexpr std::uint16_t kFilePass = 0x002F;  // the rest of the stream is encrypted
inline constexpr std::uint16_t kFormula = 0x0006;
inline constexpr std::uint16_t kString = 0x0207;   // a text result, after its FORMULA
// A FORMULA record's fixed part: row, column, format, result, flags, cache field.
inline constexpr std::size_t kFormulaFixed = 20;
inline constexpr std::uint16_t kBiff8 = 0x0600;
inline constexpr std::uint16_t kBiff5 = 0x0500;

inline std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}

// The records of a cell's value: they end a text-result FORMULA's wait for its STRING.
inline bool isCell(std::uint16_t type) {
  switch (type) {
    case 0x0006:  // FORMULA
    case 0x00BD:  // MULRK
    case 0x00BE:  // MULBLANK
    case 0x00D6:  // RSTRING
    case 0x00FD:  // LABELSST
    case 0x0201:  // BLANK
    case 0x0203:  // NUMBER
    case 0x0204:  // LABEL
    case 0x0205:  // BOOLERR
    case 0x027E:  // RK
      return true;
    default:
      return false;
  }
}

struct Record {
  std::uint16_t type = 0;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

// The records from an offset of the stream, up to its end or to one whose length runs past it.
class Records {
 public:
  Records(const std::vector<unsigned char>& stream, std::size_t at) : stream_(stream), at_(at) {}

  bool next(Record& record) {
    if (at_ > stream_.size() || stream_.size() - at_ < 4) return false;
    const unsigned char* head = &stream_[at_];
    const std::size_t size = le16(head + 2);
    if (stream_.size() - at_ - 4 < size) return false;
    record = {le16(head), head + 4, size};
    at_ += 4 + size;
    return true;
  }

  /// Just after the last record read.
  std::size_t position() const { return at_; }

 private:
  const std::vector<unsigned char>& stream_;
  std::size_t at_;
};

// count BIFF8 characters behind a flags byte at `at` (bit 0: UTF-16, else 8-bit characters);
// those past the record's end go on in CONTINUE records, each with a flags byte of its own.
inline bool readCharacters(Records& records, Record record, std::size_t at, std::size_t count, std::u16string& text) {
  text.clear();
  if (record.size <= at) return false;
  unsigned char flags = record.data[at++];
  for (;;) {
    const std::size_t width = flags & 1 ? 2 : 1;
    for (; text.size() < count && record.size - at >= width; at += width) {
      text += width == 2 ? static_cast<char16_t>(le16(record.data + at)) : static_cast<char16_t>(record.data[at]);
    }
    if (text.size() == count) return true;
    if (!records.next(record) || record.type != kContinue || record.size < 1) return false;
    flags = record.data[0];
    at = 1;
  }
}

// BIFF8 text: a 16-bit count, then the characters.
inline bool readUnicodeString(Records& records, Record record, std::u16string& text) {
  if (record.size < 3) return false;
  return readCharacters(records, record, 2, le16(record.data), text);
}

// A BOUNDSHEET record of the globals: where the sheet's BOF is, its hidden state (0 visible,
// 1 hidden, 2 very hidden), its type (0 worksheet or dialog, 1 Excel 4.0 macro sheet,
// 2 chart, 6 VB module) and its name: UTF-16 in BIFF8, code-page bytes in BIFF5.
struct BoundSheet {
  std::uint32_t offset = 0;
  unsigned char state = 0;
  unsigned char type = 0;
  std::u16string name;
  std::string narrowName;
};

/// The record's sheet; false when it is damaged.
inline bool readBoundSheet(const Record& record, bool biff8, BoundSheet& sheet) {
  if (record.size < 7) return false;
  sheet.offset = le32(record.data);
  sheet.state = record.data[4] & 3;
  sheet.type = record.data[5];
  const std::size_t count = record.data[6];
  if (!biff8) {
    if (record.size - 7 < count) return false;
    sheet.narrowName.assign(reinterpret_cast<const char*>(record.data + 7), count);
    return true;
  }
  if (record.size < 8) return false;
  const std::size_t width = record.data[7] & 1 ? 2 : 1;
  if (record.size - 8 < count * width) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* c = record.data + 8 + i * width;
    sheet.name += width == 2 ? static_cast<char16_t>(le16(c)) : static_cast<char16_t>(*c);
  }
  return true;
}

}  // namespace xlconv::biff
