// A top-level stream of a compound file read whole: in sectors of its own or in the mini
// stream, through the allocation table and its list beyond the header; any chain that
// loops, ends early or leaves the file makes the read fail instead of giving wrong bytes.
#include "readers/compound_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"

namespace xlconv {
namespace {

using Bytes = std::vector<unsigned char>;

const std::uint32_t kFree = 0xFFFFFFFF;
const std::uint32_t kEndOfChain = 0xFFFFFFFE;
const std::uint32_t kTableSector = 0xFFFFFFFD;
const std::uint32_t kListSector = 0xFFFFFFFC;

void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// Bytes that differ from sector to sector, so that a sector read in the wrong place shows.
Bytes pattern(std::size_t size, unsigned seed) {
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
std::uint32_t layOut(const Bytes& data, std::size_t unit, bool backwards, Bytes& area, std::vector<std::uint32_t>& next) {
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

Built build(const std::vector<Stream>& streams, std::uint16_t shift = 9, bool backwards = false) {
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

std::string write(const fakes::TempFolder& folder, const Bytes& bytes) {
  const std::string path = folder.at("book.xls");
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// What reading the stream gives: its bytes, or "fails".
std::string readOf(const Bytes& bytes, const std::u16string& name, std::size_t limit = SIZE_MAX) {
  fakes::TempFolder folder;
  CompoundFile file(write(folder, bytes));
  Bytes data;
  if (!file.readStream(name, data, limit)) return "fails";
  return std::string(data.begin(), data.end());
}

// Compared whole; a difference is told by sizes and the first byte that differs.
void expectRead(const Bytes& file, const std::u16string& name, const std::string& expected, const char* what,
                std::size_t limit = SIZE_MAX) {
  const std::string got = readOf(file, name, limit);
  const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  EXPECT_TRUE(got == expected) << what << ": " << got.size() << " bytes read, " << expected.size()
                               << " expected, first difference at " << (differ.first - got.begin());
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes patched(Bytes bytes, const std::function<void(Bytes&)>& patch) {
  patch(bytes);
  return bytes;
}

TEST(CompoundFile, ReadsTopLevelStreamsWhole) {
  const Bytes big = pattern(5000, 1), small = pattern(700, 2), edge = pattern(4095, 3), cutoff = pattern(4096, 4);
  const std::vector<Stream> streams = {{u"Tiny", pattern(100, 5)}, {u"Small", small}, {u"Big", big},
                                       {u"Edge", edge},           {u"Cutoff", cutoff}, {u"Empty", {}}};
  const Built mixed = build(streams);
  const Built backwards = build(streams, 9, true);
  const Built wide = build({{u"Tiny", pattern(100, 5)}, {u"Small", small}, {u"Big", pattern(10000, 6)}}, 12);
  const struct {
    const char* what;
    const Bytes& file;
    std::u16string name;
    std::string data;
    std::size_t limit;
  } cases[] = {
      {"a stream in sectors of its own", mixed.bytes, u"Big", text(big), SIZE_MAX},
      {"a stream in the mini stream, after another and across its sectors", mixed.bytes, u"Small", text(small),
       SIZE_MAX},
      {"a stream one byte below the cut-off, in the mini stream", mixed.bytes, u"Edge", text(edge), SIZE_MAX},
      {"a stream at the cut-off, in sectors of its own", mixed.bytes, u"Cutoff", text(cutoff), SIZE_MAX},
      {"sectors chained backwards", backwards.bytes, u"Big", text(big), SIZE_MAX},
      {"mini sectors chained backwards in a mini stream chained backwards", backwards.bytes, u"Small", text(small),
       SIZE_MAX},
      {"an empty stream", mixed.bytes, u"Empty", "", SIZE_MAX},
      {"a name in other case", mixed.bytes, u"bIG", text(big), SIZE_MAX},
      {"the first bytes of a stream", mixed.bytes, u"Big", text(big).substr(0, 600), 600},
      {"the first bytes of a small stream", mixed.bytes, u"Small", text(small).substr(0, 65), 65},
      {"4096-byte sectors, own sectors", wide.bytes, u"Big", text(pattern(10000, 6)), SIZE_MAX},
      {"4096-byte sectors, mini stream", wide.bytes, u"Small", text(small), SIZE_MAX},
      {"no such stream", mixed.bytes, u"Bigger", "fails", SIZE_MAX},
      {"a storage's name is no stream", mixed.bytes, u"Root Entry", "fails", SIZE_MAX},
  };
  for (const auto& c : cases) expectRead(c.file, c.name, c.data, c.what, c.limit);
}

TEST(CompoundFile, FollowsTheAllocationTableBeyondTheHeadersList) {
  // The header lists 109 sectors of the table, 13952 sectors' worth: the stream's last
  // sectors are found through the list's own sector.
  const Bytes far = pattern(5000, 7);
  const Built built = build({{u"Far", far, 13950}});
  ASSERT_NE(built.firstListSector, kEndOfChain);
  const struct {
    const char* what;
    Bytes file;
    std::string data;
  } cases[] = {
      {"a sound list", built.bytes, text(far)},
      {"the header's count of list sectors left at 0",
       patched(built.bytes, [](Bytes& b) { put32(b, 0x48, 0); }), "fails"},
      {"no list sector where the header counts one", patched(built.bytes, [](Bytes& b) { put32(b, 0x44, kFree); }),
       "fails"},
      {"a list sector past the file", patched(built.bytes, [](Bytes& b) { put32(b, 0x44, 100000); }), "fails"},
  };
  for (const auto& c : cases) expectRead(c.file, u"Far", c.data, c.what);
}

TEST(CompoundFile, DamagedChainsAndSizesFail) {
  const Built built = build({{u"Other", pattern(200, 8)}, {u"Small", pattern(300, 9)}, {u"Big", pattern(5000, 10)}});
  ASSERT_EQ(readOf(built.bytes, u"Big"), text(pattern(5000, 10)));
  ASSERT_EQ(readOf(built.bytes, u"Small"), text(pattern(300, 9)));
  const std::uint32_t big = built.start.at(u"Big"), small = built.start.at(u"Small");
  const std::size_t root = built.entryAt.at(u""), bigEntry = built.entryAt.at(u"Big"),
                    smallEntry = built.entryAt.at(u"Small");
  const auto at = [&](std::size_t offset, std::uint32_t value) {
    return patched(built.bytes, [=](Bytes& b) { put32(b, offset, value); });
  };
  const struct {
    const char* what;
    Bytes file;
    std::u16string name;
  } cases[] = {
      {"a chain that comes back to its first sector", at(built.nextAt(big + 2), big), u"Big"},
      {"a sector that is its own next", at(built.nextAt(big), big), u"Big"},
      {"a chain that runs past the file", at(built.nextAt(big + 1), 100000), u"Big"},
      {"a chain that ends before the stream's size", at(built.nextAt(big + 1), kEndOfChain), u"Big"},
      {"a chain through a free sector", at(built.nextAt(big + 1), kFree), u"Big"},
      {"a chain through a sector of the table", at(built.nextAt(big + 1), kTableSector), u"Big"},
      {"a first sector past the file", at(bigEntry + 0x74, 100000), u"Big"},
      {"a size beyond the file", at(bigEntry + 0x78, 0x7FFFFFFF), u"Big"},
      {"a mini chain that comes back", at(built.miniNextAt(small + 2), small), u"Small"},
      {"a mini chain that leaves the mini stream", at(built.miniNextAt(small + 1), 1000), u"Small"},
      {"a mini chain that ends before the stream's size", at(built.miniNextAt(small + 1), kEndOfChain), u"Small"},
      {"a small stream larger than the mini stream", at(smallEntry + 0x78, 4000), u"Small"},
      {"a mini stream whose own chain runs past the file", at(built.nextAt(built.start.at(u"")), 100000),
       u"Small"},
      {"a mini stream with no sectors", at(root + 0x74, kEndOfChain), u"Small"},
      {"a mini stream larger than the file", at(root + 0x78, 0x7FFFFFF0), u"Small"},
      {"no mini allocation table", at(0x3C, kEndOfChain), u"Small"},
      {"a mini allocation table past the file", at(0x3C, 100000), u"Small"},
      {"the allocation table listed past the file", at(0x4C, 100000), u"Big"},
  };
  for (const auto& c : cases) EXPECT_EQ(readOf(c.file, c.name), "fails") << c.what;
}

}  // namespace
}  // namespace xlconv
