// What a text source holds for the engine's text import. Web systems export tables as text
// under an .xls name; Excel opens such a file (after asking whether to trust a name that
// does not match the content) as tab-separated text in the machine's code page. Here the
// character set and the separator are read from the bytes themselves, so that a GBK or
// UTF-8 export reads as its Chinese text whatever the machine.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace xlconv {

enum class TextEncoding {
  Utf8,         // a UTF-8 BOM, or bytes that are all valid UTF-8 (pure ASCII among them)
  Utf16,        // a UTF-16 BOM, either byte order (Excel's "Unicode text")
  Gb18030,      // Chinese in the code page of Chinese Windows (GBK), which GB18030 holds
  Windows1252,  // Western text in the code page of Western Windows, as the engine read it before
};

struct TextTable {
  TextEncoding encoding = TextEncoding::Utf8;
  /// A tab (as Excel reads text opened as a workbook), or a comma where a line holds one
  /// and no line holds a tab outside a quoted field, or the name ends in .csv.
  char separator = '\t';
  /// The columns (1 = the first) with a field of digits alone that a number would not keep
  /// as written: 16 digits or more (an ID card or bank card number; a number keeps 15) or a
  /// 0 before further digits (a staff number 007). They are read as text.
  std::vector<std::size_t> digitColumns;
};

/// How much of a file's start isPlainText looks at.
inline constexpr std::size_t kTextHeadSize = 4096;

/// Whether head, the first bytes of a file that is no workbook container, is lines of
/// text: after an optional UTF-8 or UTF-16 BOM, no control character but tab, CR and LF,
/// and no markup (a first character '<', or "<table" or "<html" anywhere: web pages and
/// XML Spreadsheet 2003, which the engine reads with their own filters). An empty head,
/// or a BOM alone, is not.
bool isPlainText(const unsigned char* head, std::size_t size);

/// The whole file at path read once, in blocks: its character set (a BOM; else valid
/// UTF-8; else GB18030 where more of its characters past ASCII read as Chinese in it than
/// not; else Windows-1252), its separator and the columns to read as text. A file that
/// cannot be read gives the defaults.
TextTable readTextTable(const std::string& path);

}  // namespace xlconv
