#include "readers/zip_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>


#include "readers/file_path.h"
#include "readers/new_file.h"
#include "readers/zip_package.h"

namespace xlconv {

namespace {

const std::uint32_t kLocalSignature = 0x04034B50;
const std::uint32_t kCentralSignature = 0x02014B50;
const std::uint32_t kEndSignature = 0x06054B50;
const std::size_t kCentralSize = 46;
const std::uint16_t kEncrypted = 0x0001;
const std::uint16_t kStrongEncryption = 0x0040;
const std::uint16_t kUtf8Name = 0x0800;
const std::uint16_t kDeflated = 8;
const std::uint16_t kDeflateVersion = 20;  // the version a reader needs for deflate
const std::uint16_t kZip64Extra = 0x0001;
const std::uint32_t kSaturated32 = 0xFFFFFFFF;  // a field whose value lives in a ZIP64 record
const std::uint16_t kSaturated16 = 0xFFFF;
const std::size_t kChunk = 64 * 1024;

std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

std::uint32_t le32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(le16(bytes, at)) | static_cast<std::uint32_t>(le16(bytes, at + 2)) << 16;
}

void add16(std::string& to, std::uint16_t value) {
  to += static_cast<char>(value & 0xFF);
  to += static_cast<char>(value >> 8);
}

void add32(std::string& to, std::uint32_t value) {
  add16(to, static_cast<std::uint16_t>(value & 0xFFFF));
  add16(to, static_cast<std::uint16_t>(value >> 16));
}

void put32(std::string& at, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) at[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// A central directory record's fields, read from a record ZipPackage has already bounded
// (its name, extra field and comment lie within it).
struct Central {
  explicit Central(std::string_view record)
      : bytes(record),
        flags(le16(record, 8)),
        packedSize(le32(record, 20)),
        size(le32(record, 24)),
        disk(le16(record, 34)),
        offset(le32(record, 42)),
        name(record.substr(kCentralSize, le16(record, 28))),
        extra(record.substr(kCentralSize + name.size(), le16(record, 30))),
        comment(record.substr(kCentralSize + name.size() + extra.size(), le16(record, 32))) {}

  std::string_view bytes;
  std::uint16_t flags;
  std::uint32_t packedSize, size;
  std::uint16_t disk;
  std::uint32_t offset;
  std::string_view name, extra, comment;
};

// The extra field's blocks but those that hold sizes (ZIP64's); a block that runs past
// the field ends it.
std::string extraWithoutSizes(std::string_view extra) {
  std::string kept;
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::size_t length = le16(extra, at + 2);
    if (length > extra.size() - at - 4) break;
    if (le16(extra, at) != kZip64Extra) kept.append(extra.substr(at, 4 + length));
    at += 4 + length;
  }
  return kept;
}

bool hasZip64Extra(std::string_view extra) { return extraWithoutSizes(extra).size() != extra.size(); }

// Whether a record's values must come from ZIP64 records: a saturated field, or a ZIP64
// extra block that some readers believe over the plain fields.
bool needsZip64(const Central& central) {
  return central.packedSize == kSaturated32 || central.size == kSaturated32 || central.offset == kSaturated32 ||
         central.disk == kSaturated16 || hasZip64Extra(central.extra);
}

// The raw deflate stream (no zlib header, as ZIP holds) of content and its CRC-32.
bool deflated(const std::string& content, std::string& packed, std::uint32_t& crc) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  struct End {
    z_stream& stream;
    ~End() { deflateEnd(&stream); }
  } end{stream};
  uLong sum = crc32(0, Z_NULL, 0);
  std::vector<unsigned char> output(kChunk);
  const auto* input = reinterpret_cast<const Bytef*>(content.data());
  std::size_t left = content.size();
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && left > 0) {
      const auto chunk = static_cast<uInt>(std::min(left, kChunk));
      sum = crc32(sum, input, chunk);
      stream.next_in = const_cast<Bytef*>(input);
      stream.avail_in = chunk;
      input += chunk;
      left -= chunk;
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return false;
    packed.append(reinterpret_cast<const char*>(output.data()), output.size() - stream.avail_out);
  }
  crc = static_cast<std::uint32_t>(sum);
  return true;
}

// The bytes [start, end) of the package, copied as they are.
bool copyBytes(std::ifstream& in, std::uint64_t start, std::uint64_t end, NewFile& out) {
  std::string chunk;
  in.clear();
  if (!in.seekg(static_cast<std::streamoff>(start))) return false;
  for (std::uint64_t at = start; at < end;) {
    chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kChunk)));
    if (!in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) return false;
    if (!out.write(chunk)) return false;
    at += chunk.size();
  }
  return true;
}

