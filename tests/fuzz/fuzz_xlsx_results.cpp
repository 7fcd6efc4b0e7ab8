// Arbitrary bytes as a worksheet part, as the workbook's sheet list and relationships and
// as the shared string table: never a crash, a hang or a read out of bounds, and only what
// the readers promise: cells inside the grid with results of the kinds an .xlsx stores,
// text as well-formed UTF-16, parts named inside the package, the cells of areas inside
// them and in their order.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "readers/xlsx_results.h"

namespace {

void checkUtf16(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xDC00 && c <= 0xDFFF) abort();
    if (c >= 0xD800 && c <= 0xDBFF && (++i >= text.size() || text[i] < 0xDC00 || text[i] > 0xDFFF)) abort();
  }
}

void checkCells(const std::vector<xlconv::CachedCell>& cells, bool empty) {
  for (const xlconv::CachedCell& cell : cells) {
    if (std::uint64_t{cell.row} >= 1048576 || std::uint64_t{cell.column} >= 16384) abort();
    const xlconv::CachedResult& result = cell.result;
    if (!result.narrowText.empty()) abort();
    switch (result.kind) {
      case xlconv::CachedResult::Kind::Number:
        if (!std::isfinite(result.number)) abort();
        break;
      case xlconv::CachedResult::Kind::Logical:
        if (result.number != 0 && result.number != 1) abort();
        break;
      case xlconv::CachedResult::Kind::Error:
        if (std::string_view("\x00\x07\x0F\x17\x1D\x24\x2A", 7).find(static_cast<char>(result.error)) ==
            std::string_view::npos) {
          abort();
        }
        break;
      case xlconv::CachedResult::Kind::Text:
        checkUtf16(result.text);
        break;
      case xlconv::CachedResult::Kind::Empty:
        if (!empty) abort();
        break;
      default:  // no kind an .xlsx stores
        abort();
    }
  }
}

void checkSheet(const xlconv::CachedSheet& sheet) {
  if (!sheet.name.empty() || !sheet.narrowName.empty()) abort();
  checkCells(sheet.cells, false);
}

// Small areas, overlapping, one clipped by the grid, so that every cell can be followed.
const std::vector<xlconv::XlsxArea> kAreas = {{0, 0, 9, 9}, {2, 2, 4, 30}, {1048570, 16380, 0xFFFFFFFF, 0xFFFFFFFF}};

// The cells given, in the order of the areas' cells: each one of them, none twice in one
// place of that order.
void checkAreaCells(const std::vector<xlconv::CachedCell>& cells) {
  checkCells(cells, true);
  std::size_t next = 0;
  for (const xlconv::XlsxArea& area : kAreas) {
    const std::uint32_t lastRow = std::min<std::uint32_t>(area.lastRow, 1048575);
    const std::uint32_t lastColumn = std::min<std::uint32_t>(area.lastColumn, 16383);
    for (std::uint32_t row = area.firstRow; row <= lastRow; ++row) {
      for (std::uint32_t column = area.firstColumn; column <= lastColumn; ++column) {
        if (next < cells.size() && cells[next].row == row && cells[next].column == column) ++next;
      }
    }
  }
  if (next != cells.size()) abort();
}

void checkStrings(const std::vector<std::u16string>& strings) {
  for (const std::u16string& text : strings) checkUtf16(text);
}

void checkParts(const std::vector<xlconv::XlsxSheetPart>& parts) {
  for (const xlconv::XlsxSheetPart& part : parts) {
    checkUtf16(part.name);
    const std::string path = "/" + part.part + "/";
    if (part.part.empty() || path.find("//") != std::string::npos || path.find("/./") != std::string::npos ||
        path.find("/../") != std::string::npos) {
      abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkSheet(xlconv::parseXlsxSheetResults(text));
  // The same text as both parts, so that one input can hold sheets and relationships; and
  // split at its first NUL, so that the two can differ.
  checkParts(xlconv::xlsxSheetParts(text, text));
  const std::size_t nul = text.find('\0');
  if (nul != std::string::npos) checkParts(xlconv::xlsxSheetParts(text.substr(0, nul), text.substr(nul + 1)));
  // Likewise a sheet with its own table of strings, or one in the text after the NUL.
  const std::vector<std::u16string> strings = xlconv::xlsxSharedStrings(text);
  checkStrings(strings);
  checkAreaCells(xlconv::xlsxCellsIn(text, kAreas, strings));
  if (nul != std::string::npos) {
    const std::vector<std::u16string> after = xlconv::xlsxSharedStrings(text.substr(nul + 1));
    checkStrings(after);
    checkAreaCells(xlconv::xlsxCellsIn(text.substr(0, nul), kAreas, after));
  }
  return 0;
}
