#include "readers/zip_package.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <new>
#include <stdexcept>

#include "readers/file_path.h"

namespace xlconv {

namespace {

const std::uint32_t kLocalSignature = 0x04034B50;
const std::uint32_t kCentralSignature = 0x02014B50;
const std::uint32_t kEndSignature = 0x06054B50;
const std::uint32_t kZip64EndSignature = 0x06064B50;
const std::uint32_t kZip64LocatorSignature = 0x07064B50;
const std::uint32_t kDescriptorSignature = 0x08074B50;
const std::size_t kLocalSize = 30;
const std::size_t kCentralSize = 46;
const std::size_t kEndSize = 22;
const std::size_t kZip64EndSize = 56;
const std::size_t kZip64LocatorSize = 20;
const std::size_t kLongestComment = 65535;
const std::uint64_t kMostEntries = 1000000;
const std::uint16_t kZip64Extra = 0x0001;
const std::uint16_t kEncrypted = 0x0001;
const std::uint16_t kStrongEncryption = 0x0040;
const std::uint16_t kDescriptor = 0x0008;  // sizes and CRC-32 in a data descriptor after the data
const std::uint16_t kStored = 0;
const std::uint16_t kDeflated = 8;
const std::uint32_t kSaturated32 = 0xFFFFFFFF;  // a field whose value lives in a ZIP64 record
const std::uint16_t kSaturated16 = 0xFFFF;
const uInt kChunk = 64 * 1024;
const std::size_t kWindow = 64 * 1024;
const std::size_t kSmallRead = 1024;
const std::uint64_t kMostRatio = 1032;  // no deflate stream inflates to more than this times its size

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t le64(const unsigned char* p) { return le32(p) | std::uint64_t{le32(p + 4)} << 32; }

unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }

// Name order without regard to ASCII case; the order among names equal but for case is left
// to the caller.
int compareNames(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const unsigned char x = lower(static_cast<unsigned char>(a[i]));
    const unsigned char y = lower(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The ZIP64 extra field holds, in this order, just those of the sizes and the offset that
// the central record saturated.
void readZip64Extra(const unsigned char* extra, std::size_t length, std::uint64_t& size, std::uint64_t& packedSize,
                    std::uint64_t& offset) {
  for (std::size_t at = 0; at + 4 <= length;) {
    const std::uint16_t id = le16(extra + at);
    const std::size_t bytes = le16(extra + at + 2);
    if (bytes > length - at - 4) return;
    if (id == kZip64Extra) {
      const unsigned char* field = extra + at + 4;
      std::size_t left = bytes;
      for (std::uint64_t* value : {&size, &packedSize, &offset}) {
        if (*value != kSaturated32) continue;
        if (left < 8) return;
        *value = le64(field);
        field += 8;
        left -= 8;
      }
      return;
    }
    at += 4 + bytes;
  }
}

uLong crcOf(uLong crc, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const auto chunk = static_cast<uInt>(std::min<std::size_t>(size, std::size_t{1} << 30));
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return crc;
}

}  // namespace

// Memory is bounded by the file's size, which can still be more than a 32-bit process has:
// a directory too large to read is one that cannot be read.
ZipPackage::ZipPackage(const std::string& path) : in_(readerPath(path), std::ios::binary) {
  try {
    sound_ = readDirectory();
  } catch (const std::bad_alloc&) {
    sound_ = false;
  } catch (const std::length_error&) {
    sound_ = false;
  }
  if (!sound_) {
    names_.clear();
    entries_.clear();
    byName_.clear();
    directory_.clear();
    records_.clear();
    comment_.clear();
  }
}

// The small reads (each entry's local header, in the order of the file) come from a window
// of the file read at once: a package of 100,000 entries is then read in a few hundred
// reads, not 100,000 seeks and reads.
bool ZipPackage::readAt(std::uint64_t offset, unsigned char* into, std::size_t size) {
  if (offset > fileSize_ || size > fileSize_ - offset) return false;
  if (size > kSmallRead) return readFile(offset, into, size);
  if (offset < windowAt_ || offset + size > windowAt_ + window_.size()) {
    window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, fileSize_ - offset)));
    windowAt_ = offset;
    if (!readFile(offset, window_.data(), window_.size())) {
      window_.clear();
      return false;
    }
  }
  std::copy_n(window_.begin() + static_cast<std::ptrdiff_t>(offset - windowAt_), size, into);
  return true;
}

bool ZipPackage::readFile(std::uint64_t offset, unsigned char* into, std::size_t size) {
  in_.clear();  // a read that failed before leaves the stream's state set
  in_.seekg(static_cast<std::streamoff>(offset));
  in_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in_.gcount()) == size;
}