// A replaced entry: its local header with the sizes and CRC-32 in it (no data descriptor),
// its new data, and its central record rebuilt to match, keeping the old one's name,
// times, attributes and comment.
bool writeReplaced(const Central& old, const std::string& content, std::uint32_t offset, NewFile& out,
                   std::string& directory) {
  std::string packed;
  std::uint32_t crc = 0;
  if (content.size() >= kSaturated32 || !deflated(content, packed, crc) || packed.size() >= kSaturated32) return false;
  const auto flags = static_cast<std::uint16_t>(old.flags & kUtf8Name);
  const std::uint32_t time = le32(old.bytes, 12);  // and date
  const auto fields = [&](std::string& to) {
    add16(to, flags);
    add16(to, kDeflated);
    add32(to, time);
    add32(to, crc);
    add32(to, static_cast<std::uint32_t>(packed.size()));
    add32(to, static_cast<std::uint32_t>(content.size()));
    add16(to, static_cast<std::uint16_t>(old.name.size()));
  };
  std::string local;
  add32(local, kLocalSignature);
  add16(local, kDeflateVersion);
  fields(local);
  add16(local, 0);  // no extra field
  local.append(old.name);
  if (!out.write(local) || !out.write(packed)) return false;

  const std::string extra = extraWithoutSizes(old.extra);
  add32(directory, kCentralSignature);
  add16(directory, le16(old.bytes, 4));  // made by
  add16(directory, kDeflateVersion);
  fields(directory);
  add16(directory, static_cast<std::uint16_t>(extra.size()));
  add16(directory, static_cast<std::uint16_t>(old.comment.size()));
  add16(directory, 0);  // disk
  add16(directory, le16(old.bytes, 36));  // internal attributes
  add32(directory, le32(old.bytes, 38));  // external attributes
  add32(directory, offset);
  directory.append(old.name);
  directory.append(extra);
  directory.append(old.comment);
  return true;
}

bool rewrite(const std::string& from, const std::string& to, const std::map<std::string, std::string>& replaced) {
  ZipPackage package(from);
  if (!package.sound() || !package.consistent() || package.zip64()) return false;
  const std::vector<std::string>& names = package.names();
  if (names.size() > kSaturated16) return false;
  for (const auto& entry : replaced) {
    if (std::find(names.begin(), names.end(), entry.first) == names.end()) return false;
  }
  // Every entry is looked at before anything is written: a package this cannot write whole
  // leaves no file behind to clean up.
  std::vector<ZipPackage::Span> spans(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Central central(package.centralRecord(i));
    if ((central.flags & (kEncrypted | kStrongEncryption)) != 0 || needsZip64(central)) return false;
    if (replaced.count(names[i]) != 0) continue;
    const std::optional<ZipPackage::Span> span = package.localSpan(i);
    if (!span || !package.whole(names[i])) return false;
    spans[i] = *span;
  }

  std::ifstream in(readerPath(from), std::ios::binary);
  NewFile out(to);
  if (!in || !out.created()) return false;
  std::string directory;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (out.written() >= kSaturated32) return false;
    const auto offset = static_cast<std::uint32_t>(out.written());
    const Central central(package.centralRecord(i));
    const auto found = replaced.find(names[i]);
    if (found != replaced.end()) {
      if (!writeReplaced(central, found->second, offset, out, directory)) return false;
    } else {
      if (!copyBytes(in, spans[i].start, spans[i].end, out)) return false;
      const std::size_t at = directory.size();
      directory.append(central.bytes);
      put32(directory, at + 42, offset);
    }
  }
  const std::uint64_t directoryAt = out.written();
  if (directoryAt >= kSaturated32 || directory.size() >= kSaturated32) return false;
  std::string end;
  add32(end, kEndSignature);
  add16(end, 0);  // this disk
  add16(end, 0);  // the directory's disk
  add16(end, static_cast<std::uint16_t>(names.size()));
  add16(end, static_cast<std::uint16_t>(names.size()));
  add32(end, static_cast<std::uint32_t>(directory.size()));
  add32(end, static_cast<std::uint32_t>(directoryAt));
  add16(end, static_cast<std::uint16_t>(package.comment().size()));
  end.append(package.comment());
  return out.write(directory) && out.write(end) && out.close();
}

}  // namespace

bool rewritePackage(const std::string& from, const std::string& to, const std::map<std::string, std::string>& replaced) {
  try {
    return rewrite(from, to, replaced);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace xlconv
