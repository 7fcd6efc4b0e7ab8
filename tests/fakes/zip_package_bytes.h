// ZIP packages as a writer lays them out, built as bytes by the tests: stored and deflated
// entries, plain or ZIP64, with data descriptors or not, with where each record went so
// that a test can damage it.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace xlconv::fakes::zip {

inline void add16(std::string& to, std::uint32_t value) {
  for (int i = 0; i < 2; ++i) to += static_cast<char>(value >> (8 * i) & 0xFF);
}
inline void add32(std::string& to, std::uint64_t value) {
  for (int i = 0; i < 4; ++i) to += static_cast<char>(value >> (8 * i) & 0xFF);
}
inline void add64(std::string& to, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) to += static_cast<char>(value >> (8 * i) & 0xFF);
}
inline void put16(std::string& at, std::size_t offset, std::uint32_t value) {
  for (std::size_t i = 0; i < 2; ++i) at[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}
inline void put32(std::string& at, std::size_t offset, std::uint64_t value) {
  for (std::size_t i = 0; i < 4; ++i) at[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}
inline void put64(std::string& at, std::size_t offset, std::uint64_t value) {
  for (std::size_t i = 0; i < 8; ++i) at[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}
inline std::uint32_t get32(const std::string& at, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(at[offset + i])} << (8 * i);
  return value;
}

inline std::uint32_t crcOf(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// A raw deflate stream (no zlib header), as ZIP holds; `size` bytes of `chunk` repeated.
inline std::string rawDeflate(const std::string& chunk, std::size_t size) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
  std::string out;
  std::vector<unsigned char> buffer(64 * 1024);
  std::size_t left = size;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    const std::size_t take = std::min(left, chunk.size());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.data()));
    stream.avail_in = static_cast<uInt>(take);
    left -= take;
    do {
      stream.next_out = buffer.data();
      stream.avail_out = static_cast<uInt>(buffer.size());
      status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
    } while (stream.avail_out == 0 || (left == 0 && status != Z_STREAM_END));
  }
  deflateEnd(&stream);
  return out;
}

struct Item {
  std::string name;
  std::string data;  // as stored: the content itself, or its deflate stream
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

inline Item stored(const std::string& name, const std::string& content) {
  return {name, content, 0, crcOf(content), content.size()};
}

inline Item deflated(const std::string& name, const std::string& content) {
  return {name, rawDeflate(content, content.size()), 8, crcOf(content), content.size()};
}

// `size` zero bytes, deflated to about a thousandth of that.
inline Item zeros(const std::string& name, std::size_t size) {
  const std::string chunk(1 << 20, '\0');
  uLong crc = crc32(0, Z_NULL, 0);
  for (std::size_t done = 0; done < size; done += chunk.size()) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(std::min(chunk.size(), size - done)));
  }
  return {name, rawDeflate(chunk, size), 8, static_cast<std::uint32_t>(crc), size};
}

struct Layout {
  bool zip64 = false;        // ZIP64 extra fields, end record and locator, the plain fields saturated
  bool descriptors = false;  // sizes and CRC-32 after the data, zeros in the local header
  bool reversed = false;     // central records in the opposite order of the local headers
  std::string comment;
};

// A package as a writer lays it out, with where its records went.
struct Package {
  std::string bytes;
  std::vector<std::size_t> local;    // each item's local header
  std::vector<std::size_t> central;  // each item's central record
  std::size_t end = 0;               // the end record
  std::size_t zip64End = 0;          // the ZIP64 end record, if any
};

inline Package build(const std::vector<Item>& items, const Layout& layout = {}) {
  Package package;
  std::string& out = package.bytes;
  const std::uint16_t flags = layout.descriptors ? 0x0808 : 0x0800;  // UTF-8 names
  for (const Item& item : items) {
    package.local.push_back(out.size());
    add32(out, 0x04034B50);
    add16(out, 45);
    add16(out, flags);
    add16(out, item.method);
    add32(out, 0x5A210000);  // time and date
    add32(out, layout.descriptors ? 0 : item.crc);
    add32(out, layout.zip64 ? 0xFFFFFFFF : layout.descriptors ? 0 : item.data.size());
    add32(out, layout.zip64 ? 0xFFFFFFFF : layout.descriptors ? 0 : item.size);
    add16(out, static_cast<std::uint32_t>(item.name.size()));
    add16(out, layout.zip64 ? 20 : 0);
    out += item.name;
    if (layout.zip64) {
      add16(out, 1);
      add16(out, 16);
      add64(out, item.size);
      add64(out, item.data.size());
    }
    out += item.data;
    if (layout.descriptors) {
      add32(out, 0x08074B50);
      add32(out, item.crc);
      (layout.zip64 ? add64 : add32)(out, item.data.size());
      (layout.zip64 ? add64 : add32)(out, item.size);
    }
  }
  const std::size_t directoryAt = out.size();
  package.central.resize(items.size());
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::size_t i = layout.reversed ? items.size() - 1 - k : k;
    const Item& item = items[i];
    package.central[i] = out.size();
    add32(out, 0x02014B50);
    add16(out, 45);
    add16(out, 45);
    add16(out, flags);
    add16(out, item.method);
    add32(out, 0x5A210000);
    add32(out, item.crc);
    add32(out, layout.zip64 ? 0xFFFFFFFF : item.data.size());
    add32(out, layout.zip64 ? 0xFFFFFFFF : item.size);
    add16(out, static_cast<std::uint32_t>(item.name.size()));
    add16(out, layout.zip64 ? 28 : 0);
    add16(out, 0);  // comment
    add16(out, 0);  // disk
    add16(out, 0);  // internal attributes
    add32(out, 0);  // external attributes
    add32(out, layout.zip64 ? 0xFFFFFFFF : package.local[i]);
    out += item.name;
    if (layout.zip64) {
      add16(out, 1);
      add16(out, 24);
      add64(out, item.size);
      add64(out, item.data.size());
      add64(out, package.local[i]);
    }
  }
  const std::size_t directorySize = out.size() - directoryAt;
  if (layout.zip64) {
    package.zip64End = out.size();
    add32(out, 0x06064B50);
    add64(out, 44);
    add16(out, 45);
    add16(out, 45);
    add32(out, 0);
    add32(out, 0);
    add64(out, items.size());
    add64(out, items.size());
    add64(out, directorySize);
    add64(out, directoryAt);
    add32(out, 0x07064B50);
    add32(out, 0);
    add64(out, package.zip64End);
    add32(out, 1);
  }
  package.end = out.size();
  add32(out, 0x06054B50);
  add32(out, 0);  // disks
  add16(out, layout.zip64 ? 0xFFFF : static_cast<std::uint32_t>(items.size()));
  add16(out, layout.zip64 ? 0xFFFF : static_cast<std::uint32_t>(items.size()));
  add32(out, layout.zip64 ? 0xFFFFFFFF : directorySize);
  add32(out, layout.zip64 ? 0xFFFFFFFF : directoryAt);
  add16(out, static_cast<std::uint32_t>(layout.comment.size()));
  out += layout.comment;
  return package;
}

}  // namespace xlconv::fakes::zip
