// A package written again keeps every entry it does not replace byte for byte, in the same
// order, gives each replaced entry its new content deflated, and reads back soundly; where
// it cannot be written whole, nothing is left behind.
#include "readers/zip_writer.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/corpus_file.h"
#include "fakes/temp_folder.h"
#include "fakes/zip_package_bytes.h"
#include "readers/zip_package.h"

namespace xlconv {
namespace {

using namespace fakes::zip;

// Writes the bytes as the named file of the folder, replacing any earlier one, and returns its
// path.
std::string save(const fakes::TempFolder& folder, const std::string& bytes, const std::string& name = "in.xlsx") {
  const std::string path = folder.at(name);
  std::ofstream(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string load(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that do not repeat, so that deflate cannot shrink them and a misplaced byte shows.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Each entry's local bytes (header, data, descriptor) as the file holds them.
std::vector<std::string> localBytes(const std::string& path) {
  ZipPackage package(path);
  const std::string bytes = load(path);
  std::vector<std::string> locals;
  for (std::size_t i = 0; i < package.names().size(); ++i) {
    const auto span = package.localSpan(i);
    locals.push_back(span ? bytes.substr(span->start, span->end - span->start) : "no span");
  }
  return locals;
}

// Checks that `to` holds `from` with `replaced`: the same names in the same order, each
// kept entry's local bytes and central record (but its offset) unchanged, each replaced one
// deflated with its sizes in its local header, and the whole package sound and readable.
void expectRewritten(const std::string& from, const std::string& to, const std::map<std::string, std::string>& replaced) {
  ZipPackage before(from), after(to);
  ASSERT_TRUE(after.sound());
  EXPECT_TRUE(after.consistent());
  ASSERT_EQ(after.names(), before.names());
  EXPECT_EQ(after.comment(), before.comment());
  const std::vector<std::string> oldLocals = localBytes(from), newLocals = localBytes(to);
  for (std::size_t i = 0; i < after.names().size(); ++i) {
    const std::string& name = after.names()[i];
    SCOPED_TRACE(name);
    EXPECT_TRUE(after.whole(name));
    std::string content, expected;
    // Every entry, replaced or kept, must read whole with no limit.
    ASSERT_TRUE(after.read(name, content, SIZE_MAX));
    // Records are paired by position i, which holds because the names were asserted equal in
    // order.
    const std::string record(after.centralRecord(i)), oldRecord(before.centralRecord(i));
    const auto found = replaced.find(name);
    if (found == replaced.end()) {
      ASSERT_TRUE(before.read(name, expected, SIZE_MAX));
      EXPECT_EQ(content, expected);
      EXPECT_EQ(newLocals[i], oldLocals[i]);
      // Central-record bytes 42 to 45 hold the local header's offset, which moves with the entries
      // before it; everything else must match.
      EXPECT_EQ(record.substr(0, 42), oldRecord.substr(0, 42));
      EXPECT_EQ(record.substr(46), oldRecord.substr(46));
    } else {
      EXPECT_EQ(content, found->second);
      const std::string& local = newLocals[i];
      // Local byte 6 is the low flags byte, where 0x08 is bit 3, the data descriptor. Local byte 7
      // and central byte 9 are the high flags bytes, where 0x08 is bit 11, the UTF-8 name. Local
      // byte 8 is the low method byte.
      EXPECT_EQ(local[6] & 0x08, 0) << "no data descriptor";
      EXPECT_EQ(local[7] & 0x08, oldRecord[9] & 0x08) << "the UTF-8 flag kept";
      EXPECT_EQ(local[8], 8) << "deflated";
      // Local bytes 14 to 25 and central bytes 16 to 27 both hold CRC-32, packed size and size.
      EXPECT_EQ(local.substr(14, 12), record.substr(16, 12)) << "CRC-32 and sizes in the local header";
      // Central bytes 12 to 15 hold the time and date, and 38 to 41 hold the external attributes.
      EXPECT_EQ(record.substr(12, 4), oldRecord.substr(12, 4)) << "time and date kept";
      EXPECT_EQ(record.substr(38, 4), oldRecord.substr(38, 4)) << "external attributes kept";
    }
  }
}

TEST(RewritePackage, KeepsEntriesOfEachLayoutAndReplacesOthers) {
  const std::string big = noise(200000);  // more than one chunk of writing and deflating
  const struct {
    const char* name;
    Layout layout;
    std::map<std::string, std::string> replaced;
  } cases[] = {
      {"plain", {}, {{"xl/worksheets/sheet1.xml", "<worksheet>new</worksheet>"}}},
      {"data descriptors", {false, true, false, ""}, {{"xl/worksheets/sheet1.xml", "<worksheet>new</worksheet>"}}},
      {"directory in reverse order, a comment", {false, false, true, "a comment"},
       {{"xl/worksheets/sheet1.xml", big}}},
      {"two replaced, one emptied", {false, true, false, ""},
       {{"[Content_Types].xml", ""}, {"xl/worksheets/sheet1.xml", big}}},
      {"none replaced", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::TempFolder folder;
    const std::string from = save(folder, build({deflated("[Content_Types].xml", "<Types/>"),
                                                 stored("docProps/thumbnail.bin", noise(3000)),
                                                 deflated("xl/worksheets/sheet1.xml", "<worksheet>old</worksheet>"),
                                                 stored("empty", "")},
                                                c.layout)
                                              .bytes);
    const std::string to = folder.at("out.xlsx");
    // to does not exist yet; rewritePackage must create it.
    ASSERT_TRUE(rewritePackage(from, to, c.replaced));
    expectRewritten(from, to, c.replaced);
  }
}

// Packages as Excel (sizes in the local header) and LibreOffice (data descriptors) write them.
TEST(RewritePackage, RewritesRealPackages) {
  for (const char* book : {"calamine/errors.xlsx", "calamine/date_1904.xlsx", "calamine/picture.xlsx"}) {
    SCOPED_TRACE(book);
    fakes::TempFolder folder;
    const std::string from = fakes::corpusFile(book), to = folder.at("out.xlsx");
    // Each of these real workbooks must have a first worksheet to replace.
    const std::map<std::string, std::string> replaced = {{"xl/worksheets/sheet1.xml", "<worksheet/>"}};
    ASSERT_TRUE(rewritePackage(from, to, replaced));
    expectRewritten(from, to, replaced);
  }
}

TEST(RewritePackage, RefusesWhatItCannotWriteWholeAndLeavesNothing) {
  const Package good = build({deflated("a.xml", "<a/>"), deflated("b.xml", "<b/>")});
  const Package withDescriptors = build({deflated("a.xml", "<a/>"), deflated("b.xml", "<b/>")}, {false, true, false, ""});
  const auto patched = [](std::string bytes, const std::function<void(std::string&)>& patch) {
    patch(bytes);
    return bytes;
  };
  // Central byte 42 holds the local header's offset. local[1] + 30 + 5 skips b's fixed header and
  // its 5-byte name, so the 0x55 lands in b's data, an entry that is kept. The upper-case name
  // must fail: replaced names are matched exactly, not case-folded as ZipPackage lookups are.
  const struct {
    const char* name;
    std::string bytes;
    std::string replacedName;
  } cases[] = {
      {"a replaced name not there", good.bytes, "c.xml"},
      {"a replaced name in another case", good.bytes, "B.XML"},
      {"not a package", "not a zip file at all", "a.xml"},
      {"cut short", good.bytes.substr(0, good.bytes.size() - 5), "a.xml"},
      {"a local header not where the directory says",
       patched(good.bytes, [&](std::string& b) { put32(b, good.central[1] + 42, good.local[1] + 1); }), "a.xml"},
      {"a kept entry damaged", patched(good.bytes, [&](std::string& b) { b[good.local[1] + 30 + 5] ^= 0x55; }), "a.xml"},
      {"a data descriptor that disagrees",
       patched(withDescriptors.bytes, [&](std::string& b) { b[withDescriptors.central[0] - 9] ^= 1; }), "a.xml"},
      {"encrypted", patched(good.bytes, [&](std::string& b) { b[good.central[1] + 8] |= 1; }), "a.xml"},
      {"ZIP64", build({deflated("a.xml", "<a/>"), deflated("b.xml", "<b/>")}, {true, false, false, ""}).bytes, "a.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fakes::TempFolder folder;
    const std::string from = save(folder, c.bytes), to = folder.at("out.xlsx");
    EXPECT_FALSE(rewritePackage(from, to, {{c.replacedName, "<new/>"}}));
    // Each refusal must leave no file at to.
    EXPECT_FALSE(std::filesystem::exists(to));
  }
}

TEST(RewritePackage, NeverWritesOverAnExistingFile) {
  fakes::TempFolder folder;
  const std::string from = save(folder, build({deflated("a.xml", "<a/>")}).bytes);
  // The target already exists with other content, which must come through unchanged.
  const std::string to = save(folder, "the user's own file", "out.xlsx");
  EXPECT_FALSE(rewritePackage(from, to, {{"a.xml", "<new/>"}}));
  EXPECT_EQ(load(to), "the user's own file");
  // Writing a package onto itself is refused, since to exists, and the package still reads whole
  // afterwards.
  EXPECT_FALSE(rewritePackage(from, from, {{"a.xml", "<new/>"}}));
  EXPECT_TRUE(ZipPackage(from).whole("a.xml"));
  // A target in a folder that does not exist is refused too.
  EXPECT_FALSE(rewritePackage(from, folder.at("no such folder/out.xlsx"), {{"a.xml", "<new/>"}}));
}

}  // namespace
}  // namespace xlconv
