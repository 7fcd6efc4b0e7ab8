// A top-level stream of a compound file read whole: in sectors of its own or in the mini
// stream, through the allocation table and its list beyond the header; any chain that
// loops, ends early or leaves the file makes the read fail instead of giving wrong bytes.
#include "readers/compound_file.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/compound_file_bytes.h"
#include "fakes/temp_folder.h"

namespace xlconv {
namespace {

using namespace fakes::compound;

// Writes the bytes to book.xls in the folder and returns its path; the ofstream is a temporary, so
// it is closed and flushed at the end of the statement, before any CompoundFile opens the file.
std::string write(const fakes::TempFolder& folder, const Bytes& bytes) {
  const std::string path = folder.at("book.xls");
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// What reading the stream gives: its bytes, or "fails".
std::string readOf(const Bytes& bytes, const std::u16string& name, std::size_t limit = SIZE_MAX) {
  // Each call gets its own folder, and the file lives only as long as this read.
  fakes::TempFolder folder;
  CompoundFile file(write(folder, bytes));
  Bytes data;
  // A failed read becomes the string "fails", so one table column can hold either the expected
  // bytes or the expected failure.
  if (!file.readStream(name, data, limit)) return "fails";
  return std::string(data.begin(), data.end());
}

// Compared whole; a difference is told by sizes and the first byte that differs.
void expectRead(const Bytes& file, const std::u16string& name, const std::string& expected, const char* what,
                std::size_t limit = SIZE_MAX) {
  const std::string got = readOf(file, name, limit);
  // The four-iterator mismatch stops at the shorter range's end, so the reported position is the
  // first differing byte or, when one is a prefix of the other, the shorter length.
  const auto differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end());
  EXPECT_TRUE(got == expected) << what << ": " << got.size() << " bytes read, " << expected.size()
                               << " expected, first difference at " << (differ.first - got.begin());
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The bytes come by value, so each case changes its own copy and the built file stays whole for
// the others.
Bytes patched(Bytes bytes, const std::function<void(Bytes&)>& patch) {
  patch(bytes);
  return bytes;
}

TEST(CompoundFile, ReadsTopLevelStreamsWhole) {
  // Edge at 4095 bytes and Cutoff at 4096 lie either side of the mini stream cut-off, one going to
  // the mini stream and the other to sectors of its own; Empty checks a stream of zero bytes.
  const Bytes big = pattern(5000, 1), small = pattern(700, 2), edge = pattern(4095, 3), cutoff = pattern(4096, 4);
  const std::vector<Stream> streams = {{u"Tiny", pattern(100, 5)}, {u"Small", small}, {u"Big", big},
                                       {u"Edge", edge},           {u"Cutoff", cutoff}, {u"Empty", {}}};
  const Built mixed = build(streams);
  const Built backwards = build(streams, 9, true);
  // Wide is the file the cases read with 4096-byte sectors; its 10000-byte Big needs three of them
  // (10000 / 4096 = 2.44, rounded up).
  const Built wide = build({{u"Tiny", pattern(100, 5)}, {u"Small", small}, {u"Big", pattern(10000, 6)}}, 12);
  // The cases hold the built files by reference; mixed, backwards and wide outlive the loop that
  // reads them.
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

// With 512-byte sectors a table sector holds 128 entries, so the header's 109 cover 109 × 128 =
// 13952 sectors; Far starts at 13950 and its 5000 bytes take 10 sectors (13950 to 13959), so the
// last eight are reached only through the list's own sector.
TEST(CompoundFile, FollowsTheAllocationTableBeyondTheHeadersList) {
  // The header lists 109 sectors of the table, 13952 sectors' worth: the stream's last
  // sectors are found through the list's own sector.
  const Bytes far = pattern(5000, 7);
  const Built built = build({{u"Far", far, 13950}});
  // Without a list sector the stream would never go past the header's list, and the cases below
  // would prove nothing.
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
  // Each damage is to the header's description of the list (its count at 0x48 or its first sector
  // at 0x44); each must make the read fail instead of returning the stream.
  for (const auto& c : cases) expectRead(c.file, u"Far", c.data, c.what);
}

TEST(CompoundFile, DamagedChainsAndSizesFail) {
  const Built built = build({{u"Other", pattern(200, 8)}, {u"Small", pattern(300, 9)}, {u"Big", pattern(5000, 10)}});
  // The unpatched file must read both streams whole, so that each failure below comes from its one
  // patch alone.
  ASSERT_EQ(readOf(built.bytes, u"Big"), text(pattern(5000, 10)));
  ASSERT_EQ(readOf(built.bytes, u"Small"), text(pattern(300, 9)));
  const std::uint32_t big = built.start.at(u"Big"), small = built.start.at(u"Small");
  // The root entry is the one with the empty name; 0x74 and 0x78 within an entry are its first
  // sector and its size.
  const std::size_t root = built.entryAt.at(u""), bigEntry = built.entryAt.at(u"Big"),
                    smallEntry = built.entryAt.at(u"Small");
  // Each case writes one 32-bit value at a file offset into a fresh copy; nextAt and miniNextAt
  // give the offsets of a sector's next-sector entries.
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
  // Every damaged chain, size or table must end in failure, never in bytes read from the wrong
  // place.
  for (const auto& c : cases) EXPECT_EQ(readOf(c.file, c.name), "fails") << c.what;
}

}  // namespace
}  // namespace xlconv