// The end record is the last thing in the file but for its comment. A comment can hold the
// record's signature too, so a record whose comment reaches exactly to the end of the file
// wins over one nearer the end; failing that, the nearest one whose comment fits, as after
// bytes appended to a package.
bool ZipPackage::findEnd(std::uint64_t& at) {
  const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, kEndSize + kLongestComment));
  if (tail < kEndSize) return false;
  std::vector<unsigned char> bytes(tail);
  if (!readAt(fileSize_ - tail, bytes.data(), tail)) return false;
  std::size_t found = tail;
  for (std::size_t candidate = tail - kEndSize + 1; candidate-- > 0;) {
    if (le32(&bytes[candidate]) != kEndSignature) continue;
    const std::size_t end = candidate + kEndSize + le16(&bytes[candidate + 20]);
    if (end == tail) {
      found = candidate;
      break;
    }
    if (end < tail && found == tail) found = candidate;
  }
  if (found == tail) return false;
  at = fileSize_ - tail + found;
  return true;
}

bool ZipPackage::readDirectory() {
  if (!in_.seekg(0, std::ios::end)) return false;
  const std::streamoff end = in_.tellg();
  if (end < 0) return false;
  fileSize_ = static_cast<std::uint64_t>(end);

  std::uint64_t endAt = 0;
  unsigned char record[kEndSize];
  if (!findEnd(endAt) || !readAt(endAt, record, kEndSize)) return false;
  std::uint64_t count = le16(&record[10]);
  std::uint64_t countHere = le16(&record[8]);  // on this disk, which is the only one
  std::uint64_t directorySize = le32(&record[12]);
  std::uint64_t directoryAt = le32(&record[16]);
  std::uint64_t directoryEnd = endAt;  // the directory comes before the end records
  // Saturated fields send the reader to the ZIP64 end record, through the locator just
  // before the end record. Without a locator they are taken as they are.
  if (count == kSaturated16 || directorySize == kSaturated32 || directoryAt == kSaturated32) {
    unsigned char locator[kZip64LocatorSize];
    if (endAt >= kZip64LocatorSize && readAt(endAt - kZip64LocatorSize, locator, sizeof locator) &&
        le32(locator) == kZip64LocatorSignature) {
      const std::uint64_t zip64At = le64(&locator[8]);
      const std::uint64_t locatorAt = endAt - kZip64LocatorSize;
      unsigned char zip64[kZip64EndSize];
      if (zip64At > locatorAt || locatorAt - zip64At < kZip64EndSize || !readAt(zip64At, zip64, sizeof zip64) ||
          le32(zip64) != kZip64EndSignature) {
        return false;
      }
      count = le64(&zip64[32]);
      countHere = le64(&zip64[24]);
      directorySize = le64(&zip64[40]);
      directoryAt = le64(&zip64[48]);
      directoryEnd = zip64At;
      zip64_ = true;
    }
  }
  if (directoryAt > directoryEnd || directorySize > directoryEnd - directoryAt) return false;
  if (directorySize > std::numeric_limits<std::size_t>::max()) return false;  // past what a 32-bit process can hold
  // Each record takes at least its 46 fixed bytes: no more entries are believed than fit.
  if (count > std::min<std::uint64_t>(directorySize / kCentralSize, kMostEntries)) return false;

  std::vector<unsigned char> directory(static_cast<std::size_t>(directorySize));
  if (!readAt(directoryAt, directory.data(), directory.size())) return false;
  comment_.resize(le16(&record[20]));
  if (!readAt(endAt + kEndSize, reinterpret_cast<unsigned char*>(comment_.data()), comment_.size())) return false;
  const auto entries = static_cast<std::size_t>(count);
  names_.reserve(entries);
  entries_.reserve(entries);
  records_.reserve(entries + 1);
  std::size_t at = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    if (directory.size() - at < kCentralSize || le32(&directory[at]) != kCentralSignature) return false;
    const unsigned char* central = &directory[at];
    const std::size_t nameLength = le16(central + 28);
    const std::size_t extraLength = le16(central + 30);
    const std::size_t commentLength = le16(central + 32);
    if (directory.size() - at - kCentralSize < nameLength + extraLength + commentLength) return false;
    Entry entry{le16(central + 8), le16(central + 10), le32(central + 16), le32(central + 20), le32(central + 24),
                le32(central + 42), 0};
    readZip64Extra(central + kCentralSize + nameLength, extraLength, entry.size, entry.packedSize, entry.offset);
    names_.emplace_back(reinterpret_cast<const char*>(central + kCentralSize), nameLength);
    entries_.push_back(entry);
    records_.push_back(at);
    at += kCentralSize + nameLength + extraLength + commentLength;
  }
  records_.push_back(at);
  directory_.assign(reinterpret_cast<const char*>(directory.data()), at);
  countsAgree_ = countHere == count && at == directory.size();
  directoryAt_ = directoryAt;

  // Each entry's data must end before the next local header in the file begins: entries
  // that share their bytes (two records for one local header, or one entry's data holding
  // another's) could otherwise inflate the same bytes over and over.
  std::vector<std::size_t> byOffset(entries);
  for (std::size_t i = 0; i < entries; ++i) byOffset[i] = i;
  std::sort(byOffset.begin(), byOffset.end(), [&](std::size_t a, std::size_t b) {
    return entries_[a].offset != entries_[b].offset ? entries_[a].offset < entries_[b].offset : a < b;
  });
  for (std::size_t k = 0; k < entries; ++k) {
    Entry& entry = entries_[byOffset[k]];
    const bool shared = k > 0 && entries_[byOffset[k - 1]].offset == entry.offset;
    const std::uint64_t next = k + 1 < entries ? entries_[byOffset[k + 1]].offset : fileSize_;
    entry.room = shared ? 0 : std::min(next, fileSize_);
  }

  // Sorted by the names in lower case, made once: compared byte by byte as they are, names
  // that share a long start (100,000 parts in one folder) cost several times as much.
  std::vector<std::string> keys(names_);
  for (std::string& key : keys) {
    for (char& c : key) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
  }
  byName_ = std::move(byOffset);
  for (std::size_t i = 0; i < entries; ++i) byName_[i] = i;
  std::sort(byName_.begin(), byName_.end(), [&](std::size_t a, std::size_t b) {
    const int order = keys[a].compare(keys[b]);
    return order != 0 ? order < 0 : a < b;  // the first of names equal but for case is found
  });
  return true;
}

