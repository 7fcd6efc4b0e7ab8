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
inline constexpr std::uint16_t kBiff8 = 0x0600;
inline constexpr std::uint16_t kBiff5 = 0x0500;

inline std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

inline std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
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

// BIFF8 text: a 16-bit count and a flags byte (bit 0: UTF-16, else 8-bit characters);
// characters past the record's end go on in CONTINUE records, each with a flags byte of
// its own.
inline bool readUnicodeString(Records& records, Record record, std::u16string& text) {
  if (record.size < 3) return false;
  const std::size_t count = le16(record.data);
  unsigned char flags = record.data[2];
  std::size_t at = 3;
  text.clear();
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

}  // namespace xlconv::biff
