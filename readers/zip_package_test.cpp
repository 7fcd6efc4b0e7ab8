// Entries of a ZIP package read whole, stored or deflated, through their own local headers
// and found by central directory records in any order, plain or ZIP64; damage anywhere in
// an entry makes its read fail, damage in the end records or the directory makes the
// package unsound, and inflation never goes past the caller's limit.
#include "readers/zip_package.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/temp_folder.h"
#include "fakes/zip_package_bytes.h"

namespace xlconv {
namespace {

using namespace fakes::zip;

// Writes the bytes as the named file of the folder, replacing any earlier one, and returns its
// path; u8path reads the name as UTF-8, so the Cyrillic name used below reaches the file system as
// those characters.
std::string save(const fakes::TempFolder& folder, const std::string& bytes, const std::string& name = "book.xlsx") {
  const std::string path = folder.at(name);
  // The stream is a temporary, so it is destroyed and closed at the end of this statement, and the
  // bytes are in the file before the path is returned.
  std::ofstream(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// What reading the entry gives: its content, or "fails" (with `into` left empty).
std::string readOf(ZipPackage& package, const std::string& name, std::size_t limit = SIZE_MAX) {
  // Starting non-empty shows whether a failing read clears its output: a failure that leaves these
  // 16 bytes reports as "fails, leaving 16 bytes" and not as "fails". A read that succeeds must
  // replace them, not append to them.
  std::string into = "left from before";
  if (package.read(name, into, limit)) return into;
  return into.empty() ? "fails" : "fails, leaving " + std::to_string(into.size()) + " bytes";
}

// Takes the bytes by value, so each case patches its own copy and the built package stays intact
// for the next case.
std::string patched(std::string bytes, const std::function<void(std::string&)>& patch) {
  patch(bytes);
  return bytes;
}

// Bytes that do not repeat, so that deflate cannot shrink them and a misplaced byte shows.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  // A linear congruential step in unsigned 32-bit arithmetic, which wraps modulo 2^32. The top
  // byte is kept because the low bits of such a generator repeat with short periods. The fixed
  // seed gives the same bytes for a given size on every call.
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

const std::string kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook/>";

TEST(ZipPackage, ReadsStoredAndDeflatedEntries) {
  const struct {
    const char* name;
    std::string content;
    bool deflate;
  } entries[] = {
      {"[Content_Types].xml", kXml, false},
      {"xl/workbook.xml", kXml, true},
      {"empty", "", false},
      {"deflated empty", "", true},
      {"xl/media/image1.bin", noise(300000), false},
      {"xl/noise.bin", noise(300000), true},                                    // several input chunks
      {"xl/worksheets/sheet1.xml", std::string(1500000, 'a') + kXml, true},  // several output chunks from one
  };
  std::vector<Item> items;
  for (const auto& e : entries) items.push_back(e.deflate ? deflated(e.name, e.content) : stored(e.name, e.content));
  // Layouts are {zip64, descriptors, reversed, comment}, the order the trace prints them in: none,
  // each of the first three alone, ZIP64 with data descriptors, and an end-record comment.
  for (const Layout& layout : {Layout{false, false, false, ""}, Layout{true, false, false, ""},
                               Layout{false, true, false, ""}, Layout{true, true, false, ""},
                               Layout{false, false, true, ""}, Layout{false, false, false, "a comment"}}) {
    SCOPED_TRACE(testing::Message() << "zip64 " << layout.zip64 << ", descriptors " << layout.descriptors
                                    << ", reversed " << layout.reversed << ", comment " << layout.comment);
    fakes::TempFolder folder;
    // The Cyrillic file name checks that a non-ASCII UTF-8 path opens.
    ZipPackage package(save(folder, build(items, layout).bytes, "книга.xlsx"));
    ASSERT_TRUE(package.sound());
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    // names() is expected in the directory's order, so a reversed directory reverses the expected
    // list.
    if (layout.reversed) std::reverse(names.begin(), names.end());
    EXPECT_EQ(package.names(), names);
    for (const auto& e : entries) {
      // A limit equal to the content's size must succeed and one byte less must fail, so the limit
      // bounds the content inclusively; the empty entries succeed at a limit of 0.
      EXPECT_TRUE(readOf(package, e.name, e.content.size()) == e.content) << e.name << " at a limit of its size";
      // Empty entries skip this check, since size() - 1 would wrap to SIZE_MAX and the read would
      // succeed.
      if (!e.content.empty()) {
        EXPECT_EQ(readOf(package, e.name, e.content.size() - 1), "fails") << e.name;
      }
    }
  }
  fakes::TempFolder folder;
  // A package with no entries at all is still expected to be sound, with no names.
  ZipPackage empty(save(folder, build({}).bytes));
  EXPECT_TRUE(empty.sound());
  EXPECT_TRUE(empty.names().empty());
}

TEST(ZipPackage, FindsNamesWithoutRegardToAsciiCase) {
  fakes::TempFolder folder;
  // Two names differ only in ASCII case and one holds a non-ASCII letter, which pins down which
  // entry a case-folded lookup finds.
  ZipPackage package(save(folder, build({stored("[Content_Types].xml", "types"), deflated("xl/Workbook.xml", kXml),
                                         stored("xl/é.xml", "accented"), stored("XL/WORKBOOK.XML", "second")})
                                       .bytes));
  ASSERT_TRUE(package.sound());
  const struct {
    const char* name;
    const char* content;
  } cases[] = {
      {"[content_types].XML", "types"},
      {"xl/workbook.xml", kXml.c_str()},  // of two names equal but for case, the first
      {"XL/WORKBOOK.XML", kXml.c_str()},
      {"xl/é.xml", "accented"},
      {"xl/É.xml", "fails"},  // only ASCII letters fold
      {"xl/workbook.xm", "fails"},
      {"xl/workbook.xmll", "fails"},
      {"/xl/workbook.xml", "fails"},
      {"", "fails"},
  };
  for (const auto& c : cases) {
    // has() must agree with whether the read succeeds, for found names and missing ones alike.
    EXPECT_EQ(package.has(c.name), std::string(c.content) != "fails") << c.name;
    EXPECT_EQ(readOf(package, c.name), c.content) << c.name;
  }
}

TEST(ZipPackage, StopsInflatingAtTheLimit) {
  const std::size_t mebibyte = 1 << 20;
  // 100 MiB of zeros, which packs into a small stream; the assertion below keeps it under 200 KiB,
  // a ratio of over 500 to 1.
  const Item bomb = zeros("xl/sharedStrings.xml", 100 * mebibyte);
  ASSERT_LT(bomb.data.size(), 200 * 1024u);
  Item understated = bomb;  // the directory claims less than the stream gives
  understated.name = "xl/styles.xml";
  understated.size = 1000;
  Item atLimit = understated;
  atLimit.name = "xl/theme.xml";
  atLimit.size = mebibyte;
  fakes::TempFolder folder;
  ZipPackage package(save(folder, build({zeros("xl/small.xml", 2 * mebibyte), bomb, understated, atLimit}).bytes));
  ASSERT_TRUE(package.sound());
  EXPECT_EQ(readOf(package, "xl/small.xml", 2 * mebibyte), std::string(2 * mebibyte, '\0'));
  EXPECT_EQ(readOf(package, "xl/small.xml", mebibyte), "fails");
  // The same 100 MiB stream backs entries that declare 100 MiB, 1000 bytes and exactly 1 MiB. At a
  // 1 MiB limit all three fail, whether the declared size is above, below or at the limit, because
  // the stream itself gives more.
  EXPECT_EQ(readOf(package, "xl/sharedStrings.xml", mebibyte), "fails");
  EXPECT_EQ(readOf(package, "xl/styles.xml", mebibyte), "fails");
  EXPECT_EQ(readOf(package, "xl/theme.xml", mebibyte), "fails");
}

TEST(ZipPackage, DamagedEntriesFail) {
  const std::string content = kXml + std::string(5000, 'x');
  const Package built = build({deflated("xl/workbook.xml", content), stored("docProps/app.xml", kXml)});
  // central and local hold each entry's central record and local header offsets, in build order.
  // The cases patch central-record fields at their ZIP offsets: 8 flags, 10 method, 16 CRC-32, 20
  // packed size, 24 size, 42 local header offset.
  const std::size_t deflatedRecord = built.central[0], storedRecord = built.central[1];
  const auto at32 = [&](std::size_t offset, std::uint64_t value) {
    return patched(built.bytes, [=](std::string& b) { put32(b, offset, value); });
  };
  const auto at16 = [&](std::size_t offset, std::uint32_t value) {
    return patched(built.bytes, [=](std::string& b) { put16(b, offset, value); });
  };
  // The deflated entry's packed and inflated sizes as written; the off-by-one and cut-short cases
  // are made from them.
  const std::uint32_t packed = get32(built.bytes, deflatedRecord + 20);
  const std::uint32_t size = get32(built.bytes, deflatedRecord + 24);
  // In the garbage case, 30 + 15 skips the fixed 30-byte local header and the 15-byte name
  // "xl/workbook.xml". Offset 28 of a local header holds its extra field's length. size() - 10
  // leaves fewer bytes than a 30-byte header needs. Flags 0x0801 and 0x0840 set bit 0 or bit 6
  // alongside bit 11. Methods 12 and 9 are neither stored (0) nor deflated (8).
  const struct {
    const char* what;
    std::string file;
    const char* name;
  } cases[] = {
      {"another CRC-32", at32(deflatedRecord + 16, get32(built.bytes, deflatedRecord + 16) ^ 1), "xl/workbook.xml"},
      {"another CRC-32, stored", at32(storedRecord + 16, get32(built.bytes, storedRecord + 16) ^ 1), "docProps/app.xml"},
      {"a size one more than it inflates to", at32(deflatedRecord + 24, size + 1), "xl/workbook.xml"},
      {"a size one less than it inflates to", at32(deflatedRecord + 24, size - 1), "xl/workbook.xml"},
      {"a deflate stream cut short", at32(deflatedRecord + 20, packed - 2), "xl/workbook.xml"},
      {"no deflate stream", at32(deflatedRecord + 20, 0), "xl/workbook.xml"},
      {"a deflate stream of garbage",
       patched(built.bytes, [&](std::string& b) { b.replace(built.local[0] + 30 + 15, 8, 8, '\xFF'); }),
       "xl/workbook.xml"},
      {"stored with a packed size unlike its size", at32(storedRecord + 20, kXml.size() - 1), "docProps/app.xml"},
      {"a broken local header signature", at32(built.local[0], 0x04034B51), "xl/workbook.xml"},
      {"a local header past the end", at32(deflatedRecord + 42, built.bytes.size()), "xl/workbook.xml"},
      {"a local header at the very end", at32(storedRecord + 42, built.bytes.size() - 10), "docProps/app.xml"},
      {"a local header whose extra field runs past the end", at16(built.local[1] + 28, 0xFFFF), "docProps/app.xml"},
      {"data past the end", at32(deflatedRecord + 20, 0x7FFFFFFF), "xl/workbook.xml"},
      {"data past the end, stored", at32(storedRecord + 20, 0xFFFFFFF0), "docProps/app.xml"},
      {"encrypted", at16(deflatedRecord + 8, 0x0801), "xl/workbook.xml"},
      {"strongly encrypted", at16(storedRecord + 8, 0x0840), "docProps/app.xml"},
      {"compressed by another method", at16(deflatedRecord + 10, 12), "xl/workbook.xml"},
      {"deflate64", at16(deflatedRecord + 10, 9), "xl/workbook.xml"},
  };
  for (const auto& c : cases) {
    fakes::TempFolder folder;
    ZipPackage package(save(folder, c.file));
    // Damage within an entry must not make the package unsound. Only that entry's read fails, and
    // the other entry is read after the failure.
    ASSERT_TRUE(package.sound()) << c.what;
    EXPECT_EQ(readOf(package, c.name), "fails") << c.what;
    // The other entry is untouched, and reads.
    const std::string other = std::string(c.name) == "xl/workbook.xml" ? "docProps/app.xml" : "xl/workbook.xml";
    EXPECT_EQ(readOf(package, other), other == "xl/workbook.xml" ? content : kXml) << c.what;
  }
}

// Entries that share bytes could inflate the same few kilobytes once for each record.
TEST(ZipPackage, EntriesThatShareTheirBytesFail) {
  // A mebibyte of zeros deflates to a few kilobytes, the stream the cases below try to get
  // inflated more than once.
  const Item bomb = zeros("a", 1 << 20);
  const Package built = build({bomb, stored("b", kXml), stored("c", kXml)});
  // The first case points b's record at a's local header, and both a and b must fail. The second
  // sets a's packed size to local[1] - local[0] - 30. That size also counts a's one-byte name, so
  // it runs one byte into b's local header; only a fails.
  const struct {
    const char* what;
    std::string file;
    const char* failing;
    const char* reading;
  } cases[] = {
      {"two records for one local header",
       patched(built.bytes, [&](std::string& b) { put32(b, built.central[1] + 42, built.local[0]); }), "a b", "c"},
      {"data that runs into the next local header",
       patched(built.bytes,
               [&](std::string& b) { put32(b, built.central[0] + 20, built.local[1] - built.local[0] - 30); }),
       "a", "b c"},
  };
  for (const auto& c : cases) {
    fakes::TempFolder folder;
    ZipPackage package(save(folder, c.file));
    ASSERT_TRUE(package.sound()) << c.what;
    for (const std::string name : {"a", "b", "c"}) {
      // Names are single letters, so finding one in the space-separated list tests membership.
      const bool fails = std::string(c.failing).find(name) != std::string::npos;
      EXPECT_EQ(readOf(package, name) == "fails", fails) << c.what << ": " << name;
    }
  }
}

TEST(ZipPackage, FindsTheEndRecordBeforeItsComment) {
  // A bare 22-byte end record: its signature and 18 zero bytes.
  std::string fake = "PK\x05\x06";
  fake += std::string(18, '\0');  // no entries and a comment that would end before the file does
  // Each case must stay sound. The cases are a plain comment, the longest comment a 16-bit length
  // allows, a comment holding a false end record, and bytes after the real end record that its
  // comment length does not count.
  const struct {
    const char* what;
    std::string comment;
    std::string appended;
  } cases[] = {
      {"a comment", "made by hand", ""},
      {"the longest comment", std::string(65535, 'c'), ""},
      {"a comment holding an end record", "see " + fake + " here", ""},
      {"bytes appended to the package", "", std::string(300, 'z')},
  };
  for (const auto& c : cases) {
    Layout layout;
    layout.comment = c.comment;
    fakes::TempFolder folder;
    // The appended bytes follow the real end record, so its comment length no longer reaches the
    // end of the file.
    ZipPackage package(save(folder, build({deflated("xl/workbook.xml", kXml)}, layout).bytes + c.appended));
    EXPECT_TRUE(package.sound()) << c.what;
    EXPECT_EQ(readOf(package, "xl/workbook.xml"), kXml) << c.what;
  }
}

TEST(ZipPackage, DamagedDirectoriesAreNotSound) {
  const std::vector<Item> items = {deflated("xl/workbook.xml", kXml), stored("docProps/app.xml", kXml)};
  const Package plain = build(items);
  Layout zip64Layout;
  zip64Layout.zip64 = true;
  const Package zip64 = build(items, zip64Layout);
  // Applies a patch that needs the built package's offsets to a copy of its bytes.
  const auto on = [](const Package& built, const std::function<void(std::string&, const Package&)>& patch) {
    return patched(built.bytes, [&](std::string& b) { patch(b, built); });
  };
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"an empty file", ""},
      {"text", "<html><body>not a package</body></html>"},
      {"the end record alone, pointing at nothing", plain.bytes.substr(plain.end)},
      {"more entries than the directory holds", on(plain, [](std::string& b, const Package& p) {
         // End-record offsets 8 and 10 hold the entry counts on this disk and in all, 12 the
         // directory's size and 16 its offset. Here both counts claim 3 entries for a directory of
         // 2.
         put16(b, p.end + 8, 3);
         put16(b, p.end + 10, 3);
       })},
      {"65535 entries and no ZIP64 locator", on(plain, [](std::string& b, const Package& p) {
         // 0xFFFF in both counts is the value that defers to a ZIP64 record, which this plain
         // package lacks.
         put16(b, p.end + 8, 0xFFFF);
         put16(b, p.end + 10, 0xFFFF);
       })},
      {"a directory past the end", on(plain, [](std::string& b, const Package& p) { put32(b, p.end + 16, 0x10000000); })},
      {"a directory that runs into the end record",
       on(plain, [](std::string& b, const Package& p) { put32(b, p.end + 12, get32(b, p.end + 12) + 1); })},
      {"a broken central record signature",
       on(plain, [](std::string& b, const Package& p) { put32(b, p.central[1], 0x02014B51); })},
      {"a name that runs past the directory",
       on(plain, [](std::string& b, const Package& p) { put16(b, p.central[1] + 28, 0xFFFF); })},
      {"a broken end record signature", on(plain, [](std::string& b, const Package& p) { b[p.end + 3] = 7; })},
      {"a ZIP64 record claiming 2^40 entries", on(zip64, [](std::string& b, const Package& p) {
         // In the ZIP64 end record, offsets 24 and 32 hold the entry counts and 48 the directory's
         // offset. The record is 56 bytes, and the locator right after it holds the record's place
         // at its offset 8.
         put64(b, p.zip64End + 24, std::uint64_t{1} << 40);
         put64(b, p.zip64End + 32, std::uint64_t{1} << 40);
       })},
      {"a ZIP64 directory past the end",
       on(zip64, [](std::string& b, const Package& p) { put64(b, p.zip64End + 48, std::uint64_t{1} << 62); })},
      {"a ZIP64 locator pointing past the end",
       on(zip64, [](std::string& b, const Package& p) { put64(b, p.zip64End + 56 + 8, ~std::uint64_t{0}); })},
      {"a ZIP64 locator pointing at the locator",
       on(zip64, [](std::string& b, const Package& p) { put64(b, p.zip64End + 56 + 8, p.zip64End + 56); })},
      {"a broken ZIP64 record signature",
       on(zip64, [](std::string& b, const Package& p) { b[p.zip64End] = 'Q'; })},
  };
  // An unsound package must also show no names, find no entry and read nothing.
  const auto expectUnsound = [](const std::string& path, const std::string& what) {
    ZipPackage package(path);
    EXPECT_FALSE(package.sound()) << what;
    EXPECT_TRUE(package.names().empty()) << what;
    EXPECT_FALSE(package.has("xl/workbook.xml")) << what;
    EXPECT_EQ(readOf(package, "xl/workbook.xml"), "fails") << what;
  };
  fakes::TempFolder folder;
  // Every case is saved as book.xlsx, and each save truncates the last.
  for (const auto& c : cases) expectUnsound(save(folder, c.file), c.what);
  // Cut anywhere, a package loses its end record.
  for (const Package* built : {&plain, &zip64}) {
    // Covers every prefix shorter than the whole, from the empty file up, of both the plain and
    // the ZIP64 build.
    for (std::size_t size = 0; size < built->bytes.size(); ++size) {
      expectUnsound(save(folder, built->bytes.substr(0, size)), "cut to " + std::to_string(size) + " bytes");
    }
  }
  // A path with no file and a path that is a folder are expected to give unsound packages, not
  // exceptions.
  expectUnsound(folder.at("missing.xlsx"), "a missing file");
  expectUnsound(folder.folder("a folder.xlsx"), "a folder");
}

std::string corpusFile(const std::string& name) {
  // XLCONV_CORPUS, when set, names the corpus folder; otherwise tests/corpus is used, relative to
  // the working directory.
  const char* corpus = std::getenv("XLCONV_CORPUS");
  return std::string(corpus ? corpus : "tests/corpus") + "/" + name;
}

TEST(ZipPackage, ReadsRealWorkbooks) {
  ZipPackage book(corpusFile("calamine/date_1904.xlsx"));
  ASSERT_TRUE(book.sound());
  std::string workbook;
  // Reads with a 1 MiB limit; rfind at position 0 below is a prefix test.
  ASSERT_TRUE(book.read("xl/workbook.xml", workbook, 1 << 20));
  EXPECT_EQ(workbook.rfind("<?xml", 0), 0u);
  // Every entry of each, through the CRC-32 check.
  for (const char* name : {"calamine/date_1904.xlsx", "calamine/any_sheets.xlsx", "calamine/picture.xlsx",
                           "calamine/richtext-namespaced.xlsx", "xlrd/sample.xlsx"}) {
    ZipPackage package(corpusFile(name));
    ASSERT_TRUE(package.sound()) << name;
    EXPECT_TRUE(package.has("[Content_Types].xml")) << name;
    for (const std::string& entry : package.names()) {
      std::string content;
      // 64 << 20 is 64 MiB, a limit every corpus entry is expected to fit.
      EXPECT_TRUE(package.read(entry, content, 64 << 20)) << name << ": " << entry;
    }
  }
}

}  // namespace
}  // namespace xlconv