const ZipPackage::Entry* ZipPackage::find(std::string_view name) const {
  const auto found = std::lower_bound(byName_.begin(), byName_.end(), name, [&](std::size_t index, std::string_view key) {
    return compareNames(names_[index], key) < 0;
  });
  return found != byName_.end() && compareNames(names_[*found], name) == 0 ? &entries_[*found] : nullptr;
}

bool ZipPackage::has(std::string_view name) const { return find(name) != nullptr; }

bool ZipPackage::read(std::string_view name, std::string& into, std::size_t limit) {
  into.clear();
  const Entry* entry = find(name);
  bool read = false;
  try {
    read = entry && readEntry(*entry, into, limit);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  if (!read) std::string().swap(into);  // and gives back what a failed read took
  return read;
}

bool ZipPackage::consistent() {
  if (!sound_ || !countsAgree_) return false;
  std::uint64_t start = 0;
  return std::all_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return dataStart(entry, start) && start + entry.packedSize <= directoryAt_;
  });
}

std::optional<std::uint64_t> ZipPackage::declaredSize(std::string_view name) const {
  const Entry* entry = find(name);
  return entry ? std::optional<std::uint64_t>(entry->size) : std::nullopt;
}

bool ZipPackage::whole(std::string_view name, const Sink& see) {
  const Entry* entry = find(name);
  try {
    std::uint64_t given = 0;
    const Sink ignore = [](const unsigned char*, std::size_t) {};
    return entry && scanEntry(*entry, see ? see : ignore, given);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::string_view ZipPackage::centralRecord(std::size_t index) const {
  if (index >= entries_.size()) return {};
  return std::string_view(directory_).substr(records_[index], records_[index + 1] - records_[index]);
}

// A data descriptor holds the CRC-32 and both sizes, 4 or 8 bytes each, after a signature
// most writers put first; the one that agrees with the directory is the one there.
std::optional<ZipPackage::Span> ZipPackage::localSpan(std::size_t index) {
  if (index >= entries_.size()) return std::nullopt;
  const Entry& entry = entries_[index];
  std::uint64_t start = 0;
  if (!dataStart(entry, start)) return std::nullopt;
  const std::uint64_t end = start + entry.packedSize;
  if ((entry.flags & kDescriptor) == 0) return Span{entry.offset, end};
  const std::uint64_t limit = std::min(entry.room, entry.offset < directoryAt_ ? directoryAt_ : fileSize_);
  if (end > limit) return std::nullopt;
  unsigned char descriptor[24];
  const std::size_t fits = static_cast<std::size_t>(std::min<std::uint64_t>(limit - end, sizeof descriptor));
  if (!readAt(end, descriptor, fits)) return std::nullopt;
  for (const bool withSignature : {true, false}) {
    for (const std::size_t sizeBytes : {std::size_t{4}, std::size_t{8}}) {
      const std::size_t skip = withSignature ? 4 : 0, length = skip + 4 + 2 * sizeBytes;
      if (length > fits || (withSignature && le32(descriptor) != kDescriptorSignature)) continue;
      const unsigned char* field = descriptor + skip;
      const auto size = [&](std::size_t at) { return sizeBytes == 4 ? le32(field + at) : le64(field + at); };
      if (le32(field) == entry.crc && size(4) == entry.packedSize && size(4 + sizeBytes) == entry.size) {
        return Span{entry.offset, end + length};
      }
    }
  }
  return std::nullopt;
}

bool ZipPackage::dataStart(const Entry& entry, std::uint64_t& start) {
  // The local header's own name and extra lengths place the data; its sizes may be zeros
  // followed by a data descriptor, and the central directory's are the ones believed.
  unsigned char local[kLocalSize];
  if (!readAt(entry.offset, local, sizeof local) || le32(local) != kLocalSignature) return false;
  start = entry.offset + kLocalSize + le16(&local[26]) + le16(&local[28]);
  return start <= entry.room && entry.packedSize <= entry.room - start;
}

bool ZipPackage::readEntry(const Entry& entry, std::string& into, std::size_t limit) {
  if (entry.size > limit) return false;
  // No more is reserved than the data could give: what the file holds, or inflates to.
  const std::uint64_t possible = entry.method == kStored                       ? fileSize_
                                 : entry.packedSize > entry.size / kMostRatio ? entry.size
                                                                              : entry.packedSize * kMostRatio;
  into.reserve(static_cast<std::size_t>(std::min(entry.size, possible)));
  std::uint64_t given = 0;
  const auto append = [&](const unsigned char* data, std::size_t size) {
    into.append(reinterpret_cast<const char*>(data), size);
  };
  const bool read = scanEntry(entry, append, given);
  return read && given == entry.size;
}

bool ZipPackage::scanEntry(const Entry& entry, const Sink& take, std::uint64_t& given) {
  if ((entry.flags & (kEncrypted | kStrongEncryption)) != 0) return false;
  if (entry.method != kStored && entry.method != kDeflated) return false;
  std::uint64_t start = 0;
  if (!dataStart(entry, start)) return false;
  if (entry.method == kStored) {
    given = entry.size;
    return copyStored(entry, start, take);
  }
  return inflateEntry(entry, start, take, given);
}

bool ZipPackage::copyStored(const Entry& entry, std::uint64_t start, const Sink& take) {
  if (entry.packedSize != entry.size) return false;
  std::vector<unsigned char> chunk(static_cast<std::size_t>(std::min<std::uint64_t>(entry.size, kChunk)));
  uLong crc = crc32(0, Z_NULL, 0);
  for (std::uint64_t done = 0; done < entry.size;) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(entry.size - done, kChunk));
    if (!readAt(start + done, chunk.data(), size)) return false;
    crc = crcOf(crc, chunk.data(), size);
    take(chunk.data(), size);
    done += size;
  }
  return crc == entry.crc;
}

