// A ZIP package (the container of .xlsx) opened for reading its entries. The file comes
// from a user and can hold anything: no count, size or offset is believed beyond the file's
// own, each entry is read through its own local header, checked against the CRC-32 and the
// size the central directory gives, and inflated no further than the caller's limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xlconv {

class ZipPackage {
 public:
  /// The path is UTF-8 (on Windows the file is opened by its wide name). The end records
  /// and the central directory are read here.
  explicit ZipPackage(const std::string& path);

  /// Whether the end-of-central-directory record and the whole central directory read
  /// soundly; a package that is not sound has no entries.
  bool sound() const { return sound_; }

  /// The entries' names as stored (UTF-8 or code page 437), in central directory order.
  const std::vector<std::string>& names() const { return names_; }

  /// Whether an entry of that name exists, compared without regard to ASCII case as the
  /// names inside a workbook package are.
  bool has(std::string_view name) const;

  /// The entry's whole content, inflated; false (and `into` empty) when there is no such
  /// entry, it is encrypted, it is neither stored nor deflated, its data is damaged or lies
  /// outside the file, or its content would exceed `limit` bytes, in which case inflation
  /// stops there.
  bool read(std::string_view name, std::string& into, std::size_t limit);

  /// Whether the directory also agrees with itself and with the file: its counts with its
  /// records, each entry's local header where it says, and each entry's data before the
  /// next entry's local header and the directory (no two entries share bytes).
  bool consistent();

  /// The content size the central directory declares for the entry; none where there is
  /// no such entry.
  std::optional<std::uint64_t> declaredSize(std::string_view name) const;

  /// Whether the entry reads through without holding its content: its deflate stream to its
  /// end, with its CRC-32, no longer than its declared size (inflation stops at the first
  /// byte past it). Unlike read(), a stream that ends before that size with its CRC-32
  /// right is whole: only the directory's size is wrong, and the engines read it whole.
  /// `see`, where given, is shown the content a chunk at a time as it is inflated.
  using Sink = std::function<void(const unsigned char* data, std::size_t size)>;
  bool whole(std::string_view name, const Sink& see = {});

  /// Where the file holds an entry, for copying it as it is.
  struct Span {
    std::uint64_t start = 0;  // its local header
    std::uint64_t end = 0;    // just past its data and its data descriptor, if any
  };

  /// The central directory record of entry `index` of names(), as the file holds it: its
  /// fixed fields, name, extra field and comment.
  std::string_view centralRecord(std::size_t index) const;

  /// The bytes of entry `index` of names(); none where its local header is missing, its data
  /// runs into the next entry, or (flag bit 3) no data descriptor that agrees with the
  /// directory follows its data before the next entry and the directory.
  std::optional<Span> localSpan(std::size_t index);

  /// The end record's comment.
  std::string_view comment() const { return comment_; }

  /// Whether the end record sent the reader to a ZIP64 end record.
  bool zip64() const { return zip64_; }

 private:
  struct Entry {
    std::uint16_t flags;
    std::uint16_t method;
    std::uint32_t crc;
    std::uint64_t packedSize;
    std::uint64_t size;
    std::uint64_t offset;  // of its local header
    std::uint64_t room;    // where the next entry's local header starts, or the file ends
  };

  bool readDirectory();
  bool findEnd(std::uint64_t& at);
  bool readAt(std::uint64_t offset, unsigned char* into, std::size_t size);
  bool readFile(std::uint64_t offset, unsigned char* into, std::size_t size);
  const Entry* find(std::string_view name) const;
  bool readEntry(const Entry& entry, std::string& into, std::size_t limit);
  /// Where the entry's data starts, after its local header; false where the header is
  /// missing or the data would run into the next entry.
  bool dataStart(const Entry& entry, std::uint64_t& start);
  /// Passes the entry's content, `given` bytes, to `take` a chunk at a time; true when it
  /// came to its end within the declared size with the declared CRC-32.
  bool scanEntry(const Entry& entry, const Sink& take, std::uint64_t& given);
  bool copyStored(const Entry& entry, std::uint64_t start, const Sink& take);
  bool inflateEntry(const Entry& entry, std::uint64_t start, const Sink& take, std::uint64_t& given);

  std::ifstream in_;
  std::vector<unsigned char> window_;  // bytes of the file from windowAt_, for small reads
  std::uint64_t windowAt_ = 0;
  std::uint64_t fileSize_ = 0;
  bool sound_ = false;
  bool countsAgree_ = false;  // the end record's counts with each other and the records read
  std::uint64_t directoryAt_ = 0;
  std::vector<std::string> names_;
  std::vector<Entry> entries_;      // in the order of names_
  std::vector<std::size_t> byName_;  // indices into entries_, in name order without regard to case
  std::string directory_;            // the central directory's bytes
  std::vector<std::size_t> records_;  // where each entry's record starts in directory_, and
                                      // where the directory ends, after the last
  std::string comment_;
  bool zip64_ = false;
};

}  // namespace xlconv
