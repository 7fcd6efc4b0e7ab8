// Compound files as a writer lays them out, built as bytes by the tests: top-level streams
// in sectors of their own or in the mini stream, with where each part went so that a test
// can damage it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace xlconv::fakes::compound {

using Bytes = std::vector<unsigned char>;

const std::uint32_t kFree = 0xFFFFFFFF;
const std::uint32_t kEndOfChain = 0xFFFFFFFE;
const std::uint32_t kTableSector = 0xFFFFFFFD;
const std::uint32_t kListSector = 0xFFFFFFFC;

inline void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// Bytes that differ from sector to sector, so that a sector read in the wrong place shows.
inline Bytes pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + i / 251 + seed);
  return bytes;
}

struct Stream {
  std::u16string name;
  Bytes data;
  std::uint32_t freeBefore = 0;  // unused sectors laid out before its own (small streams: none)
};

// A compound file as a writer lays it out, with where its parts went.
struct Built {
  Bytes bytes;
  std::size_t sectorSize = 512;
  std::vector<std::uint32_t> tableSectors;
  std::uint32_t miniTableSector = kEndOfChain;
  std::uint32_t firstListSector = kEndOfChain;
  std::map<std::u16string, std::uint32_t> start;   // each stream's first (mini) sector, u"" the mini stream's
  std::map<std::u16string, std::size_t> entryAt;   // each directory entry, u"" the root's

  std::size_t sectorAt(std::uint32_t sector) const { return (std::size_t{sector} + 1) * sectorSize; }
  std::size_t nextAt(std::uint32_t sector) const {
    const std::size_t perSector = sectorSize / 4;
    return sectorAt(tableSectors[sector / perSector]) + 4 * (sector % perSector);
  }
  std::size_t miniNextAt(std::uint32_t miniSector) const { return sectorAt(miniTableSector) + 4 * std::size_t{miniSector}; }
};

// Lays data out in units after those of area, each unit's next in `next`, in backward
// order when asked (so that no reader gets by on reading on); returns the first unit.
inline std::uint32_t layOut(const Bytes& data, std::size_t unit, bool backwards, Bytes& area, std::vector<std::uint32_t>& next) {
  if (data.empty()) return kEndOfChain;
  const std::size_t first = area.size() / unit, count = (data.size() + unit - 1) / unit;
  const auto slot = [&](std::size_t i) { return static_cast<std::uint32_t>(first + (backwards ? count - 1 - i : i)); };
  area.resize(area.size() + count * unit, 0);
  next.resize(first + count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t size = std::min(unit, data.size() - i * unit);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(i * unit), size,
                area.begin() + static_cast<std::ptrdiff_t>(slot(i) * unit));
    next[slot(i)] = i + 1 < count ? slot(i + 1) : kEndOfChain;
  }
  return slot(0);
}

