#include "engine/libreoffice/text_import.h"

#include <rtl/textenc.h>

namespace xlconv {

namespace {

rtl_TextEncoding engineEncoding(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return RTL_TEXTENCODING_UTF8;
    case TextEncoding::Utf16:
      return RTL_TEXTENCODING_UCS2;  // either byte order, told by the BOM
    case TextEncoding::Gb18030:
      return RTL_TEXTENCODING_GB_18030;
    case TextEncoding::Windows1252:
      break;
  }
  return RTL_TEXTENCODING_MS_1252;
}

}  // namespace

std::string textImportOptions(const TextTable& table) {
  // Format code 2 reads a column as text: its digits stay as written, where a number
  // would drop leading zeros and every digit past the 15th.
  std::string columns;
  for (const std::size_t column : table.digitColumns) {
    columns += (columns.empty() ? "" : "/") + std::to_string(column) + "/2";
  }
  // Tokens: separator, text delimiter, character set, first line, column formats, language
  // (2052, Chinese (PRC): dates as Y/M/D, times on the 24-hour clock), quoted fields as
  // text (no: "42" is a number, as in Excel), special numbers (yes: dates, times,
  // percentages and scientific notation, as in Excel).
  return std::to_string(static_cast<int>(table.separator)) + ",34," +
         std::to_string(engineEncoding(table.encoding)) + ",1," + columns + ",2052,false,true";
}

}  // namespace xlconv
