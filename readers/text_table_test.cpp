// Text sources as web systems export them under an .xls name: which heads are lines of text
// (and which are markup or binary), and what a whole text file's bytes show: its character
// set, its separator and the columns of digits a number would not keep.
#include "readers/text_table.h"

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakes/corpus_file.h"
#include "fakes/temp_folder.h"
#include "readers/file_facts.h"

namespace xlconv {
namespace {

using Columns = std::vector<std::size_t>;

// 姓名,部门,金额 / 张三,销售部,1234.5 in GBK, with the separator given.
std::string gbkTable(const std::string& separator) {
  // Each row's fields are joined by the given separator and each row ends in a lone LF. The only
  // ASCII field is 1234.5, and its point keeps it out of digitColumns, so every separator variant
  // expects no digit columns.
  return "\xD0\xD5\xC3\xFB" + separator + "\xB2\xBF\xC3\xC5" + separator + "\xBD\xF0\xB6\xEE\n" +
         "\xD5\xC5\xC8\xFD" + separator + "\xCF\xFA\xCA\xDB\xB2\xBF" + separator + "1234.5\n";
}
// These are the same rows, comma-separated, as a narrow literal whose bytes come from the
// compiler's execution character set; the expectations of Utf8 rely on that set being UTF-8.
const std::string kUtf8Table = "姓名,部门,金额\n张三,销售部,1234.5\n";

// This works only for ASCII: each char becomes its byte plus a zero byte after the BOM, so "a"
// little-endian gives FF FE 61 00. A byte of 0x80 or above would come out as no UTF-16 form of any
// character.
std::string utf16(const std::string& ascii, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : ascii) {
    // For big-endian the zero high byte goes first, so the BOM and every unit share one byte
    // order.
    out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
  }
  return out;
}

// The default .xls name keeps the .csv rule out of every case that does not pass a name. Cases
// that reuse a name overwrite the same file, which works because each file is read before the next
// write.
std::string writtenFile(const fakes::TempFolder& folder, const std::string& bytes,
                        const std::string& name = "export.xls") {
  const std::string path = folder.at(name);
  // Binary mode keeps CR LF and lone CR exactly as given. The temporary stream closes at the end
  // of the statement, so the bytes are on disk before the caller reads them.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

bool plainText(const std::string& head) {
  return isPlainText(reinterpret_cast<const unsigned char*>(head.data()), head.size());
}

// The expectations pin down the markup rule: '<' counts only as a head's first character, "<TABLE"
// and "<HTML" match whatever their case, and the check also runs on UTF-16 text after its BOM.
TEST(TextTable, HeadsOfTextAreTextAndMarkupOrBinaryAreNot) {
  const struct {
    const char* what;
    std::string head;
    bool text;
  } cases[] = {
      {"GBK, comma-separated", gbkTable(","), true},
      {"UTF-8 with its BOM", "\xEF\xBB\xBF" + kUtf8Table, true},
      {"UTF-16 little-endian with its BOM", utf16("a\tb\r\n1\t2\r\n", false), true},
      {"UTF-16 big-endian with its BOM", utf16("a\tb\r\n", true), true},
      {"Western Windows-1252", "M\xFCller,K\xF6ln\ncaf\xE9,\xE9t\xE9\n", true},
      {"a '<' inside a line", "a<b,c\n", true},
      {"SYLK (the engine's detection names its own filter)", "ID;PWXL;N;E\r\nC;Y1;X1;K\"a\"\r\nE\r\n", true},
      {"a web page", "<html><body><table><tr><td>1</td></tr></table></body></html>", false},
      {"a table after blank lines", "\r\n  \t\n<TABLE><tr><td>1</td></tr></TABLE>", false},
      {"a table after a line of text", "export\n<table><tr><td>1</td></tr></table>", false},
      {"a web page after a title line", "report\r\n<HTML><body>1</body></HTML>", false},
      {"XML Spreadsheet 2003", "<?xml version=\"1.0\"?>\n<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\">",
       false},
      {"a web page with a UTF-8 BOM", "\xEF\xBB\xBF<!DOCTYPE html><html></html>", false},
      {"a web page in UTF-16", utf16("<html><table></table></html>", false), false},
      {"Excel 4 records: NUL bytes", std::string("\x09\x04\x06\x00\x00\x00\x10\x00", 8), false},
      {"UTF-16 without a BOM", std::string("a\0,\0b\0", 6), false},
      {"UTF-32 little-endian", std::string("\xFF\xFE\0\0a\0\0\0", 8), false},
      {"another control character", "a,b\x01\n", false},
      {"nothing", "", false},
      {"a UTF-8 BOM alone", "\xEF\xBB\xBF", false},
  };
  // The description goes with each failure, so one failing case does not hide the others.
  for (const auto& c : cases) EXPECT_EQ(plainText(c.head), c.text) << c.what;
}

TEST(TextTable, FileFactsTellTextFromContainers) {
  fakes::TempFolder folder;
  EXPECT_TRUE(readFileFacts(writtenFile(folder, gbkTable("\t"))).plainText);
  EXPECT_FALSE(readFileFacts(writtenFile(folder, "<html><table></table></html>")).plainText);
  for (const char* name : {"calamine/date.xls", "calamine/any_sheets.xlsx", "xlrd/biff4_no_format_no_window2.xls"}) {
    const std::string path = fakes::corpusFile(name);
    // A missing corpus file stops the test here rather than reaching EXPECT_FALSE, which an
    // unreadable path might pass by itself.
    ASSERT_TRUE(std::ifstream(path).good()) << path;
    EXPECT_FALSE(readFileFacts(path).plainText) << name;
  }
}

// The last two cases are UTF-8 in shape but invalid. Once UTF-8 is ruled out, the choice between
// GB18030 and Windows-1252 depends on whether more of their non-ASCII characters read as Chinese
// than not. That is why the two cases land on different character sets.
TEST(TextTable, CharacterSetFromTheBytes) {
  const struct {
    const char* what;
    std::string bytes;
    TextEncoding encoding;
  } cases[] = {
      {"GBK", gbkTable(","), TextEncoding::Gb18030},
      {"GBK with a character outside GB2312 (\xE9\x95\x95: E9 46)", gbkTable(",") + "\xE9" "F\n",
       TextEncoding::Gb18030},
      {"GB18030 with a four-byte character (\xE3\x90\x80)", gbkTable(",") + "\x81" "9\xEE" "9\n",
       TextEncoding::Gb18030},
      {"GBK's further characters beside GB2312's (繁體中文資料,戶籍)",
       "\xB7\xB1\xF3w\xD6\xD0\xCE\xC4\xD9Y\xC1\xCF,\x91\xF4\xBC\xAE\n", TextEncoding::Gb18030},
      {"UTF-8", kUtf8Table, TextEncoding::Utf8},
      {"UTF-8 with its BOM", "\xEF\xBB\xBF" + kUtf8Table, TextEncoding::Utf8},
      {"UTF-8 cut off inside its last character", kUtf8Table + "\xE5\xA7", TextEncoding::Utf8},
      {"ASCII", "name,amount\nabc,12\n", TextEncoding::Utf8},
      {"UTF-16 little-endian", utf16("a\tb\r\n", false), TextEncoding::Utf16},
      {"UTF-16 big-endian", utf16("a\tb\r\n", true), TextEncoding::Utf16},
      {"Western Windows-1252", "Name,City\nM\xFCller,K\xF6ln\ncaf\xE9,\xE9t\xE9\n", TextEncoding::Windows1252},
      {"Windows-1252 with a sign before a space", "Preis\n5 \x80 netto\n", TextEncoding::Windows1252},
      {"Windows-1252 with two accented letters side by side", "No\xEBl,\xC0\xC9 la carte,Cr\xE8me br\xFBl\xE9" "e\n",
       TextEncoding::Windows1252},
      // Bytes that would be UTF-8 but for their form: what else they are matters less.
      {"UTF-8's shorter forms are no UTF-8", "a\xC0\x80\n", TextEncoding::Gb18030},
      {"UTF-8's surrogates are no UTF-8", "a\xED\xA0\x80\n", TextEncoding::Windows1252},
  };
  fakes::TempFolder folder;
  // Every case rewrites export.xls, so only the bytes differ between cases.
  for (const auto& c : cases) EXPECT_EQ(readTextTable(writtenFile(folder, c.bytes)).encoding, c.encoding) << c.what;
}

// Columns count from 1. Header rows hold letters, so only the data rows decide digitColumns: a
// single qualifying field anywhere in a column is enough, as the ragged case's column 4 shows.
TEST(TextTable, SeparatorAndDigitColumns) {
  const struct {
    const char* what;
    std::string bytes;
    char separator;
    Columns digits;
  } cases[] = {
      {"GBK, tab-separated", gbkTable("\t"), '\t', {}},
      {"GBK, comma-separated", gbkTable(","), ',', {}},
      {"no separator at all", "one\nline\n", '\t', {}},
      {"tabs and commas: tabs", "a,b\tc\n1,2\t3\n", '\t', {}},
      {"a tab inside a quoted field of comma-separated text", "a,b\n\"x\ty\",2\n", ',', {}},
      {"an 18-digit ID card number, and one ending in X (text anyway)",
       "name,id\nA,110101199003071234\nB,11010119900307123X\n", ',', {2}},
      {"15 digits a number keeps, 16 it does not", "a,b\n123456789012345,1234567890123456\n", ',', {2}},
      {"leading zeros; 0 alone and 0.5 are numbers", "a\tb\tc\td\n007\t0\t0.5\t00\n", '\t', {1, 4}},
      {"spaces around the digits, not between them", "a,b\n  007  ,0 07\n", ',', {1}},
      {"signs and letters make no digit field", "a,b,c\n-007,+0012,007a\n", ',', {}},
      {"quoted digits", "a,b\n\"007\",\"1234567890123456\"\n", ',', {1, 2}},
      {"quoted fields holding separators, quotes and line ends",
       "a,b,c\n\"x,y\",\"say \"\"hi\"\"\",007\n\"two\nlines\",  \"q\",0012\n", ',', {3}},
      {"a quote inside a plain field is a character", "a,b\nsay \"x,007\n", ',', {2}},
      {"lines ended by CR LF and by CR", "a,b\r\n1,007\r2,3\r", ',', {2}},
      {"ragged lines", "a\n1,2,3,0001\n", ',', {4}},
      {"UTF-16 keeps the columns", utf16("a\tb\r\n007\t1\r\n", false), '\t', {1}},
  };
  fakes::TempFolder folder;
  for (const auto& c : cases) {
    const TextTable table = readTextTable(writtenFile(folder, c.bytes));
    EXPECT_EQ(table.separator, c.separator) << c.what;
    EXPECT_EQ(table.digitColumns, c.digits) << c.what;
  }
  // A .csv is split at its commas, as Excel splits it, a tab before an ID number or not.
  const std::string tabbed = "name,id\nA,\t110101199003071234\n";
  // The name test ignores case but needs .csv at the very end. A .csv without any comma still
  // keeps the tab.
  for (const char* name : {"export.csv", "EXPORT.CSV"}) {
    EXPECT_EQ(readTextTable(writtenFile(folder, tabbed, name)).separator, ',') << name;
  }
  EXPECT_EQ(readTextTable(writtenFile(folder, tabbed, "export.csv.xls")).separator, '\t');
  EXPECT_EQ(readTextTable(writtenFile(folder, "a\tb\n", "export.csv")).separator, '\t');
}

// Lines of "a,1", then "x" as a line's start, up to size bytes.
void padTo(std::string& bytes, std::size_t size) {
  while (bytes.size() + 4 <= size) bytes += "a,1\n";
  // Padding continues while a whole "a,1\n" fits; resize then adds 0 to 3 'x's. Those 'x's begin
  // the next appended line, so the end lands exactly on size.
  bytes.resize(size, 'x');
}

// The whole file counts, read in blocks: a GBK character across the first blocks'
// boundary, a field of digits across the next, and an ID number only in the last line.
TEST(TextTable, TheWholeFileIsReadAcrossBlocks) {
  const std::size_t block = 65536;
  std::string bytes = gbkTable(",");
  // Example: the table is 34 bytes, and padding to 65533 leaves 3 'x's. "b," then takes 65533 and
  // 65534, which puts 张's first byte at 65535 and its second byte at 65536.
  padTo(bytes, block - 3);
  bytes += "b,\xD5\xC5\xC8\xFD\n";  // 张三, 张's second byte the second block's first
  padTo(bytes, 2 * block - 3);
  bytes += "c,0" "012\n";  // 0012, its 012 in the third block
  // These 80,000 bytes push the last line past 3 * block, so column 3 is found only if reading
  // goes beyond the third block.
  for (int i = 0; i < 20000; ++i) bytes += "d,1\n";
  bytes += "e,1,110101199003071234\n";
  // These asserts check the layout the later expectations depend on, so a change to padTo cannot
  // quietly move the split characters off the boundaries.
  ASSERT_EQ(bytes.substr(block - 1, 2), "\xD5\xC5");
  ASSERT_EQ(bytes.substr(2 * block - 1, 2), "00");
  fakes::TempFolder folder;
  const TextTable table = readTextTable(writtenFile(folder, bytes));
  EXPECT_EQ(table.encoding, TextEncoding::Gb18030);
  EXPECT_EQ(table.separator, ',');
  EXPECT_EQ(table.digitColumns, (Columns{2, 3}));
}

TEST(TextTable, AFileThatCannotBeReadGivesTheDefaults) {
  fakes::TempFolder folder;
  // The folder exists but nothing is written there, so opening the file fails.
  const TextTable table = readTextTable(folder.at("missing.xls"));
  EXPECT_EQ(table.encoding, TextEncoding::Utf8);
  EXPECT_EQ(table.separator, '\t');
  EXPECT_TRUE(table.digitColumns.empty());
}

}  // namespace
}  // namespace xlconv