inline Built build(const std::vector<Stream>& streams, std::uint16_t shift = 9, bool backwards = false) {
  Built built;
  built.sectorSize = std::size_t{1} << shift;
  const std::size_t size = built.sectorSize;
  const std::size_t perSector = size / 4;
  Bytes body;  // the sectors after the header
  std::vector<std::uint32_t> table;
  const auto chain = [&](const Bytes& data) { return layOut(data, size, backwards, body, table); };

  Bytes mini;
  std::vector<std::uint32_t> miniTable;
  for (const Stream& stream : streams) {
    if (stream.data.size() >= 4096) {
      body.resize(body.size() + stream.freeBefore * size, 0);
      table.resize(table.size() + stream.freeBefore, kFree);
      built.start[stream.name] = chain(stream.data);
    } else {
      built.start[stream.name] = layOut(stream.data, 64, backwards, mini, miniTable);
    }
  }
  const std::uint32_t miniStart = chain(mini);
  built.start[u""] = miniStart;
  Bytes miniTableBytes(miniTable.size() * 4);
  for (std::size_t i = 0; i < miniTable.size(); ++i) put32(miniTableBytes, 4 * i, miniTable[i]);
  built.miniTableSector = chain(miniTableBytes);

  Bytes directory(128 * (streams.size() + 1), 0);
  const auto entry = [&](std::size_t index, const std::u16string& name, unsigned char type, std::uint32_t right,
                         std::uint32_t child, std::uint32_t start, std::size_t bytes) {
    const std::size_t at = 128 * index;
    for (std::size_t c = 0; c < name.size(); ++c) {
      directory[at + 2 * c] = static_cast<unsigned char>(name[c]);
      directory[at + 2 * c + 1] = static_cast<unsigned char>(name[c] >> 8);
    }
    directory[at + 0x40] = static_cast<unsigned char>(2 * (name.size() + 1));
    directory[at + 0x42] = type;
    put32(directory, at + 0x44, kFree);
    put32(directory, at + 0x48, right);
    put32(directory, at + 0x4C, child);
    put32(directory, at + 0x74, start);
    put32(directory, at + 0x78, static_cast<std::uint32_t>(bytes));
  };
  entry(0, u"Root Entry", 5, kFree, streams.empty() ? kFree : 1, mini.empty() ? kEndOfChain : miniStart, mini.size());
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto right = i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : kFree;
    entry(i + 1, streams[i].name, 2, right, kFree, built.start[streams[i].name], streams[i].data.size());
  }
  const std::uint32_t directoryStart = chain(directory);

  // The allocation table covers every sector, its own and those of its list beyond the header.
  std::size_t tableCount = 0, listCount = 0;
  for (;;) {
    const std::size_t all = body.size() / size + tableCount + listCount;
    const std::size_t tables = (all + perSector - 1) / perSector;
    const std::size_t lists = tables > 109 ? (tables - 109 + perSector - 2) / (perSector - 1) : 0;
    if (tables == tableCount && lists == listCount) break;
    tableCount = tables;
    listCount = lists;
  }
  const auto firstTable = static_cast<std::uint32_t>(body.size() / size);
  for (std::size_t i = 0; i < tableCount; ++i) built.tableSectors.push_back(firstTable + static_cast<std::uint32_t>(i));
  table.resize(firstTable, kFree);
  table.resize(firstTable + tableCount, kTableSector);
  table.resize(firstTable + tableCount + listCount, kListSector);
  table.resize(tableCount * perSector, kFree);
  for (std::size_t i = 0; i < tableCount; ++i) {
    Bytes sector(size);
    for (std::size_t k = 0; k < perSector; ++k) put32(sector, 4 * k, table[i * perSector + k]);
    body.insert(body.end(), sector.begin(), sector.end());
  }
  if (listCount > 0) built.firstListSector = static_cast<std::uint32_t>(body.size() / size);
  for (std::size_t i = 0; i < listCount; ++i) {
    Bytes sector(size);
    for (std::size_t k = 0; k + 1 < perSector; ++k) {
      const std::size_t index = 109 + i * (perSector - 1) + k;
      put32(sector, 4 * k, index < tableCount ? built.tableSectors[index] : kFree);
    }
    put32(sector, size - 4, i + 1 < listCount ? static_cast<std::uint32_t>(body.size() / size + 1) : kEndOfChain);
    body.insert(body.end(), sector.begin(), sector.end());
  }

  Bytes header(size, 0);
  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(signature, signature + 8, header.begin());
  header[0x18] = 0x3E;
  header[0x1A] = shift == 12 ? 4 : 3;
  header[0x1C] = 0xFE;
  header[0x1D] = 0xFF;
  header[0x1E] = static_cast<unsigned char>(shift);
  header[0x20] = 6;
  put32(header, 0x2C, static_cast<std::uint32_t>(tableCount));
  put32(header, 0x30, directoryStart);
  put32(header, 0x38, 4096);
  put32(header, 0x3C, built.miniTableSector);
  put32(header, 0x40, static_cast<std::uint32_t>((miniTableBytes.size() + size - 1) / size));
  put32(header, 0x44, built.firstListSector);
  put32(header, 0x48, static_cast<std::uint32_t>(listCount));
  for (std::size_t i = 0; i < 109; ++i) put32(header, 0x4C + 4 * i, i < tableCount ? built.tableSectors[i] : kFree);
  built.bytes = header;
  built.bytes.insert(built.bytes.end(), body.begin(), body.end());
  for (std::size_t i = 0; i <= streams.size(); ++i) {
    built.entryAt[i == 0 ? u"" : streams[i - 1].name] = built.sectorAt(directoryStart) + 128 * i;
  }
  return built;
}

}  // namespace xlconv::fakes::compound