// Inflates through fixed buffers to the end of the deflate stream, `given` bytes; the output
// never passes the size the central directory gives (already within the caller's limit):
// a stream that would give more stops there.
bool ZipPackage::inflateEntry(const Entry& entry, std::uint64_t start, const Sink& take, std::uint64_t& given) {
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  struct End {
    z_stream& stream;
    ~End() { inflateEnd(&stream); }
  } end{stream};
  std::vector<unsigned char> input(kChunk);
  std::vector<unsigned char> output(kChunk);
  std::uint64_t position = start;
  std::uint64_t left = entry.packedSize;
  uLong crc = crc32(0, Z_NULL, 0);
  given = 0;
  for (;;) {
    if (stream.avail_in == 0 && left > 0) {
      const auto chunk = static_cast<uInt>(std::min<std::uint64_t>(left, kChunk));
      if (!readAt(position, input.data(), chunk)) return false;
      position += chunk;
      left -= chunk;
      stream.next_in = input.data();
      stream.avail_in = chunk;
    }
    stream.next_out = output.data();
    stream.avail_out = kChunk;
    // Each call consumes input or gives output; with neither possible (the data ends before
    // the stream does) it returns Z_BUF_ERROR.
    const int status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) return false;
    const std::size_t produced = kChunk - stream.avail_out;
    if (produced > entry.size - given) return false;
    given += produced;
    crc = crcOf(crc, output.data(), produced);
    take(output.data(), produced);
    if (status == Z_STREAM_END) break;
  }
  return crc == entry.crc;
}

}  // namespace xlconv
